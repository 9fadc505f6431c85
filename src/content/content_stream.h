// The content streams of a page read as one stream, a chunk at a time: each
// stream is decoded in turn, with one space after each, into a buffer of
// about one chunk, so interpreting a page holds neither its whole content
// nor a copy of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "objects/obj.h"
#include "streams/stream.h"

class Pdf_File;

class Pdf_ContentStream : public streams::InputStream {
public:
    static constexpr std::size_t kDefaultChunk = 64 * 1024;

    // Reads the streams of refs in order from file (which outlives this).
    Pdf_ContentStream(Pdf_File* file, std::vector<Gf_RefR> refs, std::size_t chunk = kDefaultChunk);
    ~Pdf_ContentStream() override;

    // Positions count over the whole concatenation. A seek goes back as far
    // as the first byte of the current window, or of the kept bytes while
    // keepFrom is in force, and forward as far as the data goes.
    bool seek(int64_t pos) override;
    bool skip(int64_t n) override;
    bool seekToEnd() override;
    int64_t tell() override;
    // At the end of the data the window stays in place, as in a stream whose
    // window is all its data.
    int updateCache() override;
    streams::Window getCache() override;
    void readAhead(int64_t n) override;

    // Keeps every byte from pos (not before the current window) until
    // release(), so that a reader may seek back there.
    void keepFrom(int64_t pos);
    void release();

    // Set once a stream fails to open or decode, or passes the byte budget of
    // one stream. The failure is thrown again by every later read.
    bool failed() const { return failure_ != nullptr; }
    std::exception_ptr failure() const { return failure_; }
    // Decodes the rest of the data, unread, to find out whether it fails.
    void drain();

private:
    // Appends up to one chunk of decoded data to the buffer.
    void fill();
    void append(const unsigned char* bytes, std::size_t n);
    bool atEnd() const { return !source_ && next_ == refs_.size(); }

    Pdf_File* file_;
    std::vector<Gf_RefR> refs_;
    std::size_t chunk_;
    std::size_t next_ = 0;                          // the next stream to open
    std::unique_ptr<streams::InputStream> source_;  // the stream being decoded
    int64_t sourceBytes_ = 0;                       // decoded from it so far
    int64_t sourceLimit_ = 0;                       // its byte budget
    std::vector<unsigned char> buffer_;
    std::size_t size_ = 0;     // bytes of buffer_ in use
    std::size_t cur_ = 0;      // first unread byte; the window is [cur_, size_)
    int64_t bufferStart_ = 0;  // position of buffer_[0]
    int64_t kept_ = -1;        // position kept from, or -1
    std::exception_ptr failure_;
};
