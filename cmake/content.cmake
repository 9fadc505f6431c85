# Content interpretation: the display tree and the content-stream
# interpreter, plugged into the document layer's seam.
if(TARGET ds_document)
  ds_engine_library(ds_content
    src/content/display_tree.cpp
    src/content/node_store.cpp
    src/content/text_node.cpp
    src/content/cs_interpreter.cpp
    src/content/content_stream.cpp
    src/content/cs_graphics.cpp
    src/content/cs_text.cpp
    src/content/cs_color.cpp
    src/content/cs_resources.cpp
    src/content/content_module.cpp
    src/resources/fonts/glyph_text.cpp
    src/content/writer.cpp
  )
  target_link_libraries(ds_content PUBLIC ds_document ds_resources ds_file ds_streams ds_core)
endif()
