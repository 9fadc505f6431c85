# Fonts: the font lookup over fontconfig (the only user of its headers), the
# FreeType library with the built-in faces, font search and substitution,
# and the font descriptors.
ds_engine_library(ds_fontlookup src/base/font_lookup_linux.cpp)
target_link_libraries(ds_fontlookup PRIVATE PkgConfig::FONTCONFIG)

ds_engine_library(ds_fontengine
  src/resources/fonts/font_engine.cpp
  src/resources/fonts/font_base14.cpp
  src/resources/fonts/font_subs.cpp
  src/resources/fonts/font_subs_table.cpp
  src/resources/fonts/font_descriptor.cpp
)
target_link_libraries(ds_fontengine PUBLIC ds_core ds_file ds_fontlookup PkgConfig::FREETYPE)
