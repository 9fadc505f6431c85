// The CMap object: its record, building, lookup, reverse lookup and code
// splitting. Codes and values are signed 32-bit numbers; every sum of a value
// and a distance between codes wraps as unsigned 32-bit arithmetic, so four-
// byte codes (which may be negative) never overflow.
#include "resources/cmap/cmap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/log.h"

namespace {

// Default freeData of a CMap that owns its record. The record and both arrays come from calloc and
// realloc, so each is given back with free; a null record is ignored.
void freeOwnedData(Pdf_CMapData* d)
{
    if (!d) return;
    std::free(d->ranges);
    std::free(d->table);
    std::free(d);
}

// Capacity after growth: 256 first, then by half.
int32_t grownCapacity(int32_t capacity)
{
    // A capacity below 2 jumps to 256; after that each step adds half again, for example 256, then
    // 384, then 576.
    if (capacity < 2) return 256;
    int64_t next = int64_t(capacity) * 3 / 2;
    // The cap comes from the four-int32 range entry for both arrays, so capacity times entry size
    // stays under INT32_MAX; past it the build throws rather than wrapping.
    if (next > INT32_MAX / int64_t(sizeof(Pdf_CMapRange))) throw PdfException("cmap too large");
    return int32_t(next);
}

// The array and capacity change only after realloc succeeds. On failure the old block stays with
// the record, and counts and contents are left as they were.
template <typename T>
void growArray(T*& array, int32_t& capacity)
{
    int32_t next = grownCapacity(capacity);
    void* p = std::realloc(array, size_t(next) * sizeof(T));
    if (!p) throw PdfException("out of memory: cmap");
    array = static_cast<T*>(p);
    capacity = next;
}

// Computes value + (code - lo) in unsigned 32-bit arithmetic. For example, value 0x7FFFFFFF plus a
// distance of 1 wraps to INT32_MIN instead of overflowing a signed int.
inline int32_t addWrapped(int32_t value, int32_t code, int32_t lo)
{
    return int32_t(uint32_t(value) + (uint32_t(code) - uint32_t(lo)));
}

}  // namespace

// calloc leaves every count at zero, both arrays null and the name fields empty, so a fresh map
// has no code space and every lookup gives -1.
Pdf_CMap::Pdf_CMap() : Pdf_Resource(Pdf_ResourceKind::CMap), data(nullptr), freeData(freeOwnedData)
{
    data = static_cast<Pdf_CMapData*>(std::calloc(1, sizeof(Pdf_CMapData)));
    if (!data) throw std::bad_alloc();
}

// freeData decides whether the record is released: freeOwnedData for a record built here, or a
// hook that leaves a shared record alone.
Pdf_CMap::~Pdf_CMap()
{
    freeData(data);
    data = nullptr;
    // The parent handle goes next: each CMap of the chain (at most
    // kMaxChainDepth long) releases the one after it.
}

void Pdf_CMap::addCodeSpace(unsigned lo, unsigned hi, int nbytes)
{
    if (nbytes < 1 || nbytes > 4) {
        GF_WARN("Skipping code space range of %d bytes", nbytes);
        return;
    }
    // The test uses count + 1, so at most 39 of the 40 slots are ever filled.
    if (data->codespaceCount + 1 >= Pdf_CMapData::kMaxCodeSpaces) {
        GF_WARN("Too many code space ranges");
        return;
    }
    Pdf_CMapCodeSpace& cs = data->codespace[data->codespaceCount];
    cs.nbytes = nbytes;
    // Splits lo and hi into nbytes bytes, most significant first. lo 0x8140 with nbytes 2 gives
    // lo[0] 0x81 and lo[1] 0x40; bits above the nbytes bytes are dropped.
    for (int j = 0; j < nbytes; ++j) {
        int shift = 8 * (nbytes - 1 - j);
        cs.lo[j] = uint8_t((lo >> shift) & 0xFF);
        cs.hi[j] = uint8_t((hi >> shift) & 0xFF);
    }
    ++data->codespaceCount;
}

// Appends without sorting or overlap checks. sortRanges must run before lookup or insertMapping,
// whose binary searches need the ranges ordered by lo.
void Pdf_CMap::addRange(int lo, int hi, int kind, int value)
{
    if (data->rangeCount + 1 > data->rangeCapacity) growArray(data->ranges, data->rangeCapacity);
    data->ranges[data->rangeCount++] = {lo, hi, kind, value};
}

void Pdf_CMap::addTable(int value)
{
    // Values beyond kMaxTable are dropped with a warning, so an index stored in a range can point
    // past tableCount; lookup checks for that.
    if (data->tableCount >= Pdf_CMapData::kMaxTable) {
        GF_WARN("cmap table is full; ignoring additional entries");
        return;
    }
    if (data->tableCount + 1 > data->tableCapacity) growArray(data->table, data->tableCapacity);
    data->table[data->tableCount++] = value;
}

int Pdf_CMap::insertMapping(int code, int value)
{
    // Binary search over ranges sorted by lo. When no range holds the code, lo ends as the index
    // of the first range starting above it, which is the insertion point.
    int lo = 0, hi = data->rangeCount - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (code < data->ranges[mid].lo)
            hi = mid - 1;
        else if (code <= data->ranges[mid].hi)
            return -1;
        else
            lo = mid + 1;
    }
    if (data->rangeCount + 1 > data->rangeCapacity) growArray(data->ranges, data->rangeCapacity);
    // Shifts the tail up one slot to keep the order. With ranges starting at 10 and 30, code 20
    // puts the new single range at index 1.
    std::memmove(data->ranges + lo + 1, data->ranges + lo, size_t(data->rangeCount - lo) * sizeof(Pdf_CMapRange));
    data->ranges[lo] = {code, code, CMAP_SINGLE, value};
    ++data->rangeCount;
    return 0;
}

void Pdf_CMap::setUseCMap(Pdf_CMapR p)
{
    // A null parent is ignored. A map with no code space of its own copies the parent's whole
    // code-space array; a map with its own keeps it.
    if (!p) return;
    if (data->codespaceCount == 0) {
        data->codespaceCount = p->data->codespaceCount;
        std::memcpy(data->codespace, p->data->codespace, sizeof(data->codespace));
    }
    parent = std::move(p);
}

int compareCMapRange(const void* a, const void* b)
{
    // Compares instead of subtracting, because the difference of two far-apart signed codes could
    // overflow.
    int32_t x = static_cast<const Pdf_CMapRange*>(a)->lo;
    int32_t y = static_cast<const Pdf_CMapRange*>(b)->lo;
    return x < y ? -1 : (x > y ? 1 : 0);
}

void Pdf_CMap::sortRanges()
{
    // qsort is not stable, so ranges with equal lo end in unspecified order.
    if (data->rangeCount > 1)
        std::qsort(data->ranges, size_t(data->rangeCount), sizeof(Pdf_CMapRange), compareCMapRange);
}

int Pdf_CMap::lookup(int code) const
{
    int depth = 0;
    // Walks this map, then its usecmap parents, visiting at most kMaxChainDepth + 1 maps. A map
    // with no ranges, or with no range holding the code, passes the search on to its parent.
    for (const Pdf_CMap* m = this; m && depth <= kMaxChainDepth; m = m->parent.get(), ++depth) {
        const Pdf_CMapData* d = m->data;
        if (d->rangeCount <= 0) continue;
        const Pdf_CMapRange* r = d->ranges;
        int lo = 0, hi = d->rangeCount - 1, hit = -1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            if (code < r[mid].lo)
                hi = mid - 1;
            else if (code <= r[mid].hi) {
                hit = mid;
                break;
            } else
                lo = mid + 1;
        }
        if (hit < 0) continue;
        // The narrowest of the ranges from the hit on that hold the code.
        int best = hit;
        uint32_t bestWidth = uint32_t(r[hit].hi) - uint32_t(r[hit].lo);
        // The search stops at any range that holds the code. Later ranges whose lo is not above
        // the code may hold it too; the narrowest wins, with ties going to the earliest. Ranges
        // before the hit are not examined.
        for (int i = hit + 1; i <= hi && r[i].lo <= code; ++i) {
            uint32_t width = uint32_t(r[i].hi) - uint32_t(r[i].lo);
            if (r[i].hi >= code && width < bestWidth) {
                best = i;
                bestWidth = width;
            }
        }
        const Pdf_CMapRange& b = r[best];
        // For example, a CMAP_RANGE from 0x20 to 0x7E with value 1 maps code 0x41 to 1 + 0x21 =
        // 0x22.
        int32_t v = addWrapped(b.value, code, b.lo);
        // Once a range holds the code, the result is final for the whole chain. A table index
        // outside the table, or a CMAP_MULTI range, gives -1 without asking the parent.
        switch (b.kind) {
        case CMAP_TABLE:
            return v >= 0 && v < d->tableCount ? d->table[v] : -1;
        case CMAP_MULTI:
            return -1;
        default:
            return v;
        }
    }
    return -1;
}

int Pdf_CMap::reverseLookup(int value) const
{
    const Pdf_CMap* m = this;
    // Goes to the last map of the parent chain (at most kMaxChainDepth steps) and searches only
    // that map's ranges.
    for (int depth = 0; m->parent && depth < kMaxChainDepth; ++depth) m = m->parent.get();
    const Pdf_CMapData* d = m->data;
    // Linear scan in range order; the first range that yields the value wins.
    for (int i = 0; i < d->rangeCount; ++i) {
        const Pdf_CMapRange& r = d->ranges[i];
        int64_t base;
        switch (r.kind) {
        case CMAP_SINGLE:
            if (value == r.value) return r.lo;
            continue;
        case CMAP_RANGE:
            base = r.value;
            break;
        case CMAP_TABLE:
            // A table range is inverted as a run starting at the table entry its value indexes;
            // the entries after that one are not read.
            if (r.value < 0 || r.value >= d->tableCount) continue;
            base = d->table[r.value];
            break;
        default:
            continue;
        }
        int64_t span = int64_t(r.hi) - int64_t(r.lo);
        // Computed in 64 bits so base plus span cannot overflow. For example, a range from 0x100
        // to 0x1FF with base 0x4E00 gives value 0x4E05 the code 0x105.
        if (base <= value && value <= base + span) return int32_t(int64_t(value) - base + r.lo);
    }
    return -1;
}

const unsigned char* Pdf_CMap::decodeCharCode(const unsigned char* p, const unsigned char* end, int* code) const
{
    const Pdf_CMapData* d = data;
    // Code spaces are tried in the order they were added. The first whose every byte lies within
    // its per-byte bounds wins, even if a later, longer space would also match.
    for (int i = 0; i < d->codespaceCount; ++i) {
        const Pdf_CMapCodeSpace& cs = d->codespace[i];
        // Spaces that need more bytes than remain before end are skipped.
        if (cs.nbytes < 1 || cs.nbytes > 4 || end - p < cs.nbytes) continue;
        int j = 0;
        while (j < cs.nbytes && p[j] >= cs.lo[j] && p[j] <= cs.hi[j]) ++j;
        if (j == cs.nbytes) {
            uint32_t c = 0;
            // For example, a two-byte space 81-9F by 40-FC turns the bytes 0x82 0xA0 into code
            // 0x82A0 and advances p by 2.
            for (j = 0; j < cs.nbytes; ++j) c = (c << 8) | p[j];
            *code = int32_t(c);
            return p + cs.nbytes;
        }
    }
    *code = 0;
    // At end nothing is consumed: code 0 and end itself are returned.
    return p < end ? p + 1 : end;
}
