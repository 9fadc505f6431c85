// Byte streams: the input interface built around a window of unread bytes
// that callers look at in place, the buffered base of every decoding filter,
// file / memory / window input streams, output streams and Gf_Buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ustring.h"

// Growable byte buffer (the file layer keeps replacement stream data in one).
struct Gf_Buffer {
    unsigned char* data = nullptr;
    int capacity = 0;
    int size = 0;
    bool owned = false;  // data is freed with the buffer

    Gf_Buffer() = default;
    // n new bytes of room, size 0, owned.
    explicit Gf_Buffer(int n);
    ~Gf_Buffer();
    Gf_Buffer(const Gf_Buffer&) = delete;
    Gf_Buffer& operator=(const Gf_Buffer&) = delete;
    Gf_Buffer(Gf_Buffer&& other) noexcept;
    Gf_Buffer& operator=(Gf_Buffer&& other) noexcept;

    // Appends n bytes, growing to max(2 * capacity, size + n); returns n.
    // Throws PdfException when the buffer would pass 2 GiB.
    int append(const void* bytes, int n);
};

namespace streams {

// The unread bytes available now: [cur, end). An empty window says nothing
// about the end of data; only updateCache() returning 0 does.
struct Window {
    const unsigned char* cur = nullptr;
    const unsigned char* end = nullptr;
    int64_t size() const { return end - cur; }
    bool empty() const { return cur == end; }
};

// Abstract byte source.
class InputStream {
public:
    // Default bound of every whole-stream read (readAll and friends): data
    // beyond it is refused with a PdfException instead of filling memory.
    static constexpr int64_t kDefaultReadLimit = int64_t(1) << 30;

    virtual ~InputStream() = default;

    // Next byte (0..255) and consume it, or -1 at the end of data.
    virtual int readByte();
    // Next byte without consuming it, or -1 at the end of data.
    virtual int peekByte();
    // Copies up to len bytes; fewer only at the end of data.
    virtual int64_t read(unsigned char* buf, int64_t len);
    // Appends every remaining byte to out. More than limit bytes throws
    // PdfException "Stream data exceeds the limit of %lld bytes".
    virtual void readAll(std::vector<unsigned char>& out, int64_t limit = kDefaultReadLimit);
    // As readAll; with limitToCapacity each window appends at most the
    // vector's spare capacity (reserve first), the rest of the stream is still
    // fetched (up to limit bytes).
    virtual void readAllBounded(std::vector<unsigned char>& out, bool limitToCapacity,
                                int64_t limit = kDefaultReadLimit);
    // As readAll, appending to a Gf_Buffer.
    virtual void readAllToBuffer(Gf_Buffer& out, int64_t limit = kDefaultReadLimit);
    // The window is empty and no further chunk comes (may refill the window).
    virtual bool isEof();
    // A hint that a reader is about to take up to n bytes: a stream that
    // reads its data a chunk at a time makes the window hold them (or all
    // that is left), so that the reader meets no chunk boundary among them.
    virtual void readAhead(int64_t /*n*/) {}

    // Absolute position (0 is the first byte); false when impossible.
    virtual bool seek(int64_t pos) = 0;
    // Consume n bytes (negative moves back where the stream can); false when impossible.
    virtual bool skip(int64_t n) = 0;
    virtual bool seekToEnd() = 0;
    // Position of the first unread byte.
    virtual int64_t tell() = 0;
    // Drops the current window and makes the next chunk the window; returns
    // its size, 0 at the end of data.
    virtual int updateCache() = 0;
    // The current window.
    virtual Window getCache() = 0;
};

// Base of buffered streams (files, decoding filters): the window lies in an
// owned buffer of 4096 bytes by default.
class InputStreamWithBuffer : public InputStream {
public:
    explicit InputStreamWithBuffer(std::size_t bufferSize = 4096) : buffer(bufferSize) {}

    Window getCache() override { return Window{cur, end}; }
    virtual unsigned char* cacheBegin() { return buffer.data(); }
    virtual int cacheSize() { return static_cast<int>(buffer.size()); }

protected:
    unsigned char* cur = nullptr;  // first unread byte of the window
    unsigned char* end = nullptr;  // one past the window
    std::vector<unsigned char> buffer;
};

// Reads a file through a 4096-byte buffer (large reads go around it).
class FileInputStream : public InputStreamWithBuffer {
public:
    // path in UTF-8. Throws PdfException "Failed to open %s.\n %s" (path,
    // the C library's error text).
    explicit FileInputStream(const std::string& path);
    explicit FileInputStream(const UString& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    bool isEof() override;
    // The buffered bytes first; a rest of at least a buffer's size is read
    // straight into buf, in one piece.
    int64_t read(unsigned char* buf, int64_t len) override;
    bool seek(int64_t pos) override;
    bool skip(int64_t n) override;
    bool seekToEnd() override;
    int64_t tell() override;
    int updateCache() override;

private:
    void open(const std::string& path);
    FILE* file_ = nullptr;
    int64_t filePos_ = 0;  // file offset just past the last byte buffered
};

// Reads bytes it does not own; all of them form one window.
class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* data, std::size_t length);

    bool isEof() override;
    bool seek(int64_t pos) override;
    bool skip(int64_t n) override;  // clamped to the data
    bool seekToEnd() override;
    int64_t tell() override;
    int updateCache() override;  // always 0
    Window getCache() override;

private:
    const unsigned char* begin_;
    const unsigned char* cur_;
    const unsigned char* end_;
};

// A window of length bytes over another stream (not owned), positioned by the
// caller at the window's first byte. Positions count from that byte.
class BypassInputStream : public InputStream {
public:
    BypassInputStream(InputStream* source, int64_t length);

    // Passed on to the source, cut to the window.
    int64_t read(unsigned char* buf, int64_t len) override;
    bool seek(int64_t pos) override;
    bool skip(int64_t n) override;
    bool seekToEnd() override;
    int64_t tell() override;
    int updateCache() override;
    Window getCache() override;

private:
    InputStream* source_;
    int64_t remaining_;
    int64_t length_;
};

// Abstract byte sink. Subclasses that override the unsigned write should add
// `using OutputStream::write;` to keep the char overload visible.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Calls the unsigned write with the same bytes.
    virtual bool write(const char* data, int len);
    virtual bool write(const unsigned char* data, int len) = 0;
    virtual void flush() = 0;
    virtual int64_t tell() = 0;
};

// Writes to a standard output stream it does not own. write returns false
// once the standard stream has failed.
class StdOutputStream : public OutputStream {
public:
    explicit StdOutputStream(std::ostream* os) : os_(os) {}
    using OutputStream::write;
    bool write(const unsigned char* data, int len) override;
    void flush() override;
    int64_t tell() override;
    virtual std::ostream* stream() { return os_; }

private:
    std::ostream* os_;
};

// Writes to a file of its own. write returns false on any write error;
// close() reports whether everything reached the file.
class FileOutputStream : public OutputStream {
public:
    // path in UTF-8; mode "wb". Throws PdfException "Failed to open %s.\n %s".
    explicit FileOutputStream(const std::string& path);
    explicit FileOutputStream(const UString& path);
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    using OutputStream::write;
    bool write(const unsigned char* data, int len) override;
    void flush() override;
    int64_t tell() override;
    // Flushes and closes; false when any write, the flush or the close failed.
    bool close();
    bool failed() const { return failed_; }

private:
    void open(const std::string& path);
    FILE* file_ = nullptr;
    int64_t pos_ = 0;
    bool failed_ = false;
};

// Collects the bytes in memory.
class MemoryOutputStream : public OutputStream {
public:
    using OutputStream::write;
    bool write(const unsigned char* data, int len) override;
    void flush() override {}
    int64_t tell() override { return static_cast<int64_t>(data_.size()); }
    const std::string& data() const { return data_; }
    std::string take() { return std::move(data_); }

private:
    std::string data_;
};

} // namespace streams
