# Hash and cipher primitives, cipher streams, the filter chain and every
# decoding filter, with the zlib, libjpeg, OpenJPEG, jbig2dec and Crypto++
# libraries behind them.
ds_engine_library(ds_streams
  src/base/md5.cpp
  src/base/sha2.cpp
  src/base/aes.cpp
  src/base/rc4.cpp
  src/streams/filter.cpp
  src/streams/filter_basic.cpp
  src/streams/cipher_stream.cpp
  src/streams/filter_dct.cpp
  src/streams/filter_fax.cpp
  src/streams/filter_jbig2.cpp
  src/streams/filter_jpx.cpp
)
# ds_crypt supplies the random source of the AES output stream's vectors.
target_link_libraries(ds_streams PUBLIC ds_core ds_crypt)
target_link_libraries(ds_streams PRIVATE
  PkgConfig::ZLIB PkgConfig::JPEG PkgConfig::OPENJP2 PkgConfig::JBIG2DEC PkgConfig::CRYPTOPP)
