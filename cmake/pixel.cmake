# Pixmaps, device rectangles and the blend-mode compositors: the pixel
# buffers that images, shadings, glyphs and the renderer share.
ds_engine_library(ds_pixel
  src/base/pixmap.cpp
  src/base/pixmap_blend.cpp
)
# ds_streams supplies the byte budget every pixmap is checked against.
target_link_libraries(ds_pixel PUBLIC ds_core ds_streams)
