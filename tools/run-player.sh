#!/bin/sh
# Installs what is missing, builds and starts the player with the given files.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVALE_TESTS=OFF
cmake --build build -j "$(nproc)"
exec build/bin/Tarnvale "$@"
