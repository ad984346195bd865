# SPDX-License-Identifier: MIT
# Install rules and packages for the tools, their manual pages and the licence.
# Included from the top-level CMakeLists.txt after the tools' folders, so that
# the targets of CVT_TOOLS exist here.
#
#   cmake --install build/release --prefix DIR
#   cd build/release && cpack -G TGZ       (Linux: the static tools)
#   cd build/package && cpack -G DEB       (the Debian package, its own preset)
#   cd build/windows && cpack -G ZIP       (Windows)
#
# The version of the pages and of every package is PROJECT_VERSION, from
# project() in the top-level CMakeLists.txt, and nowhere else.

include(GNUInstallDirs)

set(CVT_PACKAGE_NAME cassette-vision-tools)
set(CVT_PACKAGE_CONTACT
  "Cassette Vision tools maintainers <maintainers@users.noreply.c-seed-8970d39b.example>"
  CACHE STRING "Maintainer named in the packages (\"Name <address>\")")

# A Debian package differs from the plain install in the files that Debian's
# policy asks for: the licence as a machine-readable copyright file, a
# changelog.gz, and manual pages compressed with gzip -9n. The package preset
# turns this on together with the dynamically linked, hardened tools.
option(CVT_DEBIAN_PACKAGE "Lay out the install as a Debian package (the package preset)" OFF)
if(CVT_DEBIAN_PACKAGE AND (CVT_STATIC_TOOLS OR NOT CVT_HARDENED_TOOLS))
  message(FATAL_ERROR "A Debian package holds dynamically linked, hardened tools: "
    "set CVT_STATIC_TOOLS=OFF and CVT_HARDENED_TOOLS=ON (the package preset does)")
endif()

set(CVT_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CVT_PACKAGE_NAME})
set(CVT_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS ${CVT_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# cvinspect's bash completion, named for the command, in the folder where
# bash-completion looks when cvinspect is first completed; with no setup it
# looks in ~/.local/share, /usr/local/share and /usr/share (XDG_DATA_DIRS).
if(NOT WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../completion/cvinspect.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME cvinspect)
endif()

# The pages, with the project's version filled in, in the build folder's man/
# (what every install and package takes). The converters' pages share their
# exit status, diagnostics and notes: the page's @CVT_CONVERTER_SHARED@ line
# becomes that text with the tool's name (CVT_TOOL) filled in.
set(CVT_MAN_DIR ${CMAKE_CURRENT_LIST_DIR}/../man)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CVT_MAN_DIR}/converter-shared.man)
file(READ ${CVT_MAN_DIR}/converter-shared.man cvt_converter_shared)
set(cvt_pages)
foreach(tool IN LISTS CVT_TOOLS)
  set(CVT_TOOL ${tool})
  string(CONFIGURE "${cvt_converter_shared}" CVT_CONVERTER_SHARED @ONLY)
  string(STRIP "${CVT_CONVERTER_SHARED}" CVT_CONVERTER_SHARED)
  configure_file(${CVT_MAN_DIR}/${tool}.1 ${CMAKE_BINARY_DIR}/man/${tool}.1 @ONLY)
  list(APPEND cvt_pages ${CMAKE_BINARY_DIR}/man/${tool}.1)
endforeach()
# The pages as a terminal of 80 columns shows them: no line wider, no name
# split by a hyphen (skipped where neither man nor mandoc is installed).
if(CVT_BUILD_TESTS AND NOT CMAKE_HOST_WIN32)
  add_test(NAME man_pages_fit COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tools/check-pages.sh ${cvt_pages})
  set_tests_properties(man_pages_fit PROPERTIES SKIP_RETURN_CODE 77)
endif()

if(CVT_DEBIAN_PACKAGE)
  # What the package build runs besides the compiler, each with the Debian
  # package that brings it: gzip for the pages, dpkg-shlibdeps for Depends,
  # and file, which CPack's DEB generator uses to find the binaries.
  foreach(cvt_need IN ITEMS "GZIP;gzip;gzip" "DPKG_SHLIBDEPS;dpkg-shlibdeps;dpkg-dev" "FILE;file;file")
    list(GET cvt_need 0 cvt_var)
    list(GET cvt_need 1 cvt_program)
    list(GET cvt_need 2 cvt_deb)
    find_program(CVT_${cvt_var} ${cvt_program})
    if(NOT CVT_${cvt_var})
      message(FATAL_ERROR "The Debian package build needs ${cvt_program}: install the Debian package ${cvt_deb}")
    endif()
  endforeach()

  # copyright: the licence text of LICENSE as the paragraph of a
  # machine-readable copyright file (each line indented, blank lines as " .").
  file(READ ${CMAKE_CURRENT_LIST_DIR}/../LICENSE cvt_license)
  string(FIND "${cvt_license}" "Permission is hereby granted" cvt_grant)
  string(SUBSTRING "${cvt_license}" ${cvt_grant} -1 cvt_license)
  string(STRIP "${cvt_license}" cvt_license)
  string(REGEX REPLACE "\n\n" "\n.\n" cvt_license "${cvt_license}")
  string(REGEX REPLACE "\n" "\n " CVT_LICENSE_PARAGRAPH " ${cvt_license}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CVT_PACKAGING_DIR}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CVT_PACKAGING_DIR}/changelog @ONLY)

  # gzip -9n: best compression and no name or time stamp in the header, so
  # that the package's bytes depend on the sources alone.
  set(cvt_compressed)
  foreach(file IN LISTS cvt_pages ITEMS ${CVT_PACKAGING_DIR}/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${CVT_PACKAGING_DIR}/${name}.gz
      COMMAND ${CVT_GZIP} -9n -c ${file} > ${CVT_PACKAGING_DIR}/${name}.gz
      DEPENDS ${file}
      COMMENT "Compressing ${name}")
    list(APPEND cvt_compressed ${CVT_PACKAGING_DIR}/${name}.gz)
  endforeach()
  add_custom_target(cvt_debian_files ALL DEPENDS ${cvt_compressed})

  foreach(tool IN LISTS CVT_TOOLS)
    install(FILES ${CVT_PACKAGING_DIR}/${tool}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${CVT_PACKAGING_DIR}/copyright ${CVT_PACKAGING_DIR}/changelog.gz
    DESTINATION ${CVT_DOC_DIR})
  # A stripped install (cpack strips) also drops the compiler's version notes,
  # as Debian's dh_strip does; plain strip keeps them.
  foreach(tool IN LISTS CVT_TOOLS)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()
else()
  install(FILES ${cvt_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../LICENSE DESTINATION ${CVT_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME ${CVT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Cassette Vision data tools authors")
set(CPACK_PACKAGE_CONTACT "${CVT_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Header, pattern and program file tools for Cassette Vision program images")
set(CPACK_PACKAGE_DESCRIPTION [=[
quarnel writes the pattern and program header files of a program image,
lumbrisoke packs a raw dot pattern file eight dots to the byte,
dravelot pairs each program word with its shift-register address, and
cvinspect shows and checks all five kinds of file, recovers the program
words from a record file and turns patterns into PNG pictures and back.]=])
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(CVT_DEBIAN_PACKAGE)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()
# cpack -G DEB in a build that is not laid out for Debian would make a package
# with static tools and no copyright file; this stops it with the way out.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in
  ${CMAKE_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackOptions.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CVT_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps (package dpkg-dev) works out Depends from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Source packages (cpack --config CPackSourceConfig.cmake) leave out builds and git.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/\\\\.cache/")

include(CPack)
