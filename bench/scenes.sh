# Scenes benchmark: how soon the window's scenes dialog lists the scenes of a 60-minute source, from the
# moment its tape log is asked for (the source dropped on the main dialog, "Scenes..." clicked at once) to
# the list filled, timed inside zelmar-bench-scenes over the real dialogs; goal: at most 1 s. The source is
# raw PAL DV from ffmpeg's encoder, made of recordings of equal length, each with a timecode and a recording
# date of its own, cached in out/bench/. Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_scenes_usage() {
    cat <<'USAGE'
usage: scripts/bench scenes [--seconds S] [--scenes N] [--rounds N]
  --seconds S  length of the raw PAL DV source (default 3600)
  --scenes N   recordings it is made of (default 40)
  --rounds N   timed rounds (default 7)
Goal: the scene list filled at most 1 s after the tape log was asked for.
USAGE
}

bench_scenes() {
    local seconds=3600 scenes=40
    while [ $# -gt 0 ]; do
        case $1 in
            --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
            --scenes) scenes=${2:?--scenes needs a value}; shift 2 ;;
            --rounds) bench_rounds=${2:?--rounds needs a value}; shift 2 ;;
            -h|--help) bench_scenes_usage; return 0 ;;
            *) bench_scenes_usage >&2; return 2 ;;
        esac
    done
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || bench_die "--seconds must be a positive whole number"
    [[ $scenes =~ ^[1-9][0-9]*$ ]] || bench_die "--scenes must be a positive whole number"
    [[ $bench_rounds =~ ^[1-9][0-9]*$ ]] || bench_die "--rounds must be a positive whole number"
    bench_build zelmar-bench-scenes zelmar_dvaudio_module
    local file=$bench_out/dv-pal-${seconds}s-${scenes}scenes.dv
    if [ ! -s "$file" ]; then
        command -v ffmpeg >/dev/null || bench_die "ffmpeg is needed to make $file"
        mkdir -p "$bench_out"
        bench_say "bench: encoding $seconds s of raw PAL DV in $scenes recordings into $file (once)"
        local each=$((seconds / scenes)) k part=$file.scene.dv
        [ "$each" -ge 1 ] || bench_die "--seconds must be at least --scenes"
        : >"$file.part"
        for ((k = 0; k < scenes; k++)); do
            # Each recording on a day of its own, its timecode starting at a minute of its own.
            ffmpeg -v error -nostdin -y \
                -f lavfi -i "testsrc2=size=720x576:rate=25" -f lavfi -i sine=frequency=1000:sample_rate=48000 \
                -t "$each" -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 \
                -timecode "$(printf '%02d:%02d:00:00' $((k / 60)) $((k % 60)))" \
                -metadata creation_time="$(date -u -d "2004-05-06 07:08:09 UTC + $k days" +%Y-%m-%dT%H:%M:%S)" \
                -f dv "$part" || { rm -f "$part" "$file.part"; bench_die "ffmpeg failed"; }
            cat "$part" >>"$file.part" || { rm -f "$part" "$file.part"; bench_die "cannot write $file.part"; }
        done
        rm -f "$part"
        mv "$file.part" "$file"
    fi
    printf 'bench scenes: %s (%s bytes), warm page cache, %d rounds\n' "$file" "$(stat -c %s "$file")" "$bench_rounds"
    "$bench_build_dir/bench/zelmar-bench-scenes" "$file" "$bench_rounds"
    printf 'load average at the end: %s (other work on the machine makes the times noisy)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}
