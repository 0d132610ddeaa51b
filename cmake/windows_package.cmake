# What the Windows zip holds besides the two programs, and their version
# resources. The zip is made by CPack's ZIP generator (cmake/packaging.cmake)
# from the windows preset:
#
#   cmake --build --preset windows --target package
#
# writes build/windows/steel-tools-<version>-win64.zip. Unpacked, it is one
# folder with bomreport.exe and markquant.exe (stripped by CPack), and as
# text with CR LF line ends: README.txt, each program's help text
# (NAME-help.txt, what "NAME --help" shows) and manual (NAME-manual.txt:
# man/NAME.1 rendered with groff as the Windows program's manual, in the
# page's Windows words, when the package is built), and copyright.txt, the
# copyright file of the Debian package.

if(NOT WIN32)
  return()
endif()

set(steel_zip_dir ${CMAKE_BINARY_DIR}/windows-zip)
set(steel_dos_text ${CMAKE_CURRENT_LIST_DIR}/windows/dos_text.cmake)

# The holder named in the Debian copyright file, for the version resources.
file(STRINGS ${STEEL_DEBIAN_DIR}/copyright steel_copyright_line REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: " "Copyright " STEEL_COPYRIGHT "${steel_copyright_line}")

# steel_version_resource(NAME DESCRIPTION): the version resource of NAME.exe,
# compiled by the toolchain's windres and linked in.
function(steel_version_resource name description)
  set(resource ${CMAKE_BINARY_DIR}/windows/${name}_version.rc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/version.rc.in ${resource} @ONLY)
  target_sources(${name} PRIVATE ${resource})
endfunction()
steel_version_resource(bomreport "Structural bill-of-materials reporter")
steel_version_resource(markquant "Mark and quantity file builder")

# The texts, made when the programs are built.
find_program(STEEL_GROFF groff)
set(steel_zip_texts "")
# steel_zip_text(SOURCE NAME [manual]): SOURCE as NAME with CR LF line ends;
# with "manual", SOURCE is a manual page rendered as text.
function(steel_zip_text source name)
  set(renderer "")
  if(ARGN STREQUAL "manual")
    set(renderer -DGROFF=${STEEL_GROFF})
  endif()
  add_custom_command(
    OUTPUT ${steel_zip_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${steel_zip_dir}/${name} ${renderer}
            -P ${steel_dos_text}
    DEPENDS ${source} ${steel_dos_text}
    COMMENT "Writing ${name} for the Windows zip"
    VERBATIM)
  set(steel_zip_texts ${steel_zip_texts} ${steel_zip_dir}/${name} PARENT_SCOPE)
endfunction()

configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/windows/README.txt
               @ONLY)
steel_zip_text(${CMAKE_BINARY_DIR}/windows/README.txt README.txt)
steel_zip_text(${STEEL_DEBIAN_DIR}/copyright copyright.txt)
foreach(program bomreport markquant)
  # Written by steel_usage_text() (cmake/usage_text.cmake).
  steel_zip_text(${CMAKE_BINARY_DIR}/windows/${program}-help.txt ${program}-help.txt)
endforeach()
if(STEEL_GROFF)
  foreach(page IN LISTS STEEL_MAN_PAGES)
    get_filename_component(program ${page} NAME_WE)
    steel_zip_text(${page} ${program}-manual.txt manual)
  endforeach()
else()
  message(WARNING "groff not found (Debian package groff-base): the Windows zip is made "
                  "without the manual pages")
endif()

add_custom_target(windows_zip_texts ALL DEPENDS ${steel_zip_texts})
install(FILES ${steel_zip_texts} DESTINATION .)
