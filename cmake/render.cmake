# The rasterising core: path generators (flattening, dashing, stroking), the
# anti-aliasing scan converter with its span writers, and affine image painting.
ds_engine_library(ds_render
  src/render/path_gen.cpp
  src/render/rasterizer.cpp
  src/render/scan_convert.cpp
  src/render/paint_image.cpp
  src/render/smooth_scale.cpp
)
target_link_libraries(ds_render PUBLIC ds_pixel ds_streams ds_core)
