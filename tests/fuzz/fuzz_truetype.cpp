// libFuzzer target: reads the input as a TrueType program (or collection),
// looks characters up, keeps every glyph for a subset and writes it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/error.h"
#include "resources/fonts/truetype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Gf_TrueTypeFont font;
    try {
        font.load(&in, size ? data[size - 1] % 3 : 0);
        font.subset = true;
        int box[4];
        for (int code = 0; code < 0x3000; code += 7) {
            font.markGlyphUsed(font.charToGlyph(code));
            font.glyphBBox(code, box);
        }
        for (int g = 0; g < font.numGlyphs && g < 4096; ++g) font.markGlyphUsed(g);
        std::ostringstream out;
        font.writeSubset(out);
    } catch (const PdfException&) {
    }
    return 0;
}
