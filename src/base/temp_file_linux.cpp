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

namespace {

// Moves size bytes at offset through pread or pwrite, over short transfers
// and interrupted calls; false on any failure.
template <class Buffer, class Transfer>
bool transferAll(int fd, Buffer* p, size_t size, int64_t offset, Transfer transfer)
{
    while (size > 0) {
        if (offset < 0) return false;
        const ssize_t n = transfer(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

}  // namespace

bool Gf_TempFile::writeAt(const void* data, size_t size, int64_t offset)
{
    return transferAll(fd_, static_cast<const char*>(data), size, offset, ::pwrite);
}

bool Gf_TempFile::readAt(void* data, size_t size, int64_t offset)
{
    return transferAll(fd_, static_cast<char*>(data), size, offset, ::pread);
}
