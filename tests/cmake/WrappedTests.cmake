# sylvenet_add_wrapped_tests(<name> TARGET <test program> FILTER <gtest filter>
#                            COMMAND <wrapper> [<argument>...]
#                            [PROPERTIES <property> <value> ...])
#
# One CTest entry per test of the program that the filter selects, each run
# on its own under the wrapper:
#
#   <wrapper> <argument>... <program> --gtest_filter=<Suite>.<Test>
#
# A wrapper that gives its command a private bus and keyring costs each test
# a bus and a daemon of its own, but no entry waits on a whole suite's
# keychain calls, and no test sees what an earlier one left in the keyring.
# gtest_discover_tests wraps a program only through CROSSCOMPILING_EMULATOR,
# which would wrap every other test of the program too.
#
# As gtest_discover_tests does in its PRE_TEST mode, the tests are listed
# when ctest runs, anew once the program has changed. Each value of
# PROPERTIES is one string (no list). A test that skips fails: inside the
# wrapper every test must really run, and a skip means the wrapper did not
# give it what it needs.
set(SYLVENET_WRAPPED_TESTS_LISTER ${CMAKE_CURRENT_LIST_DIR}/ListWrappedTests.cmake)

function(sylvenet_add_wrapped_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;FILTER" "COMMAND;PROPERTIES")
  if(NOT arg_TARGET OR NOT arg_FILTER OR NOT arg_COMMAND)
    message(FATAL_ERROR "sylvenet_add_wrapped_tests(${name}): TARGET, FILTER and COMMAND are needed")
  endif()
  list(LENGTH arg_PROPERTIES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "sylvenet_add_wrapped_tests(${name}): PROPERTIES come in pairs")
  endif()

  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(include_file "${base}_include.cmake")
  # Each word in brackets, so that no character of it means anything to the
  # script that reads it back.
  set(command "")
  foreach(word IN LISTS arg_COMMAND)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(properties "")
  foreach(word IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"include([==[${SYLVENET_WRAPPED_TESTS_LISTER}]==])
sylvenet_list_wrapped_tests(
  NAME [==[${name}]==]
  PROGRAM [==[$<TARGET_FILE:${arg_TARGET}>]==]
  FILTER [==[${arg_FILTER}]==]
  BINARY_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
  TESTS_FILE [==[${base}_tests.cmake]==]
  INPUTS [==[${include_file}]==] [==[${SYLVENET_WRAPPED_TESTS_LISTER}]==]
  COMMAND${command}
  PROPERTIES [==[WORKING_DIRECTORY]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]${properties})
include([==[${base}_tests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
