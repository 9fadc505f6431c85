// Linux temporary files: mkostemp with O_CLOEXEC, unlinked at once;
// positioned reads and writes with 64-bit offsets.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/temp_file.h"

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

std::unique_ptr<Gf_TempFile> Gf_TempFile::create()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    path += "/docseal-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(name.data());
    return std::unique_ptr<Gf_TempFile>(new Gf_TempFile(fd));
}

Gf_TempFile::~Gf_TempFile() { close(fd_); }

bool Gf_TempFile::writeAt(const void* data, size_t size, int64_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (offset < 0) return false;
        const ssize_t n = pwrite(fd_, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

bool Gf_TempFile::readAt(void* data, size_t size, int64_t offset)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        if (offset < 0) return false;
        const ssize_t n = pread(fd_, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}
