# Shadings: the seven shading types loaded into triangle meshes through the
# resource cache's shading hook, and the rasteriser that draws them.
if(TARGET ds_resources)
  target_sources(ds_resources PRIVATE
    ${CMAKE_SOURCE_DIR}/src/resources/shading/shade.cpp
    ${CMAKE_SOURCE_DIR}/src/resources/shading/shade_mesh.cpp
    ${CMAKE_SOURCE_DIR}/src/resources/shading/shade_render.cpp
  )
endif()
