/*
 * Turns paths into pixel coverage: gf_PathToDevice maps a packed path through the matrix, relative
 * to the target box, and flattens its curves into device vertices. A rasterizer leased from a
 * per-thread pool gathers those vertices, or the outlines a Stroker builds from them, and a span
 * writer sweeps its scanlines into the target. One-channel targets receive coverage directly,
 * four-channel targets get colour blended span by span through a blend kernel, and other layouts
 * go through a coverage pixmap and blendAny. Dashing is done only near the box and is capped per
 * stroke by a process-wide dash budget that any thread may read or change.
 */
#include "render/scan_convert.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "base/pixmap_blend.h"
#include "render/path_gen.h"
#include "render/rasterizer.h"

namespace {

// Path commands as the packed path stores them: a curve takes the next three elements as control,
// control and end point, and close returns to the sub-path's move point. Command 1 moves and 2
// draws a line.
constexpr int kPathCurveTo = 3;
constexpr int kPathClose = 79;
// Device coordinates are kept within +-kFar pixels and stroke widths below
// kMaxWidth: far beyond any clip box, yet small enough that squares of
// distances stay finite.
constexpr double kFar = 1.0e15;
constexpr double kMaxWidth = 4.0e15;

// Only finite values reach this, since tx checks them first, so each coordinate ends within plus
// or minus kFar.
double clampFar(double v) { return v < -kFar ? -kFar : (v > kFar ? kFar : v); }

// Rasterizers are kept per thread between paths: a page of many small paths
// reuses one rasterizer's cell blocks and tables instead of allocating and
// clearing them for every path. A lease hands out a kept one (or a new one
// when all are in use) in the state of a new rasterizer.
class RasterizerLease {
public:
    // Reuses the most recently returned rasterizer, cleared, or makes a new one when none is kept
    // on this thread.
    RasterizerLease()
    {
        std::vector<std::unique_ptr<Gf_Rasterizer>>& kept = keptRasterizers();
        if (kept.empty()) {
            ras_.reset(new Gf_Rasterizer);
        } else {
            ras_ = std::move(kept.back());
            kept.pop_back();
            ras_->clear();
        }
    }
    // At most kKept rasterizers wait per thread, trimmed first; one returned beyond that is freed
    // with ras_.
    ~RasterizerLease()
    {
        std::vector<std::unique_ptr<Gf_Rasterizer>>& kept = keptRasterizers();
        if (kept.size() < kKept) {
            ras_->trim();
            kept.push_back(std::move(ras_));
        }
    }
    RasterizerLease(const RasterizerLease&) = delete;
    RasterizerLease& operator=(const RasterizerLease&) = delete;

    Gf_Rasterizer& operator*() const { return *ras_; }

private:
    static constexpr size_t kKept = 2;
    static std::vector<std::unique_ptr<Gf_Rasterizer>>& keptRasterizers()
    {
        // thread_local: each thread has its own pool, so leases take no lock.
        thread_local std::vector<std::unique_ptr<Gf_Rasterizer>> kept;
        return kept;
    }
    std::unique_ptr<Gf_Rasterizer> ras_;
};

// ---- span writers

// One-channel targets: a pixel moves toward v by its coverage times ca / 255,
// rounded, so that coverage stays within 2/255 of the exact pixel area.
void writeOneChannel(Gf_Rasterizer& ras, Gf_Pixmap* target, const Gf_IRect& box, unsigned v, unsigned ca)
{
    // False when the rasterizer holds no cells: nothing is written.
    if (!ras.rewindScanlines()) return;
    const int width = box.x1 - box.x0, height = box.y1 - box.y0;
    Gf_Scanline sl;
    sl.reset(ras.minX(), ras.maxX());
    while (ras.sweepScanline(sl)) {
        const int y = sl.y();
        // Scanline rows are relative to box; rows outside it are skipped and span ends are cut to
        // its width.
        if (y < 0 || y >= height) continue;
        unsigned char* row = target->pixel(box.x0, box.y0 + y);
        for (const Gf_Scanline::Span& sp : sl) {
            // A negative length marks a solid span whose one cover holds for every pixel.
            const bool solid = sp.len < 0;
            const int len = solid ? -sp.len : sp.len;
            const int x0 = std::max(sp.x, 0), x1 = std::min(sp.x + len, width);
            for (int px = x0; px < x1; ++px) {
                const unsigned k = solid ? sp.covers[0] : sp.covers[px - sp.x];
                // Cover k is in 256ths of a pixel (255: full); rounded to 255ths.
                const unsigned a = k >= 255 ? ca : (k * ca + 128) >> 8;
                const unsigned p = row[px];
                // With k = 128 and ca = 255, a = (128 * 255 + 128) >> 8 = 128, so a pixel at 0
                // moving toward 255 becomes (255 * 128 + 127) / 255 = 128.
                row[px] = a == 255 ? (unsigned char)v : (unsigned char)((p * (255 - a) + v * a + 127) / 255);
            }
        }
    }
}

// Four-channel targets: spans composited with a blend mode's kernel; a
// coverage mask (in device pixels) scales the covers first.
void blendSpans(Gf_Rasterizer& ras, Gf_Pixmap* target, const Gf_IRect& box, const unsigned char src[4],
                const Gf_Pixmap* mask, Gf_BlendSpanFn fn)
{
    if (!ras.rewindScanlines()) return;
    const int width = box.x1 - box.x0, height = box.y1 - box.y0;
    Gf_Scanline sl;
    sl.reset(ras.minX(), ras.maxX());
    // Scaled covers for masked spans, grown with 256 bytes of slack so wider spans rarely
    // reallocate.
    std::vector<unsigned char> work;
    while (ras.sweepScanline(sl)) {
        const int y = sl.y();
        if (y < 0 || y >= height) continue;
        for (const Gf_Scanline::Span& sp : sl) {
            const bool solid = sp.len < 0;
            const int len = solid ? -sp.len : sp.len;
            const int x0 = std::max(sp.x, 0), x1 = std::min(sp.x + len, width);
            if (x0 >= x1) continue;
            const int count = x1 - x0;
            unsigned char* dst = target->pixel(box.x0 + x0, box.y0 + y);
            if (mask) {
                if (work.size() < size_t(count)) work.resize(size_t(count) + 256);
                const unsigned char* m = mask->pixel(box.x0 + x0, box.y0 + y);
                for (int i = 0; i < count; ++i, m += mask->n) {
                    const unsigned k = solid ? sp.covers[0] : sp.covers[x0 + i - sp.x];
                    // Cover times mask byte: 255 and 255 give (65025 + 255) >> 8 = 255, and a zero
                    // in either gives 0.
                    work[i] = (unsigned char)((k * m[0] + 255) >> 8);
                }
                // The kernel takes either a per-pixel cover array or, when that is null, one cover
                // for the whole count.
                fn(dst, src, work.data(), 0, count);
            } else if (solid) {
                fn(dst, src, nullptr, sp.covers[0], count);
            } else {
                fn(dst, src, sp.covers + (x0 - sp.x), 0, count);
            }
        }
    }
}

unsigned alphaByte(double alpha)
{
    // NaN and non-positive alpha give 0; 0.5 gives 128.
    if (!(alpha > 0)) return 0;
    if (alpha >= 1) return 255;
    return unsigned(alpha * 255 + 0.5);
}

// ---- stroking

class Stroker {
public:
    Stroker(Gf_Rasterizer& ras, const Gf_StrokeStyle& style, double expansion, double width, double boxW,
            double boxH)
        : ras_(ras), boxW_(boxW), boxH_(boxH)
    {
        Gf_StrokeMath& m = gen_.math;
        m.setWidth(width);
        m.setVisibleBox(0, 0, boxW, boxH);
        m.lineCap = style.cap;
        // Join 0 is miter and 2 is bevel; any other value, 1 included, strokes round.
        switch (style.join) {
        case 0: m.lineJoin = Gf_StrokeMath::JoinMiter; break;
        case 2: m.lineJoin = Gf_StrokeMath::JoinBevel; break;
        default: m.lineJoin = Gf_StrokeMath::JoinRound; break;
        }
        m.miterLimit = style.miterLimit;
        m.innerJoin = Gf_StrokeMath::InnerMiter;
        m.innerMiterLimit = 1.01;
        m.approximationScale = 1.0;
        // How far the outline can reach beyond the line: half the width,
        // times the miter limit at miter joins and sqrt(2) at square caps,
        // and a pixel for rounding.
        double reach = 1.0;
        if (m.lineJoin == Gf_StrokeMath::JoinMiter && std::isfinite(style.miterLimit))
            reach = std::max(reach, std::fabs(style.miterLimit));
        if (style.cap == 2) reach = std::max(reach, std::sqrt(2.0));
        // Width 10 with miter joins and limit 4 reaches 0.5 * 10 * 4 + 1 = 21 pixels beyond the
        // line.
        reach_ = 0.5 * width * reach + 1.0;
        setUpDashes(style, expansion);
    }

    // One collected sub-path (points[0] is its move point).
    void subpath(const std::vector<Gf_Point>& pts, bool closed)
    {
        if (pts.empty()) return;
        if (!dashed_) {
            stroke(pts, closed);
            return;
        }
        // The budget counts every dash of the sub-path; only the parts of
        // the line near the box are dashed, each visible run starting as far
        // into the pattern as its distance along the line.
        const double dashes = dashCountOf(pts, closed);
        // Over budget, the sub-path is stroked solid and uses none of the budget, so later shorter
        // sub-paths can still be dashed.
        if (dashesUsed_ + dashes > gf_MaxDashesPerStroke()) {
            if (!warnedSolid_) {
                GF_WARN("Too many dashes; the rest of the line is stroked solid.");
                warnedSolid_ = true;
            }
            stroke(pts, closed);
            return;
        }
        dashesUsed_ += dashes;
        runs_.clear();
        // With every point near the box, the sub-path is dashed whole from the pattern's start and
        // keeps its closing edge.
        if (!visibleRuns(pts, closed)) {
            dashRun(pts, closed, 0);
            return;
        }
        // Runs are dashed as open lines, each from its own distance along the sub-path, so the
        // dashes fall where they would on the whole line.
        for (const Run& r : runs_) dashRun(r.pts, false, r.start);
    }

private:
    struct Run {
        std::vector<Gf_Point> pts;
        double start;  // distance along the sub-path to the first point
    };

    bool nearBox(const Gf_Point& p) const
    {
        // The box grown by reach on every side: a point here may have outline inside the box.
        return p.x >= -reach_ && p.y >= -reach_ && p.x <= boxW_ + reach_ && p.y <= boxH_ + reach_;
    }

    // Splits a sub-path with a point far from the box into the runs that
    // come near it (false: every point is near, the sub-path is kept whole).
    // Dashes outside the runs add no winding inside the box; the cut points
    // lie a whole reach outside it, so caps there draw nothing inside.
    bool visibleRuns(const std::vector<Gf_Point>& pts, bool closed)
    {
        bool allNear = true;
        for (const Gf_Point& p : pts) allNear = allNear && nearBox(p);
        if (allNear) return false;
        const double lo[2] = {-reach_, -reach_}, hi[2] = {boxW_ + reach_, boxH_ + reach_};
        Run cur;
        bool open = false;
        double along = 0;
        // A closed sub-path of three or more points also has its closing edge back to pts[0].
        const size_t edges = closed && pts.size() > 2 ? pts.size() : pts.size() - 1;
        for (size_t i = 0; i < edges; ++i) {
            const Gf_Point a = pts[i], b = pts[(i + 1) % pts.size()];
            const double d[2] = {b.x - a.x, b.y - a.y}, o[2] = {a.x, a.y};
            const double len = std::hypot(d[0], d[1]);
            // Liang-Barsky: the part t0..t1 of the edge inside the box.
            double t0 = 0, t1 = 1;
            for (int k = 0; k < 2 && t0 <= t1; ++k) {
                if (d[k] == 0) {
                    // An edge parallel to this axis and outside its slab misses the box; t1 = -1
                    // rejects it.
                    if (o[k] < lo[k] || o[k] > hi[k]) t1 = -1;
                    continue;
                }
                double ta = (lo[k] - o[k]) / d[k], tb = (hi[k] - o[k]) / d[k];
                if (ta > tb) std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
            }
            if (t0 <= t1) {
                // A new run begins when none is open or when the edge enters the box after its
                // start, which also ends the open run.
                if (!open || t0 > 0) {
                    if (open) runs_.push_back(std::move(cur));
                    cur = Run{{{a.x + d[0] * t0, a.y + d[1] * t0}}, along + len * t0};
                    open = true;
                }
                // The edge leaves the box before its end, so the run stops at the exit point.
                if (t1 < 1) {
                    cur.pts.push_back({a.x + d[0] * t1, a.y + d[1] * t1});
                    runs_.push_back(std::move(cur));
                    open = false;
                } else {
                    cur.pts.push_back(b);
                }
            } else if (open) {
                runs_.push_back(std::move(cur));
                open = false;
            }
            along += len;
        }
        if (open) runs_.push_back(std::move(cur));
        return true;
    }

    // Dashes one run starting `start` into the pattern.
    void dashRun(const std::vector<Gf_Point>& pts, bool closed, double start)
    {
        double phase = phase_;
        if (start > 0) {
            // The run's offset into the pattern: period 10, phase 3 and start 27 give fmod(3 + 7,
            // 10) = 0.
            phase = std::fmod(phase_ + std::fmod(start, period_), period_);
            // A NaN or out-of-range result starts the run at 0.
            if (!(phase >= 0 && phase < period_)) phase = 0;
        }
        dash_.setDashStart(phase);
        dash_.removeAll();
        dash_.addVertex(pts[0].x, pts[0].y, gf_CmdMoveTo);
        for (size_t i = 1; i < pts.size(); ++i) dash_.addVertex(pts[i].x, pts[i].y, gf_CmdLineTo);
        if (closed) dash_.addVertex(0, 0, gf_CmdEndPoly | gf_FlagClose);
        dash_.rewind();
        piece_.clear();
        double x, y;
        int cmd;
        while ((cmd = dash_.vertex(&x, &y)) != gf_CmdStop) {
            // Each move from the dash generator begins a dash; the previous dash is stroked on its
            // own.
            if (cmd == gf_CmdMoveTo) {
                strokeVisible(piece_);
                piece_.clear();
            }
            piece_.push_back({x, y});
        }
        strokeVisible(piece_);
    }

    void setUpDashes(const Gf_StrokeStyle& style, double e)
    {
        if (style.dashCount <= 0) return;
        // At most eight entries are read. Negative or non-finite entries, or all zeros, stroke the
        // line solid.
        const int count = std::min(style.dashCount, 8);
        bool valid = true, allZero = true;
        for (int i = 0; i < count; ++i) {
            const double d = style.dashes[i];
            if (!std::isfinite(d) || d < 0) valid = false;
            if (d != 0) allZero = false;
        }
        if (valid && !allZero) {
            for (int i = 0; i < count; i += 2) {
                double on = style.dashes[i] * e;
                // An odd count repeats its last length as its own gap: [3] under expansion 2
                // dashes 6 on, 6 off.
                const double off = i + 1 < count ? style.dashes[i + 1] * e : on;
                // A zero-length dash becomes 0.1 pixels so it still strokes, e.g. as round dots.
                if (on == 0) on = 0.1;
                dash_.addDash(on, off);
                minLength_ = std::min(minLength_, on);
                if (off > 0) minLength_ = std::min(minLength_, off);
            }
            period_ = dash_.totalDashLength();
            pairs_ = (count + 1) / 2;
            if (!(period_ > 0) || !std::isfinite(period_)) valid = false;
        }
        if (!valid || allZero) {
            GF_WARN("Invalid dash array; the line is stroked solid.");
            return;
        }
        double phase = style.dashPhase * e;
        if (!std::isfinite(phase)) phase = 0;
        // Phase is wrapped into [0, period): -2 with period 10 becomes 8.
        phase = std::fmod(phase, period_);
        if (phase < 0) phase += period_;
        phase_ = phase;
        dashed_ = true;
    }

    double dashCountOf(const std::vector<Gf_Point>& pts, bool closed) const
    {
        // Length of the sub-path, its closing edge included when closed.
        double len = 0;
        for (size_t i = 1; i < pts.size(); ++i) len += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
        if (closed && pts.size() > 1) len += std::hypot(pts.back().x - pts[0].x, pts.back().y - pts[0].y);
        // The estimate is the length in periods times the pairs per period: length 100, period 10
        // and 2 pairs give 20. A non-finite estimate, or a line too many shortest dashes long,
        // returns more than twice the budget, so the line is stroked solid.
        const double n = len / period_ * pairs_;
        // Lengths below the rounding step of the line's length would not
        // advance along it.
        if (!std::isfinite(n) || !(len / minLength_ < 1.0e15)) return 2 * gf_MaxDashesPerStroke() + 1;
        return n;
    }

    // An open dash whose outline lies wholly outside the box adds no
    // winding inside it: it is left out.
    void strokeVisible(const std::vector<Gf_Point>& pts)
    {
        if (pts.empty()) return;
        double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
        for (const Gf_Point& p : pts) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        // The dash's bounding box, grown by reach, misses the box on some side.
        if (x1 + reach_ < 0 || y1 + reach_ < 0 || x0 - reach_ > boxW_ || y0 - reach_ > boxH_) return;
        stroke(pts, false);
    }

    void stroke(const std::vector<Gf_Point>& pts, bool closed)
    {
        // A lone move point strokes nothing.
        if (pts.size() < 2) return;
        // The generator is cleared per sub-path, while the rasterizer keeps the outlines of every
        // sub-path; coverage is written once after the whole path.
        gen_.removeAll();
        gen_.addVertex(pts[0].x, pts[0].y, gf_CmdMoveTo);
        for (size_t i = 1; i < pts.size(); ++i) gen_.addVertex(pts[i].x, pts[i].y, gf_CmdLineTo);
        if (closed) gen_.addVertex(0, 0, gf_CmdEndPoly | gf_FlagClose);
        gen_.rewind();
        double x, y;
        int cmd;
        while ((cmd = gen_.vertex(&x, &y)) != gf_CmdStop) ras_.addVertex(x, y, cmd);
    }

    Gf_Rasterizer& ras_;
    double boxW_, boxH_;
    double reach_ = 1.0;
    Gf_StrokeGenerator gen_;
    Gf_DashGenerator dash_;
    bool dashed_ = false;
    double period_ = 0;
    double phase_ = 0;  // where every sub-path starts in the pattern
    std::vector<Run> runs_;
    double minLength_ = 1.0e308;  // smallest non-zero dash or gap
    int pairs_ = 0;
    double dashesUsed_ = 0;  // by the sub-paths stroked so far
    bool warnedSolid_ = false;
    std::vector<Gf_Point> piece_;
};

// Dashes allowed per stroke, shared by every thread; atomic, so it may be changed while others
// read it.
std::atomic<double> g_maxDashes{1.0e6};

}  // namespace

double gf_MaxDashesPerStroke() { return g_maxDashes; }

double gf_SetMaxDashesPerStroke(double count)
{
    // Returns the previous budget.
    return g_maxDashes.exchange(count);
}

bool gf_PathToDevice(const Gf_PathView& path, const Gf_Matrix& m, double clipW, double clipH,
                     std::vector<Gf_DeviceVertex>& out)
{
    // Vertices are appended after what out already holds; a failure cuts out back to start,
    // leaving it unchanged.
    const size_t start = out.size();
    out.reserve(start + path.count + 1);
    Gf_CurveFlattener flattener;
    flattener.setClipBox(0, 0, clipW, clipH);
    // lastX, lastY is the current point where a curve starts; startX, startY is the move point a
    // close returns to.
    double lastX = 0, lastY = 0, startX = 0, startY = 0;
    auto tx = [&](size_t i, double& x, double& y) {
        const double px = path.x(i), py = path.y(i);
        x = m.a * px + m.c * py + m.e;
        y = m.b * px + m.d * py + m.f;
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        x = clampFar(x);
        y = clampFar(y);
        return true;
    };
    for (size_t i = 0; i < path.count; ++i) {
        // Commands other than 1, 2, 3 and 79 add no vertex, though their point must still map to
        // finite coordinates.
        const int cmd = path.command(i);
        if (cmd == kPathClose) {
            out.push_back({startX, startY, gf_CmdEndPoly | gf_FlagClose});
            lastX = startX;
            lastY = startY;
            continue;
        }
        double x, y;
        // A point that maps to a non-finite coordinate abandons the whole path.
        if (!tx(i, x, y)) {
            out.resize(start);
            return false;
        }
        // A curve with fewer than two elements after it is drawn as a line to its own point by the
        // branch below.
        if (cmd == kPathCurveTo && i + 2 < path.count) {
            double x2, y2, x3, y3;
            if (!tx(i + 1, x2, y2) || !tx(i + 2, x3, y3)) {
                out.resize(start);
                return false;
            }
            flattener.points.clear();
            // A tolerance of half a pixel at approximation scale 1, squared.
            flattener.distanceToleranceSquare = 0.5 / flattener.approximationScale;
            flattener.distanceToleranceSquare *= flattener.distanceToleranceSquare;
            flattener.flatten(lastX, lastY, x, y, x2, y2, x3, y3);
            // The first flattened point is the current point, which is already emitted.
            for (size_t k = 1; k < flattener.points.size(); ++k)
                out.push_back({flattener.points[k].x, flattener.points[k].y, gf_CmdLineTo});
            i += 2;
            lastX = x3;
            lastY = y3;
        } else if (cmd == 1) {
            out.push_back({x, y, gf_CmdMoveTo});
            startX = lastX = x;
            startY = lastY = y;
        } else if (cmd == 2 || cmd == kPathCurveTo) {
            out.push_back({x, y, gf_CmdLineTo});
            lastX = x;
            lastY = y;
        }
    }
    return true;
}

void gf_FillPathMask(Gf_Pixmap* target, const Gf_PathView& path, bool evenOdd, Gf_IRect box, const Gf_Matrix& ctm)
{
    if (!target || target->n != 1) return;
    box = box.intersect(target->area());
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
    Gf_Matrix m = ctm;
    // Shifting the matrix puts the box origin at (0, 0), since the rasterizer works in
    // box-relative coordinates.
    m.e -= box.x0;
    m.f -= box.y0;
    std::vector<Gf_DeviceVertex> verts;
    if (!gf_PathToDevice(path, m, box.x1 - box.x0, box.y1 - box.y0, verts)) return;
    RasterizerLease lease;
    Gf_Rasterizer& ras = *lease;
    ras.setClipBox(0, 0, box.x1 - box.x0, box.y1 - box.y0);
    ras.setEvenOdd(evenOdd);
    for (const Gf_DeviceVertex& v : verts) ras.addVertex(v.x, v.y, v.cmd);
    // Full coverage toward 255: covered pixels never drop below their value, so each fill adds to
    // what the mask holds.
    writeOneChannel(ras, target, box, 255, 255);
}

void gf_StrokePathMask(Gf_Pixmap* target, const Gf_PathView& path, const Gf_StrokeStyle& style, Gf_IRect box,
                       const Gf_Matrix& ctm)
{
    const unsigned char white = 255;  // DeviceGray 0.0 in a mask: full coverage
    gf_StrokePath(path, style, target, &white, nullptr, Gf_Pixmap::BlendNormal, ctm, box, 1.0);
}

void gf_StrokePath(const Gf_PathView& path, const Gf_StrokeStyle& style, Gf_Pixmap* target,
                   const unsigned char* color, const Gf_Pixmap* mask, Gf_Pixmap::BlendMode mode,
                   const Gf_Matrix& ctm, Gf_IRect box, double alpha)
{
    if (!target || !color) return;
    Gf_IRect r = gf_IntersectIRect(box, target->area());
    // The stroke is kept within the mask's area as well as the box and the target.
    if (mask) r = r.intersect(mask->area());
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    const int width = r.x1 - r.x0, height = r.y1 - r.y0;

    // The matrix's expansion scales the width and, in the Stroker, the dash lengths.
    const double e = ctm.expansion();
    const double deviceWidth = style.width * e;
    if (!std::isfinite(deviceWidth)) return;  // nothing sensible to draw
    Gf_Matrix m = ctm;
    m.e -= r.x0;
    m.f -= r.y0;
    std::vector<Gf_DeviceVertex> verts;
    if (!gf_PathToDevice(path, m, width, height, verts)) return;

    RasterizerLease lease;
    Gf_Rasterizer& ras = *lease;
    ras.setClipBox(0, 0, width, height);
    // The device width is at least 0.65 pixels, so hairlines and zero widths still show, and at
    // most kMaxWidth.
    Stroker stroker(ras, style, e, std::min(kMaxWidth, std::max(0.65, deviceWidth)), width, height);
    std::vector<Gf_Point> sub;
    bool closed = false;
    for (const Gf_DeviceVertex& v : verts) {
        // Each move point ends the sub-path collected so far; the first call gets an empty one and
        // does nothing.
        if (v.cmd == gf_CmdMoveTo) {
            stroker.subpath(sub, closed);
            sub.clear();
            closed = false;
            sub.push_back({v.x, v.y});
        } else if (v.cmd == gf_CmdLineTo) {
            sub.push_back({v.x, v.y});
        } else if (gf_IsEndPoly(v.cmd)) {
            closed = (v.cmd & gf_FlagClose) != 0;
        }
    }
    stroker.subpath(sub, closed);

    if (target->n == 1) {
        // One-channel targets take color[0] as the value that covered pixels move toward.
        writeOneChannel(ras, target, r, color[0], 255);
        return;
    }
    if (target->n != 2 && target->n != 4) return;
    const unsigned ca = alphaByte(alpha);
    if (ca == 0) return;
    // Four channels in the blend modes from Normal to Exclusion use a span kernel directly; the
    // source record is the alpha byte, then three colour bytes.
    if (target->n == 4 && mode >= Gf_Pixmap::BlendNormal && mode <= Gf_Pixmap::BlendExclusion) {
        const unsigned char src[4] = {(unsigned char)ca, color[0], color[1], color[2]};
        blendSpans(ras, target, r, src, mask, gf_BlendSpanFunction(mode));
        return;
    }
    // Other modes and pixel sizes: coverage first, then the compositors.
    try {
        // Coverage is made once in a pixmap over r and weighted by mask; blendAny then composites
        // the record (alpha, then n - 1 colour bytes) through it.
        Gf_Pixmap cover(r, 1, 0);
        writeOneChannel(ras, &cover, r, 255, 255);
        if (mask) cover.applyMask(mask);
        unsigned char record[4] = {(unsigned char)ca, 0, 0, 0};
        for (int i = 1; i < target->n; ++i) record[i] = color[i - 1];
        // A failure while making or compositing the coverage leaves the stroke undrawn; no error
        // leaves this function.
        target->blendAny(nullptr, record, &cover, r, mode);
    } catch (const PdfException&) {
    } catch (const std::bad_alloc&) {
    }
}
