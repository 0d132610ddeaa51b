# Installation of the manual pages and the Debian package of both programs.
#
# The programs themselves are installed into bin/ by steel_program() in
# cmake/modules.cmake; this file adds their manual pages under share/man/man1
# and sets up CPack so that
#
#   cmake --build build/default --target package
#
# (or `cpack --config build/default/CPackConfig.cmake`) writes
# steel-tools_<version>_<arch>.deb into the build tree.

include(GNUInstallDirs)

set(STEEL_MAN_PAGES
  ${CMAKE_CURRENT_LIST_DIR}/../man/bomreport.1
  ${CMAKE_CURRENT_LIST_DIR}/../man/markquant.1)

# Debian ships manual pages compressed with gzip -9n; do the same when gzip is
# at hand, and install the plain pages otherwise (man reads both). A Windows
# build has no man and gets no pages.
find_program(STEEL_GZIP gzip)
if(WIN32)
  # nothing to install
elseif(STEEL_GZIP)
  set(compressed_pages "")
  foreach(page IN LISTS STEEL_MAN_PAGES)
    get_filename_component(page_name ${page} NAME)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page_name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${STEEL_GZIP} -9 -n -c ${page} > ${compressed}
      DEPENDS ${page}
      COMMENT "Compressing manual page ${page_name}"
      VERBATIM)
    list(APPEND compressed_pages ${compressed})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
  install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${STEEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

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
set(CPACK_PACKAGE_CONTACT "Steel tools maintainers <steel-tools@localhost>")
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
# The printer destination of bomreport sends the report through lp; the
# package works without a spooler, so it is only suggested.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client | cups-bsd | lpr")

# Library dependencies: worked out by dpkg-shlibdeps when it is installed
# (package dpkg-dev), otherwise the C and C++ runtime libraries.
find_program(STEEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(STEEL_DPKG_SHLIBDEPS AND NOT WIN32)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
