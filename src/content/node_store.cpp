#include "content/node_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>


#include "base/large_block.h"
#include "content/display_tree.h"
#include "resources/colour/colorspace.h"
#include "resources/fonts/font.h"
#include "resources/pattern/pattern.h"
#include "resources/shading/shade.h"

// ---- names and node arrays ----

const std::string& Gf_NodeName::str() const
{
    static const std::string none;
    return text_ ? *text_ : none;
}

void* gf_NodeStoreAllocate(Gf_NodeStore* store, size_t bytes, size_t alignment)
{
    return store->allocate(bytes, alignment);
}

// ---- record comparison ----

namespace {

bool sameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// FNV-1a over raw bytes.
uint64_t mix(uint64_t h, const void* data, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

template <class V>
uint64_t mixValue(uint64_t h, const V& v)
{
    return mix(h, &v, sizeof v);
}

constexpr uint64_t kHashSeed = 14695981039346656037ull;

uint64_t hashOf(const Pdf_Material& m)
{
    uint64_t h = kHashSeed;
    h = mixValue(h, m.kind);
    h = mixValue(h, m.colorSpace.get());
    h = mix(h, m.components, sizeof m.components);
    h = mixValue(h, m.indexed.get());
    h = mixValue(h, m.pattern.get());
    h = mixValue(h, m.shade.get());
    h = mix(h, m.colorSpaceName.data(), m.colorSpaceName.size());
    h = mixValue(h, m.colorSpaceName.size());
    h = mix(h, m.patternName.data(), m.patternName.size());
    h = mixValue(h, m.operandCount);
    h = mix(h, m.operands, sizeof m.operands);
    return h;
}

uint64_t hashOf(const Pdf_StrokeState& s)
{
    uint64_t h = kHashSeed;
    h = mixValue(h, s.width);
    h = mixValue(h, s.cap);
    h = mixValue(h, s.join);
    h = mixValue(h, s.miterLimit);
    h = mixValue(h, s.dashCount);
    h = mixValue(h, s.dashPhase);
    h = mix(h, s.dashes, sizeof s.dashes);
    return h;
}

uint64_t hashOf(const Pdf_TextState& t)
{
    uint64_t h = kHashSeed;
    h = mixValue(h, t.charSpacing);
    h = mixValue(h, t.wordSpacing);
    h = mixValue(h, t.horizontalScale);
    h = mixValue(h, t.leading);
    h = mixValue(h, t.renderMode);
    h = mixValue(h, t.rise);
    h = mixValue(h, t.font.get());
    h = mix(h, t.fontName.data(), t.fontName.size());
    h = mixValue(h, t.fontSize);
    return h;
}

bool same(const Pdf_Material& a, const Pdf_Material& b) { return gf_SameMaterial(a, b); }
bool same(const Pdf_TextState& a, const Pdf_TextState& b) { return gf_SameTextState(a, b); }
bool same(const Pdf_StrokeState& a, const Pdf_StrokeState& b) { return gf_SameStrokeState(a, b); }

}  // namespace

bool gf_SameMaterial(const Pdf_Material& a, const Pdf_Material& b)
{
    return a.kind == b.kind && a.colorSpace.get() == b.colorSpace.get() &&
           sameBits(a.components, b.components, sizeof a.components) && a.indexed.get() == b.indexed.get() &&
           a.pattern.get() == b.pattern.get() && a.shade.get() == b.shade.get() &&
           a.colorSpaceName == b.colorSpaceName && a.patternName == b.patternName &&
           a.operandCount == b.operandCount && sameBits(a.operands, b.operands, sizeof a.operands);
}

bool gf_SameStrokeState(const Pdf_StrokeState& a, const Pdf_StrokeState& b)
{
    return sameBits(&a.width, &b.width, sizeof a.width) && a.cap == b.cap && a.join == b.join &&
           sameBits(&a.miterLimit, &b.miterLimit, sizeof a.miterLimit) && a.dashCount == b.dashCount &&
           sameBits(&a.dashPhase, &b.dashPhase, sizeof a.dashPhase) && sameBits(a.dashes, b.dashes, sizeof a.dashes);
}

bool gf_SameTextState(const Pdf_TextState& a, const Pdf_TextState& b)
{
    return sameBits(&a.charSpacing, &b.charSpacing, sizeof a.charSpacing) &&
           sameBits(&a.wordSpacing, &b.wordSpacing, sizeof a.wordSpacing) &&
           sameBits(&a.horizontalScale, &b.horizontalScale, sizeof a.horizontalScale) &&
           sameBits(&a.leading, &b.leading, sizeof a.leading) && a.renderMode == b.renderMode &&
           sameBits(&a.rise, &b.rise, sizeof a.rise) && a.font.get() == b.font.get() && a.fontName == b.fontName &&
           sameBits(&a.fontSize, &b.fontSize, sizeof a.fontSize);
}

// ---- the store ----

namespace {

// Blocks start small (a glyph procedure's tree holds a handful of nodes)
// and double up to the largest; bigger requests get a block of their own.
// Blocks come from the large-block allocator, which maps the largest on a
// boundary of their size and offers them to the kernel for huge pages: a
// large tree then costs a few hundred page faults instead of one for every
// 4 KB.
constexpr size_t kFirstBlock = 2048;
constexpr size_t kLargestBlock = gf_LargeBlockSize;

}  // namespace

Gf_NodeStore::Gf_NodeStore() : nextBlock_(kFirstBlock) {}

Gf_NodeStore::~Gf_NodeStore()
{
    for (const Block& b : blocks_) gf_FreeLarge(b.start, b.bytes);
}

void* Gf_NodeStore::allocate(size_t bytes, size_t alignment)
{
    if (alignment > 16 || (alignment & (alignment - 1)) != 0) throw std::bad_alloc();
    bytes = std::max<size_t>(bytes, 1);
    size_t pad = size_t(-reinterpret_cast<uintptr_t>(cursor_)) & (alignment - 1);
    if (cursor_ && left_ >= pad && left_ - pad >= bytes) {
        unsigned char* p = cursor_ + pad;
        cursor_ = p + bytes;
        left_ -= pad + bytes;
        return p;
    }
    if (bytes > SIZE_MAX - 16) throw std::bad_alloc();
    if (bytes > kLargestBlock / 4) {
        // A large request gets its own block; the current one stays in use.
        blocks_.reserve(blocks_.size() + 1);
        void* block = gf_AllocLarge(bytes);
        if (!block) throw std::bad_alloc();
        blocks_.push_back({block, bytes});
        blockBytes_ += bytes;
        return block;
    }
    // The next block size that holds the request (it is below the largest).
    while (nextBlock_ < bytes) nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
    size_t size = nextBlock_;
    nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
    blocks_.reserve(blocks_.size() + 1);
    void* block = gf_AllocLarge(size);  // aligned for any type
    if (!block) throw std::bad_alloc();
    blocks_.push_back({block, size});
    blockBytes_ += size;
    cursor_ = static_cast<unsigned char*>(block) + bytes;
    left_ = size - bytes;
    return block;
}

template <class T>
Gf_Shared<T> Gf_NodeStore::intern(Interned<T>& table, const T& value)
{
    for (const Gf_Shared<T>& r : table.recent)
        if (same(*r, value)) return r;
    std::vector<Gf_Shared<T>>& bucket = table.byHash[hashOf(value)];
    const Gf_Shared<T>* found = nullptr;
    for (const Gf_Shared<T>& r : bucket)
        if (same(*r, value)) found = &r;
    if (!found) {
        bucket.emplace_back(value);
        ++table.count;
        found = &bucket.back();
    }
    // The two most recent records answer first: a page alternates between
    // a few colours far more often than it meets a new one.
    if (table.recent.size() < 2) {
        table.recent.push_back(*found);
    } else {
        table.recent[1] = table.recent[0];
        table.recent[0] = *found;
    }
    return *found;
}

Gf_SharedMaterial Gf_NodeStore::material(const Pdf_Material& value)
{
    return intern(materials_, value);
}

Gf_SharedStrokeState Gf_NodeStore::strokeState(const Pdf_StrokeState& value)
{
    return intern(strokeStates_, value);
}

Gf_SharedTextState Gf_NodeStore::textState(const Pdf_TextState& value)
{
    return intern(textStates_, value);
}
