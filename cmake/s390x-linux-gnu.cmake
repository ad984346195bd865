# SPDX-License-Identifier: MIT
# Cross-compiles the tools and tests for Linux on IBM Z (s390x), a big-endian machine,
# with Debian's s390x-linux-gnu compiler (package g++-s390x-linux-gnu); the tests run
# under qemu-s390x (package qemu-user, or qemu-s390x-static from qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CVT_CROSS_TARGET s390x-linux-gnu)
set(CVT_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
