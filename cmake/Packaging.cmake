# Install rules and packages for the three tools and their manual pages.
# Included from the top-level CMakeLists.txt after the tools' folders, so that
# the targets of CVT_TOOLS exist here.
#
#   cmake --install build/release --prefix DIR
#   cd build/release && cpack -G DEB && cpack -G TGZ      (Linux)
#   cd build/release && cpack -G ZIP                       (Windows)

include(GNUInstallDirs)

install(TARGETS ${CVT_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CVT_MAN_DIR ${CMAKE_CURRENT_LIST_DIR}/../man)
foreach(tool IN LISTS CVT_TOOLS)
  install(FILES ${CVT_MAN_DIR}/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CVT_PACKAGE_CONTACT
  "Cassette Vision tools maintainers <maintainers@users.noreply.c-seed-8970d39b.example>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME cassette-vision-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Cassette Vision tools maintainers")
set(CPACK_PACKAGE_CONTACT "${CVT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Header, pattern and program file tools for Cassette Vision program images")
set(CPACK_PACKAGE_DESCRIPTION
  "quarnel writes the pattern and program header files, lumbrisoke packs a raw \
dot pattern file eight dots to the byte, and dravelot pairs each program word \
with its shift-register address.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CVT_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# dpkg-shlibdeps (package dpkg-dev) works out the exact library versions; a
# machine without it still gets a package, with the two libraries named plainly.
find_program(CVT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CVT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

# Source packages (cpack --config CPackSourceConfig.cmake) leave out builds and git.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/\\\\.cache/")

include(CPack)
