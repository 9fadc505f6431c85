# Attachment API: the PNG decoder (ds_png), annotations, PNG import and the
# image writer (ds_api), the interface helpers (ds_api_util), the shared
# library libdocseal.so with exactly its eighteen exports, and the host
# program docseal linked against it.
ds_engine_library(ds_png src/annots/png.cpp)
target_link_libraries(ds_png PUBLIC ds_core)

if(TARGET ds_document AND TARGET ds_crypt)
  ds_engine_library(ds_api
    src/annots/annot.cpp
    src/annots/png_import.cpp
  )
  target_link_libraries(ds_api PUBLIC ds_png ds_content ds_document ds_file ds_crypt ds_streams ds_core)

  ds_engine_library(ds_api_util api/api_util.cpp)
  target_link_libraries(ds_api_util PUBLIC ds_crypt ds_core)

  # Everything is compiled hidden; the version script keeps the dynamic
  # symbol table to the eighteen exports.
  add_library(docseal SHARED api/docseal.cpp)
  target_include_directories(docseal PRIVATE ${DOCSEAL_ENGINE_INCLUDES})
  target_compile_options(docseal PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_libraries(docseal PRIVATE ds_api ds_api_util)
  target_link_options(docseal PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/api/docseal.map -Wl,--no-undefined)
  set_target_properties(docseal PROPERTIES
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/api/docseal.map
    OUTPUT_NAME docseal)

  # The host program sees the library through api/docseal.h only.
  add_executable(docseal_host api/host/main.cpp)
  target_include_directories(docseal_host PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(docseal_host PRIVATE docseal)
  set_target_properties(docseal_host PROPERTIES OUTPUT_NAME docseal)
endif()
