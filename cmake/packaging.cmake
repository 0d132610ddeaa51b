# Installation of the manual pages and the Debian package of both programs.
#
# The programs themselves are installed into bin/ by steel_program() in
# cmake/modules.cmake; this file adds their manual pages under share/man/man1,
# the copyright file and changelog under share/doc/steel-tools (from
# cmake/debian/), and sets up CPack so that
#
#   cmake --build build/default --target package
#
# (or `cpack --config build/default/CPackConfig.cmake`) writes
# steel-tools_<version>_<arch>.deb into the build tree.

include(GNUInstallDirs)

set(STEEL_MAN_PAGES
  ${CMAKE_CURRENT_LIST_DIR}/../man/bomreport.1
  ${CMAKE_CURRENT_LIST_DIR}/../man/markquant.1)

# The package's documentation folder: the copyright file (machine-readable,
# DEP-5) and the changelog in Debian's format. The name is the package's,
# not the CMake project's (GNUInstallDirs would give steel_tools).
set(STEEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/steel-tools)
set(STEEL_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)

# Debian ships manual pages and changelogs compressed with gzip -9n (no
# name, no time stamp, so the bytes depend on the text alone); do the same
# when gzip is at hand, and install the plain files otherwise (man reads
# both). A Windows build has no man and gets neither pages nor changelog;
# its zip carries the pages as text (cmake/windows_package.cmake).
find_program(STEEL_GZIP gzip)
set(steel_compressed_files "")
# steel_install_compressed(SOURCE DESTINATION NAME): installs SOURCE as
# DESTINATION/NAME.gz, or as DESTINATION/NAME without gzip.
function(steel_install_compressed source destination name)
  if(STEEL_GZIP)
    set(compressed ${CMAKE_BINARY_DIR}/compressed/${destination}/${name}.gz)
    get_filename_component(folder ${compressed} DIRECTORY)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${STEEL_GZIP} -9 -n -c ${source} > ${compressed}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    set(steel_compressed_files ${steel_compressed_files} ${compressed} PARENT_SCOPE)
    install(FILES ${compressed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
  endif()
endfunction()

if(NOT WIN32)
  foreach(page IN LISTS STEEL_MAN_PAGES)
    get_filename_component(page_name ${page} NAME)
    steel_install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man1 ${page_name})
  endforeach()
  steel_install_compressed(${STEEL_DEBIAN_DIR}/changelog ${STEEL_DOC_DIR} changelog)
  install(FILES ${STEEL_DEBIAN_DIR}/copyright DESTINATION ${STEEL_DOC_DIR})
  if(steel_compressed_files)
    add_custom_target(compressed_files ALL DEPENDS ${steel_compressed_files})
  endif()
endif()

# The changelog's latest entry names the version packaged; a version bump
# without a changelog entry stops the package build (not the programs'),
# in prepare_package.cmake below.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${STEEL_DEBIAN_DIR}/changelog)
file(STRINGS ${STEEL_DEBIAN_DIR}/changelog steel_changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "^steel-tools \\(([^)]*)\\)" steel_changelog_match "${steel_changelog_head}")
set(STEEL_CHANGELOG_VERSION "${CMAKE_MATCH_1}")

# ---- Debian package --------------------------------------------------------

# The Debian package is the one made on POSIX systems; a Windows build
# (cross-compiled with mingw-w64) packs its programs into a zip instead.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME steel-tools)
set(CPACK_PACKAGE_VENDOR "Steel fabrication tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's Maintainer field. The default is the project's own address;
# whoever builds packages for others sets theirs:
#   cmake --preset default -DSTEEL_PACKAGE_MAINTAINER="Name <address>"
set(STEEL_PACKAGE_MAINTAINER
  "Steel tools maintainers <maintainers@users.noreply.c-seed-5d1126c9.example>"
  CACHE STRING "Maintainer field of the Debian package: Name <mail address>")
set(CPACK_PACKAGE_CONTACT "${STEEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "structural bill-of-materials reporter and mark/quantity file builder")
set(CPACK_PACKAGE_DESCRIPTION
  "Two console programs for steel fabricators, run in the directory that
holds their data. bomreport asks on the console for extract files, a report
destination (a file or the printer, through lp), a project, a company and
the material categories, and prints a paginated bill of materials with
lengths in feet, inches and sixteenths. markquant reads parts.txt, orders
and groups the parts and writes mark.in and quant.in.")
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME steel-tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The printer destination of bomreport hands the report to lp (as "lp -t
# TITLE -- FILE"); the package works without a spooler, so it is only
# suggested. cups-client is the package that ships /usr/bin/lp with that
# interface; cups-bsd and lpr ship lpr but no lp.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")

# Library dependencies: worked out by dpkg-shlibdeps when it is installed
# (package dpkg-dev), otherwise the C and C++ runtime libraries.
find_program(STEEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(STEEL_DPKG_SHLIBDEPS AND NOT WIN32)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# The changelog's version and the modes of the staged directories, checked
# and set by cpack before it packs the files.
configure_file(${STEEL_DEBIAN_DIR}/prepare_package.cmake.in
  ${CMAKE_BINARY_DIR}/prepare_package.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/prepare_package.cmake)

include(CPack)
