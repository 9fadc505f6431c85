# Document model: documents, the page tree, pages, outlines, optional-content
# properties and article threads; the content composer, page content
# editing and the watermark stamps, with the embedder of installed fonts
# they draw their lines with.
if(TARGET ds_file)
  ds_engine_library(ds_document
    src/content/compose.cpp
    src/document/pdf_doc.cpp
    src/document/pdf_pagetree.cpp
    src/document/pdfpage.cpp
    src/document/pdfpage_edit.cpp
    src/document/pdf_stamp.cpp
    src/document/pdf_stamp_text.cpp
    src/content/compose_text.cpp
    src/resources/fonts/font_embed.cpp
    src/document/pdf_ocgproperty.cpp
    src/document/pdf_thread.cpp
    src/annots/annot_outline_tree.cpp
  )
  target_link_libraries(ds_document PUBLIC ds_resources ds_fontengine ds_fonts ds_cmap ds_core ds_streams ds_crypt ds_file)
endif()
