# SPDX-License-Identifier: MIT
# Cross-compiles the tools and tests for Linux on 32-bit x86 (i686)
# with Debian's i686-linux-gnu compiler (package g++-i686-linux-gnu); the tests run
# under qemu-i386 (package qemu-user, or qemu-i386-static from qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CVT_CROSS_TARGET i686-linux-gnu)
set(CVT_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
