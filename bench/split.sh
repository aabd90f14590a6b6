# Split benchmark: a type-2 DV AVI of two recordings (two halves ffmpeg encoded with their own timecode
# and recording date, joined, then made a Microsoft DV AVI 2 by zelmar-convert) converted with
# --split-scenes, raced against the same source converted whole in one run; goal: within 5 %.
# Sourced by scripts/bench after bench/lib.sh.
# shellcheck shell=bash

bench_split_usage() {
    cat <<'USAGE'
usage: scripts/bench split [--seconds S] [--cold] [--rounds N]
  --seconds S  length of the two-recording source, cached in out/bench/ (default 600, two halves)
  --cold       drop the page cache before every timed run (root only)
  --rounds N   timed rounds of the race, each command once per round (default 7)
Goal: --split-scenes within 5 % of the whole conversion's time.
USAGE
}

# Prints the path of the cached source of two recordings, seconds long.
bench_split_source() {
    local seconds=$1 half=$(($1 / 2))
    local path=$bench_out/dv-pal-two-recordings-${seconds}s.avi
    [ -s "$path" ] && { printf '%s\n' "$path"; return; }
    command -v ffmpeg >/dev/null || bench_die "ffmpeg is needed to make $path"
    mkdir -p "$bench_out"
    bench_say "bench: encoding two recordings of $half s of PAL DV into $path (once)"
    local part tc when
    for part in 1 2; do
        tc=$([ "$part" = 1 ] && echo 01:00:00:00 || echo 05:00:00:00)
        when=$([ "$part" = 1 ] && echo 2003-04-05T10:00:00 || echo 2004-06-07T15:30:00)
        ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 \
            -f lavfi -i sine=frequency=1000:sample_rate=48000 -t "$half" -c:v dvvideo -pix_fmt yuv420p -ac 2 \
            -timecode "$tc" -metadata creation_time="$when" -f dv "$path.$part.dv" ||
            { rm -f "$path".*; bench_die "ffmpeg failed"; }
    done
    cat "$path.1.dv" "$path.2.dv" >"$path.dv" && rm -f "$path.1.dv" "$path.2.dv"
    "$bench_build_dir/app/zelmar-convert" --quiet --yes -t 4 -o "$path.part.avi" "$path.dv" >/dev/null ||
        { rm -f "$path".*; bench_die "zelmar-convert could not make $path"; }
    rm -f "$path.dv"
    mv "$path.part.avi" "$path"
    printf '%s\n' "$path"
}

bench_split() {
    bench_seconds_options bench_split_usage "$@"
    [ "$bench_seconds" -ge 2 ] || bench_die "--seconds must be at least 2"
    bench_build zelmar-convert zelmar_dvaudio_module
    bench_split_tool=$bench_build_dir/app/zelmar-convert
    bench_split_file=$(bench_split_source "$bench_seconds")
    local scenes
    scenes=$("$bench_split_tool" --info "$bench_split_file" | awk '/Scenes:/ { print $2 }')
    [ "$scenes" = 2 ] || bench_die "$bench_split_file holds $scenes scenes, not 2"
    bench_split_dir=$bench_out/scenes-$$
    mkdir -p "$bench_split_dir"
    trap 'rm -rf "$bench_split_dir"' EXIT
    printf 'bench split: %s (%s bytes), %s, %d rounds\n' "$bench_split_file" "$(stat -c %s "$bench_split_file")" \
        "$(bench_cache_text)" "$bench_rounds"
    bench_split_split() {
        bench_exec "$bench_split_tool" --quiet --split-scenes -t 4 -r "$bench_split_dir" "$bench_split_file" 2>/dev/null
    }
    bench_split_whole() {
        bench_exec "$bench_split_tool" --quiet -t 4 -o "$bench_split_dir/whole.avi" "$bench_split_file" 2>/dev/null
    }
    bench_split_cleanup() {
        rm -f "$bench_split_dir"/*
        sync
    }
    bench_race_reset
    bench_race_ours "zelmar-convert --split-scenes" bench_split_split
    bench_race_reference "zelmar-convert whole" bench_split_whole 1.05
    bench_race "$bench_split_file" bench_split_cleanup
}
