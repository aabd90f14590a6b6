# Convert benchmark: the remux benchmark's race with the split to KdvAvi1 (275 s AVI 1 parts, the
# FOURCC changed) as a second of ours. Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

# shellcheck source=remux.sh
. "$bench_root/bench/remux.sh"

bench_convert() {
    bench_conversion_setup convert "$@"
    bench_race_reset
    bench_race_ours "zelmar MsdvAvi2" bench_conversion_msdv2
    bench_race_ours "zelmar KdvAvi1 (split)" bench_conversion_kdv1
    bench_race_reference "cp" bench_conversion_cp 1.05
    bench_race_reference "ffmpeg -c copy" bench_conversion_ffmpeg 1.00
    bench_race "$bench_conversion_source" bench_conversion_cleanup
}
