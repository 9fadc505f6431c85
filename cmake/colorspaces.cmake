# Colour-space loading and the parameterised spaces (ICCBased, Indexed,
# Separation, DeviceN), plugged into the resource cache's colour-space hook.
if(TARGET ds_resources)
  target_sources(ds_resources PRIVATE
    ${CMAKE_SOURCE_DIR}/src/resources/colour/colorspace_load.cpp
    ${CMAKE_SOURCE_DIR}/src/resources/colour/colorspace_param.cpp
  )
endif()
