# Attachment API: the PNG decoder, annotations and the image writer (ds_api),
# the shared library libdocseal.so with its eighteen exports, and the host
# program docseal.
ds_engine_library(ds_png src/annots/png.cpp)
target_link_libraries(ds_png PUBLIC ds_core)
