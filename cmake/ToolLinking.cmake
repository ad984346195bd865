# SPDX-License-Identifier: MIT
# How the three tools are linked. A tool this small spends most of its start-up
# in the dynamic loader (finding, mapping and relocating the C library), so on
# Linux the tools are linked statically by default. The sanitizers need their
# dynamically linked runtime, so there the default is off. MinGW builds are
# linked statically by their toolchain file already.
include_guard(GLOBAL)

if(CVT_SANITIZE OR CVT_BUILD_FUZZERS)
  set(cvt_static_tools_default OFF)
else()
  set(cvt_static_tools_default ON)
endif()
option(CVT_STATIC_TOOLS "Link the tools statically (Linux), for a quicker start"
  ${cvt_static_tools_default})

# A distribution package wants the opposite: dynamically linked, position
# independent binaries with the usual hardening (Debian's dpkg-buildflags):
# stack protector, fortified C library calls and full RELRO. These flags go
# into everything built here, so that the libraries inside the tools get them.
option(CVT_HARDENED_TOOLS
  "Build position independent tools with stack protector, _FORTIFY_SOURCE and full RELRO"
  OFF)
if(CVT_HARDENED_TOOLS)
  if(CVT_STATIC_TOOLS)
    message(FATAL_ERROR "Hardened tools are linked dynamically: set CVT_STATIC_TOOLS=OFF")
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # _FORTIFY_SOURCE needs the optimiser; the build types that have none would
  # only get a warning from the C library's headers.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro,-z,now)
endif()

# cvt_tool(TARGET) makes TARGET one of the tools: linked as above and put in
# the build folder's bin/, beside the other tools.
function(cvt_tool target)
  if(NOT target IN_LIST CVT_TOOLS)
    message(FATAL_ERROR "${target} is not in CVT_TOOLS")
  endif()
  if(CVT_STATIC_TOOLS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -static)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
