# Fixity benchmark: zelmar-convert -t 4 with --framemd5 against the same conversion without it, side by
# side in one race on the cached multi-GiB source made by ffmpeg, so the report's cost is the ratio of the
# two (goal: at most 1.30). With --verify, a second race adds the read-back of the target, which reads
# every byte again (goal: at most 2.50 times the conversion alone). Sourced by scripts/bench after
# bench/lib.sh; options as for the remux mode, and --verify.
# shellcheck shell=bash

# shellcheck source=remux.sh
. "$bench_root/bench/remux.sh"

# Every file the run writes goes with the target (its report too) in bench_conversion_cleanup.
bench_fixity_run() {
    bench_exec "$bench_fixity_tool" --quiet "$@" -t 4 -o "$bench_target_stem-fixity.avi" "$bench_conversion_source" 2>/dev/null
}
bench_fixity_plain() { bench_fixity_run; }
bench_fixity_framemd5() { bench_fixity_run --framemd5; }
bench_fixity_verify() { bench_fixity_run --framemd5 --verify; }

bench_fixity() {
    local verify=0 args=()
    for arg in "$@"; do
        if [ "$arg" = --verify ]; then verify=1; else args+=("$arg"); fi
    done
    bench_conversion_setup fixity "${args[@]}"
    bench_build zelmar-convert
    bench_fixity_tool=$bench_build_dir/app/zelmar-convert
    bench_race_reset
    bench_race_ours "zelmar-convert --framemd5" bench_fixity_framemd5
    bench_race_reference "zelmar-convert" bench_fixity_plain 1.30
    bench_race "$bench_conversion_source" bench_conversion_cleanup
    [ "$verify" = 1 ] || return 0
    bench_race_reset
    bench_race_ours "zelmar-convert --framemd5 --verify" bench_fixity_verify
    bench_race_reference "zelmar-convert" bench_fixity_plain 2.50
    bench_race "$bench_conversion_source" bench_conversion_cleanup
}
