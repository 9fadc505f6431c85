# Step 0 of the receptor pipeline: the record layer, DXF ring reading and
# error files shared by the three programs, and rcpbound.
add_library(receptor_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/record_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxf_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errfile.cpp
)
target_include_directories(receptor_common PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_library(rcpbound_core STATIC ${CMAKE_CURRENT_LIST_DIR}/boundary_raster.cpp)
target_link_libraries(rcpbound_core PUBLIC receptor_common)

add_executable(rcpbound ${CMAKE_CURRENT_LIST_DIR}/rcpbound_receptor.cpp)
target_link_libraries(rcpbound PRIVATE rcpbound_core receptor_common)
