#!/bin/sh
# Shows that a late-loaded library whose soname changed cannot slip through
# the build: a stand-in libFLAC.so whose soname (libFLAC.so.99) is not
# installed beside it is put first on CMake's library path, and the
# configure step must fail naming FLAC.
#   tools/check-late-soname.sh [source dir]
# Exit 0 when the configure failed as it should, 1 otherwise.
set -u
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/late-soname.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/lib"
printf 'int tarnvale_stand_in(void) { return 0; }\n' > "$work/stand-in.c"
if ! cc -shared -fPIC -Wl,-soname,libFLAC.so.99 -o "$work/lib/libFLAC.so" "$work/stand-in.c"; then
    echo "check-late-soname: could not build the stand-in library" >&2
    exit 1
fi

if cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_LIBRARY_PATH="$work/lib" -DTARNVALE_TESTS=OFF \
        > "$work/configure.log" 2>&1; then
    echo "check-late-soname: the configure step took a FLAC whose soname is not installed" >&2
    exit 1
fi
if ! grep -q 'Late-loaded library FLAC.*libFLAC.so.99' "$work/configure.log"; then
    echo "check-late-soname: the configure step failed without naming FLAC:" >&2
    tail -20 "$work/configure.log" >&2
    exit 1
fi
grep 'Late-loaded library FLAC' "$work/configure.log"
echo "check-late-soname: a changed soname fails the configure step, naming the library"
exit 0
