#include "resources/fonts/glyph_list.h"

#include <cstring>

namespace {

// Byte-wise comparison of a zero-terminated name with [s, s + n).
int compareName(const char* name, const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(name[i]);
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (a == 0) return -1;
        if (a != b) return a < b ? -1 : 1;
    }
    return name[n] == 0 ? 0 : 1;
}

const Gf_GlyphListEntry* findGlyph(const char* s, size_t n)
{
    int lo = 0, hi = gf_glyphListCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = compareName(gf_glyphList[mid].name, s, n);
        if (c == 0) return &gf_glyphList[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtol-like hexadecimal reading of [s, s + n): white space, a sign, an
// optional 0x, then digits up to the first other character. The value is
// kept in 64 bits and then wraps to int as the caller stores it.
int readHex(const char* s, size_t n)
{
    size_t i = 0;
    while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i + 2 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hexDigit(s[i + 2]) >= 0) i += 2;
    uint64_t v = 0;
    for (; i < n; ++i) {
        int d = hexDigit(s[i]);
        if (d < 0) break;
        if (v < (uint64_t(1) << 40)) v = v * 16 + uint64_t(d);
    }
    uint32_t w = uint32_t(v);
    if (negative) w = 0u - w;
    return int32_t(w);
}

}  // namespace

int glyphNameToUnicode(const std::string& glyphName, int* values)
{
    // Work on at most 255 characters, cut at the first '.'.
    size_t len = glyphName.size() < 255 ? glyphName.size() : 255;
    const char* name = glyphName.data();
    const void* dot = std::memchr(name, '.', len);
    if (dot) len = size_t(static_cast<const char*>(dot) - name);

    int count = 0;
    size_t start = 0;
    while (start <= len) {
        size_t end = start;
        while (end < len && name[end] != '_') ++end;
        const char* s = name + start;
        size_t n = end - start;
        if (const Gf_GlyphListEntry* e = findGlyph(s, n)) {
            for (int i = 0; i < e->count && count < 256; ++i) values[count++] = gf_glyphListValues[e->index + i];
        } else if (n >= 3 && std::memcmp(s, "uni", 3) == 0) {
            for (size_t i = 3; i < n && count < 256; i += 4) {
                size_t group = n - i < 4 ? n - i : 4;
                values[count++] = readHex(s + i, group);
            }
        } else if (n >= 1 && s[0] == 'u') {
            if (count < 256) values[count++] = readHex(s + 1, n - 1);
        }
        start = end + 1;
    }
    return count;
}
