# File layer: the object table, cross-reference reading, object streams,
# stream objects, repair, and the resource cache the file owns.
ds_engine_library(ds_file
  src/file/file.cpp
  src/file/file_open.cpp
  src/file/file_stream.cpp
  src/file/file_repair.cpp
  src/resources/res_mgr.cpp
)
target_link_libraries(ds_file PUBLIC ds_core ds_streams ds_crypt PkgConfig::ZLIB)
