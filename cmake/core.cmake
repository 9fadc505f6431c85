# Foundation: error records and logging, geometry, values and handles, Unicode
# conversions, lexer, parser, object templates, printer and byte streams.
ds_engine_library(ds_core
  src/base/error.cpp
  src/base/log.cpp
  src/base/geometry.cpp
  src/base/large_block_linux.cpp
  src/base/mapped_file_linux.cpp
  src/base/temp_file_linux.cpp
  src/base/ustring.cpp
  src/objects/obj_ref.cpp
  src/objects/obj_dict.cpp
  src/objects/obj_parse.cpp
  src/objects/obj_print.cpp
  src/streams/stream.cpp
  src/file/lex.cpp
  src/file/parse.cpp
)
target_include_directories(ds_core SYSTEM PRIVATE ${EASYLOGGING_INCLUDE_DIR})
