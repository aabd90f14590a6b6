# Scan benchmark: a source whose index is damaged is read through the movi scan (the normal path for
# damaged files); its playback through the graph is timed against the same source with a sound index and
# against cat of the damaged file, alternately in one run. Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_scan_usage() {
    cat <<'USAGE'
usage: scripts/bench scan [--seconds S] [--cold] [--rounds N]
  --seconds S  length of the PAL sources made by zelmar-fixture and cached in out/bench/ (default 600)
  --cold       drop the page cache before every timed run (root only)
  --rounds N   timed runs of each command (default 5)
Goal: the damaged source's read costs at most 10 % over the indexed one's.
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
    local seconds=600
    while [ $# -gt 0 ]; do
        case $1 in
            --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
            --cold) bench_enable_cold; shift ;;
            --rounds) bench_rounds=${2:?--rounds needs a value}; shift 2 ;;
            -h|--help) bench_scan_usage; return 0 ;;
            *) bench_scan_usage >&2; return 2 ;;
        esac
    done
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || bench_die "--seconds must be a positive whole number"
    [[ $bench_rounds =~ ^[1-9][0-9]*$ ]] || bench_die "--rounds must be a positive whole number"

    bench_build zelmar-inspect zelmar-fixture
    local inspect=$bench_build_dir/tests/tools/zelmar-inspect
    local indexed=$bench_out/scan-indexed-${seconds}s.avi damaged=$bench_out/scan-damaged-${seconds}s.avi
    # The same frames; the damaged file's idx1 has one entry with a flipped offset bit in its first second.
    bench_scan_source "$indexed" --seconds "$seconds" --layout avi1
    bench_scan_source "$damaged" --seconds "$seconds" --layout avi1 --fault entry-offset --fault-frame 10
    local info
    info=$("$inspect" "$damaged") || true
    grep -q '^RenderFile: 0x00000000$' <<<"$info" || bench_die "zelmar-inspect cannot render $damaged"
    printf 'bench scan: %s and %s (%s bytes each), %s, %d rounds\n' "$damaged" "$indexed" \
        "$(stat -c %s "$damaged")" "$(bench_cache_text)" "$bench_rounds"

    local labels=("damaged (scan)" "indexed" "cat damaged") round i j t0 t1
    local -a files=("$damaged" "$indexed" "$damaged") times=("" "" "") now=()
    bench_scan_run() {
        case $1 in
            0) bench_exec "$inspect" --run "$damaged" ;;
            1) bench_exec "$inspect" --run "$indexed" ;;
            2) bench_exec cat "$damaged" ;;
        esac
    }
    for ((round = 1; round <= bench_rounds; round++)); do
        # Each round starts one further along, so that no command always follows the same neighbour.
        for ((j = 0; j < 3; j++)); do
            i=$(((round - 1 + j) % 3))
            bench_prepare_cache "${files[i]}"
            t0=$EPOCHREALTIME
            bench_scan_run "$i" || bench_die "${labels[i]} failed"
            t1=$EPOCHREALTIME
            now[i]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
            times[i]+="${now[i]} "
        done
        printf '  round %d:   %s %s s   %s %s s   %s %s s\n' "$round" "${labels[0]}" "${now[0]}" "${labels[1]}" \
            "${now[1]}" "${labels[2]}" "${now[2]}"
    done
    local -a med
    for ((i = 0; i < 3; i++)); do
        # shellcheck disable=SC2086  # one time per word
        med[i]=$(printf '%s\n' ${times[i]} | bench_median)
        printf 'median: %-16s %8.3f s\n' "${labels[i]}" "${med[i]}"
    done
    awk -v s="${med[0]}" -v x="${med[1]}" -v c="${med[2]}" 'BEGIN {
        r = s / x
        printf "ratio damaged/indexed: %.3f (goal <= 1.10: %s)\n", r, (r <= 1.10 ? "met" : "NOT met")
        printf "ratio damaged/cat: %.3f\n", s / c
    }'
}
