# Convert benchmark: every way of writing a conversion (one OpenDML file, AVI 1 parts with the FOURCC
# changed, a reference AVI with its segment files) raced against cp, cat and ffmpeg's stream copy, and
# against MsdvAvi2 without the tape log a conversion gathers (its cost: at most 3 %), in one run; then, untimed, the system calls and the bytes copied in user space per frame of each of ours.
# Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

# shellcheck source=remux.sh
. "$bench_root/bench/remux.sh"

# System calls of one run (strace -f -c over every thread) and the tool's own count of copied bytes,
# per frame of the source.
bench_conversion_profile() {
    local format=$1 trace out frames
    trace=$(mktemp)
    out=$(strace -f -c -o "$trace" "$bench_convert_tool" "$bench_conversion_source" "$bench_target_stem-$format.avi" \
        "$format") || { rm -f "$trace"; bench_conversion_cleanup; bench_die "$format failed under strace"; }
    bench_conversion_cleanup
    frames=$(sed -n 's/.* \([0-9]*\) frames,.*/\1/p' <<<"$out")
    awk -v f="$frames" -v l="$format" -v o="$out" '$NF == "total" { calls = $(NF - 2) } END {
        split(o, w, " "); copied = 0
        for (i = 1; i in w; i++) if (w[i] == "copied") copied = w[i + 1]
        printf "%-13s %d frames: %.2f system calls per frame (every thread), %.1f bytes copied in user space per frame\n", l, f, calls / f, copied / f
    }' "$trace"
    rm -f "$trace"
}

bench_convert() {
    bench_conversion_setup convert "$@"
    # A source of a few seconds measures start-up, whose goal is a time over cp's.
    [ "$bench_conversion_seconds" -gt 5 ] || bench_startup_goal_ms=5
    bench_race_reset
    bench_race_ours "zelmar MsdvAvi2" bench_conversion_msdv2
    bench_race_ours "zelmar KdvAvi1 (split)" bench_conversion_kdv1
    bench_race_ours "zelmar KdvReference" bench_conversion_kdvref
    # At cp's speed with the page cache warm; with it cold, within a tenth of cp's time.
    local copy_goal=1.00
    [ "$bench_cold" = 1 ] && copy_goal=1.10
    bench_race_reference "cp" bench_conversion_cp "$copy_goal"
    bench_race_reference "cat" bench_conversion_cat "$copy_goal"
    bench_race_reference "ffmpeg -c copy" bench_conversion_ffmpeg 1.00
    bench_race_reference "MsdvAvi2 without tape log" bench_conversion_msdv2_untold 1.03
    bench_race "$bench_conversion_source" bench_conversion_cleanup
    if command -v strace >/dev/null; then
        for format in MsdvAvi2 KdvAvi1 KdvReference; do bench_conversion_profile "$format"; done
    else
        bench_say "bench: strace is missing; no system call counts"
    fi
}
