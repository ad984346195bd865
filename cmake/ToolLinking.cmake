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

# cvt_tool_link_options(TARGET) applies the tools' link options to TARGET.
function(cvt_tool_link_options target)
  if(CVT_STATIC_TOOLS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
