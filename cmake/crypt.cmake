# Security handler (Standard handler reading and writing), garbage collection,
# saving, and the random source for keys, salts and identifiers.
ds_engine_library(ds_crypt
  src/base/random.cpp
)
target_link_libraries(ds_crypt PUBLIC ds_core PkgConfig::CRYPTOPP)
