# Metadata benchmark: the DV frame metadata reader (ReadDvFrameMetadata) against a plain memcpy of the
# same frames, timed side by side inside zelmar-bench-metadata, over a raw PAL DV file from ffmpeg whose
# muxer wrote a timecode and a recording time into every frame. Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_metadata_usage() {
    cat <<'USAGE'
usage: scripts/bench metadata [--seconds S] [--rounds N]
  --seconds S  length of the raw PAL DV source made by ffmpeg and cached in out/bench/ (default 60)
  --rounds N   timed rounds of each (default 7)
USAGE
}

bench_metadata() {
    local seconds=60
    while [ $# -gt 0 ]; do
        case $1 in
            --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
            --rounds) bench_rounds=${2:?--rounds needs a value}; shift 2 ;;
            -h|--help) bench_metadata_usage; return 0 ;;
            *) bench_metadata_usage >&2; return 2 ;;
        esac
    done
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || bench_die "--seconds must be a positive whole number"
    [[ $bench_rounds =~ ^[1-9][0-9]*$ ]] || bench_die "--rounds must be a positive whole number"
    bench_build zelmar-bench-metadata
    local file=$bench_out/dv-pal-${seconds}s-packs.dv
    if [ ! -s "$file" ]; then
        command -v ffmpeg >/dev/null || bench_die "ffmpeg is needed to make $file"
        mkdir -p "$bench_out"
        bench_say "bench: encoding $seconds s of raw PAL DV into $file (once)"
        ffmpeg -v error -nostdin -y \
            -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 \
            -t "$seconds" -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 \
            -timecode 01:02:03:04 -metadata creation_time=2004-05-06T07:08:09 \
            -f dv "$file.part" || { rm -f "$file.part"; bench_die "ffmpeg failed"; }
        mv "$file.part" "$file"
    fi
    "$bench_build_dir/bench/zelmar-bench-metadata" "$file" "$bench_rounds"
    printf 'load average at the end: %s (other work on the machine makes the times noisy)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}
