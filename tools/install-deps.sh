#!/bin/sh
# Installs the Debian packages the build, the tests and the fixtures need.
# Runs apt-get only when something is missing; uses sudo when not root.
# libclang-rt-dev (clang's sanitizer and libFuzzer runtimes) is only a
# recommendation of clang, which --no-install-recommends leaves out.
set -e
PKGS="cmake ninja-build ccache clang libclang-rt-dev pkg-config g++ libgtest-dev libgmock-dev libbenchmark-dev
libflac-dev libvorbis-dev libopusfile-dev libopus-dev libogg-dev libsndfile1-dev
libopenmpt-modplug-dev libfaad-dev libmpg123-dev libwildmidi-dev freepats
libsdl2-dev libx11-dev libxtst-dev libxext-dev libfreetype-dev fonts-dejavu-core libstb-dev libsamplerate0-dev libssl-dev
libarchive-dev libregina3-dev regina-rexx libnotify-dev xvfb xauth twm openbox xdotool x11-utils sox lame flac vorbis-tools
opus-tools twolame ffmpeg mpg123 libavcodec-dev python3 universal-ctags lld time"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
