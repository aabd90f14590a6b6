# Remux benchmark: converts a multi-GiB DV AVI made by ffmpeg to MsdvAvi2 (one OpenDML file, the
# frames unchanged) and compares the time with cp of the same file and with ffmpeg's stream copy to
# AVI. Sourced by scripts/bench after bench/lib.sh; the convert mode adds the split to KdvAvi1.
# shellcheck shell=bash

bench_remux_usage() {
    cat <<USAGE
usage: scripts/bench ${1:-remux} [--size GIB | --seconds S] [--cold] [--rounds N]
  --size GIB   size of the PAL DV source made by ffmpeg and cached in out/bench/ (default 3)
  --seconds S  the source's length instead (1 for start-up cost, 600 and 1800 for scaling)
  --cold       drop the page cache before every timed run (root only)
  --rounds N   timed rounds of the race, each command once per round (default 7)
Targets go next to the source, on the same disk, and are deleted after each run.
USAGE
}

# Parses the options, builds the tool and leaves the source in bench_conversion_source.
bench_conversion_setup() {
    local mode=$1 size=3 seconds=""
    shift
    while [ $# -gt 0 ]; do
        case $1 in
            --size) size=${2:?--size needs a value}; shift 2 ;;
            --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
            --cold) bench_enable_cold; shift ;;
            --rounds) bench_rounds=${2:?--rounds needs a value}; shift 2 ;;
            -h|--help) bench_remux_usage "$mode"; exit 0 ;;
            *) bench_remux_usage "$mode" >&2; exit 2 ;;
        esac
    done
    awk -v s="$size" 'BEGIN { exit !(s + 0 > 0) }' || bench_die "--size must be a positive number of GiB"
    [ -z "$seconds" ] || [[ $seconds =~ ^[1-9][0-9]*$ ]] || bench_die "--seconds must be a positive whole number"
    [[ $bench_rounds =~ ^[1-9][0-9]*$ ]] || bench_die "--rounds must be a positive whole number"
    command -v ffmpeg >/dev/null || bench_die "ffmpeg is needed for the comparison"

    bench_build zelmar-bench-convert
    bench_convert_tool=$bench_build_dir/bench/zelmar-bench-convert
    bench_conversion_seconds=${seconds:-$(bench_pal_seconds_for_gib "$size")}
    bench_conversion_source=$(bench_dv_source "$bench_conversion_seconds")
    bench_target_stem=$bench_out/target-$$
    trap bench_conversion_cleanup EXIT
    printf 'bench %s: %s (%s bytes), %s, %d rounds\n' "$mode" "$bench_conversion_source" \
        "$(stat -c %s "$bench_conversion_source")" "$(bench_cache_text)" "$bench_rounds"
}

# Every target a round can leave (parts, segment files); synced so that no write-back of one run spills
# into the next.
bench_conversion_cleanup() {
    rm -f "$bench_target_stem"-*
    sync
}

bench_conversion_ours() { bench_exec "$bench_convert_tool" "$bench_conversion_source" "$bench_target_stem-$1.avi" "$1"; }
bench_conversion_msdv2() { bench_conversion_ours MsdvAvi2; }
# The same conversion without gathering the source's tape log: the log's cost is the ratio of the two.
bench_conversion_msdv2_untold() {
    bench_exec "$bench_convert_tool" "$bench_conversion_source" "$bench_target_stem-untold.avi" MsdvAvi2 --no-tape-log
}
bench_conversion_kdv1() { bench_conversion_ours KdvAvi1; }
bench_conversion_kdvref() { bench_conversion_ours KdvReference; }
bench_conversion_cp() { bench_exec cp "$bench_conversion_source" "$bench_target_stem-cp.avi"; }
bench_conversion_cat() {
    # shellcheck disable=SC2016  # expanded by the inner shell
    bench_exec sh -c 'cat "$1" >"$2"' sh "$bench_conversion_source" "$bench_target_stem-cat.avi"
}
bench_conversion_ffmpeg() {
    bench_exec ffmpeg -v error -nostdin -y -i "$bench_conversion_source" -c copy -f avi "$bench_target_stem-ffmpeg.avi"
}

bench_remux() {
    bench_conversion_setup remux "$@"
    bench_race_reset
    bench_race_ours "zelmar MsdvAvi2" bench_conversion_msdv2
    bench_race_reference "cp" bench_conversion_cp 1.00
    bench_race_reference "ffmpeg -c copy" bench_conversion_ffmpeg 1.00
    bench_race "$bench_conversion_source" bench_conversion_cleanup
}
