# The sources of the current folder: the modules for this system in
# ${prefix}_lib_sources, the unit tests in ${prefix}_test_sources (main.cpp
# in neither).
function(steel_sources prefix)
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(base ${src} NAME)
    if(base STREQUAL "main.cpp")
      continue()
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(base MATCHES "_windows\\.cpp$" AND NOT WIN32)
      continue()
    elseif(base MATCHES "_posix\\.cpp$" AND WIN32)
      continue()
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  set(${prefix}_lib_sources ${lib_sources} PARENT_SCOPE)
  set(${prefix}_test_sources ${test_sources} PARENT_SCOPE)
endfunction()

# The unit tests of the current folder as NAME_unit_tests, linked with LIB.
function(steel_unit_tests name lib test_sources)
  if(BUILD_TESTING AND test_sources)
    include(GoogleTest)
    add_executable(${name}_unit_tests ${test_sources})
    target_link_libraries(${name}_unit_tests PRIVATE ${lib} GTest::gtest_main)
    gtest_discover_tests(${name}_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()

# steel_common_library(NAME)
# Builds the modules of the current folder as the static library NAME that
# both programs link: what they need alike, written once. Its unit tests
# beside it, and its platform modules by suffix, as for a program.
function(steel_common_library name)
  steel_sources(common)
  add_library(${name} STATIC ${common_lib_sources})
  # Included by its folder's name: "common/names.h".
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  steel_unit_tests(${name} ${name} "${common_test_sources}")
endfunction()

# steel_program(NAME)
# Builds the program in the current folder as a small library of its modules
# plus a thin main.cpp, and its unit tests from the *_test.cpp files beside
# the modules. Platform modules are picked by suffix: *_posix.cpp everywhere
# but Windows, *_windows.cpp on Windows.
function(steel_program name)
  steel_sources(program)
  set(test_sources ${program_test_sources})

  add_library(${name}_lib STATIC ${program_lib_sources})
  target_include_directories(${name}_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_lib PUBLIC steel_common)

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_lib)
  if(WIN32)
    # A Windows release build is stripped where it is linked, so that the
    # programs in build/windows/bin are the size the zip ships (a third of
    # the unstripped).
    target_link_options(${name} PRIVATE -static $<$<CONFIG:Release>:-s>)
  elseif(STEEL_STATIC_CXX_RUNTIME AND NOT STEEL_SANITIZE AND NOT MSVC)
    # The C++ runtime is linked in, the C library stays shared: the program
    # starts in about half the time (no libstdc++ to load and relocate),
    # and tools that work through LD_PRELOAD (faketime) keep working.
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # The Windows zip holds the programs at its top, beside their texts.
  if(WIN32)
    install(TARGETS ${name} RUNTIME DESTINATION .)
  else()
    install(TARGETS ${name} RUNTIME DESTINATION bin)
  endif()

  steel_unit_tests(${name} ${name}_lib "${test_sources}")
endfunction()
