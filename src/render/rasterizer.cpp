/*
 * Converts path vertices into per-pixel coverage, one scanline at a time. addVertex takes move-to,
 * line-to and close commands in pixels. clipLineTo clips each segment to the optional clip box in
 * double precision and passes subpixel lines (256 per pixel) to line, which walks them row by row
 * through renderHLine, adding cover and area into the current cell. addCurrentCell stores each
 * finished cell in block storage, using a hash of recent cells to merge repeats. rewindScanlines
 * closes the open polygon and sorts the cells by row and then by x. sweepScanline then turns each
 * row into single cells and solid spans in a Gf_Scanline.
 */
#include "render/rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "render/path_gen.h"

namespace {

// Subpixel coordinates have 8 fractional bits throughout: v >> 8 is the cell and v & kMask is the
// offset inside it.
constexpr int kOne = 1 << Gf_Rasterizer::kSubpixelShift;  // 256
constexpr int kMask = kOne - 1;
// The recent-cell table has 2^12 = 4096 slots.
constexpr int kRecentBits = 12;

// Input coordinates are kept within +-kFar pixels, far beyond any clip box,
// so that clipping arithmetic never meets an infinity.
constexpr double kFar = 1.0e15;

// v != v holds only for NaN, which maps to 0; every other value is clamped to +-kMaxExtent.
double clampExtent(double v)
{
    const double lim = Gf_Rasterizer::kMaxExtent;
    if (v != v) return 0;
    return v < -lim ? -lim : (v > lim ? lim : v);
}

// Pixels to subpixels, rounded half away from zero.
int toSubpixel(double v)
{
    // int() truncates toward zero, so the offset of 0.5 gives half-away rounding: v = -1.3 gives p
    // = -332.8, then -333.3, then -333.
    const double p = clampExtent(v) * kOne;
    return int(p < 0 ? p - 0.5 : p + 0.5);
}

// Floor division and its non-negative remainder.
inline void floorDiv(int64_t p, int64_t d, int64_t& q, int64_t& r)
{
    // Example: p = -7, d = 4 gives q = -1, r = -3 in C++, adjusted to q = -2, r = 1, since -2*4 +
    // 1 = -7.
    q = p / d;
    r = p % d;
    if (r < 0) {
        --q;
        r += d;
    }
}

}  // namespace

// ---- Gf_Scanline

void Gf_Scanline::reset(int minX, int maxX)
{
    // Spans keep pointers into covers_, so covers_ is only grown here and never during a row; it
    // holds one byte per cell of the widest row plus slack, and spans_ reserves one span per cell.
    const size_t len = size_t(int64_t(maxX) - minX + 3);
    if (covers_.size() < len) covers_.resize(len);
    spans_.clear();
    spans_.reserve(len);
    // With spans_ empty, the first cell or span of a row always starts a new span, whatever this
    // sentinel is.
    lastX_ = 0x7FFFFFF0;
    coverPos_ = 0;
}

void Gf_Scanline::resetSpans()
{
    lastX_ = 0x7FFFFFF0;
    coverPos_ = 0;
    spans_.clear();
}

// A positive len marks a span with one cover byte per pixel. Example: cells at x = 5 and 6 become
// one span {5, len 2}; a solid span between them would prevent the merge.
void Gf_Scanline::addCell(int x, unsigned cover)
{
    covers_[coverPos_] = (unsigned char)cover;
    if (x == lastX_ + 1 && !spans_.empty() && spans_.back().len > 0) {
        ++spans_.back().len;
    } else {
        spans_.push_back({x, 1, &covers_[coverPos_]});
    }
    ++coverPos_;
    lastX_ = x;
}

// A solid span stores a negative length and one shared cover byte. Example: x = 10 with len 3 and
// x = 13 with len 2, both with cover 200, merge into {10, -5}, and lastX_ becomes 14.
void Gf_Scanline::addSpan(int x, int len, unsigned cover)
{
    if (x == lastX_ + 1 && !spans_.empty() && spans_.back().len < 0 && *spans_.back().covers == cover) {
        spans_.back().len -= len;
    } else {
        covers_[coverPos_] = (unsigned char)cover;
        spans_.push_back({x, -len, &covers_[coverPos_]});
        ++coverPos_;
    }
    lastX_ = x + len - 1;
}

// ---- Gf_Rasterizer

Gf_Rasterizer::Gf_Rasterizer() : recent_(size_t(1) << kRecentBits, Recent{0, 0, 0, 0}) { reset(); }

// The generation bump invalidates every recent_ entry in constant time. The table is refilled only
// when the counter wraps, so that entries stamped long ago cannot match a reused number.
void Gf_Rasterizer::reset()
{
    numCells_ = 0;
    if (++generation_ == 0) {  // wrapped: every entry is made empty again
        std::fill(recent_.begin(), recent_.end(), Recent{0, 0, 0, 0});
        generation_ = 1;
    }
    // This sentinel cell has no cover or area, so the first setCurrentCell moves away from it
    // without storing anything. The min and max bounds start inverted so that the first line sets
    // them.
    cur_ = {INT_MAX, INT_MAX, 0, 0};
    minX_ = minY_ = INT_MAX;
    maxX_ = maxY_ = -INT_MAX;
    sorted_ = false;
    status_ = 0;
    scanY_ = 0;
}

// Unlike reset, this also drops the clip box, the fill rule, the current and start points, and any
// pending edge run.
void Gf_Rasterizer::clear()
{
    reset();
    clipX1_ = clipY1_ = clipX2_ = clipY2_ = 0;
    clipping_ = false;
    evenOdd_ = false;
    lastX_ = lastY_ = startX_ = startY_ = 0;
    pendEdge_ = pendX_ = pendY1_ = pendY2_ = 0;
}

// Frees memory held after a large path: at most 16 cell blocks are kept, the sort arrays are freed
// when above that size, and the row and column vectors are released by the swap idiom when their
// capacity exceeds 65536 entries.
void Gf_Rasterizer::trim()
{
    constexpr size_t kKeptBlocks = 16;
    constexpr size_t kKeptCells = kKeptBlocks * kCellBlockSize;
    constexpr size_t kKeptEntries = size_t(1) << 16;
    if (blocks_.size() > kKeptBlocks) blocks_.resize(kKeptBlocks);
    if (sortedCapacity_ > kKeptCells) {
        sortedCells_.reset();
        byX_.reset();
        sortedCapacity_ = 0;
    }
    if (sortedRows_.capacity() > kKeptEntries) std::vector<RowInfo>().swap(sortedRows_);
    if (xCount_.capacity() > kKeptEntries) std::vector<unsigned>().swap(xCount_);
}

void Gf_Rasterizer::setClipBox(double x1, double y1, double x2, double y2)
{
    // Existing cells are discarded; the corners are ordered, so either diagonal may be passed.
    reset();
    clipX1_ = clampExtent(std::min(x1, x2));
    clipY1_ = clampExtent(std::min(y1, y2));
    clipX2_ = clampExtent(std::max(x1, x2));
    clipY2_ = clampExtent(std::max(y1, y2));
    clipping_ = true;
}

void Gf_Rasterizer::closePolygon()
{
    // Status 2 means a line-to followed the move-to. The closing edge back to the start balances
    // each row's cover, and setting status 3 keeps the edge from being added twice.
    if (status_ == 2) {
        clipLineTo(startX_, startY_);
        status_ = 3;
    }
    flushPending();
}

void Gf_Rasterizer::emitPiece(int x1, int y1, int x2, int y2, int edge)
{
    // Edge 1 is the left clip edge and edge 2 the right one. A piece that continues the pending
    // run on the same edge only moves its end. Example: y 100 to 300 and then 300 back to 100
    // leaves a run of 100 to 100, which draws nothing.
    if (edge && pendEdge_ == edge && pendX_ == x1 && pendY2_ == y1) {
        pendY2_ = y2;
        return;
    }
    flushPending();
    if (edge) {
        pendEdge_ = edge;
        pendX_ = x1;
        pendY1_ = y1;
        pendY2_ = y2;
        return;
    }
    line(x1, y1, x2, y2);
}

// Going down and back up the same edge cancels exactly, row by row.
void Gf_Rasterizer::flushPending()
{
    if (pendEdge_ && pendY1_ != pendY2_) line(pendX_, pendY1_, pendX_, pendY2_);
    pendEdge_ = 0;
}

void Gf_Rasterizer::addVertex(double x, double y, int cmd)
{
    x = x < -kFar ? -kFar : (x > kFar ? kFar : x);  // NaN stays NaN and is refused below
    y = y < -kFar ? -kFar : (y > kFar ? kFar : y);
    if (cmd == gf_CmdMoveTo) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        if (sorted_) reset();
        closePolygon();
        startX_ = lastX_ = x;
        startY_ = lastY_ = y;
        status_ = 1;
    } else if (gf_IsVertexCmd(cmd)) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        // A line-to before any move-to is dropped.
        if (status_ == 0) return;  // no polygon started
        clipLineTo(x, y);
        status_ = 2;
    } else if ((cmd & ~(gf_FlagCCW | gf_FlagCW)) == (gf_CmdEndPoly | gf_FlagClose)) {
        closePolygon();
    }
}

// A line from the last point to (x, y), clipped to the box in double: the
// parts above and below it are dropped, the parts left and right of it are
// replaced by vertical lines on its edges over the same rows, so every row
// keeps its winding. Shared break points convert to the same subpixels.
void Gf_Rasterizer::clipLineTo(double x, double y)
{
    const double xa = lastX_, ya = lastY_;
    lastX_ = x;
    lastY_ = y;
    if (!clipping_) {
        flushPending();
        line(toSubpixel(xa), toSubpixel(ya), toSubpixel(x), toSubpixel(y));
        return;
    }
    // Segments wholly above or below the box cross no visible row and are dropped. Segments left
    // or right of it are kept, because they become edge pieces.
    if ((ya < clipY1_ && y < clipY1_) || (ya > clipY2_ && y > clipY2_)) return;
    // Clip in y.
    double x0 = xa, y0 = ya, x1 = x, y1 = y;
    // atY is only called when one end lies beyond a horizontal edge and the other does not lie
    // beyond that same edge, so y - ya is nonzero.
    auto atY = [&](double edge) { return xa + (edge - ya) * (x - xa) / (y - ya); };
    if (y0 < clipY1_) {
        x0 = atY(clipY1_);
        y0 = clipY1_;
    } else if (y0 > clipY2_) {
        x0 = atY(clipY2_);
        y0 = clipY2_;
    }
    if (y1 < clipY1_) {
        x1 = atY(clipY1_);
        y1 = clipY1_;
    } else if (y1 > clipY2_) {
        x1 = atY(clipY2_);
        y1 = clipY2_;
    }
    // Break at the vertical edges.
    double ts[4] = {0, 0, 0, 1};
    int nt = 1;
    for (double edge : {clipX1_, clipX2_})
        if ((x0 - edge) * (x1 - edge) < 0) ts[nt++] = (edge - x0) / (x1 - x0);
    ts[nt++] = 1;
    if (nt == 4 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
    int px = 0, py = 0;
    for (int i = 0; i < nt; ++i) {
        double bx = x0 + ts[i] * (x1 - x0), by = y0 + ts[i] * (y1 - y0);
        if (i == nt - 1) {
            bx = x1;
            by = y1;
        }
        if (i > 0) {
            // Which side the piece lies on decides its x.
            const double prevX = x0 + ts[i - 1] * (x1 - x0);
            // A piece between two breaks lies wholly on one side of each edge, so its midpoint
            // decides. Outside pieces become vertical lines on the edge over the same rows.
            const double mid = (prevX + bx) / 2;
            int qx = toSubpixel(std::min(std::max(bx, clipX1_), clipX2_));
            int sx = px;
            int edge = 0;
            if (mid < clipX1_) {
                sx = qx = toSubpixel(clipX1_);
                edge = 1;
            } else if (mid > clipX2_) {
                sx = qx = toSubpixel(clipX2_);
                edge = 2;
            }
            const int qy = toSubpixel(by);
            emitPiece(sx, py, qx, qy, edge);
            px = qx;
            py = qy;
        } else {
            // The first point is clamped into the box's x range, matching where the next piece
            // starts.
            px = toSubpixel(std::min(std::max(bx, clipX1_), clipX2_));
            py = toSubpixel(by);
        }
    }
}

void Gf_Rasterizer::setCurrentCell(int x, int y)
{
    // Leaving a cell stores its sums and starts a fresh zero cell.
    if (cur_.x != x || cur_.y != y) {
        addCurrentCell();
        cur_ = {x, y, 0, 0};
    }
}

void Gf_Rasterizer::addCurrentCell()
{
    // Cells with neither cover nor area add nothing to any row and are not stored.
    if (!(cur_.cover | cur_.area)) return;
    // The top kRecentBits bits of a multiplicative hash of x and y pick the slot. A collision just
    // appends a duplicate cell, and sweepScanline adds duplicates with the same x together.
    const uint32_t slot = ((uint32_t(cur_.x) * 0x9E3779B1u) ^ (uint32_t(cur_.y) * 0x85EBCA77u)) >> (32 - kRecentBits);
    Recent& r = recent_[slot];
    if (r.generation == generation_ && r.x == cur_.x && r.y == cur_.y && r.index < numCells_) {
        Gf_Cell& c = blocks_[r.index / kCellBlockSize][r.index % kCellBlockSize];
        c.cover += cur_.cover;
        c.area += cur_.area;
        return;
    }
    if ((numCells_ % kCellBlockSize) == 0) {
        if (numCells_ / kCellBlockSize >= size_t(kMaxBlocks)) return;  // full: dropped
        // Blocks survive reset and are reused; a new block is allocated only when none exists at
        // this position.
        if (blocks_.size() <= numCells_ / kCellBlockSize) blocks_.emplace_back(new Gf_Cell[kCellBlockSize]);
    }
    blocks_[numCells_ / kCellBlockSize][numCells_ % kCellBlockSize] = cur_;
    r = {cur_.x, cur_.y, uint32_t(numCells_), generation_};
    ++numCells_;
}

void Gf_Rasterizer::renderHLine(int ey, int x1, int y1, int x2, int y2)
{
    const int ex1 = x1 >> 8, ex2 = x2 >> 8;
    const int64_t fx1 = x1 & kMask, fx2 = x2 & kMask;
    if (y1 == y2) {
        setCurrentCell(ex2, ey);
        return;
    }
    // Example: x 300 to 400 (cell 1, fx 44 to 144) with y 0 to 100 adds cover 100 and area 188 *
    // 100 = 18800.
    if (ex1 == ex2) {
        const int64_t delta = y2 - y1;
        cur_.cover += delta;
        cur_.area += (fx1 + fx2) * delta;
        return;
    }
    // Example: x 200 to 600 and y 0 to 200 gives dx = 400 and p = 56 * 200. The first cell then
    // gets (11200 + 200) / 400 = 28, each full cell gets lift = 256 * 200 / 400 = 128, and the
    // last cell gets 200 - 156 = 44.
    int64_t p = (kOne - fx1) * (y2 - y1);
    int64_t first = kOne;
    int incr = 1;
    int64_t dx = int64_t(x2) - x1;
    if (dx < 0) {
        p = fx1 * (y2 - y1);
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int64_t delta, mod;
    floorDiv(p + dx / 2, dx, delta, mod);  // crossings rounded to the nearest subpixel
    cur_.cover += delta;
    cur_.area += (fx1 + first) * delta;
    int ex = ex1 + incr;
    setCurrentCell(ex, ey);
    int64_t yy = y1 + delta;
    if (ex != ex2) {
        int64_t lift, rem;
        floorDiv(kOne * (y2 - yy + delta), dx, lift, rem);
        // mod carries the remainder so that the rounding error of the per-cell heights never
        // accumulates.
        mod -= dx;
        while (ex != ex2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                ++delta;
            }
            cur_.cover += delta;
            cur_.area += kOne * delta;
            yy += delta;
            ex += incr;
            setCurrentCell(ex, ey);
        }
    }
    delta = y2 - yy;
    cur_.cover += delta;
    cur_.area += (fx2 + kOne - first) * delta;
}

void Gf_Rasterizer::line(int x1, int y1, int x2, int y2)
{
    // A line spanning 2^22 subpixels (16384 pixels) or more in x is halved recursively; the
    // midpoint is summed in int64 so that x1 + x2 cannot overflow.
    const int64_t dxl = int64_t(x2) - x1;
    if (dxl >= (int64_t(1) << 22) || dxl <= -(int64_t(1) << 22)) {
        const int cx = int((int64_t(x1) + x2) >> 1), cy = int((int64_t(y1) + y2) >> 1);
        line(x1, y1, cx, cy);
        line(cx, cy, x2, y2);
        return;
    }
    int64_t dx = dxl, dy = int64_t(y2) - y1;
    const int ex1 = x1 >> 8, ex2 = x2 >> 8;
    int ey1 = y1 >> 8;
    const int ey2 = y2 >> 8;
    const int fy1 = y1 & kMask, fy2 = y2 & kMask;
    minX_ = std::min(minX_, std::min(ex1, ex2));
    maxX_ = std::max(maxX_, std::max(ex1, ex2));
    minY_ = std::min(minY_, std::min(ey1, ey2));
    maxY_ = std::max(maxY_, std::max(ey1, ey2));
    setCurrentCell(ex1, ey1);
    if (ey1 == ey2) {
        renderHLine(ey1, x1, fy1, x2, fy2);
        return;
    }
    int incr = 1;
    // For a vertical line, fx1 + fx2 is 2 * fx. Going down, row heights are 256 - fy1, then 256
    // per row, then fy2: y 100 to 700 gives 156 + 256 + 188 = 600. Going up, the same heights are
    // negated.
    if (dx == 0) {
        const int ex = x1 >> 8;
        const int64_t twoFx = int64_t(x1 - ex * 256) * 2;
        int64_t first = kOne;
        if (dy < 0) {
            first = 0;
            incr = -1;
        }
        int64_t delta = first - fy1;
        cur_.cover += delta;
        cur_.area += twoFx * delta;
        ey1 += incr;
        setCurrentCell(ex, ey1);
        delta = first + first - kOne;
        const int64_t area = twoFx * delta;
        while (ey1 != ey2) {
            cur_.cover += delta;
            cur_.area += area;
            ey1 += incr;
            setCurrentCell(ex, ey1);
        }
        delta = fy2 - kOne + first;
        cur_.cover += delta;
        cur_.area += twoFx * delta;
        return;
    }
    // The general case mirrors renderHLine with the axes swapped: delta is the x advance until the
    // row exits, rounded, and lift is 256 * dx / dy per full row. Each row is then drawn from
    // offset kOne - first to first.
    int64_t p = (kOne - fy1) * dx;
    int first = kOne;
    if (dy < 0) {
        p = fy1 * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    int64_t delta, mod;
    floorDiv(p + dy / 2, dy, delta, mod);  // crossings rounded to the nearest subpixel
    int64_t xFrom = x1 + delta;
    renderHLine(ey1, x1, fy1, int(xFrom), first);
    ey1 += incr;
    setCurrentCell(int(xFrom >> 8), ey1);
    if (ey1 != ey2) {
        int64_t lift, rem;
        floorDiv(kOne * dx, dy, lift, rem);
        mod -= dy;
        while (ey1 != ey2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                ++delta;
            }
            const int64_t xTo = xFrom + delta;
            renderHLine(ey1, int(xFrom), kOne - first, int(xTo), first);
            xFrom = xTo;
            ey1 += incr;
            setCurrentCell(int(xFrom >> 8), ey1);
        }
    }
    renderHLine(ey1, int(xFrom), kOne - first, x2, fy2);
}

void Gf_Rasterizer::sortCells()
{
    if (sorted_) return;
    // The last current cell is stored before sorting, and the sentinel stops later line calls from
    // adding into it.
    addCurrentCell();
    cur_ = {INT_MAX, INT_MAX, 0, 0};
    sorted_ = true;
    if (numCells_ == 0) return;
    // Two stable counting passes, by x and then by row: linear in the cells.
    auto cellAt = [&](size_t i) { return &blocks_[i / kCellBlockSize][i % kCellBlockSize]; };
    const size_t cols = size_t(int64_t(maxX_) - minX_ + 1);
    xCount_.assign(cols + 1, 0);
    // Counts are shifted by one slot, so after the prefix sum xCount_[c] is the first position of
    // column c.
    for (size_t i = 0; i < numCells_; ++i) ++xCount_[cellAt(i)->x - minX_ + 1];
    for (size_t c = 1; c <= cols; ++c) xCount_[c] += xCount_[c - 1];
    if (sortedCapacity_ < numCells_) {
        byX_.reset(new Gf_Cell*[numCells_]);
        sortedCells_.reset(new Gf_Cell*[numCells_]);
        sortedCapacity_ = numCells_;
    }
    for (size_t i = 0; i < numCells_; ++i) {
        Gf_Cell* c = cellAt(i);
        byX_[xCount_[c->x - minX_]++] = c;
    }
    const size_t rows = size_t(int64_t(maxY_) - minY_ + 1);
    sortedRows_.assign(rows, RowInfo{0, 0});
    // The second stable pass by row keeps the x order within each row. Example: cells (3,1),
    // (1,1), (2,0) with minX 1 and minY 0 sort to (2,0), (1,1), (3,1).
    for (size_t i = 0; i < numCells_; ++i) ++sortedRows_[byX_[i]->y - minY_].count;
    unsigned start = 0;
    for (RowInfo& r : sortedRows_) {
        const unsigned c = r.count;
        r.start = start;
        r.count = 0;
        start += c;
    }
    for (size_t i = 0; i < numCells_; ++i) {
        Gf_Cell* c = byX_[i];
        RowInfo& r = sortedRows_[c->y - minY_];
        sortedCells_[r.start + r.count++] = c;
    }
}

bool Gf_Rasterizer::rewindScanlines()
{
    closePolygon();
    sortCells();
    if (numCells_ == 0) return false;
    scanY_ = minY_;
    return true;
}

unsigned Gf_Rasterizer::coverage(int64_t area) const
{
    // |area| / 512, rounded to the nearest 1/256 of a pixel.
    int64_t c = ((area < 0 ? -area : area) + 256) >> 9;
    // A full pixel gives 2 * 256 * 256 = 131072, which shifts to 256. Even-odd folds c modulo 512,
    // so 300 becomes 212 and 512 becomes 0; nonzero winding clamps 256 to 255.
    if (evenOdd_) {
        c &= 511;
        if (c > 256) c = 512 - c;
    }
    return c > 255 ? 255 : unsigned(c);
}

bool Gf_Rasterizer::sweepScanline(Gf_Scanline& sl)
{
    if (!sorted_ || numCells_ == 0) return false;
    for (;;) {
        if (scanY_ > maxY_) return false;
        sl.resetSpans();
        const RowInfo& row = sortedRows_[scanY_ - minY_];
        Gf_Cell* const* cells = sortedCells_.get() + row.start;
        unsigned left = row.count;
        // cover is the running sum of all cells to the left in this row; it sets the coverage of
        // the gaps between cells.
        int64_t cover = 0;
        while (left) {
            const Gf_Cell* c = *cells;
            int x = c->x;
            int64_t area = c->area;
            cover += c->cover;
            // Cells of the same x add up.
            while (--left) {
                c = *++cells;
                if (c->x != x) break;
                area += c->area;
                cover += c->cover;
            }
            // When area is zero, the pixel has the same coverage as the gap after it, so x is not
            // advanced and the solid span begins at this cell.
            if (area) {
                const unsigned a = coverage(cover * 512 - area);
                if (a) sl.addCell(x, a);
                ++x;
            }
            // c is the next cell, where the inner loop stopped. Nothing is emitted after the last
            // cell of a row.
            if (left && c->x > x) {
                const unsigned a = coverage(cover * 512);
                if (a) sl.addSpan(x, c->x - x, a);
            }
        }
        if (sl.numSpans()) {
            sl.finalize(scanY_);
            ++scanY_;
            return true;
        }
        // Rows without spans are skipped, so each successful call returns a non-empty row.
        ++scanY_;
    }
}
