# The end-to-end cases once more, against the Windows programs run under Wine:
# every case of the e2e test programs becomes a test "windows.<case>" with
# the label windows. STEEL_WINDOWS_BIN_DIR is the folder that holds
# markquant.exe and bomreport.exe (build/windows/bin of the windows preset).
#
# The cases are listed when CTest starts, as gtest_discover_tests does, so
# that each one carries its whole environment; a fixture starts a
# persistent Wine server in a scratch prefix before them and ends it after.

find_program(STEEL_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(STEEL_WINE NAMES wine64 wine)
get_filename_component(wine_dir "${STEEL_WINE}" DIRECTORY)
find_program(STEEL_WINESERVER NAMES wineserver PATHS "${wine_dir}" NO_DEFAULT_PATH)
find_program(STEEL_WINESERVER NAMES wineserver)
if(NOT STEEL_WINE OR NOT STEEL_WINESERVER)
  message(FATAL_ERROR "STEEL_WINDOWS_BIN_DIR is set but no wine64 and wineserver were found "
                      "(Debian package wine64)")
endif()
set(STEEL_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH
    "Scratch Wine prefix for the windows tests")

set(wine_environment
  "WINEPREFIX=${STEEL_WINE_PREFIX}"
  "WINEDEBUG=-all"
  "WINESERVER=${STEEL_WINESERVER}"
  "STEEL_WINE=${STEEL_WINE}"
  "STEEL_WINESERVER=${STEEL_WINESERVER}")
set(windows_environment
  ${wine_environment}
  "E2E_BIN_DIR=${STEEL_WINDOWS_BIN_DIR}"
  "E2E_EXE_SUFFIX=.exe"
  "E2E_RUNNER=${STEEL_WINE}"
  "E2E_UNDER_WINE=1")

set(wine_script "${CMAKE_CURRENT_LIST_DIR}/wine.sh")
add_test(NAME windows.wine_start COMMAND sh "${wine_script}" start)
add_test(NAME windows.wine_stop COMMAND sh "${wine_script}" stop)
set_tests_properties(windows.wine_start PROPERTIES
  LABELS windows FIXTURES_SETUP windows_wine TIMEOUT 300 ENVIRONMENT "${wine_environment}")
set_tests_properties(windows.wine_stop PROPERTIES
  LABELS windows FIXTURES_CLEANUP windows_wine TIMEOUT 90 ENVIRONMENT "${wine_environment}")

# The Windows bomreport's printer through Wine's print spooler and a private
# CUPS scheduler, in a Wine prefix of its own (its printers and ports are
# its own); skipped with the reason where cups or Wine cannot run.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME windows.bomreport_spooler
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/bomreport_wine_spooler_test.py
            ${STEEL_WINDOWS_BIN_DIR}/bomreport.exe ${PROJECT_SOURCE_DIR}/examples)
else()
  add_test(NAME windows.bomreport_spooler
    COMMAND sh -c "echo 'SKIP: python3 is not installed'; exit 77")
endif()
set_tests_properties(windows.bomreport_spooler PROPERTIES
  LABELS windows
  SKIP_RETURN_CODE 77
  TIMEOUT 900
  ENVIRONMENT "STEEL_WINE=${STEEL_WINE};STEEL_WINESERVER=${STEEL_WINESERVER}")

# The Windows bomreport's report on paper: the pages it draws on the default
# printer, a private CUPS queue of a real driver, on Letter and on A4, in a
# Wine prefix of its own (tests/paper).
if(Python3_Interpreter_FOUND)
  add_test(NAME windows.bomreport_paper
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/paper/bomreport_paper_test.py
            --wine ${STEEL_WINDOWS_BIN_DIR}/bomreport.exe)
else()
  add_test(NAME windows.bomreport_paper
    COMMAND sh -c "echo 'SKIP: python3 is not installed'; exit 77")
endif()
set_tests_properties(windows.bomreport_paper PROPERTIES
  LABELS "windows;paper"
  SKIP_RETURN_CODE 77
  TIMEOUT 900
  ENVIRONMENT "STEEL_WINE=${STEEL_WINE};STEEL_WINESERVER=${STEEL_WINESERVER}")

# The cases that only the Windows programs have: the printer device.
add_executable(windows_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/windows_printer_test.cpp)
target_link_libraries(windows_e2e_tests PRIVATE e2e_harness GTest::gtest_main)

set(windows_suites "")
foreach(program markquant bomreport windows)
  if(TARGET ${program}_e2e_tests)
    string(APPEND windows_suites " [==[$<TARGET_FILE:${program}_e2e_tests>]==]")
  endif()
endforeach()
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/windows_tests_include.cmake" CONTENT
"set(windows_suites${windows_suites})
set(windows_environment [==[${windows_environment}]==])
include([==[${CMAKE_CURRENT_LIST_DIR}/add_windows_tests.cmake]==])
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  "${CMAKE_CURRENT_BINARY_DIR}/windows_tests_include.cmake")

# The Windows zip (made by "cmake --build --preset windows --target package",
# as tests/windows/run.sh does), unpacked into a fresh folder and run on the
# examples under Wine, against this build's Linux programs.
get_filename_component(steel_windows_build "${STEEL_WINDOWS_BIN_DIR}" DIRECTORY)
set(STEEL_WINDOWS_PACKAGE "${steel_windows_build}/steel-tools-${PROJECT_VERSION}-win64.zip"
    CACHE FILEPATH "The Windows zip for the windows tests")
add_test(NAME windows.zip
         COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/zip_test.sh" "${STEEL_WINDOWS_PACKAGE}"
                 "$<TARGET_FILE:markquant>" "$<TARGET_FILE:bomreport>"
                 "${CMAKE_SOURCE_DIR}/examples" "${PROJECT_VERSION}")
set_tests_properties(windows.zip PROPERTIES
  LABELS windows FIXTURES_REQUIRED windows_wine ENVIRONMENT "${wine_environment}"
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 300)
