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

// ---- node arrays ----

void* gf_NodeStoreAllocate(Gf_NodeStore* store, size_t bytes, size_t alignment)
{
    return store->allocate(bytes, alignment);
}

// ---- path elements ----
//
// A packed record is a tag byte and its numbers. The tag's low three bits
// say what the record holds; bit 3 + i is set when number i is stored as a
// double (eight bytes) rather than as a float (four).
//   move, line, curve point: x, y (one element of that command);
//   close: nothing (a close element at (0, 0));
//   rectangle: x, y, w, h (move (x, y), lines (x + w, y), (x + w, y + h),
//     (x, y + h), close);
//   other: the command as four bytes, then x, y.

namespace {

using PackKind = Gf_PathElements::PackKind;
constexpr PackKind PackMove = Gf_PathElements::PackMove, PackLine = Gf_PathElements::PackLine,
                   PackCurve = Gf_PathElements::PackCurve, PackClose = Gf_PathElements::PackClose,
                   PackRect = Gf_PathElements::PackRect, PackOther = Gf_PathElements::PackOther;

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The most bytes one element takes: an other record with two doubles.
constexpr size_t kMostRecordBytes = 1 + 4 + 2 * 8;

// Writes one record at out; returns its bytes.
size_t putRecord(unsigned char* out, PackKind kind, const double* values, int count, int command = 0)
{
    size_t n = 1;
    unsigned char tag = kind;
    if (kind == PackOther) {
        std::memcpy(out + n, &command, 4);
        n += 4;
    }
    for (int i = 0; i < count; ++i) {
        const float f = float(values[i]);
        if (sameDouble(double(f), values[i])) {
            std::memcpy(out + n, &f, 4);
            n += 4;
        } else {
            tag |= (unsigned char)(8 << i);
            std::memcpy(out + n, &values[i], 8);
            n += 8;
        }
    }
    out[0] = tag;
    return n;
}

// Whether e[0..4] is a rectangle whose corners x + w and y + h give back
// the very same doubles; w and h are then what to store.
bool packableRect(const Gf_PathElement* e, double& w, double& h)
{
    using E = Gf_PathElement;
    if (e[0].command != E::PathMoveTo || e[1].command != E::PathLineTo || e[2].command != E::PathLineTo ||
        e[3].command != E::PathLineTo || e[4].command != E::PathClose || !sameDouble(e[4].x, 0) ||
        !sameDouble(e[4].y, 0))
        return false;
    const double x = e[0].x, y = e[0].y;
    w = e[1].x - x;
    h = e[2].y - y;
    const double right = x + w, top = y + h;
    return sameDouble(right, e[1].x) && sameDouble(e[1].y, y) && sameDouble(e[2].x, right) &&
           sameDouble(top, e[2].y) && sameDouble(e[3].x, x) && sameDouble(e[3].y, top);
}

// Writes the packed form of n elements at out (room for n records of the
// largest size); returns its bytes.
size_t packElements(const Gf_PathElement* e, size_t n, unsigned char* out)
{
    size_t bytes = 0;
    for (size_t i = 0; i < n;) {
        unsigned char* at = out + bytes;
        double w, h;
        if (i + 5 <= n && packableRect(e + i, w, h)) {
            const double v[4] = {e[i].x, e[i].y, w, h};
            bytes += putRecord(at, PackRect, v, 4);
            i += 5;
            continue;
        }
        const double v[2] = {e[i].x, e[i].y};
        switch (e[i].command) {
        case Gf_PathElement::PathMoveTo: bytes += putRecord(at, PackMove, v, 2); break;
        case Gf_PathElement::PathLineTo: bytes += putRecord(at, PackLine, v, 2); break;
        case Gf_PathElement::PathCurveTo: bytes += putRecord(at, PackCurve, v, 2); break;
        case Gf_PathElement::PathClose:
            if (sameDouble(v[0], 0) && sameDouble(v[1], 0)) {
                bytes += putRecord(at, PackClose, v, 0);
                break;
            }
            [[fallthrough]];  // a close with a point of its own keeps it
        default: bytes += putRecord(at, PackOther, v, 2, e[i].command); break;
        }
        ++i;
    }
    return bytes;
}

}  // namespace

Gf_PathElement Gf_PathElements::back() const
{
    if (!packed_) return static_cast<const Gf_PathElement*>(data_)[size_ - 1];
    Gf_PathElement last{0, 0, 0};
    forEach([&](const Gf_PathElement& e) { last = e; });
    return last;
}

const Gf_PathElement* Gf_PathElements::flat(std::vector<Gf_PathElement>& scratch) const
{
    if (!packed_) return static_cast<const Gf_PathElement*>(data_);
    scratch.clear();
    scratch.reserve(size_);
    forEach([&](const Gf_PathElement& e) { scratch.push_back(e); });
    return scratch.data();
}

void Gf_PathElements::clear()
{
    if (capacity_) std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    packed_ = 0;
}

void Gf_PathElements::grow(size_t least)
{
    // Counts are 31 bits: 2^31 elements would take tens of gigabytes.
    const size_t most = 0x7fffffff;
    if (least > most) throw std::bad_alloc();
    size_t n = std::min(std::max<size_t>({least, size_t(size_) * 2, 4}), most);
    if (packed_) {
        // Unpacked into a block of their own; the packed records stay in the store.
        auto* block = static_cast<Gf_PathElement*>(std::malloc(n * sizeof(Gf_PathElement)));
        if (!block) throw std::bad_alloc();
        size_t i = 0;
        forEach([&](const Gf_PathElement& e) { block[i++] = e; });
        data_ = block;
        packed_ = 0;
    } else {
        void* block = capacity_ ? std::realloc(data_, n * sizeof(Gf_PathElement)) : std::malloc(n * sizeof(Gf_PathElement));
        if (!block) throw std::bad_alloc();
        data_ = block;
    }
    capacity_ = uint32_t(n);
}

void Gf_PathElements::settle(Gf_NodeStore* store)
{
    if (!store || packed_) return;
    if (size_ == 0) {
        clear();
        return;
    }
    // Packed on the stack (a large path on the heap), then copied at its size.
    unsigned char local[64 * kMostRecordBytes];
    std::vector<unsigned char> large;
    unsigned char* packed = local;
    if (size_ > 64) {
        large.resize(size_t(size_) * kMostRecordBytes);
        packed = large.data();
    }
    const size_t bytes = packElements(static_cast<const Gf_PathElement*>(data_), size_, packed);
    void* block = store->allocate(bytes, 1);
    std::memcpy(block, packed, bytes);
    if (capacity_) std::free(data_);
    data_ = block;
    capacity_ = 0;
    packed_ = 1;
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

// The hashes below mix a record's values but never the addresses of the
// resources it holds (colour spaces, patterns, shadings, fonts): equal records
// hold the same resources, so leaving them out keeps equal records in one
// bucket, and the buckets, with the work of finding a record, do not change
// with where the heap puts the resources. The names the content gave them
// are mixed in.
uint64_t hashOf(const Pdf_Material& m)
{
    uint64_t h = kHashSeed;
    h = mixValue(h, m.kind);
    h = mix(h, m.components, sizeof m.components);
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
    h = mix(h, t.fontName.data(), t.fontName.size());
    h = mixValue(h, t.fontSize);
    return h;
}

// From the records' values, not their addresses: where heap addresses
// differ between two runs, the table's buckets (and the work of finding a
// style) stay the same.
uint64_t hashOf(const Gf_PathStyle& s)
{
    uint64_t h = kHashSeed;
    h = mixValue(h, hashOf(*s.line));
    h = mixValue(h, hashOf(*s.stroke));
    h = mixValue(h, hashOf(*s.fill));
    return h;
}

bool same(const Gf_PathStyle& a, const Gf_PathStyle& b)
{
    return a.line.sameRecord(b.line) && a.stroke.sameRecord(b.stroke) && a.fill.sameRecord(b.fill);
}

bool same(const Pdf_Material& a, const Pdf_Material& b) { return gf_SameMaterial(a, b); }
bool same(const Pdf_TextState& a, const Pdf_TextState& b) { return gf_SameTextState(a, b); }
bool same(const Pdf_StrokeState& a, const Pdf_StrokeState& b) { return gf_SameStrokeState(a, b); }

}  // namespace

uint64_t gf_MaterialHash(const Pdf_Material& m) { return hashOf(m); }
uint64_t gf_TextStateHash(const Pdf_TextState& t) { return hashOf(t); }
uint64_t gf_PathStyleHash(const Gf_PathStyle& s) { return hashOf(s); }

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

Gf_SharedPathStyle Gf_NodeStore::pathStyle(const Gf_SharedStrokeState& line, const Gf_SharedMaterial& stroke,
                                           const Gf_SharedMaterial& fill)
{
    // Most paths repeat a recent style: found without building a value.
    for (const Gf_SharedPathStyle& r : pathStyles_.recent)
        if (r->line.sameRecord(line) && r->stroke.sameRecord(stroke) && r->fill.sameRecord(fill)) return r;
    return intern(pathStyles_, Gf_PathStyle{line, stroke, fill});
}
