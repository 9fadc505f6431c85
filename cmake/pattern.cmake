# Tiling patterns: the pattern resource and its cell, interpreted through the
# content-interpreter seam when the pattern is first taken.
if(TARGET ds_resources)
  target_sources(ds_resources PRIVATE
    ${CMAKE_SOURCE_DIR}/src/resources/pattern/pattern.cpp
  )
endif()
