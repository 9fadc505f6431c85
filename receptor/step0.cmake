# Step 0 of the receptor pipeline: the record layer, DXF ring reading and
# error files shared by the three programs, and rcpbound.
# Headers are reachable as "record_io.h" and as "receptor/record_io.h".
add_library(receptor_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/record_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxf_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errfile.cpp
)
target_include_directories(receptor_common PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
# Single-precision lengths and distances must round the same way everywhere.
target_compile_options(receptor_common PRIVATE -ffp-contract=off)

add_library(rcpbound_core STATIC ${CMAKE_CURRENT_LIST_DIR}/boundary_raster.cpp)
target_compile_options(rcpbound_core PRIVATE -ffp-contract=off)
target_link_libraries(rcpbound_core PUBLIC receptor_common)

add_executable(rcpbound ${CMAKE_CURRENT_LIST_DIR}/rcpbound_receptor.cpp)
target_link_libraries(rcpbound PRIVATE rcpbound_core receptor_common)
