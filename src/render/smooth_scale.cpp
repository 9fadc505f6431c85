/*
 * Resamples a pixmap onto a scaled, possibly mirrored or quarter-turned placement with a smooth
 * cubic filter. prepareSmoothScale places each axis on the device grid, clips it, builds one
 * integer weight table per axis with buildWeightTable and allocates the output. smoothScalePixmap
 * then runs scaleTwoPass, which filters source rows horizontally into a ring of M int rows and
 * combines the ring vertically for each output row; a source one pixel wide or tall is replicated
 * instead. Taps add to 256 per output pixel, so a two-pass sum is 65536 times a byte.
 * smoothScaleForMatrix maps an axis-aligned or quarter-turn matrix onto these calls and rewrites
 * the matrix for the result.
 */
#include "render/smooth_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/log.h"
#include "base/pixmap.h"
#include "streams/filter_image.h"

namespace {

// Positions and sizes beyond this are refused before any integer is made.
constexpr double kCoordLimit = 1073741824.0;  // 2^30

// Checked before any floor or ceil result is cast to int64_t, so those casts stay in range.
bool usable(double v) { return std::isfinite(v) && std::fabs(v) < kCoordLimit; }

// One axis of the placed image on the device grid. start and count are the whole pixels it
// touches, offset is the sub-pixel distance from a pixel boundary to the image's leading edge,
// extent is the positive size, and mirrored marks a negative size, whose pixels are counted from
// the right.
struct AxisPlacement {
    int64_t start = 0;
    int64_t count = 0;
    double offset = 0;
    double extent = 0;
    bool mirrored = false;
};

AxisPlacement placeAxis(double p, double s)
{
    AxisPlacement a;
    // A negative size spans p + s to p: p = 10.3 and s = -4 give start 6, count 11 - 6 = 5, offset
    // 0.7 measured back from pixel boundary 11, and extent 4.
    if (s < 0) {
        a.mirrored = true;
        a.start = int64_t(std::floor(p + s));
        a.count = int64_t(std::ceil(p)) - a.start;
        a.offset = std::ceil(p) - p;
        a.extent = -s;
    } else {
        // For example, p = 2.25 and s = 3.5 give start 2, offset 0.25 and count ceil(3.75) = 4.
        a.start = int64_t(std::floor(p));
        a.offset = p - double(a.start);
        a.count = int64_t(std::ceil(s + a.offset));
        a.extent = s;
    }
    return a;
}

unsigned char clampByte(int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One source row through the horizontal table into ints, 256 x the byte
// scale, stored right to left when the table is mirrored.
void accumulateRow(const unsigned char* src, int* dst, const Gf_Weights& h)
{
    const int n = h.componentCount;
    const int count = h.entryCount;
    for (int p = 0; p < count; ++p) {
        const int* rec = h.record(p);
        const int first = rec[0];
        const int taps = rec[1];
        // Each record holds the first source pixel, the tap count and the taps; a mirrored table
        // fills from the right, so entry 0 lands in the last pixel.
        int* o = dst + size_t(h.mirrored ? count - 1 - p : p) * size_t(n);
        const unsigned char* s = src + size_t(first) * size_t(n);
        for (int b = 0; b < n; ++b) {
            int sum = 0;
            for (int k = 0; k < taps; ++k) sum += rec[2 + k] * s[size_t(k) * size_t(n) + size_t(b)];
            o[b] = sum;
        }
    }
}

}  // namespace

// A cubic that falls from 1 at 0 to 0 at 1 with zero slope at both ends; x = 0.5 gives (1 - 3) *
// 0.25 + 1 = 0.5. Callers pass distances of at least 0.
double smoothKernel(double x)
{
    if (x >= 1) return 0;
    return (2 * x - 3) * x * x + 1;
}

// Builds taps for destination pixels P0..P1 of an axis that maps S source pixels onto extent D,
// starting offset o into its first pixel, with C pixels in all. The block begins with one int per
// destination pixel that gives where that pixel's record starts, and the records follow. Returns
// null on bad arguments, on a table over the image byte limit or on a failed allocation.
Gf_WeightsPtr buildWeightTable(int S, double o, double D, int64_t C, int P0, int P1, int n, bool mirrored,
                               bool vertical)
{
    if (S <= 0 || !(D > 0) || P1 <= P0 || n <= 0) return nullptr;
    double F = 1, G = 1;
    // When shrinking, F = D/S scales the taps so that about S/D of them add to 256, and the window
    // widens to S/D source pixels; when enlarging, G = S/D measures distances in source pixels and
    // the window is one pixel.
    if (D < S)
        F = D / S;
    else
        G = S / D;
    const double window = 1 / F;
    int64_t maxTaps = 2;
    // Shrinking 100 pixels into 30 allows at most ceil(6.67) = 7 taps, and never more than S.
    if (D < S) {
        const double t = std::ceil(2.0 * S / D);
        maxTaps = t >= double(S) ? S : int64_t(t);
    }
    const int64_t covered = int64_t(P1) - P0;
    // An upper bound: covered index ints, plus two header ints and at most maxTaps taps for each
    // record.
    const int64_t ints = (covered + 1) * (maxTaps + 3);
    if (ints <= 0 || ints * int64_t(sizeof(int)) > streams::imageByteLimit()) return nullptr;

    Gf_WeightsPtr w(new (std::nothrow) Gf_Weights);
    if (!w) return nullptr;
    try {
        w->block.reserve(size_t(ints));
        w->block.assign(size_t(covered), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    w->mirrored = mirrored;
    // Starting at -1, the increment at the top of each pass makes it the current entry's index,
    // and the final increment turns it into the entry count.
    w->entryCount = -1;
    w->maxTaps = int(maxTaps);
    w->componentCount = n;
    w->firstDest = P0;
    const int M = int(maxTaps);
    std::vector<int> taps;
    std::vector<int> ring(size_t(M), 0);
    for (int j = P0; j < P1; ++j) {
        w->entryCount++;
        w->openEntry = true;
        w->block[size_t(j - P0)] = int(w->block.size());
        taps.clear();
        int first = 0;
        // The centre of destination pixel j in source coordinates, after removing the sub-pixel
        // offset.
        const double centre = (j - o + 0.5) * S / D - 0.5;
        const int64_t lo = int64_t(std::ceil(centre - window));
        const int64_t hi = int64_t(std::floor(centre + window));
        for (int64_t i = lo; i <= hi; ++i) {
            // Scaled by G, the distance is in destination pixels when shrinking and in source
            // pixels when enlarging, so the kernel always spans the window.
            const double distance = std::fabs((j - o + 0.5 - (double(i) + 0.5) * D / S) * G);
            int tap = int(smoothKernel(distance) * F * 256 + 0.5);
            if (tap == 0) continue;
            int64_t at = i;
            // A tap that falls off either end of the source is clamped to the edge pixel with zero
            // weight, so edge pixels are not reinforced and the total falls short of 256 there.
            if (at < 0) {
                at = 0;
                tap = 0;
            } else if (at >= S) {
                at = S - 1;
                tap = 0;
            }
            // Merges the tap into the run that starts at first, padding it with zeros at the front
            // or back as needed.
            if (w->openEntry) {
                first = int(at);
                taps.assign(1, tap);
                w->openEntry = false;
            } else if (at < first) {
                taps.insert(taps.begin(), size_t(first - at), 0);
                first = int(at);
                taps[0] += tap;
            } else if (at >= first + int64_t(taps.size())) {
                taps.resize(size_t(at - first + 1), 0);
                taps.back() = tap;
            } else {
                taps[size_t(at - first)] += tap;
            }
        }
        // Taps past maxTaps are dropped; the normalisation below makes up their weight.
        if (int(taps.size()) > M) taps.resize(size_t(M));
        int sum = 0, best = 0, bestValue = -256;
        for (size_t k = 0; k < taps.size(); ++k) {
            sum += taps[k];
            if (taps[k] > bestValue) {
                bestValue = taps[k];
                best = int(k);
            }
        }
        // The shortfall from 256 goes to the largest tap, so 60, 130, 60 becomes 60, 136, 60. The
        // first and last destination pixels keep their shortfall, which leaves a partly covered
        // edge, and are only trimmed when they exceed 256.
        if (!taps.empty() && ((j != 0 && j != C - 1) || sum > 256)) taps[size_t(best)] += 256 - sum;
        // Vertical records always hold maxTaps taps, each in slot (source row mod M), the layout
        // of scaleTwoPass's ring of rows. When fewer than M taps would read past the last source
        // row, first moves back to S - M so the rows read stay inside the source, while the slots
        // still follow the original rows.
        if (vertical) {
            const int origFirst = first;
            const int had = int(taps.size());
            if (had < M && int64_t(first) + M > S) first = S - M;
            std::fill(ring.begin(), ring.end(), 0);
            for (int k = 0; k < had; ++k) ring[size_t((k + origFirst) % M)] = taps[size_t(k)];
            w->block.push_back(first);
            w->block.push_back(M);
            w->block.insert(w->block.end(), ring.begin(), ring.end());
        } else {
            // Horizontal records hold only their own taps.
            w->block.push_back(first);
            w->block.push_back(int(taps.size()));
            w->block.insert(w->block.end(), taps.begin(), taps.end());
        }
    }
    w->entryCount++;
    return w;
}

Gf_Pixmap* prepareSmoothScale(int srcW, int srcH, int n, double x, double y, double w, double h,
                              const Gf_IRect* clip, Gf_IRect& patch, Gf_WeightsPtr& vertical,
                              Gf_WeightsPtr& horizontal)
{
    // Both tables are released first, so a null return never leaves one behind.
    vertical.reset();
    horizontal.reset();
    if (srcW <= 0 || srcH <= 0 || n <= 0) return nullptr;
    if (!usable(x) || !usable(y) || !usable(w) || !usable(h)) return nullptr;
    const AxisPlacement ax = placeAxis(x, w);
    const AxisPlacement ay = placeAxis(y, h);
    GF_TRACE("Result image: (%lld,%lld) at (%lld,%lld) (subpix=%g,%g)\n", (long long)ax.count,
             (long long)ay.count, (long long)ax.start, (long long)ay.start, ax.offset, ay.offset);
    int64_t px0 = 0, py0 = 0, px1 = ax.count, py1 = ay.count;
    if (clip) {
        // Entries of a mirrored table count from the right, so the clip's right edge trims the
        // front: start 6, count 5 and clip x1 = 9 give px0 = 11 - 9 = 2.
        if (!ax.mirrored) {
            if (ax.start + ax.count > clip->x1) px1 = clip->x1 - ax.start;
            if (clip->x0 > ax.start) px0 = clip->x0 - ax.start;
        } else {
            if (ax.start + ax.count > clip->x1) px0 = ax.start + ax.count - clip->x1;
            if (clip->x0 > ax.start) px1 = ax.start + ax.count - clip->x0;
        }
        if (ay.start + ay.count > clip->y1) py1 = clip->y1 - ay.start;
        if (clip->y0 > ay.start) py0 = clip->y0 - ay.start;
    }
    if (px0 >= px1 || py0 >= py1) return nullptr;
    const int64_t pw = px1 - px0, ph = py1 - py0;
    // the output pixmap, and the ints of one row of the ring, within the budget
    if (pw > INT32_MAX || ph > INT32_MAX || pw * ph > streams::imageByteLimit() / n) return nullptr;
    // The device origin of the patch; in the mirrored example it is 11 - 5 = 6.
    const int64_t ox = ax.mirrored ? ax.start + ax.count - px1 : ax.start + px0;
    const int64_t oy = ay.start + py0;
    if (std::llabs(ox) > INT32_MAX / 2 || std::llabs(oy) > INT32_MAX / 2) return nullptr;
    patch = Gf_IRect(int(px0), int(py0), int(px1), int(py1));

    // A single source column or row needs no table on that axis, because smoothScalePixmap
    // replicates it. A failed table releases the other one.
    if (srcW > 1) {
        horizontal = buildWeightTable(srcW, ax.offset, ax.extent, ax.count, int(px0), int(px1), n, ax.mirrored,
                                      false);
        if (!horizontal) {
            vertical.reset();
            return nullptr;
        }
    }
    if (srcH > 1) {
        vertical = buildWeightTable(srcH, ay.offset, ay.extent, ay.count, int(py0), int(py1), n, ay.mirrored,
                                    true);
        if (!vertical) {
            horizontal.reset();
            return nullptr;
        }
    }
    // A failed pixmap allocation releases the tables and then throws rather than returning null.
    try {
        return new Gf_Pixmap(int(ox), int(oy), int(pw), int(ph), n);
    } catch (...) {
        vertical.reset();
        horizontal.reset();
        throw PdfException("Failed to allocate memory");
    }
}

bool scaleTwoPass(const Gf_RowSource& rows, int srcH, Gf_Pixmap* out, const Gf_Weights& vertical,
                  const Gf_Weights& horizontal, bool mirrorV)
{
    const int n = out->n;
    const int64_t rowLen = int64_t(horizontal.entryCount) * horizontal.componentCount;
    const int M = vertical.maxTaps;
    // The horizontal table must yield exactly one output row, and the ring of maxTaps rows must
    // fit within the byte limit.
    if (rowLen <= 0 || M <= 0 || rowLen != int64_t(out->w) * n) return false;
    if (rowLen * M * int64_t(sizeof(int)) > streams::imageByteLimit()) return false;
    std::vector<int> ring;
    try {
        ring.assign(size_t(rowLen) * size_t(M), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // i carries over between output rows, so each source row is read once, in increasing order,
    // and only rows not yet in the ring are fetched.
    int i = vertical.entryCount > 0 ? vertical.record(0)[0] : 0;
    for (int j = 0; j < vertical.entryCount; ++j) {
        const int* rec = vertical.record(j);
        const int until = std::min(rec[0] + rec[1], srcH);
        for (; i < until; ++i) {
            const unsigned char* src = rows(mirrorV ? srcH - 1 - i : i);
            if (!src) return false;
            // A null row fails the whole scale; each fetched row is filtered horizontally into
            // ring slot (row mod M).
            accumulateRow(src, ring.data() + size_t(i % M) * size_t(rowLen), horizontal);
        }
        unsigned char* o = out->samples + size_t(j) * size_t(rowLen);
        const int* taps = rec + 2;
        for (int64_t c = 0; c < rowLen; ++c) {
            int sum = 0;
            // Slot s holds the row whose tap sits at rec[2 + s], as buildWeightTable laid it out;
            // each pass scales by 256, so + 32768 and >> 16 round back to a byte.
            for (int s = 0; s < M; ++s) sum += taps[s] * ring[size_t(s) * size_t(rowLen) + size_t(c)];
            o[c] = clampByte((sum + 32768) >> 16);
        }
    }
    return true;
}

Gf_Pixmap* smoothScalePixmap(const Gf_Pixmap* src, double x, double y, double w, double h, const Gf_IRect* clip)
{
    if (!src || !src->samples) return nullptr;
    Gf_IRect patch;
    Gf_WeightsPtr vt, ht;
    Gf_Pixmap* out = prepareSmoothScale(src->w, src->h, src->n, x, y, w, h, clip, patch, vt, ht);
    if (!out) return nullptr;
    const int n = src->n;
    const size_t srcStride = size_t(src->w) * size_t(n);
    const size_t outStride = size_t(out->w) * size_t(n);
    // Vertical mirroring reads the source rows bottom up, while horizontal mirroring lives in the
    // table.
    const bool mirrorV = h < 0;
    if (vt && ht) {
        auto rows = [&](int r) -> const unsigned char* { return src->samples + size_t(r) * srcStride; };
        if (!scaleTwoPass(rows, src->h, out, *vt, *ht, mirrorV)) {
            gf_DropPixmap(out);
            return nullptr;
        }
    } else if (vt) {
        // one source column: each output row is one pixel, repeated
        const int M = vt->maxTaps;
        for (int j = 0; j < vt->entryCount; ++j) {
            const int* rec = vt->record(j);
            unsigned char* o = out->samples + size_t(j) * outStride;
            for (int b = 0; b < n; ++b) {
                int sum = 0;
                for (int k = 0; k < rec[1]; ++k) {
                    const int row = rec[0] + k;
                    if (row < 0 || row >= src->h) continue;
                    // Vertical taps are stored in ring order, so a row's tap sits at its index mod
                    // M.
                    const int tap = rec[2 + row % M];
                    const int from = mirrorV ? src->h - 1 - row : row;
                    sum += tap * src->samples[size_t(from) * srcStride + size_t(b)];
                }
                // Only one pass runs and its taps add to 256, so + 128 and >> 8 round to a byte.
                o[b] = clampByte((sum + 128) >> 8);
            }
            for (int p = 1; p < out->w; ++p) std::memcpy(o + size_t(p) * size_t(n), o, size_t(n));
        }
    } else if (ht) {
        // one source row: the first output row, repeated
        const int count = ht->entryCount;
        for (int p = 0; p < count; ++p) {
            const int* rec = ht->record(p);
            unsigned char* o = out->samples + size_t(ht->mirrored ? count - 1 - p : p) * size_t(n);
            for (int b = 0; b < n; ++b) {
                int sum = 0;
                for (int k = 0; k < rec[1]; ++k) sum += rec[2 + k] * src->samples[size_t(rec[0] + k) * size_t(n) + size_t(b)];
                o[b] = clampByte((sum + 128) >> 8);
            }
        }
        for (int r = 1; r < out->h; ++r) std::memcpy(out->samples + size_t(r) * outStride, out->samples, outStride);
    } else {
        // A 1x1 source: every output pixel is a copy of that pixel.
        const size_t count = size_t(out->w) * size_t(out->h);
        for (size_t p = 0; p < count; ++p) std::memcpy(out->samples + p * size_t(n), src->samples, size_t(n));
    }
    return out;
}

Gf_Pixmap* smoothScaleForMatrix(const Gf_Pixmap* src, Gf_Matrix& m, int w, int h, const Gf_IRect* clip)
{
    const double v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    for (double x : v)
        if (!std::isfinite(x)) return nullptr;
    const double t = 1.1920928955078125e-07;
    // With b and c within t of zero, the placement is axis-aligned, scaled by a and d at (e, f); m
    // is replaced by a matrix that maps the unit square onto the result pixmap.
    if (m.a != 0 && std::fabs(m.b) <= t && std::fabs(m.c) <= t && m.d != 0) {
        Gf_Pixmap* out = smoothScalePixmap(src, m.e, m.f, m.a, m.d, clip);
        if (!out) return nullptr;
        m = Gf_Matrix(out->w, 0, 0, out->h, out->x, out->y);
        return out;
    }
    // A quarter turn: the source is scaled with the axes swapped, x from f and b and y from e and
    // c, with the clip swapped to match, and the new m maps the pixmap's x along device y.
    if (std::fabs(m.a) <= t && m.b != 0 && m.c != 0 && std::fabs(m.d) <= t) {
        Gf_IRect swapped;
        if (clip) swapped = Gf_IRect(clip->y0, clip->x0, clip->y1, clip->x1);
        Gf_Pixmap* out = smoothScalePixmap(src, m.f, m.e, m.b, m.c, clip ? &swapped : nullptr);
        if (!out) return nullptr;
        m = Gf_Matrix(0, out->w, out->h, 0, out->y, out->x);
        return out;
    }
    // Any other matrix is scaled to w by h at the origin, and m is left unchanged.
    if (w < 1 || h < 1) return nullptr;
    return smoothScalePixmap(src, 0, 0, w, h, clip);
}
