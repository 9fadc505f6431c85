// Decoding streams of the general-purpose filters (ASCIIHex, ASCII85,
// RunLength, LZW, Flate), the TIFF / PNG predictor stage, the deflate output
// stream and the MSB-first bit reader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "streams/filter.h"

struct z_stream_s;

namespace streams {

// Reads bits most significant first.
class BitReader {
public:
    explicit BitReader(InputStream* source) : source_(source) {}
    // The next n bits (1 <= n <= 32). Past the end of the source every bit
    // reads as 1 and hitEnd() turns true.
    unsigned readBits(int n);
    bool hitEnd() const { return hitEnd_; }
    int bitsLeft() const { return bitsLeft_; }
    // Drops the unread bits of the current byte.
    void alignToByte() { bitsLeft_ = 0; }

private:
    unsigned nextByte();
    InputStream* source_;
    int bitsLeft_ = 0;      // unread low bits of current_
    unsigned current_ = 0;  // the last byte read
    bool hitEnd_ = false;
};

class AHxInputStream : public FilterInputStream {
public:
    using FilterInputStream::FilterInputStream;
    int updateCacheInternal() override;

private:
    bool eod_ = false;
};

class A85InputStream : public FilterInputStream {
public:
    using FilterInputStream::FilterInputStream;
    int updateCacheInternal() override;

private:
    uint32_t group_ = 0;
    int count_ = 0;
    bool eod_ = false;
};

class RlInputStream : public FilterInputStream {
public:
    using FilterInputStream::FilterInputStream;
    int updateCacheInternal() override;

private:
    bool eod_ = false;
};

class LzwInputStream : public FilterInputStream {
public:
    LzwInputStream(InputStream* source, int earlyChange);
    int updateCacheInternal() override;

private:
    struct Entry {
        int prefix;
        uint16_t length;
        unsigned char last;
        unsigned char first;
    };
    void reset();
    // Writes the string of code at out (room for at least its length).
    int writeString(int code, unsigned char* out);
    int stringLength(int code) const;

    int earlyChange_;
    int codeWidth_ = 9;
    int prevCode_ = -1;
    int nextCode_ = 258;
    Entry table_[4096];
    bool eod_ = false;
    BitReader bits_;
    std::vector<unsigned char> overflow_;  // a string that did not fit the buffer
    int pending_ = 0;                       // bytes waiting in overflow_
};

class FlateInputStream : public FilterInputStream {
public:
    // Throws PdfException "zlib error: inflateInit: %s".
    explicit FlateInputStream(InputStream* source);
    ~FlateInputStream() override;
    int updateCacheInternal() override;

private:
    bool eod_ = false;
    std::unique_ptr<z_stream_s> zs_;
};

// Undoes the TIFF (2) or PNG (10 and above) predictor, one row at a time.
// Throws PdfException for parameters it cannot decode.
class PredictInputStream : public FilterInputStream {
public:
    PredictInputStream(InputStream* source, int predictor, int columns, int colors, int bitsPerComponent);
    int updateCacheInternal() override;

private:
    bool readRow(unsigned char* into);
    void decodeTiff(const unsigned char* in, unsigned char* out);
    void decodePng(int type, const unsigned char* in, unsigned char* out);

    int predictor_;
    int columns_;
    int colors_;
    int bpc_;
    int rowBytes_;
    int pixelBytes_;
    std::vector<unsigned char> prevRow_;
    std::vector<unsigned char> rowBuf_;
    std::vector<uint32_t> history_;
};

// Compresses what is written to it into target (zlib format, level 6).
class FlateOutputStream : public OutputStream {
public:
    // Throws PdfException "zlib error: deflateInit: %s".
    explicit FlateOutputStream(OutputStream* target);
    // Finishes the compressed data and flushes the target.
    ~FlateOutputStream() override;
    FlateOutputStream(const FlateOutputStream&) = delete;
    FlateOutputStream& operator=(const FlateOutputStream&) = delete;

    using OutputStream::write;
    // False when zlib or the target reports an error.
    bool write(const unsigned char* data, int len) override;
    // Makes everything written so far decodable and flushes the target.
    void flush() override;
    // Compressed bytes produced so far.
    int64_t tell() override;
    // Finishes the compressed data now (the destructor then does nothing
    // more); false when zlib or the target failed.
    bool finish();

private:
    bool compress(const unsigned char* data, int len, int flushMode);
    OutputStream* target_;
    std::unique_ptr<z_stream_s> zs_;
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace streams
