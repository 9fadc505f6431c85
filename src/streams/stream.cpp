/*
 * Implements the byte streams: a growable malloc buffer, input streams that expose a window of
 * unread bytes [cur, end), and output streams. A reader looks at getCache, consumes bytes with
 * skip, and calls updateCache to drop the window and move to the next chunk. Only updateCache
 * returning 0 ends the data, so the whole-stream reads keep calling it until then. File streams
 * refill a buffer with fread and track the file offset just past it. Memory streams hold all their
 * bytes as one window, and bypass streams cut another stream's window to a fixed length. Output
 * goes to a standard stream, to a file with a sticky failure flag, or to a string.
 */
#include "streams/stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/error.h"

// ---- Gf_Buffer ----

Gf_Buffer::Gf_Buffer(int n)
{
    // A negative size counts as 0. malloc still gets 1 byte, so an owned buffer has a non-null
    // data pointer while its capacity stays 0.
    if (n < 0) n = 0;
    data = static_cast<unsigned char*>(std::malloc(n > 0 ? static_cast<std::size_t>(n) : 1));
    if (!data) throw PdfException("Out of memory allocating %d bytes", n);
    capacity = n;
    owned = true;
}

Gf_Buffer::~Gf_Buffer()
{
    // Only owned storage is freed, so a default buffer (null data, not owned) frees nothing.
    if (owned) std::free(data);
}

Gf_Buffer::Gf_Buffer(Gf_Buffer&& other) noexcept
    : data(other.data), capacity(other.capacity), size(other.size), owned(other.owned)
{
    // The source is left empty and not owning, so its destructor frees nothing that now belongs
    // here.
    other.data = nullptr;
    other.capacity = other.size = 0;
    other.owned = false;
}

Gf_Buffer& Gf_Buffer::operator=(Gf_Buffer&& other) noexcept
{
    // Self-move is a no-op; otherwise the data would be freed and the freed pointer then kept.
    if (this != &other) {
        if (owned) std::free(data);
        data = other.data;
        capacity = other.capacity;
        size = other.size;
        owned = other.owned;
        other.data = nullptr;
        other.capacity = other.size = 0;
        other.owned = false;
    }
    return *this;
}

int Gf_Buffer::append(const void* bytes, int n)
{
    // An n of 0 returns 0, and a negative n also returns 0; neither copies or allocates anything.
    if (n <= 0) return n < 0 ? 0 : n;
    // The sum is taken in 64 bits so that size + n cannot wrap before the INT_MAX check.
    int64_t need = int64_t(size) + n;
    if (need > INT_MAX) throw PdfException("Buffer size exceeds %d bytes", INT_MAX);
    if (capacity < need) {
        // Growth doubles the capacity, or jumps to the exact need when doubling is not enough. For
        // example, capacity 10, size 8 and n 30 give need 38 and newCap max(20, 38) = 38. The
        // clamp to INT_MAX still leaves at least need, because need was checked above.
        int64_t newCap = std::max<int64_t>(int64_t(capacity) * 2, need);
        if (newCap > INT_MAX) newCap = INT_MAX;
        // A fresh block is allocated and the old bytes copied into it (no realloc), so storage
        // that was not owned is copied out and never freed. From then on the buffer owns its data.
        auto* p = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(newCap)));
        if (!p) throw PdfException("Out of memory allocating %lld bytes", static_cast<long long>(newCap));
        if (size > 0) std::memcpy(p, data, static_cast<std::size_t>(size));
        if (owned) std::free(data);
        data = p;
        capacity = static_cast<int>(newCap);
        owned = true;
    }
    std::memcpy(data + size, bytes, static_cast<std::size_t>(n));
    size += n;
    return n;
}

namespace streams {

namespace {
// Shared by the whole-stream reads when their running total passes the limit.
[[noreturn]] void throwLimit(int64_t limit)
{
    throw PdfException("Stream data exceeds the limit of %lld bytes", static_cast<long long>(limit));
}

std::string describeErrno(int err)
{
    // In the XSI variant, strerror_r fills buf and returns nonzero on failure, which yields a
    // fixed fallback text.
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return std::string(strerror_r(err, buf, sizeof buf));
#else
    if (strerror_r(err, buf, sizeof buf) != 0) return "unknown error";
    return std::string(buf);
#endif
}

// The open file, or an exception that names the path and the system's reason.
std::FILE* openFile(const std::string& path, const char* mode)
{
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f) {
        // errno is saved before building the message, because the later calls may change it.
        int err = errno;
        throw PdfException("Failed to open %s.\n %s", path.c_str(), describeErrno(err).c_str());
    }
    return f;
}

} // namespace

// ---- InputStream: shared operations ----

int InputStream::peekByte()
{
    // An empty window does not mean the end of data, so one refill is tried before answering -1.
    Window w = getCache();
    if (w.empty()) {
        if (updateCache() == 0) return -1;
        w = getCache();
        if (w.empty()) return -1;
    }
    return *w.cur;
}

int InputStream::readByte()
{
    // The byte is consumed only when one exists, so at the end of data the position stays
    // unchanged.
    int c = peekByte();
    if (c != -1) skip(1);
    return c;
}

int64_t InputStream::read(unsigned char* buf, int64_t len)
{
    int64_t done = 0;
    // Each pass copies what the window holds, consumes it with skip, and refills. A refill of 0 or
    // a refused skip stops the loop with the count copied so far.
    while (done < len) {
        Window w = getCache();
        int64_t n = std::min<int64_t>(w.size(), len - done);
        if (n > 0) {
            std::memcpy(buf + done, w.cur, static_cast<std::size_t>(n));
            // done grows only after skip succeeds, so a refused skip leaves this window's bytes
            // out of the returned count.
            if (!skip(n)) break;
            done += n;
        }
        // The loop refills only when more bytes are wanted, so any extra buffered bytes stay in
        // the window for the next reader.
        if (done >= len) break;
        if (updateCache() == 0) break;
    }
    return done;
}

void InputStream::readAll(std::vector<unsigned char>& out, int64_t limit)
{
    int64_t total = 0;
    for (;;) {
        Window w = getCache();
        int64_t n = w.size();
        // The window is appended without skip; updateCache then drops it and makes the next chunk
        // current, which leaves the stream at its end of data.
        if (n > 0) {
            total += n;
            // The limit is checked on the running total before appending. With limit 10 and two
            // 6-byte windows, the second window makes 12 and throws after only 6 bytes were
            // appended.
            if (total > limit) throwLimit(limit);
            out.insert(out.end(), w.cur, w.end);
        }
        if (updateCache() == 0) break;
    }
}

void InputStream::readAllBounded(std::vector<unsigned char>& out, bool limitToCapacity, int64_t limit)
{
    if (!limitToCapacity) {
        readAll(out, limit);
        return;
    }
    int64_t total = 0;
    for (;;) {
        Window w = getCache();
        int64_t n = w.size();
        if (n > 0) {
            total += n;
            if (total > limit) throwLimit(limit);
            // Spare capacity shrinks with each append, so once the reserved room is full, later
            // windows add nothing but still count toward the limit. With reserve 5 and two 4-byte
            // windows, the appends take 4 bytes and then 1.
            int64_t spare = static_cast<int64_t>(out.capacity() - out.size());
            int64_t take = std::min(n, spare);
            if (take > 0) out.insert(out.end(), w.cur, w.cur + take);
        }
        if (updateCache() == 0) break;
    }
}

void InputStream::readAllToBuffer(Gf_Buffer& out, int64_t limit)
{
    int64_t total = 0;
    for (;;) {
        Window w = getCache();
        int64_t n = w.size();
        if (n > 0) {
            total += n;
            if (total > limit) throwLimit(limit);
            // Gf_Buffer::append throws on its own when the buffer would pass INT_MAX bytes, which
            // can happen before this stream's limit is reached.
            out.append(w.cur, static_cast<int>(n));
        }
        if (updateCache() == 0) break;
    }
}

bool InputStream::isEof()
{
    // A non-empty window answers at once. Otherwise the refill decides, and a successful refill
    // leaves the new chunk as the window.
    if (!getCache().empty()) return false;
    return updateCache() == 0;
}

// ---- FileInputStream ----

FileInputStream::FileInputStream(const std::string& path) { open(path); }

FileInputStream::FileInputStream(const UString& path) { open(gf_UStringToUtf8(path)); }

void FileInputStream::open(const std::string& path)
{
    file_ = openFile(path, "rb");
}

FileInputStream::~FileInputStream()
{
    if (file_) std::fclose(file_);
}

int FileInputStream::updateCache()
{
    // Refills the whole buffer from the current file offset. filePos_ advances by what fread gave,
    // so tell() = filePos_ - (end - cur) stays the position of the first unread byte.
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
    cur = buffer.data();
    end = cur + n;
    filePos_ += static_cast<int64_t>(n);
    return static_cast<int>(n);
}

int64_t FileInputStream::read(unsigned char* buf, int64_t len)
{
    if (len <= 0) return 0;
    // Buffered bytes are copied first, up to len.
    int64_t done = std::min<int64_t>(end - cur, len);
    if (done > 0) {
        std::memcpy(buf, cur, static_cast<std::size_t>(done));
        cur += done;
    }
    // A rest smaller than one buffer goes through the shared chunked read, which refills the
    // buffer. For example, with a 4096-byte buffer, 100 buffered bytes and len 5000, the rest of
    // 4900 skips the buffer and is read straight from the file.
    if (len - done < static_cast<int64_t>(buffer.size())) return done + InputStream::read(buf + done, len - done);
    // The buffer is passed over: it holds no byte of the file from here on.
    cur = end = nullptr;
    // fread continues from filePos_, which is just past the last buffered byte, so no byte is read
    // twice or skipped.
    std::size_t n = std::fread(buf + done, 1, static_cast<std::size_t>(len - done), file_);
    filePos_ += static_cast<int64_t>(n);
    return done + static_cast<int64_t>(n);
}

// Bytes still in the window have been read from the file but not consumed, so they are subtracted
// from the file offset.
int64_t FileInputStream::tell() { return filePos_ - (end - cur); }

bool FileInputStream::seek(int64_t pos)
{
    if (pos < 0) return false;
    if (end != nullptr) {
        // start is the file offset of buffer[0]. A target inside [start, filePos_] only moves cur,
        // even back over consumed bytes; a target equal to filePos_ leaves an empty window.
        int64_t start = filePos_ - (end - buffer.data());
        if (start <= pos && pos <= filePos_) {
            cur = buffer.data() + (pos - start);
            return true;
        }
    }
    // Any other target drops the buffer and moves the C stream. filePos_ then equals the new
    // offset, because nothing is buffered.
    cur = end = nullptr;
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    filePos_ = pos;
    return true;
}

bool FileInputStream::skip(int64_t n)
{
    // A move that stays within the buffer (back to its first byte or forward to the window end)
    // only moves cur. Any other move becomes an absolute seek from tell().
    if (cur != nullptr && n >= buffer.data() - cur && n <= end - cur) {
        cur += n;
        return true;
    }
    return seek(tell() + n);
}

bool FileInputStream::seekToEnd()
{
    cur = end = nullptr;
    // After the seek to the end the buffer is empty and filePos_ is the file length, so tell()
    // reports the file size.
    if (fseeko(file_, 0, SEEK_END) != 0) return false;
    off_t p = ftello(file_);
    if (p < 0) return false;
    filePos_ = static_cast<int64_t>(p);
    return true;
}

bool FileInputStream::isEof()
{
    // Unconsumed buffered bytes answer "not at the end" without touching the file; this also
    // covers the case where both pointers are null.
    if (cur != end) return false;
    // Nothing buffered: at the end when the file has no byte left. Peeking
    // with getc/ungetc also covers a position set by seek, where the C
    // library's end-of-file flag is not yet set.
    int c = std::getc(file_);
    if (c == EOF) return true;
    std::ungetc(c, file_);
    return false;
}

// ---- MemoryInputStream ----

MemoryInputStream::MemoryInputStream(const void* data, std::size_t length)
    : begin_(static_cast<const unsigned char*>(data)), cur_(begin_), end_(begin_ + length)
{
}

bool MemoryInputStream::isEof() { return cur_ == end_; }

bool MemoryInputStream::seek(int64_t pos)
{
    // Positions run from 0 to the length inclusive, and the length itself is the end of data.
    if (pos < 0 || pos > end_ - begin_) return false;
    cur_ = begin_ + pos;
    return true;
}

bool MemoryInputStream::skip(int64_t n)
{
    int64_t pos = (cur_ - begin_) + n;
    // A negative n moves back, within the same bounds as seek. A move outside the data returns
    // false and leaves cur_ unchanged.
    if (pos < 0 || pos > end_ - begin_) return false;
    cur_ = begin_ + pos;
    return true;
}

bool MemoryInputStream::seekToEnd()
{
    cur_ = end_;
    return true;
}

int64_t MemoryInputStream::tell() { return cur_ - begin_; }

// All bytes are already in the one window, so there is no further chunk. The whole-stream reads
// therefore take one pass.
int MemoryInputStream::updateCache() { return 0; }

Window MemoryInputStream::getCache() { return Window{cur_, end_}; }

// ---- BypassInputStream ----

BypassInputStream::BypassInputStream(InputStream* source, int64_t length)
    : source_(source), remaining_(length < 0 ? 0 : length), length_(length < 0 ? 0 : length)
{
}

Window BypassInputStream::getCache()
{
    // Once no bytes are left in the window, an empty window is returned without asking the source.
    if (remaining_ <= 0) return Window{};
    Window w = source_->getCache();
    if (w.size() > remaining_) w.end = w.cur + remaining_;
    return w;
}

int BypassInputStream::updateCache()
{
    // The bytes of the current window count as consumed when it is dropped, so remaining_ is
    // reduced before the source refills. With 10 remaining and an unconsumed 4-byte window, 6
    // remain, and the next chunk is reported as at most 6 bytes.
    remaining_ -= getCache().size();
    if (remaining_ <= 0) {
        remaining_ = 0;
        return 0;
    }
    int n = source_->updateCache();
    return static_cast<int>(std::min<int64_t>(n, remaining_));
}

int64_t BypassInputStream::read(unsigned char* buf, int64_t len)
{
    // The read is cut to remaining_, and only the bytes actually read are counted off.
    int64_t n = source_->read(buf, std::min(len, remaining_));
    if (n > 0) remaining_ -= n;
    return n;
}

bool BypassInputStream::skip(int64_t n)
{
    int64_t r = remaining_ - n;
    // The new remaining count must stay within [0, length_], so a negative n can move back only as
    // far as the window's first byte.
    if (r < 0 || r > length_) return false;
    // A zero move never reaches the source; a source that refuses the skip leaves this stream
    // unchanged.
    if (n != 0 && !source_->skip(n)) return false;
    remaining_ = r;
    return true;
}

bool BypassInputStream::seek(int64_t pos)
{
    if (pos < 0 || pos > length_) return false;
    // The source is moved by the difference from the current position, which may be negative. If
    // the source refuses, seek fails with the position unchanged.
    int64_t delta = pos - tell();
    if (delta != 0 && !source_->skip(delta)) return false;
    remaining_ = length_ - pos;
    return true;
}

bool BypassInputStream::seekToEnd() { return skip(remaining_); }

// Positions count from the window's first byte: 0 is that byte, and length_ is the end.
int64_t BypassInputStream::tell() { return length_ - remaining_; }

// ---- output streams ----

bool OutputStream::write(const char* data, int len)
{
    // The call is dispatched virtually, so it reaches the subclass's unsigned overload.
    return write(reinterpret_cast<const unsigned char*>(data), len);
}

bool StdOutputStream::write(const unsigned char* data, int len)
{
    // A zero or negative len writes nothing. The result also reflects a failure left by any
    // earlier write.
    if (len > 0) os_->write(reinterpret_cast<const char*>(data), len);
    return !os_->fail();
}

void StdOutputStream::flush() { os_->flush(); }

// tellp gives -1 once the standard stream has failed.
int64_t StdOutputStream::tell() { return static_cast<int64_t>(os_->tellp()); }

FileOutputStream::FileOutputStream(const std::string& path) { open(path); }

FileOutputStream::FileOutputStream(const UString& path) { open(gf_UStringToUtf8(path)); }

void FileOutputStream::open(const std::string& path)
{
    file_ = openFile(path, "wb");
}

FileOutputStream::~FileOutputStream()
{
    if (file_) std::fclose(file_);
}

bool FileOutputStream::write(const unsigned char* data, int len)
{
    // Writing after close marks the stream failed.
    if (!file_) {
        failed_ = true;
        return false;
    }
    // An empty write reports the sticky failure state without touching the file.
    if (len <= 0) return !failed_;
    std::size_t n = std::fwrite(data, 1, static_cast<std::size_t>(len), file_);
    // pos_ counts the bytes fwrite accepted, so tell() follows a partial write.
    pos_ += static_cast<int64_t>(n);
    if (n != static_cast<std::size_t>(len)) failed_ = true;
    return !failed_;
}

void FileOutputStream::flush()
{
    // A failed flush is remembered and later reported by close() and failed().
    if (file_ && std::fflush(file_) != 0) failed_ = true;
}

int64_t FileOutputStream::tell() { return pos_; }

bool FileOutputStream::close()
{
    // A second close returns the stored result without touching the closed file.
    if (!file_) return !failed_;
    if (std::fflush(file_) != 0) failed_ = true;
    // ferror reports an error state left on the stream by any earlier operation.
    if (std::ferror(file_)) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

bool MemoryOutputStream::write(const unsigned char* data, int len)
{
    // Always returns true; a zero or negative len appends nothing.
    if (len > 0) data_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
    return true;
}

} // namespace streams
