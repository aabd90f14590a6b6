# Scan benchmark: sources whose index is damaged or lost are read through the movi scan (the normal path
# for damaged files); their playback through the graph is timed against the same frames with a sound index
# and against cat of the damaged file, alternately in one run. Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_scan_usage() {
    cat <<'USAGE'
usage: scripts/bench scan [--seconds S] [--cold] [--rounds N]
  --seconds S  length of the PAL sources made by zelmar-fixture and cached in out/bench/ (default 600)
  --cold       drop the page cache before every timed run (root only)
  --rounds N   timed runs of each command (default 5)
Goal: a damaged or lost index costs at most 10 % over the indexed read.
USAGE
}

# A cached fixture of the given length; extra arguments choose its layout and fault.
bench_scan_source() {
    local path=$1
    shift
    if [ ! -s "$path" ]; then
        mkdir -p "$bench_out"
        bench_say "bench: writing $path (once)"
        "$bench_build_dir/tests/fixtures/zelmar-fixture" "$@" "$path.part" || { rm -f "$path.part"; bench_die "zelmar-fixture failed"; }
        mv "$path.part" "$path"
    fi
}

bench_scan() {
    bench_seconds_options bench_scan_usage "$@"
    local seconds=$bench_seconds

    bench_build zelmar-inspect zelmar-fixture
    local inspect=$bench_build_dir/tests/tools/zelmar-inspect
    local indexed=$bench_out/scan-indexed-${seconds}s.avi damaged=$bench_out/scan-damaged-${seconds}s.avi
    local lost=$bench_out/scan-noindex-${seconds}s.avi
    # The same frames in OpenDML; the damaged file's index has one entry with a flipped offset bit in its
    # first second, so its tables come from the movi scan merged with the index.
    bench_scan_source "$indexed" --seconds "$seconds" --layout odml --riff-limit 1G
    bench_scan_source "$damaged" --seconds "$seconds" --layout odml --riff-limit 1G --fault entry-offset --fault-frame 10
    local info
    info=$("$inspect" "$damaged") || true
    grep -q '^RenderFile: 0x00000000$' <<<"$info" || bench_die "zelmar-inspect cannot render $damaged"
    grep -q '^  recovered: index damaged at frame 10;' <<<"$info" || bench_die "$damaged is not read as damaged"
    printf 'bench scan: %s and %s (%s bytes each), %s, %d rounds\n' "$damaged" "$indexed" \
        "$(stat -c %s "$damaged")" "$(bench_cache_text)" "$bench_rounds"

    bench_scan_source "$lost" --seconds "$seconds" --layout noindex
    local labels=("damaged index" "no index" "indexed" "cat damaged") round i j t0 t1 count=4
    local -a files=("$damaged" "$lost" "$indexed" "$damaged") times=("" "" "" "") now=()
    bench_scan_run() {
        case $1 in
            0) bench_exec "$inspect" --run "$damaged" ;;
            1) bench_exec "$inspect" --run "$lost" ;;
            2) bench_exec "$inspect" --run "$indexed" ;;
            3) bench_exec cat "$damaged" ;;
        esac
    }
    for ((round = 1; round <= bench_rounds; round++)); do
        # Each round starts one further along, so that no command always follows the same neighbour.
        local line="  round $round:"
        for ((j = 0; j < count; j++)); do
            i=$(((round - 1 + j) % count))
            bench_prepare_cache "${files[i]}"
            t0=$EPOCHREALTIME
            bench_scan_run "$i" || bench_die "${labels[i]} failed"
            t1=$EPOCHREALTIME
            now[i]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
            times[i]+="${now[i]} "
        done
        for ((i = 0; i < count; i++)); do line+="   ${labels[i]} ${now[i]} s"; done
        printf '%s\n' "$line"
    done
    local -a med
    for ((i = 0; i < count; i++)); do
        # shellcheck disable=SC2086  # one time per word
        med[i]=$(printf '%s\n' ${times[i]} | bench_median)
        printf 'median: %-14s %8.3f s\n' "${labels[i]}" "${med[i]}"
    done
    awk -v d="${med[0]}" -v l="${med[1]}" -v x="${med[2]}" -v c="${med[3]}" 'BEGIN {
        printf "ratio damaged index/indexed: %.3f (goal <= 1.10: %s)\n", d / x, (d / x <= 1.10 ? "met" : "NOT met")
        printf "ratio no index/indexed: %.3f (goal <= 1.10: %s)\n", l / x, (l / x <= 1.10 ? "met" : "NOT met")
        printf "ratio damaged index/cat: %.3f\n", d / c
    }'
}
