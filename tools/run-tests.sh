#!/bin/sh
# Installs what is missing, builds and runs every test in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
# TARNVALE_TEST_CONFIGS="thread" runs them under ThreadSanitizer instead,
# "address thread" both, "none" without sanitizers.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
for config in ${TARNVALE_TEST_CONFIGS:-address}; do
    dir=build-test-$config
    san=$config
    [ "$config" = none ] && san=""
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVALE_SANITIZE="$san"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
