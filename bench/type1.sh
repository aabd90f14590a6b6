# Type-1 benchmark: a 10-minute PAL type-1 DV AVI (one "iavs" stream, 48 kHz audio inside the frames,
# written by the fixture builder) to MsdvAvi2, against cp of the same file; beside it the type-2 AVI of the
# same frames and audio, so the cost of taking the audio out of every frame shows on its own.
# Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_type1_usage() {
    cat <<USAGE
usage: scripts/bench type1 [--seconds S] [--cold] [--rounds N]
  --seconds S  length of the PAL type-1 source cached in out/bench/ (default 600)
  --cold       drop the page cache before every timed run (root only)
  --rounds N   timed runs of each command (default 5)
USAGE
}

bench_type1() {
    bench_seconds_options bench_type1_usage "$@"
    local seconds=$bench_seconds
    bench_build zelmar-bench-convert zelmar-fixture
    bench_convert_tool=$bench_build_dir/bench/zelmar-bench-convert
    bench_type1_source=$(bench_type1_fixture type1 "$seconds")
    bench_type2_source=$(bench_type1_fixture avi1 "$seconds")
    bench_target_stem=$bench_out/target-$$
    trap bench_type1_cleanup EXIT
    printf 'bench type1: %s (%s bytes), %s, %d rounds\n' "$bench_type1_source" \
        "$(stat -c %s "$bench_type1_source")" "$(bench_cache_text)" "$bench_rounds"
    bench_race_reset
    bench_race_ours "zelmar type-1 MsdvAvi2" bench_type1_msdv2
    bench_race_ours "zelmar type-2 MsdvAvi2" bench_type2_msdv2
    bench_race_reference "cp" bench_type1_cp 1.30
    bench_race "$bench_type1_source" bench_type1_cleanup
}

# Prints the path of a cached PAL fixture of the layout and length, written once by zelmar-fixture.
bench_type1_fixture() {
    local layout=$1 seconds=$2
    local path=$bench_out/dv-$layout-pal-${seconds}s.avi
    if [ ! -s "$path" ]; then
        mkdir -p "$bench_out"
        bench_say "bench: writing $seconds s of PAL DV ($layout) into $path (once)"
        "$bench_build_dir/tests/fixtures/zelmar-fixture" --layout "$layout" --seconds "$seconds" "$path.part" ||
            { rm -f "$path.part"; bench_die "zelmar-fixture failed"; }
        mv "$path.part" "$path"
    fi
    printf '%s\n' "$path"
}

bench_type1_cleanup() {
    rm -f "$bench_target_stem"-*.avi
    sync
}
bench_type1_msdv2() { bench_exec "$bench_convert_tool" "$bench_type1_source" "$bench_target_stem-t1.avi" MsdvAvi2; }
bench_type2_msdv2() { bench_exec "$bench_convert_tool" "$bench_type2_source" "$bench_target_stem-t2.avi" MsdvAvi2; }
bench_type1_cp() { bench_exec cp "$bench_type1_source" "$bench_target_stem-cp.avi"; }
