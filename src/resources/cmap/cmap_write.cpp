// A ToUnicode map written back as CMap program text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/cmap/cmap.h"

namespace {

const int kBlockSize = 100;  // entries a bfrange block may hold

void appendf(std::string& out, const char* format, unsigned a, unsigned b, unsigned c)
{
    char line[64];
    int n = std::snprintf(line, sizeof line, format, a, b, c);
    if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

}  // namespace

std::string Pdf_CMap::writeToUnicodeCMap(int codeBytes) const
{
    std::string out;
    const Pdf_CMapData* d = data;
    if (d->rangeCount <= 0) return out;
    bool oneByte = codeBytes == 1;
    out += "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    out += "/CMapType 2 def\n";
    out += "/CMapName /TT def\n";
    // The whole code space of the font's code width: a range of the lowest
    // and highest code in use is a per-byte range that would exclude codes
    // between them.
    out += oneByte ? "1 begincodespacerange\n<00><ff>\nendcodespacerange\n"
                   : "1 begincodespacerange\n<0000><ffff>\nendcodespacerange\n";
    // One line per range; a destination beyond the Basic Multilingual Plane
    // is written as its UTF-16 surrogate pair, and a range is split where
    // its values leave the plane or cross into the next high surrogate.
    std::vector<std::string> lines;
    const char* bmp = oneByte ? "<%02x><%02x><%04x>\n" : "<%04x><%04x><%04x>\n";
    const char* pair = oneByte ? "<%02x><%02x>" : "<%04x><%04x>";
    for (int i = 0; i < d->rangeCount; ++i) {
        const Pdf_CMapRange& r = d->ranges[i];
        int64_t code = r.lo;
        while (code <= r.hi) {
            const int64_t v = int64_t(r.value) + (code - r.lo);
            if (v < 0 || v > 0x10FFFF) break;
            std::string line;
            int64_t end;
            if (v <= 0xFFFF) {
                end = std::min<int64_t>(r.hi, code + (0xFFFF - v));
                appendf(line, bmp, unsigned(code), unsigned(end), unsigned(v));
            } else {
                end = std::min<int64_t>(r.hi, code + ((v | 0x3FF) - v));
                const unsigned u = unsigned(v - 0x10000);
                appendf(line, pair, unsigned(code), unsigned(end), 0);
                appendf(line, "<%04x%04x>\n", 0xD800 + (u >> 10), 0xDC00 + (u & 0x3FF), 0);
            }
            lines.push_back(line);
            code = end + 1;
        }
    }
    for (size_t start = 0; start < lines.size(); start += kBlockSize) {
        size_t n = std::min(lines.size() - start, size_t(kBlockSize));
        appendf(out, "%u beginbfrange\n", unsigned(n), 0, 0);
        for (size_t i = start; i < start + n; ++i) out += lines[i];
        out += "endbfrange\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend end\n";
    return out;
}

void Pdf_CMap::writeToUnicodeCMap(char* out, int codeBytes) const
{
    std::string text = writeToUnicodeCMap(codeBytes);
    std::memcpy(out, text.c_str(), text.size() + 1);
}
