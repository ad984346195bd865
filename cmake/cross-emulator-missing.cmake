# SPDX-License-Identifier: MIT
# Included after project() by a Linux cross build that found no emulator
# (cmake/linux-cross.cmake); the compiler checks' own projects pass through.
if(NOT PROJECT_NAME STREQUAL "CMAKE_TRY_COMPILE")
  message(FATAL_ERROR "${CVT_CROSS_QEMU} is missing: install qemu-user or qemu-user-static")
endif()
