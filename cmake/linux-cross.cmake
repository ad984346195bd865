# SPDX-License-Identifier: MIT
# Shared part of the Linux cross toolchains (cmake/<target>.cmake): Debian's
# cross compiler for CVT_CROSS_TARGET, programs linked statically, and the
# test programs run under qemu-user's emulator for the processor.
#
# Before including this file a toolchain sets
#   CMAKE_SYSTEM_PROCESSOR  the processor, as uname -m names it
#   CVT_CROSS_TARGET        the GNU target, e.g. aarch64-linux-gnu
#   CVT_CROSS_QEMU          qemu-user's program for it, e.g. qemu-aarch64; Debian's
#                           qemu-user-static installs it with the suffix -static
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CVT_CROSS_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${CVT_CROSS_TARGET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CVT_CROSS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program, the tests as well as the tools, carries its libraries, so
# that the emulator needs none of the target's shared libraries to run it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Without the emulator the tests cannot run at all (the shell would take each
# program for a script), so the configure step stops once project() is done,
# where the message is the only error.
find_program(CVT_CROSS_EMULATOR NAMES ${CVT_CROSS_QEMU} ${CVT_CROSS_QEMU}-static)
if(CVT_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CVT_CROSS_EMULATOR}")
else()
  set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/cross-emulator-missing.cmake)
endif()
