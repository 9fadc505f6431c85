# Shadings: the seven shading types loaded into triangle meshes through the
# resource cache's shading hook, and the rasteriser that draws them.
if(TARGET ds_resources)
  target_sources(ds_resources PRIVATE
    ${CMAKE_SOURCE_DIR}/src/resources/shading/shade.cpp
    ${CMAKE_SOURCE_DIR}/src/resources/shading/shade_mesh.cpp
    ${CMAKE_SOURCE_DIR}/src/resources/shading/shade_render.cpp
  )
endif()

# The shading benchmark (bench/shading/run_bench.sh builds and runs it).
if(TARGET ds_resources)
  add_executable(bench_shading EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/shading/shading_bench.cpp)
  target_include_directories(bench_shading PRIVATE ${DOCSEAL_ENGINE_INCLUDES} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_shading PRIVATE ds_resources ds_pixel ds_file ds_crypt ds_streams ds_core)
endif()
