# Steps 1 and 2 of the receptor pipeline: rcpgrid (lattices, boundary points,
# terrain extraction) and rcpmerge (elevations, hill heights, receptor file).
# receptor_steps12 holds their computations so that the tests can reach them.
if(TARGET receptor_common)
  add_library(receptor_steps12 STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/clock.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/lattice.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/line_scan.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/real_text.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/terrain.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/terrain_pass.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/elevation.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/hill.cpp)
  target_include_directories(receptor_steps12 PUBLIC ${CMAKE_SOURCE_DIR})
  # Single-precision distances and weights must round the same way everywhere.
  target_compile_options(receptor_steps12 PRIVATE -ffp-contract=off)
  find_package(Threads REQUIRED)
  target_link_libraries(receptor_steps12 PUBLIC receptor_common Threads::Threads)

  add_executable(rcpgrid ${CMAKE_CURRENT_SOURCE_DIR}/rcpgrid_receptor.cpp)
  target_link_libraries(rcpgrid PRIVATE receptor_steps12 receptor_common)
  add_executable(rcpmerge ${CMAKE_CURRENT_SOURCE_DIR}/rcpmerge_receptor.cpp)
  target_link_libraries(rcpmerge PRIVATE receptor_steps12 receptor_common)
  set_target_properties(rcpgrid rcpmerge PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
