# Colour-space loading and the parameterised spaces (ICCBased, Indexed,
# Separation, DeviceN), plugged into the resource cache's colour-space hook.
if(TARGET ds_resources)
  target_sources(ds_resources PRIVATE
    ${CMAKE_SOURCE_DIR}/src/resources/colour/colorspace_load.cpp
    ${CMAKE_SOURCE_DIR}/src/resources/colour/colorspace_param.cpp
  )
endif()

# Benchmark of functions and Separation images (bench/colour/run_bench.sh).
if(TARGET ds_resources AND EXISTS ${CMAKE_SOURCE_DIR}/bench/colour/colour_bench.cpp)
  add_executable(bench_colour EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/colour/colour_bench.cpp)
  target_include_directories(bench_colour PRIVATE ${DOCSEAL_ENGINE_INCLUDES} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_colour PRIVATE ds_resources ds_pixel ds_file ds_crypt ds_streams ds_core)
endif()
