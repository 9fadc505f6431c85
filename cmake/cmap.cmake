# CMaps: the CMap object, the CMap program reader, the built-in CMaps (read
# at run time from the poppler-data package) and the ToUnicode writer.
ds_engine_library(ds_cmap
  src/resources/cmap/cmap.cpp
  src/resources/cmap/cmap_parse.cpp
  src/resources/cmap/cmap_builtin.cpp
  src/resources/cmap/cmap_write.cpp
)
target_link_libraries(ds_cmap PUBLIC ds_file ds_core ds_streams)
