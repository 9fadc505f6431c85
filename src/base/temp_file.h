// Anonymous temporary files for data too large to keep in memory. The file
// is created with a random name in ${TMPDIR:-/tmp}, opened close-on-exec and
// removed from the folder at once, so it vanishes with its last descriptor
// whatever happens to the process or the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class Gf_TempFile {
public:
    // A new, empty file; null when none can be made.
    static std::unique_ptr<Gf_TempFile> create();
    ~Gf_TempFile();
    Gf_TempFile(const Gf_TempFile&) = delete;
    Gf_TempFile& operator=(const Gf_TempFile&) = delete;

    // Exactly size bytes at offset; false on any failure or short transfer.
    bool writeAt(const void* data, size_t size, int64_t offset);
    bool readAt(void* data, size_t size, int64_t offset);

private:
    explicit Gf_TempFile(int fd) : fd_(fd) {}
    int fd_;
};
