// libFuzzer target: reads the input as CMap program text, then looks codes
// up, splits the input into codes, and writes the map back as ToUnicode text.
#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "resources/cmap/cmap.h"
#include "streams/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (256 << 10)) return 0;
    Pdf_CMapR m(new Pdf_CMap);
    streams::MemoryInputStream in(data, size);
    try {
        m->parseCMap(&in);
    } catch (const PdfException&) {
    }
    m->sortRanges();
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    for (int n = 0; p < end && n < 4096; ++n) {
        int code = 0;
        p = m->decodeCharCode(p, end, &code);
        m->reverseLookup(m->lookup(code));
    }
    for (int code : {0, 1, 0x41, 0xFFFF, -1, int(0x80000000u), 0x7FFFFFFF}) m->lookup(code);
    if (m->data->rangeCount < 20000) m->writeToUnicodeCMap(size & 1 ? 1 : 2);
    return 0;
}
