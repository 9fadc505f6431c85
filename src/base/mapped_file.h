// Read-only views of whole files mapped into memory: nothing is read until
// a page is first touched, and the pages are those of the system's file
// cache, so a large file of which little is used costs little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Gf_MappedFile {
public:
    // The regular file at path, mapped whole; null when it cannot be opened
    // or mapped, is empty, or is larger than maxSize bytes.
    static std::unique_ptr<Gf_MappedFile> open(const std::string& path, int64_t maxSize);
    ~Gf_MappedFile();
    Gf_MappedFile(const Gf_MappedFile&) = delete;
    Gf_MappedFile& operator=(const Gf_MappedFile&) = delete;

    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    Gf_MappedFile(const char* data, size_t size) : data_(data), size_(size) {}
    const char* data_;
    size_t size_;
};
