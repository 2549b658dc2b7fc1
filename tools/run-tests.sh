#!/bin/sh
# Installs what is missing, builds and runs every test in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then every test again
# under ThreadSanitizer; both builds check the lock order.
# TARNVALE_TEST_CONFIGS="thread" runs under ThreadSanitizer alone, "address"
# under ASan alone, "none" without sanitizers; "config:label" runs only the
# tests of that ctest label (e.g. "thread:tasks").
# TARNVALE_TEST_JOBS sets the ctest jobs (default: the cores).
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
test_jobs=${TARNVALE_TEST_JOBS:-$jobs}
for config in ${TARNVALE_TEST_CONFIGS:-address thread}; do
    label=${config#*:}
    [ "$label" = "$config" ] && label=""
    config=${config%%:*}
    dir=build-test-$config
    san=$config
    [ "$config" = none ] && san=""
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVALE_SANITIZE="$san" -DTARNVALE_LOCK_CHECK=ON
    cmake --build "$dir" -j "$jobs"
    if [ "$config" = thread ]; then
        # The players, rx and plug-in programs the tests start report into
        # files too: a race in a program whose exit code a test does not
        # read still fails the run.
        reports=$(pwd)/$dir/tsan-reports
        rm -rf "$reports"
        mkdir -p "$reports"
        (cd "$dir" && TSAN_OPTIONS="log_path=$reports/report ${TSAN_OPTIONS:-}" \
            ctest --output-on-failure -j "$test_jobs" ${label:+-L "$label"})
        if [ -n "$(ls -A "$reports")" ]; then
            cat "$reports"/*
            echo "ThreadSanitizer reported in: $(ls "$reports" | tr '\n' ' ')"
            exit 1
        fi
    else
        (cd "$dir" && ctest --output-on-failure -j "$test_jobs" ${label:+-L "$label"})
    fi
done
