// Timings of glyph rendering and the glyph cache: FreeType glyphs rendered
// filled and stroked at text sizes (every request a miss), the same
// requests served from the cache (hits), and the time per glyph of a direct
// FreeType loop with the same settings for comparison.
//   glyph_bench FONT [GLYPHS]
// (bench/fontengine/run_bench.sh runs it over a Type 1, a CFF and a TrueType face)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"
#include "resources/fonts/glyph.h"

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: glyph_bench FONT [GLYPHS]\n");
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
    initEngine();
    FT_Face face = nullptr;
    if (FT_New_Face(gFreeTypeLibrary, argv[1], 0, &face)) return 1;
    Pdf_Font font;
    font.face = face;
    const int glyphs = int(face->num_glyphs > 200 ? 200 : face->num_glyphs);

    for (int stroke = 0; stroke < 2; ++stroke) {
        // Misses: each request has a new sub-pixel offset or size.
        Gf_GlyphCache cache(524288 / 24, 524288);
        double t0 = now();
        long ink = 0;
        for (int i = 0; i < count; ++i) {
            Gf_Glyph g;
            const double size = 10 + (i / glyphs) % 8;
            cache.getGlyph(&g, &font, 1 + i % (glyphs - 1), stroke ? 32 : 0, stroke, size, 0, 0, -size,
                           ((i / glyphs / 8) % 5) / 5.0, 0);
            ink += g.width;
        }
        const double miss = (now() - t0) / count;
        // Hits: a working set of 100 glyphs at 12 px and five offsets (a
        // page of text), asked for again and again.
        cache.clear();
        const int hits = 100000;
        t0 = now();
        for (int i = 0; i < hits; ++i) {
            Gf_Glyph g;
            cache.getGlyph(&g, &font, 1 + i % 100, stroke ? 32 : 0, stroke, 12, 0, 0, -12, ((i / 100) % 5) / 5.0, 0);
            ink += g.height;
        }
        const double hit = (now() - t0) / hits;
        std::printf("%s: miss %.2f us/glyph, hit %.3f us/glyph (ink %ld)\n", stroke ? "stroked" : "filled",
                    miss * 1e6, hit * 1e6, ink);
    }

    // FreeType alone: the same size, transform and flags, render only.
    double t0 = now();
    for (int i = 0; i < count; ++i) {
        const double size = 10 + (i / glyphs) % 8;
        FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
        FT_Matrix m = {FT_Fixed(size * 64), 0, 0, FT_Fixed(-size * 64)};
        FT_Vector d = {FT_Pos(((i / glyphs / 8) % 5) / 5.0 * 64), 0};
        FT_Set_Transform(face, &m, &d);
        if (FT_Load_Glyph(face, FT_UInt(1 + i % (glyphs - 1)), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    }
    std::printf("FreeType alone: %.2f us/glyph\n", (now() - t0) / count * 1e6);
    font.face = nullptr;
    FT_Done_Face(face);
    return 0;
}
