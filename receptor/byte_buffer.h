// Large buffers of the bulk readers.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace receptor {

// Asks the system to back a large array with huge pages (fewer page faults when
// it is first filled); harmless when it cannot.
inline void adviseLargeArray(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  if (bytes < 2 * kHuge) return;
  std::uintptr_t b = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t e = b + bytes;
  b = (b + kHuge - 1) & ~(kHuge - 1);
  e &= ~(kHuge - 1);
  if (e > b) (void)::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// A growable byte buffer for bulk reading whose new room is not zero-filled: the
// reads that fill it write every byte before it is looked at.
class ByteBuffer {
 public:
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // Keeps the first min(size(), n) bytes.
  void resize(std::size_t n) {
    if (n == size_) return;
    std::unique_ptr<char[]> bigger(new char[n]);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), n < size_ ? n : size_);
    bytes_ = std::move(bigger);
    size_ = n;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace receptor
