// A ToUnicode map written back as CMap program text.
#include <cstdio>
#include <cstring>
#include <string>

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
    const char* line = oneByte ? "<%02x><%02x><%04x>\n" : "<%04x><%04x><%04x>\n";
    for (int start = 0; start < d->rangeCount; start += kBlockSize) {
        int n = d->rangeCount - start < kBlockSize ? d->rangeCount - start : kBlockSize;
        appendf(out, "%u beginbfrange\n", unsigned(n), 0, 0);
        for (int i = start; i < start + n; ++i) {
            const Pdf_CMapRange& r = d->ranges[i];
            appendf(out, line, unsigned(r.lo), unsigned(r.hi), unsigned(r.value));
        }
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
