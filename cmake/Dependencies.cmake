# Outside libraries, as Debian packages (see tools/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(DEP_FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(DEP_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(DEP_OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
pkg_check_modules(DEP_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(DEP_MODPLUG REQUIRED IMPORTED_TARGET libmodplug)
pkg_check_modules(DEP_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(DEP_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(DEP_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(DEP_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(DEP_OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(DEP_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(DEP_NOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(DEP_X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(DEP_XTST REQUIRED IMPORTED_TARGET xtst)

# Libraries without pkg-config files on Debian.
find_library(DEP_FAAD_LIB faad REQUIRED)
find_path(DEP_FAAD_INC neaacdec.h REQUIRED)
find_library(DEP_WILDMIDI_LIB WildMidi REQUIRED)
find_path(DEP_WILDMIDI_INC wildmidi_lib.h REQUIRED)
find_library(DEP_REGINA_LIB regina REQUIRED)
find_path(DEP_REGINA_INC rexxsaa.h PATH_SUFFIXES regina REQUIRED)
find_path(DEP_STB_INC stb_image.h PATH_SUFFIXES stb REQUIRED)

find_package(GTest REQUIRED)
