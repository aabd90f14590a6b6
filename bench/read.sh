# Read benchmark: plays a multi-GiB DV AVI through the graph into null renderers (zelmar-inspect --run)
# and compares the time with cat reading the same file. Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_read_usage() {
    cat <<'USAGE'
usage: scripts/bench read [--size GIB] [--cold] [--rounds N]
  --size GIB   size of the PAL DV source made by ffmpeg and cached in out/bench/ (default 3)
  --cold       drop the page cache before every timed run (root only)
  --rounds N   timed runs of each command (default 5)
USAGE
}

bench_read() {
    local size=3
    while [ $# -gt 0 ]; do
        case $1 in
            --size) size=${2:?--size needs a value}; shift 2 ;;
            --cold) bench_enable_cold; shift ;;
            --rounds) bench_rounds=${2:?--rounds needs a value}; shift 2 ;;
            -h|--help) bench_read_usage; return 0 ;;
            *) bench_read_usage >&2; return 2 ;;
        esac
    done
    awk -v s="$size" 'BEGIN { exit !(s + 0 > 0) }' || bench_die "--size must be a positive number of GiB"
    [[ $bench_rounds =~ ^[1-9][0-9]*$ ]] || bench_die "--rounds must be a positive whole number"

    bench_build zelmar-inspect
    local inspect=$bench_build_dir/tests/tools/zelmar-inspect
    local file
    file=$(bench_dv_source "$(bench_pal_seconds_for_gib "$size")")

    # The graph must take the file whole before its time means anything.
    local info
    info=$("$inspect" "$file") || true
    grep -q '^RenderFile: 0x00000000$' <<<"$info" || bench_die "zelmar-inspect cannot render $file"
    printf 'bench read: %s (%s bytes), %s, %d rounds\n' "$file" "$(stat -c %s "$file")" "$(bench_cache_text)" "$bench_rounds"
    sed -n 's/^  \([0-9]* frames, .*\)/  \1/p' <<<"$info"

    bench_read_ours() { bench_exec "$inspect" --run "$file"; }
    bench_read_cat() { bench_exec cat "$file"; }
    bench_compare "zelmar-inspect --run" bench_read_ours "cat" bench_read_cat "$file"
}
