# Batch tool benchmark: zelmar-convert on the cached multi-GiB source made by ffmpeg (-t 4, one OpenDML
# file, the frames unchanged) against cp and ffmpeg's stream copy, timed alternately in one run.
# Sourced by scripts/bench after bench/lib.sh; options as for the remux mode.
# shellcheck shell=bash

# shellcheck source=remux.sh
. "$bench_root/bench/remux.sh"

# Its one message line (the completion text) is not part of the measurement's output.
bench_cli_convert() {
    bench_exec "$bench_cli_tool" --quiet -t 4 -o "$bench_target_stem-cli.avi" "$bench_conversion_source" 2>/dev/null
}

bench_cli() {
    bench_conversion_setup cli "$@"
    bench_build zelmar-convert
    bench_cli_tool=$bench_build_dir/app/zelmar-convert
    bench_race_reset
    bench_race_ours "zelmar-convert -t 4" bench_cli_convert
    bench_race_reference "cp" bench_conversion_cp 1.00
    bench_race_reference "ffmpeg -c copy" bench_conversion_ffmpeg 1.00
    bench_race "$bench_conversion_source" bench_conversion_cleanup
}
