#!/bin/sh
# Runs the whole suite over and over on a busy machine to find the tests
# that fail now and then: N times under ASan+UBSan at -j twice the cores,
# then M times under TSan. Prints one line per run and, at the end, every
# test that failed with how often; exits 1 when any did.
# Usage: tools/stress.sh [N] [M]      (default 20 and 5)
#   STRESS_JOBS   ctest jobs (default: twice the cores)
#   STRESS_BUILD  build jobs (default: the cores)
#   STRESS_TESTS  a ctest -R pattern to stress a part only
#   STRESS_LOG    where the logs go (default: build-stress-logs)
#   STRESS_UNTIL  a time (as date -d reads it) the runs end by: a run
#                 starts only while one as long as the last still fits
# Builds build-test-address and build-test-thread as tools/run-tests.sh does.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
runs_asan=${1:-20}
runs_tsan=${2:-5}
cores=$(nproc)
jobs=${STRESS_JOBS:-$((cores * 2))}
build_jobs=${STRESS_BUILD:-$cores}
logs=${STRESS_LOG:-$root/build-stress-logs}
until=""
[ -z "${STRESS_UNTIL:-}" ] || until=$(date -d "$STRESS_UNTIL" +%s)
mkdir -p "$logs"
: > "$logs/failures"
# CI set: a missing tool fails the run instead of skipping quietly.
export CI="${CI:-1}"

stress() {
    config=$1
    runs=$2
    [ "$runs" -gt 0 ] || return 0
    dir=$root/build-test-$config
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVALE_SANITIZE="$config" \
        -DTARNVALE_LOCK_CHECK=ON > "$logs/$config-configure.log"
    cmake --build "$dir" -j "$build_jobs" > "$logs/$config-build.log" || { tail -30 "$logs/$config-build.log"; exit 1; }
    i=1
    last=0
    while [ "$i" -le "$runs" ]; do
        log=$logs/$config-$i.log
        start=$(date +%s)
        if [ -n "$until" ] && [ $((start + last)) -gt "$until" ]; then
            echo "$config: no time left for run $i by $STRESS_UNTIL"
            break
        fi
        load=$(cut -d' ' -f1 /proc/loadavg)
        # ThreadSanitizer's reports, from the tests and the programs they start.
        reports=$logs/$config-$i-tsan
        rm -rf "$reports"
        mkdir -p "$reports"
        set +e
        (cd "$dir" && TSAN_OPTIONS="log_path=$reports/report atexit_sleep_ms=0 ${TSAN_OPTIONS:-}" \
            ctest -j "$jobs" ${STRESS_TESTS:+-R "$STRESS_TESTS"} --output-on-failure > "$log" 2>&1)
        set -e
        failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|SEGFAULT\|Subprocess aborted\|Exception\|Not Run\).*/\1 \2/p' "$log")
        if [ -n "$(ls -A "$reports")" ]; then
            failed="$failed${failed:+
}ThreadSanitizer-report $(ls "$reports" | wc -l) (see $reports)"
        else
            rmdir "$reports"
        fi
        summary=$(grep -E "tests passed" "$log" || echo "no summary")
        last=$(( $(date +%s) - start ))
        echo "$config run $i: $last s, load at start $load: $summary"
        if [ -n "$failed" ]; then
            echo "$failed" | sed "s/^/  /"
            echo "$failed" | sed "s/^/$config /" >> "$logs/failures"
        fi
        i=$((i + 1))
    done
}

stress address "$runs_asan"
stress thread "$runs_tsan"

if [ -s "$logs/failures" ]; then
    echo "Failures (count, config, test, kind):"
    sort "$logs/failures" | uniq -c | sort -rn
    exit 1
fi
echo "No failures."
