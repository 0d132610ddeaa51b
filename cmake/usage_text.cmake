# steel_usage_text(NAME)
# The text that "NAME --help" shows: NAME/usage.txt, then the line that says
# where the manual is (the manual page on POSIX; on Windows the text files
# of the zip beside the program). It becomes usage_text.h in the build tree,
# included by the program's driver, and on Windows also NAME-help.txt, which
# the zip carries with CR LF line ends (see cmake/windows_package.cmake).
function(steel_usage_text name)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/usage.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} STEEL_USAGE_TEXT)
  string(REPLACE "\r" "" STEEL_USAGE_TEXT "${STEEL_USAGE_TEXT}")
  if(WIN32)
    string(APPEND STEEL_USAGE_TEXT "See ${name}-manual.txt beside ${name}.exe, and README.txt.\n")
  else()
    string(APPEND STEEL_USAGE_TEXT "See ${name}(1).\n")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  file(CONFIGURE OUTPUT ${generated}/usage_text.h @ONLY CONTENT [==[
// The text of "@name@ --help", made by CMake from @name@/usage.txt.
#pragma once

namespace @name@ {

inline constexpr const char* usage_text = R"usage_text(@STEEL_USAGE_TEXT@)usage_text";

}  // namespace @name@
]==])
  target_include_directories(${name}_lib PRIVATE ${generated})
  if(WIN32)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/windows/${name}-help.txt
         CONTENT "@STEEL_USAGE_TEXT@" @ONLY)
  endif()
endfunction()
