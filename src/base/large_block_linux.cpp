// Linux large blocks: anonymous private mappings trimmed to a 2 MiB
// boundary, with MADV_HUGEPAGE (a kernel without transparent huge pages
// refuses the advice and the block stays in 4 KiB pages).
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/large_block.h"

namespace {

size_t mappedLength(size_t bytes) { return (bytes + gf_LargeBlockSize - 1) & ~(gf_LargeBlockSize - 1); }

void* mapAligned(size_t bytes)
{
    const size_t length = mappedLength(bytes);
    if (length < bytes || length + gf_LargeBlockSize < length) return nullptr;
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
    if (kMapLargeBlocks && bytes >= gf_LargeBlockSize)
        munmap(block, mappedLength(bytes));
    else
        std::free(block);
}

Gf_LargeBuffer::Gf_LargeBuffer(size_t bytes)
{
    data_ = static_cast<unsigned char*>(gf_AllocLarge(bytes));
    if (!data_) throw std::bad_alloc();
    size_ = bytes;
}
