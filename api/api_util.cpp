/*
 * Converts locale-coded text to UTF-16 through iconv, builds an owner password in UUID form from
 * random bytes, and reads whole files into memory. readPngFile chains the file helpers:
 * isReadableRegularFile screens the path, then readFileBytes measures and reads the opened stream
 * under a 512 MiB cap. The code set is asked of the current LC_CTYPE locale on each conversion, so
 * a locale the host changes later affects later calls.
 */
#include "api/api_util.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/error.h"
#include "base/random.h"

namespace {

// The largest PNG file read into memory.
constexpr size_t kMaxPngFileBytes = size_t(512) << 20;

// Names the source code set for iconv_open; C, POSIX, and a locale that reports no code set all
// fall back to UTF-8.
std::string localeCodeSet()
{
    const char* name = std::setlocale(LC_CTYPE, nullptr); // a query, never a change
    if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return "UTF-8";
    const char* set = nl_langinfo(CODESET);
    if (!set || !*set) return "UTF-8";
    return set;
}

} // namespace

bool ansiToWide(const char* text, UString& out)
{
    out.clear();
    if (!text) return false;
    const size_t n = std::strlen(text) + 1;
    if (n > 0x3FFFFFFF) return false;
    if (n == 1) return true;

    iconv_t cd = iconv_open("UTF-16LE", localeCodeSet().c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> buf(n * 4 + 8);
    char* in = const_cast<char*>(text);
    // The terminating zero counted in n is not converted.
    size_t inLeft = n - 1;
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    bool ok = r != size_t(-1) && inLeft == 0;
    // A call with no input writes out any shift state the converter still holds.
    if (ok) ok = iconv(cd, nullptr, nullptr, &o, &oLeft) != size_t(-1);
    iconv_close(cd);
    if (!ok) return false;
    size_t produced = size_t(o - buf.data()) / 2;
    out.reserve(produced);
    for (size_t i = 0; i < produced; ++i) {
        // Little-endian: the low byte comes first, so the bytes 0x41 0x00 give u'A'.
        char16_t u = char16_t(static_cast<unsigned char>(buf[2 * i]) | (static_cast<unsigned char>(buf[2 * i + 1]) << 8));
        if (u == 0) break;
        out.push_back(u);
    }
    return true;
}

std::string makeOwnerPassword()
{
    unsigned char b[16];
    gf_RandomBytes(b, sizeof b);
    // Keeps the low four bits and sets the high four to 0100; e.g. 0xA7 becomes 0x47.
    b[6] = static_cast<unsigned char>(0x40 | (b[6] & 0x0F)); // version 4
    // Keeps the low six bits and sets the top two to 10; e.g. 0xF3 becomes 0xB3.
    b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F)); // variant 10xx
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    std::memset(b, 0, sizeof b);
    return std::string(text, 36);
}

std::vector<unsigned char> readFileBytes(std::istream& in, size_t maxBytes)
{
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    if (!in || end < 0) throw PdfException("cannot measure the file");
    if (uint64_t(end) > maxBytes) throw PdfException("file too large (%lld bytes)", static_cast<long long>(end));
    in.seekg(0, std::ios::beg);
    std::vector<unsigned char> bytes(size_t(end), 0);
    // An empty stream reads nothing and yields an empty vector.
    if (!bytes.empty()) in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in || in.gcount() != std::streamsize(bytes.size())) throw PdfException("cannot read the file");
    return bytes;
}

bool isReadableRegularFile(const std::string& path)
{
    if (path.empty()) return false;
    // O_NONBLOCK keeps the open of a FIFO that has no writer from waiting.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // A read of zero bytes tells whether reading is allowed at all.
        char c;
        ok = ::read(fd, &c, 0) == 0;
    }
    ::close(fd);
    return ok;
}

std::vector<unsigned char> readPngFile(const std::string& path)
{
    if (!isReadableRegularFile(path)) throw PdfException("Failed to read PNG image");
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) throw PdfException("Failed to read PNG image");
    try {
        return readFileBytes(in, kMaxPngFileBytes);
    } catch (const PdfException& e) {
        // Keeps the inner reason, e.g. "Failed to read PNG image: file too large (600000000
        // bytes)".
        throw PdfException("Failed to read PNG image: %s", e.what());
    }
}
