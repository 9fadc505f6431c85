# Functions: sampled, exponential and stitching functions and the PostScript
# calculator, loaded through the resource cache's function hook.
if(TARGET ds_resources)
  target_sources(ds_resources PRIVATE
    ${CMAKE_SOURCE_DIR}/src/resources/function/function.cpp
    ${CMAKE_SOURCE_DIR}/src/resources/function/function_calc.cpp
  )
endif()
