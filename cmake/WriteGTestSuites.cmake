# SPDX-License-Identifier: GPL-2.0-or-later
# Writes one ctest entry per GoogleTest suite of a test program, run after the program is built:
# cmake -DPROGRAM=... -DPREFIX=... -DOUTPUT=... -P WriteGTestSuites.cmake. The file it writes adds
# the entries and lists their names in `suites`, for the properties that the build gives them all.
# Each entry runs the program on its suite alone (--gtest_filter=SUITE.*), so one start-up serves
# every case of a suite while ctest -j still runs suites side by side; a failure names its case in
# GoogleTest's own report, which the entry's output carries.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE said RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${said}")
endif()

# A suite is a line at the left margin ending in '.', a typed suite's with "  # TypeParam = ...";
# its cases are the indented lines below it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script "add_test([==[${PREFIX}${suite}]==] [==[${PROGRAM}]==] "
                         "[==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "list(APPEND suites [==[${PREFIX}${suite}]==])\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE "${OUTPUT}" "${script}")
