# Font data and font files: the Adobe Glyph List, the named base encodings,
# and the TrueType reader and subset writer.
ds_engine_library(ds_fonts
  src/resources/fonts/glyph_list.cpp
  src/resources/fonts/glyph_list_data.cpp
  src/resources/fonts/base_encodings.cpp
  src/resources/fonts/truetype.cpp
  src/resources/fonts/truetype_subset.cpp
)
target_link_libraries(ds_fonts PUBLIC ds_core)

# The benchmark of bench/fonts (built on request only).
if(TARGET ds_cmap)
  add_executable(fonts_bench EXCLUDE_FROM_ALL bench/fonts/fonts_bench.cpp)
  target_link_libraries(fonts_bench PRIVATE ds_fonts ds_cmap)
endif()
