# Drawing display trees: the scan converter's entry points for path nodes
# and the renderer that walks the tree into pixmaps (groups, forms, soft
# masks, clips, paths, images, pattern colours, shadings and text).
if(TARGET ds_content)
  ds_engine_library(ds_renderer
    src/render/scan_convert_node.cpp
    src/render/renderer.cpp
    src/render/renderer_image.cpp
    src/render/renderer_pattern.cpp
    src/render/renderer_text.cpp
  )
  target_link_libraries(ds_renderer PUBLIC ds_content ds_render ds_resources ds_pixel ds_core)
endif()
