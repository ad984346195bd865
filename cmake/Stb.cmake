# SPDX-License-Identifier: MIT
# stb_image and stb_image_write, the PNG reader and writer of cvinspect, from
# Debian's libstb-dev. They are headers only and compiled into the tools from
# source, so the same headers serve every build here, the cross builds too:
# only their folder (never /usr/include as a whole) becomes an include folder,
# and a SYSTEM one, so that their warnings stay out of this build's.
include_guard(GLOBAL)

find_path(CVT_STB_INCLUDE_DIR NAMES stb_image.h stb_image_write.h
  PATHS /usr/include/stb
  PATH_SUFFIXES stb
  NO_CMAKE_FIND_ROOT_PATH
  DOC "Folder of stb_image.h and stb_image_write.h (Debian package libstb-dev)")
if(NOT CVT_STB_INCLUDE_DIR OR NOT EXISTS "${CVT_STB_INCLUDE_DIR}/stb_image_write.h")
  # Short enough for CMake to print it as one line.
  message(FATAL_ERROR "stb image headers not found: apt-get install libstb-dev")
endif()

add_library(cvt_stb INTERFACE)
target_include_directories(cvt_stb SYSTEM INTERFACE ${CVT_STB_INCLUDE_DIR})
