# Read by CTest: lists the cases of each e2e test program in windows_suites
# and adds each as "windows.<suite>.<case>", run with windows_environment.

foreach(suite_program IN LISTS windows_suites)
  if(NOT EXISTS "${suite_program}")
    add_test(windows.NOT_BUILT "${suite_program}")
    set_tests_properties(windows.NOT_BUILT PROPERTIES LABELS windows)
    continue()
  endif()
  execute_process(COMMAND "${suite_program}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
  if(NOT listed EQUAL 0)
    message(WARNING "cannot list the cases of ${suite_program}: ${listed}")
    continue()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    # Drop the "# GetParam() = ..." notes of parameterised cases.
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]")
      set(suite "${line}")
      continue()
    endif()
    string(STRIP "${line}" case)
    if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_|/DISABLED_")
      continue()
    endif()
    set(name "windows.${suite}${case}")
    add_test("${name}" "${suite_program}" "--gtest_filter=${suite}${case}")
    set_tests_properties("${name}" PROPERTIES
      LABELS windows
      ENVIRONMENT "${windows_environment}"
      FIXTURES_REQUIRED windows_wine
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      TIMEOUT 300)
    # The printer cases change the prefix's device map, which every
    # program in the prefix sees.
    if("${suite}${case}" MATCHES "Printer")
      set_tests_properties("${name}" PROPERTIES RESOURCE_LOCK windows_printer)
    endif()
  endforeach()
endforeach()
