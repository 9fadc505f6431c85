// Memory for large pixel and sample buffers (pixmaps, decoded images, glyph
// caches, scratch rows of a page).
//
// Blocks of gf_LargeBlockSize bytes or more come straight from the system,
// aligned to gf_LargeBlockSize and offered to the kernel for huge pages
// where it backs anonymous memory with them: the first touch of such a
// block then costs one fault per 2 MiB instead of one per 4 KiB page.
// A few freed large blocks are kept for the next request of the same
// length. Smaller blocks come from the heap. No block is cleared: whoever
// takes one writes every byte it reads. Nothing here changes a
// process-wide setting.
#pragma once

#include <cstddef>
#include <utility>

constexpr size_t gf_LargeBlockSize = size_t(2) << 20;

// An uninitialised block of bytes (at least one byte is reserved for 0),
// aligned for any type; null when the system refuses it.
void* gf_AllocLarge(size_t bytes);
// Releases a block of gf_AllocLarge with the size it was asked for; null
// does nothing.
void gf_FreeLarge(void* block, size_t bytes);

// An owned, uninitialised byte buffer of gf_AllocLarge: a scratch buffer
// that every user fills before reading, where std::vector would clear it
// first. A refused allocation throws std::bad_alloc.
class Gf_LargeBuffer {
public:
    Gf_LargeBuffer() = default;
    explicit Gf_LargeBuffer(size_t bytes);
    ~Gf_LargeBuffer() { gf_FreeLarge(data_, size_); }
    Gf_LargeBuffer(Gf_LargeBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    Gf_LargeBuffer& operator=(Gf_LargeBuffer&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    Gf_LargeBuffer(const Gf_LargeBuffer&) = delete;
    Gf_LargeBuffer& operator=(const Gf_LargeBuffer&) = delete;

    unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};
