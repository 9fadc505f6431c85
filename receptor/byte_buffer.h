// A growable byte buffer for bulk reading whose new room is not zero-filled: the
// reads that fill it write every byte before it is looked at.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace receptor {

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
