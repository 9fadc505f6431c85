// Helpers of the TrueType tests: font paths, running the fontTools scripts,
// and reading the tables of a written program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ttf_test {

// Absolute paths to system font files; any test that opens them relies on the files being
// installed at exactly these locations.
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char kNanumGothic[] = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
const char kDroidFallback[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// Reads the four bytes starting at `at` as a big-endian unsigned value. Each char passes through
// uint8_t first so bytes above 0x7F do not sign-extend, and the caller must keep at + 3 inside the
// string.
inline uint32_t be32(const std::string& s, size_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
inline uint16_t be16(const std::string& s, size_t at)
{
    return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1]));
}

struct Table {
    uint32_t checkSum, offset, length;
};

// The directory of an sfnt program, by tag.
inline std::map<std::string, Table> directory(const std::string& font)
{
    std::map<std::string, Table> out;
    // The table count sits at offset 4 of the header. The 16-byte entries start at offset 12, each
    // holding a tag followed by checksum, offset and length, and a repeated tag keeps its last
    // entry.
    uint16_t n = be16(font, 4);
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = 12 + 16 * size_t(i);
        out[font.substr(e, 4)] = {be32(font, e + 4), be32(font, e + 8), be32(font, e + 12)};
    }
    return out;
}

// Adds the range as big-endian 32-bit words, wrapping on overflow. A trailing partial word is
// zero-filled, and so is any byte past the string's end, so a length of 5 adds the first word plus
// the fifth byte placed in the top eight bits.
inline uint32_t wordSum(const std::string& s, size_t from, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t w = 0;
        for (size_t j = 0; j < 4; ++j) w = (w << 8) | (from + i + j < s.size() && i + j < length ? uint8_t(s[from + i + j]) : 0);
        sum += w;
    }
    return sum;
}

}  // namespace ttf_test
