# Security handler (Standard handler reading and writing), garbage collection,
# saving, and the random source for keys, salts and identifiers.
ds_engine_library(ds_crypt
  src/base/random.cpp
  src/file/crypt.cpp
  src/file/crypt_password.cpp
  src/file/crypt_write.cpp
  src/file/file_clean.cpp
  src/file/file_save.cpp
)
target_link_libraries(ds_crypt PUBLIC ds_core ds_streams PkgConfig::CRYPTOPP)
# The file layer is defined after this area; garbage collection and saving
# work on its object table.
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/file.cmake)
  target_link_libraries(ds_crypt PUBLIC ds_file)
endif()
