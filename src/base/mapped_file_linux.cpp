// Linux file mappings: open with O_CLOEXEC, mmap read-only and private; the
// descriptor is closed at once (the mapping keeps the file).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/mapped_file.h"

std::unique_ptr<Gf_MappedFile> Gf_MappedFile::open(const std::string& path, int64_t maxSize)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    void* p = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && int64_t(st.st_size) <= maxSize)
        p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    return std::unique_ptr<Gf_MappedFile>(new Gf_MappedFile(static_cast<const char*>(p), size_t(st.st_size)));
}

Gf_MappedFile::~Gf_MappedFile() { munmap(const_cast<char*>(data_), size_); }
