// Rendered glyphs and the glyph cache of a renderer.
//
// A glyph is an 8-bit coverage bitmap placed relative to the device pixel
// that holds the glyph origin. Fonts render glyphs on a cache miss
// (Pdf_Font::render); the cache copies the coverage into one fixed pool
// behind an open-addressing table and is cleared as a whole when the table
// or the pool runs full.
//
// Limits on what reaches pixel and integer arithmetic:
// - a glyph matrix entry (device pixels per em) above gf_MaxGlyphScale in
//   magnitude, or not finite, draws nothing;
// - a glyph bitmap is at most gf_MaxGlyphSide pixels a side and its area is
//   within the engine's byte budget (pdf_BudgetedSize), sized in 64 bits;
// - renderers nested inside other renderers (glyph procedures of Type 3
//   fonts among them) stop at gf_MaxRenderDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class Pdf_Font;

constexpr double gf_MaxGlyphScale = 32767.0;
constexpr int gf_MaxGlyphSide = 0x7FFF;
constexpr int gf_MaxRenderDepth = 24;

// True when every entry is finite and a..d are within gf_MaxGlyphScale and
// e, f within gf_MaxGlyphScale too.
bool gf_GlyphMatrixUsable(double a, double b, double c, double d, double e, double f);
// True when a bitmap of w x h pixels may be made: 0 <= w, h <=
// gf_MaxGlyphSide and w * h (64 bits) within the byte budget.
bool gf_GlyphSizeUsable(int64_t w, int64_t h);

struct Gf_Glyph {
    int x = 0;       // left edge, device pixels from the origin's pixel
    int y = 0;       // bottom edge
    int width = 0;   // pixels
    int height = 0;  // pixels
    // height rows of width bytes (0 uncovered .. 255 covered), the row at y
    // first; null when the glyph has no pixels. Points into the cache's
    // pool, or at owned.
    const unsigned char* coverage = nullptr;
    // Coverage the glyph holds itself: a glyph just rendered, or one too
    // large to be cached. Freed with the glyph.
    std::unique_ptr<unsigned char[]> owned;

    // All fields zero, owned coverage freed.
    void reset();
    // Makes bytes (width * height of them) the glyph's own coverage.
    void adopt(std::unique_ptr<unsigned char[]> bytes);
};

// The identity of one rendered glyph; compared and hashed as raw bytes, so
// it has no padding and every byte is set (the constructor zeroes them).
struct Gf_GlyphKey {
    const Pdf_Font* font = nullptr;  // identity only; no reference held
    int32_t matrix[4] = {};          // a, b, c, d x 65536, truncated
    uint16_t code = 0;
    uint8_t subX = 0;  // (fx - floor(fx)) x 256, truncated
    uint8_t subY = 0;
    int32_t strokeWidth = 0;  // stroke radius in 1/64 px, or 0
    uint8_t stroke = 0;
    uint8_t zero[sizeof(void*) - 1] = {};
};

// Jenkins's one-at-a-time hash of the key's bytes.
uint32_t hashGlyphKey(const Gf_GlyphKey& key);
// The same hash over any bytes.
uint32_t gf_OneAtATimeHash(const unsigned char* bytes, size_t n);

class Gf_GlyphCache {
public:
    // slotCount table slots and records, a pool of poolBytes bytes; all
    // allocated here, once. renderDepth is the depth of the owning renderer
    // (0 for a page), passed to the fonts' render operations.
    Gf_GlyphCache(unsigned slotCount, int poolBytes, int renderDepth = 0);
    Gf_GlyphCache(const Gf_GlyphCache&) = delete;
    Gf_GlyphCache& operator=(const Gf_GlyphCache&) = delete;

    // Forgets every glyph; coverage handed out before becomes stale.
    void clear();

    // out (passed reset) receives the glyph of code in font under [a b c d]
    // at the sub-pixel offset (fx, fy): filled, or stroked with radius
    // strokeWidth (1/64 px). Cached glyphs point into the pool and stay
    // valid until the next getGlyph; glyphs not cached own their coverage.
    // A matrix that fails gf_GlyphMatrixUsable leaves out untouched.
    void getGlyph(Gf_Glyph* out, Pdf_Font* font, int code, int strokeWidth, bool stroke, double a, double b, double c,
                  double d, double fx, double fy);

    int renderDepth() const { return renderDepth_; }
    // Counters for tests: records in use and pool bytes in use.
    int used() const { return used_; }
    int poolUsed() const { return poolUsed_; }
    int slotCount() const { return slotCount_; }

private:
    struct Record;
    struct Entry {
        Gf_GlyphKey key;
        Record* record = nullptr;  // null: free slot
    };
    struct Record {
        Entry* entry = nullptr;
        unsigned char* coverage = nullptr;
        int16_t width = 0, height = 0, x = 0, y = 0;
    };

    void store(Gf_Glyph* out, const Gf_GlyphKey& key);

    struct FreeBytes {
        void operator()(void* p) const { std::free(p); }
    };
    // Allocated once, untouched until used: the table and the records come
    // zeroed from calloc (all-zero bytes are their empty state), the pool is
    // written before it is read. A cache that holds a few glyphs touches a
    // few pages of them.
    std::unique_ptr<Entry[], FreeBytes> entries_;
    std::unique_ptr<Record[], FreeBytes> records_;
    std::unique_ptr<unsigned char[]> pool_;
    int slotCount_;
    int poolBytes_;
    int used_ = 0;
    int poolUsed_ = 0;
    int renderDepth_;
};
