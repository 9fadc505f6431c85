// The glyph cache: one pool of coverage bytes, a table of records and an
// open-addressing hash table in front of them, all sized once.
#include "resources/fonts/glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "resources/fonts/font.h"
#include "resources/limits.h"

static_assert(std::has_unique_object_representations_v<Gf_GlyphKey>, "glyph keys are hashed as raw bytes");
static_assert(sizeof(Gf_GlyphKey) == 3 * sizeof(void*) + 16, "glyph key layout");

bool gf_GlyphMatrixUsable(double a, double b, double c, double d, double e, double f)
{
    for (double v : {a, b, c, d, e, f})
        if (!(std::fabs(v) <= gf_MaxGlyphScale)) return false;  // NaN fails too
    return true;
}

bool gf_GlyphSizeUsable(int64_t w, int64_t h)
{
    if (w < 0 || h < 0 || w > gf_MaxGlyphSide || h > gf_MaxGlyphSide) return false;
    return pdf_BudgetedSize({w, h}) >= 0;
}

void Gf_Glyph::reset()
{
    x = y = width = height = 0;
    coverage = nullptr;
    owned.reset();
}

void Gf_Glyph::adopt(std::unique_ptr<unsigned char[]> bytes)
{
    owned = std::move(bytes);
    coverage = owned.get();
}

uint32_t gf_OneAtATimeHash(const unsigned char* bytes, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        h += bytes[i];
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

uint32_t hashGlyphKey(const Gf_GlyphKey& key)
{
    return gf_OneAtATimeHash(reinterpret_cast<const unsigned char*>(&key), sizeof key);
}

// Zero-filled storage for count objects whose all-zero bytes are their
// default state; the pages stay untouched until an object is used.
template <typename T>
static T* zeroedArray(size_t count)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "only plain records are taken from calloc");
    void* p = std::calloc(count ? count : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

Gf_GlyphCache::Gf_GlyphCache(unsigned slotCount, int poolBytes, int renderDepth)
    : entries_(zeroedArray<Entry>(slotCount)),
      records_(zeroedArray<Record>(slotCount)),
      pool_(new unsigned char[poolBytes > 0 ? size_t(poolBytes) : 1]),
      slotCount_(int(slotCount)),
      poolBytes_(poolBytes > 0 ? poolBytes : 0),
      renderDepth_(renderDepth)
{
}

void Gf_GlyphCache::clear()
{
    std::fill(entries_.get(), entries_.get() + slotCount_, Entry());
    std::fill(records_.get(), records_.get() + used_, Record());
    used_ = 0;
    poolUsed_ = 0;
}

void Gf_GlyphCache::getGlyph(Gf_Glyph* out, Pdf_Font* font, int code, int strokeWidth, bool stroke, double a,
                             double b, double c, double d, double fx, double fy)
{
    // Huge or undefined matrices and offsets come straight from content
    // (Tf 1e9, NaN in Tm): they never reach the integer conversions below.
    if (!font || !gf_GlyphMatrixUsable(a, b, c, d, fx, fy)) return;

    const double fxFloor = std::floor(fx), fyFloor = std::floor(fy);
    Gf_GlyphKey key;
    key.font = font;
    key.matrix[0] = int32_t(a * 65536);
    key.matrix[1] = int32_t(b * 65536);
    key.matrix[2] = int32_t(c * 65536);
    key.matrix[3] = int32_t(d * 65536);
    key.code = uint16_t(code);
    key.subX = uint8_t(int((fx - fxFloor) * 256));
    key.subY = uint8_t(int((fy - fyFloor) * 256));
    key.strokeWidth = strokeWidth;
    key.stroke = stroke ? 1 : 0;
    // Codes beyond 16 bits would share a key with another code.
    const bool cacheable = code >= 0 && code <= 0xFFFF && slotCount_ > 0;

    if (cacheable) {
        int slot = int(hashGlyphKey(key) % unsigned(slotCount_));
        for (int probes = 0; probes < slotCount_ && entries_[size_t(slot)].record; ++probes) {
            const Entry& entry = entries_[size_t(slot)];
            if (std::memcmp(&entry.key, &key, sizeof key) == 0) {
                const Record& r = *entry.record;
                out->x = r.x;
                out->y = r.y;
                out->width = r.width;
                out->height = r.height;
                out->coverage = r.coverage;
                out->owned.reset();
                return;
            }
            if (++slot == slotCount_) slot = 0;
        }
    }

    // Every request with this key draws the same bitmap: the offset is the
    // quantised one of the key.
    const double e = fxFloor + key.subX / 256.0;
    const double f = fyFloor + key.subY / 256.0;
    font->render(out, code, Gf_Matrix(a, b, c, d, e, f), strokeWidth, stroke, renderDepth_);
    if (cacheable) store(out, key);
}

void Gf_GlyphCache::store(Gf_Glyph* out, const Gf_GlyphKey& key)
{
    if (!out->coverage || out->width <= 0 || out->height <= 0) return;
    const int64_t size = int64_t(out->width) * int64_t(out->height);
    if (size > poolBytes_ / 6) return;  // handed back uncached, owning its coverage
    // Records keep their placement in 16 bits.
    for (int v : {out->x, out->y, out->width, out->height})
        if (v < INT16_MIN || v > INT16_MAX) return;

    if (int64_t(used_) > int64_t(slotCount_) * 75 / 100) clear();
    if (poolUsed_ + size >= poolBytes_) clear();

    Record& r = records_[size_t(used_++)];
    r.width = int16_t(out->width);
    r.height = int16_t(out->height);
    r.x = int16_t(out->x);
    r.y = int16_t(out->y);
    r.coverage = pool_.get() + poolUsed_;
    std::memcpy(r.coverage, out->coverage, size_t(size));
    poolUsed_ += int(size);
    out->owned.reset();
    out->coverage = r.coverage;

    int slot = int(hashGlyphKey(key) % unsigned(slotCount_));
    while (entries_[size_t(slot)].record)
        if (++slot == slotCount_) slot = 0;
    Entry& entry = entries_[size_t(slot)];
    entry.key = key;
    entry.record = &r;
    r.entry = &entry;
}
