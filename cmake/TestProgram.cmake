# SPDX-License-Identifier: GPL-2.0-or-later
# qz_test_program: a GoogleTest program and its ctest entries, in one call.
#
# qz_test_program(<target> TEST <name> | SUITES <prefix>
#                 SOURCES <file>... [LIBRARIES <library>...] [DEPENDS <target>...]
#                 [LABELS <label>...])
# TEST: one entry for the whole program, its cases reported by GoogleTest (a small program, or one
# that runs under an emulator). SUITES: one entry per suite, <prefix><suite>, listed from the
# program when it is built, so that ctest -j runs a long program's suites side by side while each
# start-up serves a whole suite. DEPENDS: what the program runs or loads, built first. LABELS: on
# every entry, for ctest -L (the ThreadSanitizer preset runs the label `threads`).
set(QZ_WRITE_GTEST_SUITES ${CMAKE_CURRENT_LIST_DIR}/WriteGTestSuites.cmake)

function(qz_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST;SUITES" "SOURCES;LIBRARIES;DEPENDS;LABELS")
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS OR (DEFINED arg_TEST AND DEFINED arg_SUITES)
     OR NOT (DEFINED arg_TEST OR DEFINED arg_SUITES))
    message(FATAL_ERROR "qz_test_program(${target}): SOURCES, and TEST or SUITES but not both")
  endif()
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  if(DEFINED arg_TEST)
    add_test(NAME ${arg_TEST} COMMAND ${target})
    if(arg_LABELS)
      set_tests_properties(${arg_TEST} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    return()
  endif()
  # The suites' entries are written when the program is built; until then, one entry that fails
  # saying so, as a program that was never built would.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}-suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD BYPRODUCTS ${suites} VERBATIM
                     COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
                             -DPREFIX=${arg_SUITES} -DOUTPUT=${suites} -P ${QZ_WRITE_GTEST_SUITES})
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}-include.cmake)
  string(CONCAT content
    "if(EXISTS [==[${suites}]==])\n"
    "  set(suites)\n"
    "  include([==[${suites}]==])\n"
    "  if(NOT [==[${arg_LABELS}]==] STREQUAL \"\")\n"
    "    set_tests_properties(\${suites} PROPERTIES LABELS [==[${arg_LABELS}]==])\n"
    "  endif()\n"
    "else()\n"
    "  add_test([==[${arg_SUITES}${target}-not-built]==] [==[${target}-was-not-built]==])\n"
    "endif()\n")
  file(WRITE ${include} "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
