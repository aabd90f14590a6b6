# Info benchmark: zelmar-convert --info reads every frame of a DV AVI for what it says, raced against
# cat of the same file into /dev/null in one run; goal: within 10 % of cat, warm and cold.
# Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_info_usage() {
    cat <<'USAGE'
usage: scripts/bench info [--seconds S] [--cold] [--rounds N]
  --seconds S  length of the PAL DV source made by ffmpeg and cached in out/bench/ (default 600)
  --cold       drop the page cache before every timed run (root only)
  --rounds N   timed rounds of the race, each command once per round (default 7)
Goal: --info within 10 % of cat's time.
USAGE
}

bench_info() {
    bench_seconds_options bench_info_usage "$@"
    bench_build zelmar-convert zelmar_dvaudio_module
    bench_info_tool=$bench_build_dir/app/zelmar-convert
    bench_info_source=$(bench_dv_source "$bench_seconds")
    "$bench_info_tool" --info "$bench_info_source" >/dev/null || bench_die "zelmar-convert --info cannot read $bench_info_source"
    printf 'bench info: %s (%s bytes), %s, %d rounds\n' "$bench_info_source" "$(stat -c %s "$bench_info_source")" \
        "$(bench_cache_text)" "$bench_rounds"
    bench_info_ours() { bench_exec "$bench_info_tool" --info "$bench_info_source"; }
    bench_info_json() { bench_exec "$bench_info_tool" --info --json "$bench_info_source"; }
    bench_info_cat() { bench_exec cat "$bench_info_source"; }
    bench_info_cleanup() { :; }
    bench_race_reset
    bench_race_ours "zelmar-convert --info" bench_info_ours
    bench_race_ours "zelmar-convert --info --json" bench_info_json
    bench_race_reference "cat" bench_info_cat 1.10
    bench_race "$bench_info_source" bench_info_cleanup
}
