#!/bin/sh
# Installs what is missing, builds and runs every test in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then those that start the
# player's tasks (ctest label "tasks") under ThreadSanitizer; both builds
# check the lock order.
# TARNVALE_TEST_CONFIGS="thread" runs every test under ThreadSanitizer
# instead, "address thread" both, "none" without sanitizers; "config:label"
# runs only the tests of that label.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
for config in ${TARNVALE_TEST_CONFIGS:-address thread:tasks}; do
    label=${config#*:}
    [ "$label" = "$config" ] && label=""
    config=${config%%:*}
    dir=build-test-$config
    san=$config
    [ "$config" = none ] && san=""
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVALE_SANITIZE="$san" -DTARNVALE_LOCK_CHECK=ON
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" ${label:+-L "$label"})
done
