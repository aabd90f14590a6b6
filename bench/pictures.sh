# Picture benchmark: a DV frame's picture at 1/2, 1/4 and 1/8 through the DV module's picture decoder, and
# the square-pixel sizing after it, timed inside zelmar-bench-pictures over raw PAL and NTSC DV from
# ffmpeg's encoder (its test pattern). Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_pictures_usage() {
    cat <<'USAGE'
usage: scripts/bench pictures [--seconds S] [--rounds N]
  --seconds S  length of each raw DV source made by ffmpeg and cached in out/bench/ (default 10; at most
               250 frames are timed)
  --rounds N   timed rounds of each scale (default 7)
USAGE
}

bench_pictures() {
    local seconds=10
    while [ $# -gt 0 ]; do
        case $1 in
            --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
            --rounds) bench_rounds=${2:?--rounds needs a value}; shift 2 ;;
            -h|--help) bench_pictures_usage; return 0 ;;
            *) bench_pictures_usage >&2; return 2 ;;
        esac
    done
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || bench_die "--seconds must be a positive whole number"
    [[ $bench_rounds =~ ^[1-9][0-9]*$ ]] || bench_die "--rounds must be a positive whole number"
    bench_build zelmar-bench-pictures
    local tv name size rate format file
    for tv in pal:720x576:25:yuv420p ntsc:720x480:30000/1001:yuv411p; do
        IFS=: read -r name size rate format <<<"$tv"
        file=$bench_out/dv-$name-${seconds}s-pattern.dv
        if [ ! -s "$file" ]; then
            command -v ffmpeg >/dev/null || bench_die "ffmpeg is needed to make $file"
            mkdir -p "$bench_out"
            bench_say "bench: encoding $seconds s of raw $name DV into $file (once)"
            ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=$size:rate=$rate" -t "$seconds" \
                -c:v dvvideo -pix_fmt "$format" -f dv "$file.part" || { rm -f "$file.part"; bench_die "ffmpeg failed"; }
            mv "$file.part" "$file"
        fi
        "$bench_build_dir/bench/zelmar-bench-pictures" "$file" "$bench_rounds"
    done
    printf 'load average at the end: %s (other work on the machine makes the times noisy)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}
