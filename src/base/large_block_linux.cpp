// Linux large blocks: anonymous private mappings trimmed to a 2 MiB
// boundary, with MADV_HUGEPAGE (a kernel without transparent huge pages
// refuses the advice and the block stays in 4 KiB pages).
//
// A few freed blocks are kept for the next request of the same mapped
// length: a page that draws many groups or masks of one size takes their
// blocks back without the kernel clearing fresh pages each time, as the
// heap would reuse them. A request of any other length first returns every
// kept block to the system, so kept blocks never add to a later peak.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "base/large_block.h"

namespace {

size_t mappedLength(size_t bytes) { return (bytes + gf_LargeBlockSize - 1) & ~(gf_LargeBlockSize - 1); }

constexpr int kKeptBlocks = 8;
constexpr size_t kKeptBytes = size_t(64) << 20;

struct Kept {
    void* block = nullptr;
    size_t length = 0;
};

std::mutex gKeptLock;
Kept gKept[kKeptBlocks];
size_t gKeptBytes = 0;

// A kept block of exactly length bytes, or null after every kept block has
// gone back to the system.
void* takeKept(size_t length)
{
    std::lock_guard<std::mutex> hold(gKeptLock);
    if (gKeptBytes == 0) return nullptr;
    for (Kept& k : gKept) {
        if (k.block && k.length == length) {
            void* block = k.block;
            k = Kept();
            gKeptBytes -= length;
            return block;
        }
    }
    for (Kept& k : gKept) {
        if (k.block) munmap(k.block, k.length);
        k = Kept();
    }
    gKeptBytes = 0;
    return nullptr;
}

// True when the block was kept.
bool keep(void* block, size_t length)
{
    std::lock_guard<std::mutex> hold(gKeptLock);
    if (gKeptBytes + length > kKeptBytes) return false;
    for (Kept& k : gKept) {
        if (!k.block) {
            k.block = block;
            k.length = length;
            gKeptBytes += length;
            return true;
        }
    }
    return false;
}

void* mapAligned(size_t bytes)
{
    const size_t length = mappedLength(bytes);
    if (length < bytes || length + gf_LargeBlockSize < length) return nullptr;
    if (void* kept = takeKept(length)) return kept;
    const size_t span = length + gf_LargeBlockSize;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (base + gf_LargeBlockSize - 1) & ~uintptr_t(gf_LargeBlockSize - 1);
    if (start > base) munmap(p, start - base);
    const uintptr_t tail = start + length;
    if (tail < base + span) munmap(reinterpret_cast<void*>(tail), base + span - tail);
    void* block = reinterpret_cast<void*>(start);
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

}  // namespace

// Under AddressSanitizer every block comes from the heap, so that an
// overrun of a pixel buffer is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif

void* gf_AllocLarge(size_t bytes)
{
    if (kMapLargeBlocks && bytes >= gf_LargeBlockSize) return mapAligned(bytes);
    return std::malloc(bytes ? bytes : 1);
}

void gf_FreeLarge(void* block, size_t bytes)
{
    if (!block) return;
    if (kMapLargeBlocks && bytes >= gf_LargeBlockSize) {
        if (!keep(block, mappedLength(bytes))) munmap(block, mappedLength(bytes));
    } else {
        std::free(block);
    }
}

Gf_LargeBuffer::Gf_LargeBuffer(size_t bytes)
{
    data_ = static_cast<unsigned char*>(gf_AllocLarge(bytes));
    if (!data_) throw std::bad_alloc();
    size_ = bytes;
}
