# Fonts: the font lookup over fontconfig (the only user of its headers), the
# FreeType library with the built-in faces, font search and substitution,
# font descriptors and the font resources of PDF font dictionaries.
ds_engine_library(ds_fontlookup src/base/font_lookup_linux.cpp)
target_link_libraries(ds_fontlookup PRIVATE PkgConfig::FONTCONFIG)

ds_engine_library(ds_fontengine
  src/resources/fonts/font_engine.cpp
  src/resources/fonts/font_base14.cpp
  src/resources/fonts/font_subs.cpp
  src/resources/fonts/font_subs_table.cpp
  src/resources/fonts/font_descriptor.cpp
  src/resources/fonts/font.cpp
  src/resources/fonts/font_simple.cpp
  src/resources/fonts/font_composite.cpp
  src/resources/fonts/font_unicode.cpp
  src/resources/fonts/glyph_render.cpp
  src/resources/fonts/glyph_cache.cpp
  src/resources/fonts/type3_font.cpp
)
target_link_libraries(ds_fontengine PUBLIC ds_core ds_file ds_fontlookup ds_fonts ds_cmap PkgConfig::FREETYPE)
# The resource cache reaches the font loaders through its loader hooks, and
# the fonts take their descriptors and CMaps through the cache.
target_link_libraries(ds_fontengine PUBLIC ds_resources)
target_link_libraries(ds_resources PUBLIC ds_fontengine)

# Glyph rendering and glyph-cache timings (built on request only).
add_executable(glyph_bench EXCLUDE_FROM_ALL bench/fontengine/glyph_bench.cpp)
target_link_libraries(glyph_bench PRIVATE ds_fontengine ds_resources)
