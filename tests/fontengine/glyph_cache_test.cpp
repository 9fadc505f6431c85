// The glyph cache: keys, sub-pixel placement, the pool and table limits,
// glyphs handed back uncached, and huge or undefined matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "resources/fonts/font.h"
#include "resources/fonts/glyph.h"
#include "fontengine/box_font.h"

namespace {

void get(Gf_GlyphCache& cache, Gf_Glyph& out, Pdf_Font* font, int code, double fx = 0, double fy = 0,
         bool stroke = false, int strokeWidth = 0, double scale = 12)
{
    out.reset();
    cache.getGlyph(&out, font, code, strokeWidth, stroke, scale, 0, 0, scale, fx, fy);
}

TEST(GlyphCache, OneAtATimeHashOfKnownTexts)
{
    auto hash = [](const char* s) {
        return gf_OneAtATimeHash(reinterpret_cast<const unsigned char*>(s), std::strlen(s));
    };
    EXPECT_EQ(hash(""), 0u);
    EXPECT_EQ(hash("a"), 0xca2e9442u);
    EXPECT_EQ(hash("The quick brown fox jumps over the lazy dog"), 0x519e91f5u);
    Gf_GlyphKey key;
    key.code = 65;
    EXPECT_EQ(hashGlyphKey(key), gf_OneAtATimeHash(reinterpret_cast<const unsigned char*>(&key), sizeof key));
}

TEST(GlyphCache, RequestsInTheSameSubPixelStepShareOneRecord)
{
    BoxFont font;
    Gf_GlyphCache cache(100, 24000);
    Gf_Glyph g;
    get(cache, g, &font, 65, 0.30, 0.5);
    ASSERT_NE(g.coverage, nullptr);
    const unsigned char* first = g.coverage;
    // Offsets render at floor(f) + step / 256, the step of the key.
    EXPECT_EQ(font.lastMatrix.e, 76 / 256.0);
    EXPECT_EQ(font.lastMatrix.f, 0.5);
    EXPECT_EQ(font.lastMatrix.a, 12);
    get(cache, g, &font, 65, 0.3005, 0.5);  // same 1/256 step
    EXPECT_EQ(font.calls, 1);
    EXPECT_EQ(g.coverage, first);
    EXPECT_EQ(g.x, -1);
    EXPECT_EQ(g.y, -3);
    EXPECT_EQ(g.width, 10);
    EXPECT_EQ(g.height, 20);
    get(cache, g, &font, 65, 0.31, 0.5);  // next step
    EXPECT_EQ(font.calls, 2);
    get(cache, g, &font, 65, 1.30, 0.5);  // same fraction, another whole pixel: same key
    EXPECT_EQ(font.calls, 2);
    get(cache, g, &font, 65, -0.7, 0.5);  // -0.7 = -1 + 0.3: same step again
    EXPECT_EQ(font.calls, 2);
    get(cache, g, &font, 66, 0.30, 0.5);  // another code
    get(cache, g, &font, 65, 0.30, 0.5, true, 32);  // stroked
    get(cache, g, &font, 65, 0.30, 0.5, true, 48);  // stroked wider
    get(cache, g, &font, 65, 0.30, 0.5, false, 0, 12.5);  // another matrix
    EXPECT_EQ(font.calls, 6);
    EXPECT_EQ(font.lastWidth, 0);
    EXPECT_EQ(cache.used(), 6);
    BoxFont other;  // fonts are told apart by identity
    get(cache, g, &other, 65, 0.30, 0.5);
    EXPECT_EQ(other.calls, 1);
}

TEST(GlyphCache, PoolLimitsFromTheTable)
{
    struct Row {
        const char* label;
        int pool;
        std::vector<std::pair<int, int>> sizes;  // glyphs stored in order
        int expectUsed, expectPoolUsed;
        bool lastOwned;  // the last glyph came back uncached
    };
    const std::vector<Row> rows = {
        // 1,200 / 6 = 200: a glyph of 200 pixels is stored, one of 201 is not.
        {"size at the limit", 1200, {{10, 20}}, 1, 200, false},
        {"size above the limit", 1200, {{201, 1}}, 0, 0, true},
        // 5 x 200 = 1,000 used; 1,000 + 200 reaches the end exactly: cleared first.
        {"reaching the end clears", 1200, {{10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}}, 1, 200, false},
        {"stopping short of the end", 1200, {{10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 19}}, 5, 990, false},
        // Records keep placement in 16 bits: wider glyphs are never stored.
        {"width beyond int16", 1 << 20, {{40000, 2}}, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        BoxFont font;
        Gf_GlyphCache cache(1000, row.pool);
        Gf_Glyph g;
        for (size_t i = 0; i < row.sizes.size(); ++i) {
            font.w = row.sizes[i].first;
            font.h = row.sizes[i].second;
            get(cache, g, &font, int(i));
        }
        EXPECT_EQ(cache.used(), row.expectUsed);
        EXPECT_EQ(cache.poolUsed(), row.expectPoolUsed);
        EXPECT_EQ(g.owned != nullptr, row.lastOwned);
        ASSERT_NE(g.coverage, nullptr);
        EXPECT_EQ(g.coverage[0], static_cast<unsigned char>(row.sizes.size() - 1));
    }
}

TEST(GlyphCache, TableClearsPastThreeQuartersFull)
{
    BoxFont font;
    font.w = font.h = 1;
    Gf_GlyphCache cache(8, 10000);  // clears when more than 6 records are in use
    Gf_Glyph g;
    for (int code = 0; code < 7; ++code) get(cache, g, &font, code);
    EXPECT_EQ(cache.used(), 7);
    get(cache, g, &font, 7);
    EXPECT_EQ(cache.used(), 1);
    get(cache, g, &font, 7);
    EXPECT_EQ(font.calls, 8);
    get(cache, g, &font, 0);  // forgotten by the clear
    EXPECT_EQ(font.calls, 9);
    // 524,288 bytes: 21,845 slots, cleared when more than 16,383 are in use.
    Gf_GlyphCache page(524288 / 24, 524288);
    EXPECT_EQ(page.slotCount(), 21845);
    for (int code = 0; code < 16384; ++code) get(page, g, &font, code);
    EXPECT_EQ(page.used(), 16384);
    get(page, g, &font, 16384);
    EXPECT_EQ(page.used(), 1);
}

TEST(GlyphCache, GlyphsWithoutCoverageAreRenderedEveryTime)
{
    BoxFont font;
    font.w = font.h = 0;
    Gf_GlyphCache cache(100, 4096);
    Gf_Glyph g;
    for (int i = 0; i < 3; ++i) get(cache, g, &font, 32);
    EXPECT_EQ(font.calls, 3);
    EXPECT_EQ(cache.used(), 0);
    EXPECT_EQ(g.coverage, nullptr);
}

TEST(GlyphCache, HugeOrUndefinedMatricesDrawNothing)
{
    BoxFont font;
    Gf_GlyphCache cache(100, 4096);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> bad = {
        {1e9, 0, 0, 1e9, 0, 0}, {nan, 0, 0, 12, 0, 0}, {12, inf, 0, 12, 0, 0}, {12, 0, 0, -40000, 0, 0},
        {12, 0, 0, 12, nan, 0}, {12, 0, 0, 12, 0, 1e300},
    };
    for (const auto& m : bad) {
        Gf_Glyph g;
        cache.getGlyph(&g, &font, 65, 0, false, m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_EQ(g.coverage, nullptr);
        EXPECT_EQ(g.width, 0);
    }
    EXPECT_EQ(font.calls, 0);
    // The largest usable scale still reaches the font, keyed in 32 bits.
    Gf_Glyph g;
    cache.getGlyph(&g, &font, 65, 0, false, gf_MaxGlyphScale, 0, 0, -gf_MaxGlyphScale, 0, 0);
    EXPECT_EQ(font.calls, 1);
}

TEST(GlyphCache, RenderDepthReachesTheFont)
{
    BoxFont font;
    Gf_GlyphCache cache(100, 4096, 7);
    Gf_Glyph g;
    get(cache, g, &font, 1, 0, 0, true, 90);
    EXPECT_EQ(font.lastDepth, 7);
    EXPECT_EQ(font.lastWidth, 90);
    EXPECT_TRUE(font.lastStroke);
}

// Random sizes (oversized ones among them), stroked and filled, small pools
// that clear often: every glyph comes back with the font's bytes, and the
// sanitizer build sees no leak and no stray access.
TEST(GlyphCache, RandomStoresKeepTheirBytes)
{
    std::mt19937 rng(2024);
    BoxFont font;
    Gf_GlyphCache cache(300, 6000);
    Gf_Glyph g;
    for (int i = 0; i < 100000; ++i) {
        font.w = int(rng() % 40) + (rng() % 50 == 0 ? 2000 : 0);
        font.h = int(rng() % 40);
        const int code = int(rng() % 500);
        const bool stroke = rng() % 3 == 0;
        get(cache, g, &font, code, (rng() % 1000) / 1000.0, (rng() % 1000) / 1000.0, stroke, stroke ? 64 : 0);
        if (font.calls && font.w && font.h && g.coverage) {
            // A hit may come from another size drawn earlier for the same key;
            // its first byte still names the code.
            ASSERT_EQ(g.coverage[0], static_cast<unsigned char>(code));
            const size_t n = size_t(g.width) * size_t(g.height);
            ASSERT_EQ(g.coverage[n - 1], static_cast<unsigned char>(code + n - 1));
        }
        ASSERT_LE(cache.poolUsed(), 6000);
        ASSERT_LE(cache.used(), 300);
    }
}

}  // namespace
