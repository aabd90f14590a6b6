# Shared helpers of the benchmarks (sourced by scripts/bench): building, cached DV sources made by
# ffmpeg, page-cache control, a loop that times two commands alternately, and a race of several in
# shuffled order.
# shellcheck shell=bash

bench_root=${bench_root:?bench_root must be set before sourcing bench/lib.sh}
bench_build_dir=${BUILD_DIR:-$bench_root/build}
bench_out=$bench_root/out/bench
bench_rounds=${BENCH_ROUNDS:-7}
bench_cold=0
# Measures peak RSS; set BENCH_TIME= (empty) to sample /proc instead.
bench_time_tool=${BENCH_TIME-/usr/bin/time}

bench_say() { printf '%s\n' "$*" >&2; }
bench_die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

# Configures like scripts/build and builds only the targets a mode runs, so a half-edited test
# elsewhere in the tree does not stop a benchmark.
bench_build() {
    cmake -S "$bench_root" -B "$bench_build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
        -DZELMAR_WERROR=ON >/dev/null || bench_die "configure failed"
    cmake --build "$bench_build_dir" --parallel "$(nproc)" --target "$@" >/dev/null || bench_die "build of $* failed"
}

# Seconds of PAL DV (25 frames of 144000 bytes, 48 kHz stereo PCM, chunk headers) for a size in GiB.
bench_pal_seconds_for_gib() {
    awk -v g="$1" 'BEGIN { s = int(g * 1073741824 / (25 * (144000 + 7680 + 24)) + 0.5); print (s < 1 ? 1 : s) }'
}

# Prints the path of a cached PAL DV AVI of the given length, made once by ffmpeg's DV encoder.
# Written under a temporary name and renamed, so an interrupted encode is never taken for a source.
bench_dv_source() {
    local seconds=$1
    local path=$bench_out/dv-pal-${seconds}s.avi
    if [ ! -s "$path" ]; then
        command -v ffmpeg >/dev/null || bench_die "ffmpeg is needed to make $path"
        mkdir -p "$bench_out"
        bench_say "bench: encoding $seconds s of PAL DV into $path (once)"
        ffmpeg -v error -nostdin -y \
            -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 \
            -t "$seconds" -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -vtag dvsd \
            -f avi "$path.part" || { rm -f "$path.part"; bench_die "ffmpeg failed"; }
        mv "$path.part" "$path"
    fi
    printf '%s\n' "$path"
}

# The options of a mode over cached fixture sources: --seconds S (into bench_seconds, default 600),
# --cold, --rounds N, --help; USAGE is the function that prints the mode's usage.
bench_seconds_options() {
    local usage=$1
    shift
    bench_seconds=600
    while [ $# -gt 0 ]; do
        case $1 in
            --seconds) bench_seconds=${2:?--seconds needs a value}; shift 2 ;;
            --cold) bench_enable_cold; shift ;;
            --rounds) bench_rounds=${2:?--rounds needs a value}; shift 2 ;;
            -h|--help) "$usage"; exit 0 ;;
            *) "$usage" >&2; exit 2 ;;
        esac
    done
    [[ $bench_seconds =~ ^[1-9][0-9]*$ ]] || bench_die "--seconds must be a positive whole number"
    [[ $bench_rounds =~ ^[1-9][0-9]*$ ]] || bench_die "--rounds must be a positive whole number"
}

# --cold: drop the page cache before every timed command. Needs root and a writable /proc/sys;
# when either is missing, say so and measure with a warm cache.
bench_enable_cold() {
    if [ "$(id -u)" -ne 0 ]; then
        bench_say "bench: --cold needs root (drop_caches); measuring with a warm page cache"
    elif ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
        bench_say "bench: /proc/sys/vm/drop_caches is not writable here; measuring with a warm page cache"
    else
        bench_cold=1
    fi
}

# Untimed, before every timed command: write-back of the last one finished, then the source cold or warm.
bench_prepare_cache() {
    local file=$1
    sync
    if [ "$bench_cold" = 1 ]; then
        echo 3 >/proc/sys/vm/drop_caches
    else
        cat "$file" >/dev/null
    fi
}

bench_cache_text() { [ "$bench_cold" = 1 ] && echo "cold page cache" || echo "warm page cache"; }

# Runs a command with its output discarded; returns its exit status. With GNU time, leaves its peak RSS
# in KiB in bench_last_rss. Without it, peak RSS is sampled from /proc, but only when bench_sample_rss
# is 1: the sampling loop would add its interval to a timed run.
bench_last_rss=0
bench_sample_rss=0
bench_exec() {
    local status
    if [ -n "$bench_time_tool" ] && [ -x "$bench_time_tool" ]; then
        local rss_file
        rss_file=$(mktemp)
        "$bench_time_tool" -f '%M' -o "$rss_file" "$@" >/dev/null && status=0 || status=$?
        bench_last_rss=$(tail -n 1 "$rss_file")
        rm -f "$rss_file"
    elif [ "$bench_sample_rss" = 1 ]; then
        "$@" >/dev/null &
        local pid=$! hwm=0 v
        while kill -0 "$pid" 2>/dev/null; do
            v=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
            [ -n "$v" ] && [ "$v" -gt "$hwm" ] && hwm=$v
            sleep 0.01
        done
        wait "$pid" && status=0 || status=$?
        bench_last_rss=$hwm
    else
        "$@" >/dev/null && status=0 || status=$?
    fi
    return "$status"
}

bench_median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench_compare LABEL_OURS FUNC_OURS LABEL_REF FUNC_REF FILE
# Calls both functions alternately, bench_rounds times each, preparing the page cache for FILE before
# each; a function runs its command through bench_exec and returns its status. Prints every round,
# the medians, the throughput over FILE's size, the ratio ours/reference and our peak RSS.
bench_compare() {
    local label_a=$1 func_a=$2 label_b=$3 func_b=$4 file=$5
    local bytes times_a=() times_b=() rss_max=0 t0 t1 round
    bytes=$(stat -c %s "$file")
    for ((round = 1; round <= bench_rounds; round++)); do
        bench_prepare_cache "$file"
        t0=$EPOCHREALTIME
        "$func_a" || bench_die "$label_a failed (status $?)"
        t1=$EPOCHREALTIME
        times_a+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
        [ "$bench_last_rss" -gt "$rss_max" ] && rss_max=$bench_last_rss

        bench_prepare_cache "$file"
        t0=$EPOCHREALTIME
        "$func_b" || bench_die "$label_b failed (status $?)"
        t1=$EPOCHREALTIME
        times_b+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
        printf '  round %d: %-24s %8.3f s   %-20s %8.3f s\n' "$round" "$label_a" "${times_a[-1]}" "$label_b" "${times_b[-1]}"
    done
    if [ "$rss_max" = 0 ]; then
        # No GNU time: one more, untimed run of ours that samples /proc.
        bench_sample_rss=1
        "$func_a" || bench_die "$label_a failed (status $?)"
        bench_sample_rss=0
        rss_max=$bench_last_rss
    fi
    local med_a med_b
    med_a=$(printf '%s\n' "${times_a[@]}" | bench_median)
    med_b=$(printf '%s\n' "${times_b[@]}" | bench_median)
    awk -v a="$med_a" -v b="$med_b" -v n="$bytes" -v la="$label_a" -v lb="$label_b" -v rss="$rss_max" 'BEGIN {
        mib = n / 1048576
        printf "median: %s %.3f s (%.0f MiB/s), %s %.3f s (%.0f MiB/s)\n", la, a, mib / a, lb, b, mib / b
        r = a / b
        printf "ratio ours/%s: %.3f (goal < 1.05: %s)\n", lb, r, (r < 1.05 ? "met" : "NOT met")
        printf "peak RSS of %s: %.1f MiB%s\n", la, rss / 1024, (rss > 0 ? "" : " (not measurable here)")
    }'
}

# A race of several commands over one source: ours against references, each timed in every round.
#   bench_race_reset
#   bench_race_ours LABEL FUNC                 one of ours; its peak RSS is reported
#   bench_race_reference LABEL FUNC GOAL       ours/reference below GOAL is met
#   bench_race FILE CLEANUP                    CLEANUP runs untimed after every command
# Every command runs once untimed first (code and page tables warm). Then each round runs every command
# once in an order shuffled anew, so that none always follows the same neighbour, with the page cache
# prepared for FILE (and write-back synced) before each. Prints every round; each command's median, range
# and time per GiB of FILE; each ratio ours/reference as the median and range of the per-round ratios,
# with its goal; the same pairs as per-round differences in ms; and the peak RSS of each of ours against
# bench_rss_goal_mib. With bench_startup_goal_ms set (a short source), the goal is that difference over cp
# instead of the ratio.
bench_rss_goal_mib=16
bench_startup_goal_ms=""
bench_race_reset() {
    bench_race_labels=()
    bench_race_funcs=()
    bench_race_goals=()  # empty for ours
}
bench_race_ours() {
    bench_race_labels+=("$1")
    bench_race_funcs+=("$2")
    bench_race_goals+=("")
}
bench_race_reference() {
    bench_race_labels+=("$1")
    bench_race_funcs+=("$2")
    bench_race_goals+=("$3")
}
# Median, lowest and highest of the numbers on stdin.
bench_stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }
# bench_round_pairs "TIMES_A" "TIMES_B" EXPR: the median, lowest and highest over the rounds of the awk
# expression EXPR of a and b, one round's times of each.
bench_round_pairs() {
    local -a ta tb
    local round
    read -ra ta <<<"$1"
    read -ra tb <<<"$2"
    for ((round = 0; round < bench_rounds; round++)); do
        awk -v a="${ta[round]}" -v b="${tb[round]}" "BEGIN { printf \"%.4f\\n\", $3 }"
    done | bench_stats
}
bench_race() {
    local file=$1 cleanup=$2
    local n=${#bench_race_funcs[@]} bytes round i j t0 t1 line order med lo hi
    local -a times rss now
    bytes=$(stat -c %s "$file")
    for ((i = 0; i < n; i++)); do
        times[i]=""
        rss[i]=0
        bench_prepare_cache "$file"
        "${bench_race_funcs[i]}" || { "$cleanup"; bench_die "${bench_race_labels[i]} failed"; }
        "$cleanup"
    done
    for ((round = 1; round <= bench_rounds; round++)); do
        order=$(shuf -i 0-$((n - 1)) | paste -sd ' ')
        for i in $order; do
            bench_prepare_cache "$file"
            t0=$EPOCHREALTIME
            "${bench_race_funcs[i]}" || { "$cleanup"; bench_die "${bench_race_labels[i]} failed"; }
            t1=$EPOCHREALTIME
            "$cleanup"
            now[i]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
            times[i]+="${now[i]} "
            if [ "$bench_last_rss" -gt "${rss[i]}" ]; then rss[i]=$bench_last_rss; fi
        done
        line="  round $round (order $order):"
        for ((i = 0; i < n; i++)); do line+=$(printf '   %s %s s' "${bench_race_labels[i]}" "${now[i]}"); done
        printf '%s\n' "$line"
    done
    for ((i = 0; i < n; i++)); do
        # shellcheck disable=SC2086  # one time per word
        read -r med lo hi < <(printf '%s\n' ${times[i]} | bench_stats)
        awk -v t="$med" -v lo="$lo" -v hi="$hi" -v n="$bytes" -v l="${bench_race_labels[i]}" 'BEGIN {
            printf "median: %-26s %8.4f s (range %.4f-%.4f; %.0f MiB/s; %.3f s/GiB)\n", l, t, lo, hi, n / 1048576 / t, t * 1073741824 / n
        }'
    done
    for ((i = 0; i < n; i++)); do
        [ -z "${bench_race_goals[i]}" ] || continue
        for ((j = 0; j < n; j++)); do
            [ -n "${bench_race_goals[j]}" ] || continue
            read -r med lo hi < <(bench_round_pairs "${times[i]}" "${times[j]}" 'a / b')
            awk -v r="$med" -v lo="$lo" -v hi="$hi" -v g="${bench_race_goals[j]}" -v s="$bench_startup_goal_ms" \
                -v la="${bench_race_labels[i]}" -v lb="${bench_race_labels[j]}" 'BEGIN {
                printf "ratio %s / %s: median %.3f, range %.3f-%.3f over the rounds", la, lb, r, lo, hi
                if (s == "") printf " (goal <= %s: %s)", g, (r <= g ? "met" : "NOT met")
                printf "\n"
            }'
            # The same pairs as a difference: what start-up costs over the other tool on a short source.
            read -r med lo hi < <(bench_round_pairs "${times[i]}" "${times[j]}" '(a - b) * 1000')
            awk -v m="$med" -v lo="$lo" -v hi="$hi" -v s="$bench_startup_goal_ms" \
                -v la="${bench_race_labels[i]}" -v lb="${bench_race_labels[j]}" 'BEGIN {
                printf "time of %s over %s: median %+.2f ms, range %+.2f to %+.2f over the rounds", la, lb, m, lo, hi
                if (s != "" && lb == "cp") printf " (start-up goal < %s ms over cp: %s)", s, (m < s ? "met" : "NOT met")
                printf "\n"
            }'
        done
        if [ "${rss[i]}" = 0 ]; then
            printf 'peak RSS of %s: not measurable here (no GNU time)\n' "${bench_race_labels[i]}"
        else
            awk -v k="${rss[i]}" -v l="${bench_race_labels[i]}" -v g="$bench_rss_goal_mib" 'BEGIN {
                printf "peak RSS of %s: %.1f MiB (goal <= %d MiB: %s)\n", l, k / 1024, g, (k / 1024 <= g ? "met" : "NOT met")
            }'
        fi
    done
    printf 'load average at the end: %s (other work on the machine makes the times noisy)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}
