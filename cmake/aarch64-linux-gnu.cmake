# SPDX-License-Identifier: MIT
# Cross-compiles the tools and tests for Linux on 64-bit ARM (aarch64)
# with Debian's aarch64-linux-gnu compiler (package g++-aarch64-linux-gnu); the tests run
# under qemu-aarch64 (package qemu-user, or qemu-aarch64-static from qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CVT_CROSS_TARGET aarch64-linux-gnu)
set(CVT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
