# steel_program(NAME)
# Builds the program in the current folder as a small library of its modules
# plus a thin main.cpp, and its unit tests from the *_test.cpp files beside
# the modules. Platform modules are picked by suffix: *_posix.cpp everywhere
# but Windows, *_windows.cpp on Windows.
function(steel_program name)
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

  add_library(${name}_lib STATIC ${lib_sources})
  target_include_directories(${name}_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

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

  if(BUILD_TESTING AND test_sources)
    include(GoogleTest)
    add_executable(${name}_unit_tests ${test_sources})
    target_link_libraries(${name}_unit_tests PRIVATE ${name}_lib GTest::gtest_main)
    gtest_discover_tests(${name}_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
