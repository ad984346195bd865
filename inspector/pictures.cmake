# SPDX-License-Identifier: MIT
# The pictures of cvinspect (render and import): the layout of a pattern file
# as pixels, its layout record, import's reading of a picture and the PNG
# codec, as one library that the tool, its tests and the fuzz target use. Included from CMakeLists.txt here.
include(${PROJECT_SOURCE_DIR}/cmake/Stb.cmake)

add_library(inspector_pictures STATIC
  ${CMAKE_CURRENT_LIST_DIR}/layout_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_format.cpp)
target_include_directories(inspector_pictures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(inspector_pictures PUBLIC pattern_packing PRIVATE platform cvt_stb)

