# SPDX-License-Identifier: MIT
# Cross-compiles the tools for 64-bit Windows with Debian's mingw-w64 (posix
# threads flavour) and runs the test programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A MinGW program that needs libstdc++-6.dll or libwinpthread-1.dll does not
# start under wine (nor on a machine without MinGW), so link everything in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(CVT_WINE NAMES wine64 wine)
if(CVT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CVT_WINE}")
endif()
