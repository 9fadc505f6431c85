/*
 * Decodes a page's content streams one after another into a single buffer, adding a space after
 * each stream, and serves that buffer as a sliding window. Each updateCache first drops the bytes
 * already read, apart from any held by keepFrom, and then fill adds up to one chunk. Seek and skip
 * move within the buffer or read forward through updateCache. Once an open or decode fails, the
 * failure is stored and every later updateCache throws it again.
 */
#include "content/content_stream.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "file/file.h"
#include "streams/filter_image.h"

Pdf_ContentStream::Pdf_ContentStream(Pdf_File* file, std::vector<Gf_RefR> refs, std::size_t chunk)
    : file_(file), refs_(std::move(refs)), chunk_(std::max<std::size_t>(chunk, 1))
{
}

Pdf_ContentStream::~Pdf_ContentStream() = default;

void Pdf_ContentStream::append(const unsigned char* bytes, std::size_t n)
{
    // The buffer at least doubles when it grows, so repeated appends stay cheap.
    if (buffer_.size() < size_ + n) buffer_.resize(std::max(size_ + n, buffer_.size() * 2));
    std::memcpy(buffer_.data() + size_, bytes, n);
    size_ += n;
}

void Pdf_ContentStream::fill()
{
    static const unsigned char space = ' ';
    // Filling stops one chunk past the current data, or sooner at the end of the last stream.
    const std::size_t target = size_ + chunk_;
    if (buffer_.size() < target) buffer_.resize(target);
    try {
        while (size_ < target) {
            if (!source_) {
                if (next_ == refs_.size()) break;
                source_ = file_->openStreamReader(refs_[next_++]);
                sourceBytes_ = 0;
                // Each stream gets its own budget, counted from zero.
                sourceLimit_ = streams::imageByteLimit();
                if (!source_) append(&space, 1);  // nothing loads: only the space
                continue;
            }
            streams::Window w = source_->getCache();
            if (w.empty()) {
                // An empty window that cannot be refilled means the stream is finished; it is
                // dropped and its trailing space is added.
                if (source_->updateCache() > 0) continue;
                source_.reset();
                append(&space, 1);
                continue;
            }
            sourceBytes_ += w.size();
            // The whole window is counted before the check: with 30 bytes taken, a 100-byte window
            // and a budget of 120, 130 passes the limit and the read throws.
            if (sourceBytes_ > sourceLimit_)
                throw PdfException("Stream data exceeds the limit of %lld bytes",
                                   static_cast<long long>(sourceLimit_));
            std::size_t n = std::min<std::size_t>(std::size_t(w.size()), target - size_);
            append(w.cur, n);
            // What is left of the window is counted again with the next look.
            sourceBytes_ -= w.size() - int64_t(n);
            source_->skip(int64_t(n));
        }
    } catch (...) {
        // The failure is stored before it is rethrown, so later reads fail the same way and the
        // broken source is never read again.
        failure_ = std::current_exception();
        source_.reset();
        throw;
    }
}

int Pdf_ContentStream::updateCache()
{
    if (failure_) std::rethrow_exception(failure_);
    // At the end nothing is dropped and 0 comes back, so the last window stays readable.
    if (atEnd()) return 0;
    // The window is dropped: reading goes on at its end.
    const int64_t pos = bufferStart_ + int64_t(size_);
    // Bytes from kept_ on survive: with bufferStart_ 1000, size_ 500 and kept_ 1200, the first 200
    // bytes are dropped and the buffer then starts at 1200 with 300 bytes.
    const int64_t keepAt = kept_ >= 0 ? std::min(kept_, pos) : pos;
    const std::size_t drop = std::size_t(keepAt - bufferStart_);
    if (drop > 0) {
        std::memmove(buffer_.data(), buffer_.data() + drop, size_ - drop);
        size_ -= drop;
        bufferStart_ = keepAt;
    }
    // A buffer grown to keep bytes shrinks back once they are let go.
    if (kept_ < 0 && size_ == 0 && buffer_.size() > 4 * chunk_) std::vector<unsigned char>().swap(buffer_);
    // The new window holds only the freshly filled bytes, and its size is the result.
    cur_ = size_;
    fill();
    return int(size_ - cur_);
}

streams::Window Pdf_ContentStream::getCache()
{
    return streams::Window{buffer_.data() + cur_, buffer_.data() + size_};
}

void Pdf_ContentStream::readAhead(int64_t n)
{
    if (failure_) return;  // thrown by the next read
    while (int64_t(size_ - cur_) < n && !atEnd()) fill();
}

int64_t Pdf_ContentStream::tell() { return bufferStart_ + int64_t(cur_); }

bool Pdf_ContentStream::seek(int64_t pos)
{
    for (;;) {
        // A position at the buffer's end is also valid; it leaves an empty window.
        if (pos >= bufferStart_ && pos <= bufferStart_ + int64_t(size_)) {
            cur_ = std::size_t(pos - bufferStart_);
            return true;
        }
        // Bytes before the buffer are gone, so going back that far fails.
        if (pos < bufferStart_) return false;
        // Forward beyond the buffer: the bytes before pos need not stay.
        cur_ = size_;
        // A result of 0 means the data ended before pos.
        if (updateCache() == 0) return false;
    }
}

bool Pdf_ContentStream::skip(int64_t n)
{
    // A forward step inside the window needs no refill; any other step becomes an absolute seek.
    if (n >= 0 && n <= int64_t(size_ - cur_)) {
        cur_ += std::size_t(n);
        return true;
    }
    return seek(tell() + n);
}

bool Pdf_ContentStream::seekToEnd()
{
    while (updateCache() > 0) {
    }
    cur_ = size_;
    return true;
}

// Clamped to the buffer start, since earlier bytes cannot be kept any more.
void Pdf_ContentStream::keepFrom(int64_t pos) { kept_ = std::max(pos, bufferStart_); }

void Pdf_ContentStream::release() { kept_ = -1; }

void Pdf_ContentStream::drain()
{
    // Dropping the hold first stops the buffer from growing while everything is decoded.
    kept_ = -1;
    try {
        while (!failure_ && updateCache() > 0) {
        }
    } catch (...) {
        // Recorded in failure_ when the data failed.
    }
}
