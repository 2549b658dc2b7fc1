#!/bin/sh
# Installs what is missing, builds and runs every test in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then every test again
# under ThreadSanitizer; both builds check the lock order.
# TARNVALE_TEST_CONFIGS="thread" runs under ThreadSanitizer alone, "address"
# under ASan alone, "none" without sanitizers; "config:label" runs only the
# tests of that ctest label (e.g. "thread:tasks").
# TARNVALE_TEST_JOBS sets the ctest jobs (default: twice the cores, as most
# tests wait on the programs they start). Each part's time is printed at the
# end.
set -e
cd "$(dirname "$0")/.."
times=""
started=$(date +%s)
part() {
    now=$(date +%s)
    times="$times$1: $((now - started)) s
"
    started=$now
}
tools/install-deps.sh
part install
jobs=$(nproc)
test_jobs=${TARNVALE_TEST_JOBS:-$((jobs * 2))}
for config in ${TARNVALE_TEST_CONFIGS:-address thread}; do
    label=${config#*:}
    [ "$label" = "$config" ] && label=""
    config=${config%%:*}
    dir=build-test-$config
    san=$config
    [ "$config" = none ] && san=""
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVALE_SANITIZE="$san" -DTARNVALE_LOCK_CHECK=ON
    part "$config configure"
    cmake --build "$dir" -j "$jobs"
    part "$config build"
    if [ "$config" = thread ]; then
        # The players, rx and plug-in programs the tests start report into
        # files too: a race in a program whose exit code a test does not
        # read still fails the run. No second's sleep at each exit for
        # threads still running: every test is a process, and most start
        # more.
        reports=$(pwd)/$dir/tsan-reports
        rm -rf "$reports"
        mkdir -p "$reports"
        (cd "$dir" && TSAN_OPTIONS="log_path=$reports/report atexit_sleep_ms=0 ${TSAN_OPTIONS:-}" \
            ctest --output-on-failure -j "$test_jobs" ${label:+-L "$label"})
        part "$config tests"
        if [ -n "$(ls -A "$reports")" ]; then
            cat "$reports"/*
            echo "ThreadSanitizer reported in: $(ls "$reports" | tr '\n' ' ')"
            exit 1
        fi
    else
        (cd "$dir" && ctest --output-on-failure -j "$test_jobs" ${label:+-L "$label"})
        part "$config tests"
    fi
done
printf "Times:\n%s" "$times"
