# Page resources: the take operations of the resource cache (the cache
# primitives are in ds_file, which creates and destroys the cache), the
# engine limits, the colour and graphics-state records, colour spaces,
# graphics-state dictionaries, optional-content properties, form XObjects,
# images, the seam to the content interpreter (tiling-pattern cells are
# interpreted when they load), and the loader hooks other resource modules plug into
# (src/resources/res_hooks.h). Modules that supply a loader add their sources
# here with target_sources(ds_resources PRIVATE ...).
if(TARGET ds_file)
  ds_engine_library(ds_resources
    src/resources/limits.cpp
    src/resources/res_take.cpp
    src/content/interpreter.cpp
    src/resources/gstate.cpp
    src/resources/colour/colorspace.cpp
    src/resources/colour/colorspace_pixmap.cpp
    src/resources/extgstate.cpp
    src/resources/properties.cpp
    src/resources/xobject.cpp
    src/resources/image.cpp
    src/resources/image_samples.cpp
    src/resources/image_pixmap.cpp
    src/resources/image_rows.cpp
    src/resources/image_inline_write.cpp
    src/resources/loaders/colorspace_loader.cpp
    src/resources/loaders/function_loader.cpp
    src/resources/loaders/font_loader.cpp
    src/resources/loaders/cmap_loader.cpp
    src/resources/loaders/pattern_loader.cpp
    src/resources/loaders/shade_loader.cpp
  )
  target_link_libraries(ds_resources PUBLIC ds_render ds_pixel ds_file ds_crypt ds_streams ds_core)
endif()
