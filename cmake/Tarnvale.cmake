# Sources are picked up by folder, so that a new unit needs no CMake edit.
# tarnvale_glob(<var> <dir>...) collects *.cpp and *.c below the folders.
function(tarnvale_glob out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The product is compiled a few files to a unit: the standard and the
# player's headers, and their inline code, are compiled once per unit
# instead of once per file. 0 compiles file by file.
set(TARNVALE_UNITY 8 CACHE STRING "Product files per compile unit (0: one by one)")

# tarnvale_unity_groups(<target> <files per unit> <by folder> <source>...):
# the sources in units of that many files; with <by folder> ON a unit holds
# the files of one folder only, so that the calls between folders stay
# readable from the objects (tools/check-folder-cycles.py). A unit is one
# scope: file-local names must differ between the files of a library
# (tools/check-unity-names.py). A file
# that opens a namespace to the whole file (using namespace) shares its units
# only with files that open the same ones, so that no other file's names
# become ambiguous in it. A file that includes X11's or SDL's headers (None,
# Status, Bool... as macros) or compiles a header library's implementation
# stays alone.
function(tarnvale_unity_groups target size by_folder)
  foreach(src ${ARGN})
    if(NOT src MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    file(STRINGS ${src} alone REGEX "^#(include [<\"](X11/|SDL|platform/sdl/|platform/gui/SdlX11|platform/late/LateFunctions)|define [A-Z_]+_IMPLEMENTATION)")
    if(alone)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    file(STRINGS ${src} opened REGEX "^using namespace ")
    list(FILTER opened EXCLUDE REGEX "chrono_literals")
    list(SORT opened)
    if(by_folder)
      get_filename_component(folder ${src} DIRECTORY)
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
      list(APPEND opened ${folder})
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" key "x${opened}")
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR unit "${count_${key}} / ${size}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${key}_${unit})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # gcc takes the unit for the main file and each included file for a
  # header, and warns at each record holding a type of an anonymous
  # namespace.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# tarnvale_library(<name> DIRS <dir>... [EXCLUDE <regex>] [LINK <lib>...]
#                  [SYSINC <dir>...])
# One static library per top folder; an interface library while it is empty.
function(tarnvale_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;LINK;SYSINC" ${ARGN})
  tarnvale_glob(srcs ${ARG_DIRS})
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    target_include_directories(${name} SYSTEM PUBLIC ${ARG_SYSINC})
    if(TARNVALE_UNITY GREATER 0)
      tarnvale_unity_groups(${name} ${TARNVALE_UNITY} ON ${srcs})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
    target_include_directories(${name} SYSTEM INTERFACE ${ARG_SYSINC})
  endif()
endfunction()
