# CMaps: the CMap object, the CMap program reader, the built-in CMaps (read
# at run time from the poppler-data package) and the ToUnicode writer. They
# are compiled into the resource library, whose cache loads them through its
# hooks (src/resources/loaders/cmap_loader.cpp); ds_cmap names that library.
if(TARGET ds_resources)
  target_sources(ds_resources PRIVATE
    src/resources/cmap/cmap.cpp
    src/resources/cmap/cmap_parse.cpp
    src/resources/cmap/cmap_builtin.cpp
    src/resources/cmap/cmap_write.cpp
  )
  add_library(ds_cmap INTERFACE)
  target_link_libraries(ds_cmap INTERFACE ds_resources)
endif()
