#!/bin/bash
# Builds the libFuzzer entries of tests/fuzz (clang, ASan+UBSan, every
# library instrumented) in build-fuzz and runs each for SECONDS (default 60)
# over its corpus, or until it has made FUZZ_RUNS executions, printing one
# line per entry: executions, coverage edges, crashes, and the processor
# time it had (executions a processor second).
# Usage: tools/fuzz.sh [SECONDS] [ENTRY...]   e.g. tools/fuzz.sh 5
#   FUZZ_RUNS      executions after which an entry stops (default 1000000,
#                  0: run for SECONDS whatever the count)
#   FUZZ_JOBS      build jobs (default: nproc)
#   FUZZ_PARALLEL  entries run at the same time (default 1)
#   FUZZ_FLAGS     more libFuzzer flags, e.g. "-workers=2 -jobs=2"
# An entry's own options (e.g. -max_len) come from tests/fuzz/<Entry>.options,
# one flag a line, before FUZZ_FLAGS.
# New inputs go to build-fuzz/fuzz-corpus/<name>, leaving the seeds alone.
# A crash's input is copied into tests/fuzz/corpus/<name>/, so that the
# corpus replay test fails on it until the fault is fixed; keep it there
# as the regression file.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
# A fast entry reaches its million in seconds; running it the whole time
# would only take the cores from the slow ones.
runs=${FUZZ_RUNS:-1000000}
[ "$runs" -gt 0 ] || runs=-1
build=$root/build-fuzz

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNVALE_FUZZ=ON -DTARNVALE_SANITIZE=address > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target fuzz -j "${FUZZ_JOBS:-$(nproc)}"

entries=$*
if [ -z "$entries" ]; then
    for src in tests/fuzz/*.cpp; do entries="$entries $(basename "$src" .cpp)"; done
fi

# The sanitizer's allocator gives no memory back to the system during a
# run: on a loaded machine its madvise calls stalled single small inputs
# past the timeout. Freed blocks wait in a quarantine of 16 MB, not 256:
# an input frees far less than that, so a use after free is still caught,
# and new blocks come from memory still in the caches, not from fresh
# pages (a tenth to a third of the slower entries' time).
ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1:quarantine_size_mb=16}
export ASAN_OPTIONS

# One entry's run; its result line goes to $build/fuzz-logs/<entry>.line.
run_entry() {
    entry=$1
    # MpegFuzz uses tests/fuzz/corpus/mpeg.
    name=$(echo "${entry%Fuzz}" | tr 'A-Z' 'a-z')
    seeds=$root/tests/fuzz/corpus/$name
    work=$build/fuzz-corpus/$name
    artifacts=$build/fuzz-artifacts/$name
    log=$build/fuzz-logs/$entry.log
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    marker=$build/fuzz-logs/$entry.start
    touch "$marker"
    options=""
    [ -f "tests/fuzz/$entry.options" ] && options=$(grep -v '^#' "tests/fuzz/$entry.options" | tr '\n' ' ')
    # The processor time the entry had, so that its speed can be told
    # from the machine's load (with /usr/bin/time, package "time").
    rm -f "$build/fuzz-logs/$entry.cpu"
    set --
    [ -x /usr/bin/time ] && set -- /usr/bin/time -f '%e %U %S' -o "$build/fuzz-logs/$entry.cpu"
    # Not set -e: a crash ends the run with a non-zero status.
    # shellcheck disable=SC2086
    "$@" "$build/tests-bin/$entry" -max_total_time="$seconds" -runs="$runs" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" $options $FUZZ_FLAGS "$work" "$seeds" > "$log" 2>&1 || true
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    times=$(tail -1 "$build/fuzz-logs/$entry.cpu" 2>/dev/null | awk '/^[0-9.]+ [0-9.]+ [0-9.]+$/')
    wall=$(echo "$times" | awk 'NF == 3 { print $1 }')
    cpu=$(echo "$times" | awk 'NF == 3 { print $2 + $3 }')
    per=""
    [ -n "$cpu" ] && [ -n "$executed" ] && per=$(awk -v r="$executed" -v c="$cpu" 'BEGIN { printf "%d", r / (c + 0.01) }')
    crashes=0
    slow=0
    for file in $(find "$artifacts" -type f -newer "$marker"); do
        # An input over libFuzzer's 10 s report limit is no crash (on a
        # loaded machine it may be no fault at all): named, not kept.
        case $(basename "$file") in
        slow-unit-*) slow=$((slow + 1)); continue ;;
        esac
        crashes=$((crashes + 1))
        cp "$file" "$seeds/"
    done
    if grep -q '^==[0-9]*==ERROR\|^SUMMARY: \|deadly signal' "$log" && [ "$crashes" -eq 0 ]; then
        crashes=1
    fi
    {
        printf '%-14s executions %10s  coverage %6s  crashes %s  time %ss  cpu %ss (%s a cpu second)\n' \
            "$entry" "${executed:-?}" "${cov:-?}" "$crashes" "${wall:-?}" "${cpu:-?}" "${per:-?}"
        [ "$crashes" -eq 0 ] || echo "  see $log; input kept in $seeds"
        [ "$slow" -eq 0 ] || echo "  $slow input(s) slower than 10 s in $artifacts"
    } > "$build/fuzz-logs/$entry.line.new"
    # Whole or not at all, for the loop that prints the finished ones.
    mv "$build/fuzz-logs/$entry.line.new" "$build/fuzz-logs/$entry.line"
}

failed=0
# Started, their lines not yet printed.
pending=""
print_finished() {
    still=""
    for done_entry in $pending; do
        if [ -f "$build/fuzz-logs/$done_entry.line" ]; then
            cat "$build/fuzz-logs/$done_entry.line"
            grep -q 'crashes 0 ' "$build/fuzz-logs/$done_entry.line" || failed=1
        else
            still="$still $done_entry"
        fi
    done
    pending=$still
}
# A pool of FUZZ_PARALLEL: the next entry starts as soon as one ends, so a
# slow entry holds one place, not a whole batch.
for entry in $entries; do
    while [ "$(jobs -pr | wc -l)" -ge "${FUZZ_PARALLEL:-1}" ]; do
        wait -n || true
        print_finished
    done
    rm -f "$build/fuzz-logs/$entry.line"
    run_entry "$entry" &
    pending="$pending $entry"
done
wait
print_finished
exit $failed
