# Read by ctest (see WrappedTests.cmake): writes the CTest entries of one
# wrapped test program into TESTS_FILE, listing the program's tests anew when
# the program or these scripts are newer than the file.

function(sylvenet_list_wrapped_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;PROGRAM;FILTER;BINARY_DIR;TESTS_FILE"
                        "INPUTS;COMMAND;PROPERTIES")
  if(NOT EXISTS "${arg_PROGRAM}")
    file(WRITE "${arg_TESTS_FILE}" "add_test([==[${arg_NAME}_NOT_BUILT]==] [==[${arg_NAME}_NOT_BUILT]==])\n")
    return()
  endif()
  set(fresh TRUE)
  foreach(input IN ITEMS "${arg_PROGRAM}" ${arg_INPUTS})
    if(NOT EXISTS "${arg_TESTS_FILE}" OR NOT "${arg_TESTS_FILE}" IS_NEWER_THAN "${input}")
      set(fresh FALSE)
    endif()
  endforeach()
  if(fresh)
    return()
  endif()

  execute_process(
    COMMAND "${arg_PROGRAM}" --gtest_list_tests "--gtest_filter=${arg_FILTER}"
    WORKING_DIRECTORY "${arg_BINARY_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${arg_NAME}: listing the tests of ${arg_PROGRAM} failed (${result}):\n${listing}${errors}")
  endif()

  set(command "")
  foreach(word IN LISTS arg_COMMAND)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(properties " [==[FAIL_REGULAR_EXPRESSION]==] [==[\\[  SKIPPED \\]]==]")
  foreach(word IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()

  # "Suite." on a line of its own, then "  Test" for each of its tests; a
  # comment after "#" names a parameter.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(script "")
  set(count 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      set(test "${suite}.${CMAKE_MATCH_1}")
      # A disabled test would run nothing and pass.
      if(NOT test MATCHES "(^|[./])DISABLED_")
        string(APPEND script "add_test([==[${test}]==]${command} [==[${arg_PROGRAM}]==] [==[--gtest_filter=${test}]==])\n"
                             "set_tests_properties([==[${test}]==] PROPERTIES${properties})\n")
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${arg_NAME}: no test of ${arg_PROGRAM} matches ${arg_FILTER}:\n${listing}")
  endif()
  file(WRITE "${arg_TESTS_FILE}" "${script}")
endfunction()
