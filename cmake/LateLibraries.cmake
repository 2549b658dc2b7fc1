# The libraries the player maps at their first use (platform/late): each is
# found as the linker would find it, its soname is read from the file here,
# and platform/late/LateSonames.h, generated from the list, is what the
# loader opens. A distribution that bumps a soname then changes the
# generated name with it; one that ships a library whose soname file is not
# installed fails here, naming the library.
#
# <id> <linker name>: the id names the constant (late::kSonameFlac ...).
set(TARNVALE_LATE_LIBRARIES
  Flac FLAC
  VorbisFile vorbisfile
  OpusFile opusfile
  SndFile sndfile
  ModPlug openmpt_modplug
  Mpg123 mpg123
  Faad faad
  WildMidi WildMidi
  Regina regina
  FreeType freetype
  SampleRate samplerate
  Ssl ssl
  Sdl SDL2
  X11 X11
  Notify notify
  Archive archive)

find_program(TARNVALE_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)

# tarnvale_read_soname(<out> <library file>): the DT_SONAME of the file.
function(tarnvale_read_soname out file)
  execute_process(COMMAND ${TARNVALE_READELF} -d ${file} OUTPUT_VARIABLE dynamic
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

set(late_constants "")
set(late_rows "")
list(LENGTH TARNVALE_LATE_LIBRARIES late_count)
math(EXPR late_last "${late_count} - 1")
foreach(i RANGE 0 ${late_last} 2)
  math(EXPR j "${i} + 1")
  list(GET TARNVALE_LATE_LIBRARIES ${i} id)
  list(GET TARNVALE_LATE_LIBRARIES ${j} linkName)
  # Looked up afresh at every configure: a stale cache entry would hide a
  # changed library.
  unset(TARNVALE_LATE_FILE_${id} CACHE)
  find_library(TARNVALE_LATE_FILE_${id} NAMES ${linkName} NAMES_PER_DIR)
  set(file ${TARNVALE_LATE_FILE_${id}})
  if(NOT file)
    message(FATAL_ERROR "Late-loaded library ${linkName} (${id}): lib${linkName}.so was not found; "
                        "install its development package (tools/install-deps.sh)")
  endif()
  get_filename_component(real ${file} REALPATH)
  tarnvale_read_soname(soname ${real})
  if(soname STREQUAL "")
    message(FATAL_ERROR "Late-loaded library ${linkName} (${id}): ${real} has no soname")
  endif()
  get_filename_component(dir ${file} DIRECTORY)
  if(NOT EXISTS ${dir}/${soname})
    message(FATAL_ERROR "Late-loaded library ${linkName} (${id}): its soname ${soname} (read from ${real}) "
                        "is not installed in ${dir}, so the player could not open it")
  endif()
  message(STATUS "Late-loaded library ${linkName}: ${soname}")
  string(APPEND late_constants "inline constexpr const char *kSoname${id} = \"${soname}\";\n")
  string(APPEND late_rows "    {\"${linkName}\", kSoname${id}},\n")
endforeach()

set(TARNVALE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/LateSonames.h.in ${TARNVALE_GENERATED_DIR}/platform/late/LateSonames.h @ONLY)
