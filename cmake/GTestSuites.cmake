# The ctest entries of a GoogleTest program, one process per suite.
#
# After the program is linked:
#   cmake -DLIST=1 -DEXE=<program> -DLISTING=<file> -P GTestSuites.cmake
# writes its list of tests. ctest then includes this file with EXE, LISTING
# and the properties set (see tests/CMakeLists.txt): per_test (suite names),
# env (ENVIRONMENT), timeout (a test's limit; a suite gets it once per
# test), labels, fixtures, workdir, long (tests of per_test suites that get
# twice the limit).
#
# A process start costs more than most tests (seconds under
# ThreadSanitizer), so each suite runs in one process; the suites named in
# per_test leave state behind one test for the next and keep a process per
# test. A failing test names itself in the output ("[  FAILED  ] Suite.Test").
cmake_policy(VERSION 3.25)
if(LIST)
  execute_process(COMMAND ${EXE} --gtest_list_tests OUTPUT_VARIABLE listing
                  RESULT_VARIABLE rc ERROR_VARIABLE errors TIMEOUT 120)
  if(NOT rc EQUAL 0)
    file(REMOVE ${LISTING})
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${errors}\n${listing}")
  endif()
  file(WRITE ${LISTING} "${listing}")
  return()
endif()

if(NOT EXISTS ${LISTING})
  add_test([=[${EXE}_NOT_BUILT]=] [=[${EXE}_NOT_BUILT]=])
  return()
endif()
file(READ ${LISTING} listing)
set(body "")
set(count 0)
# suite_out(<suite> <tests>): the ctest entries of one suite.
macro(suite_out)
  if(NOT suite STREQUAL "")
    string(REGEX REPLACE "\\.$" "" bare "${suite}")
    # A parameterised suite is listed as Prefix/Suite; the per-test list
    # names the suite as written in the source.
    string(REGEX REPLACE "^.*/" "" plain "${bare}")
    string(REGEX REPLACE "/[0-9]+$" "" plain "${plain}")
    list(LENGTH tests n)
    if("${plain}" IN_LIST per_test OR "${bare}" IN_LIST per_test)
      foreach(t ${tests})
        set(t_limit ${timeout})
        if("${bare}.${t}" IN_LIST long)
          math(EXPR t_limit "${timeout} * 2")
        endif()
        string(APPEND body "add_test([=[${bare}.${t}]=] ${EXE} [=[--gtest_filter=${bare}.${t}]=])\n"
               "set_tests_properties([=[${bare}.${t}]=] PROPERTIES TIMEOUT ${t_limit} ${common})\n")
      endforeach()
    else()
      # The longest suites start first (a clean tree has no costs yet), so
    # that none is left running alone at the end.
    math(EXPR limit "${timeout} * ${n}")
      string(APPEND body "add_test([=[${bare}]=] ${EXE} [=[--gtest_filter=${bare}.*]=])\n"
             "set_tests_properties([=[${bare}]=] PROPERTIES TIMEOUT ${limit} COST ${n} ${common})\n")
    endif()
    math(EXPR count "${count} + ${n}")
  endif()
endmacro()

set(common "ENVIRONMENT [=[${env}]=] FIXTURES_REQUIRED [=[${fixtures}]=] LABELS [=[${labels}]=] WORKING_DIRECTORY [=[${workdir}]=]")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(tests "")
set(listed 0)
foreach(line ${lines})
  # Comments: "  # GetParam() = ..." / "Suite/0.  # TypeParam = ...".
  string(REGEX REPLACE " +#.*$" "" line "${line}")
  if(line MATCHES "^  +([^ ].*)$")
    list(APPEND tests "${CMAKE_MATCH_1}")
    math(EXPR listed "${listed} + 1")
  elseif(line MATCHES "^([^ ].*\\.)$")
    set(next "${CMAKE_MATCH_1}")
    suite_out()
    set(suite "${next}")
    set(tests "")
  endif()
endforeach()
suite_out()
# Every listed test runs in some entry, or the run fails here.
if(count EQUAL 0 OR NOT count EQUAL listed)
  add_test([=[${EXE}_LISTING_UNREAD]=] [=[${EXE}_LISTING_UNREAD]=])
endif()
cmake_language(EVAL CODE "${body}")
