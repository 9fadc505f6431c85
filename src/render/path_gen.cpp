/*
 * Turns paths into polygons. Gf_CurveFlattener splits cubic curves into points. Gf_VertexSequence
 * stores vertices with the distance to each successor and drops coincident ones. Gf_DashGenerator
 * cuts such a sequence into dashes, and Gf_StrokeGenerator walks one to emit stroke outlines,
 * using Gf_StrokeMath for caps, joins and round arcs. Both generators take input through
 * addVertex, close the sequence in rewind, then hand out one vertex per vertex() call from a state
 * machine until gf_CmdStop. Any addVertex resets that state, so the next read closes the sequence
 * again.
 */
#include "render/path_gen.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Vertices closer than this count as the same point.
constexpr double kVertexDistEpsilon = 1.0e-14;
constexpr double kIntersectionEpsilon = 1.0e-30;
constexpr double kCollinearityEpsilon = 1.0e-30;
constexpr double kAngleToleranceEpsilon = 0.01;
constexpr int kRecursionLimit = 32;

double sqDist(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1, dy = y2 - y1;
    return dx * dx + dy * dy;
}

// > 0 when (x, y) lies left of the line (x1, y1) -> (x2, y2), y downwards.
double crossProduct(double x1, double y1, double x2, double y2, double x, double y)
{
    // The sign tells on which side of the directed line (x1, y1) -> (x2, y2) the point (x, y)
    // lies.
    return (x - x2) * (y2 - y1) - (y - y2) * (x2 - x1);
}

bool intersection(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy, double* x,
                  double* y)
{
    // r is the parameter along a -> b where it meets the line c -> d. Nearly parallel lines
    // (denominator under 1e-30) return false and leave *x and *y as they were, which callers use
    // as a fallback value.
    const double num = (ay - cy) * (dx - cx) - (ax - cx) * (dy - cy);
    const double den = (bx - ax) * (dy - cy) - (by - ay) * (dx - cx);
    if (std::fabs(den) < kIntersectionEpsilon) return false;
    const double r = num / den;
    *x = ax + r * (bx - ax);
    *y = ay + r * (by - ay);
    return true;
}

// Folds an absolute angle difference into [0, pi]; for example, 1.5 pi becomes 0.5 pi.
double foldAngle(double a) { return a >= kPi ? 2 * kPi - a : a; }

}  // namespace

// ---- Gf_VertexSequence

bool Gf_VertexSequence::measure(Gf_Vertex& a, const Gf_Vertex& b)
{
    // Stores in a its distance to b. A coincident pair gets 1e14 instead, so later divisions by
    // dist stay finite, and the false result tells the caller to drop a vertex.
    const double d = std::hypot(b.x - a.x, b.y - a.y);
    const bool apart = d > kVertexDistEpsilon;
    a.dist = apart ? d : 1.0e14;
    return apart;
}

void Gf_VertexSequence::add(const Gf_Vertex& v)
{
    // Before appending, checks the last two stored vertices and drops the newer one if they
    // coincide. Example: adding (0,0), (0,0), (5,0) keeps (0,0), (5,0). The newest vertex's dist
    // stays unset until a later add or close.
    if (v_.size() > 1 && !measure(v_[v_.size() - 2], v_[v_.size() - 1])) v_.pop_back();
    v_.push_back(v);
}

void Gf_VertexSequence::close(bool closed)
{
    // Merges a coincident tail pair by writing the last vertex over the one before it; each
    // measure also fills in the dist of the second-to-last vertex.
    while (v_.size() > 1) {
        if (measure(v_[v_.size() - 2], v_[v_.size() - 1])) break;
        const Gf_Vertex t = v_.back();
        v_.pop_back();
        v_.back() = t;
    }
    if (closed) {
        // For a closed path, the last vertex measures its distance back to the first, and vertices
        // lying on the first are popped.
        while (v_.size() > 1) {
            if (measure(v_.back(), v_.front())) break;
            v_.pop_back();
        }
    }
}

// ---- Gf_CurveFlattener

void Gf_CurveFlattener::setClipBox(double l, double t, double r, double b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

bool Gf_CurveFlattener::outsideBox(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                   double y4) const
{
    const double minX = std::min(std::min(x1, x2), std::min(x3, x4));
    const double maxX = std::max(std::max(x1, x2), std::max(x3, x4));
    const double minY = std::min(std::min(y1, y2), std::min(y3, y4));
    const double maxY = std::max(std::max(y1, y2), std::max(y3, y4));
    // True when the control polygon's bounding box has no overlap of positive area with the clip
    // box. A curve that only touches an edge counts as outside.
    return !(std::min(maxX, right) > std::max(minX, left) && std::min(maxY, bottom) > std::max(minY, top));
}

void Gf_CurveFlattener::flatten(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                double y4)
{
    // Only this call pushes the start point; subdivide pushes the ends of pieces only.
    points.push_back({x1, y1});
    const bool finite = std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2) &&
                        std::isfinite(x3) && std::isfinite(y3) && std::isfinite(x4) && std::isfinite(y4);
    // Curves with any non-finite coordinate, and curves wholly outside the box, keep their control
    // polygon instead of being flattened.
    if (!finite || outsideBox(x1, y1, x2, y2, x3, y3, x4, y4)) {
        points.push_back({x2, y2});
        points.push_back({x3, y3});
    } else {
        // This caps the number of subdivisions for this one curve. Once the budget is spent, each
        // remaining piece becomes its chord.
        budget_ = 4 * kMaxPoints;
        subdivide(x1, y1, x2, y2, x3, y3, x4, y4, 0);
        return;  // the last piece ends with (x4, y4)
    }
    points.push_back({x4, y4});
}

void Gf_CurveFlattener::subdivide(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4, int level)
{
    // Below 32 levels of halving, the piece is replaced by its chord.
    if (level > kRecursionLimit) {
        points.push_back({x4, y4});
        return;
    }
    // A piece wholly outside the box keeps its control polygon, which winds
    // the same way across the rows outside.
    if (level > 0 && outsideBox(x1, y1, x2, y2, x3, y3, x4, y4)) {
        points.push_back({x2, y2});
        points.push_back({x3, y3});
        points.push_back({x4, y4});
        return;
    }
    // De Casteljau split at t = 1/2: (x1234, y1234) lies on the curve, and the other midpoints
    // become the control points of the two halves.
    const double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    const double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    const double x34 = (x3 + x4) / 2, y34 = (y3 + y4) / 2;
    const double x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    const double x234 = (x23 + x34) / 2, y234 = (y23 + y34) / 2;
    const double x1234 = (x123 + x234) / 2, y1234 = (y123 + y234) / 2;
    if (budget_ == 0) {
        points.push_back({x4, y4});
        return;
    }
    --budget_;

    const double dx = x4 - x1, dy = y4 - y1;
    // Each value is the absolute cross product with the chord, which equals that control point's
    // distance from the chord times the chord length.
    double d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    double d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    const double tol = distanceToleranceSquare;
    // sig encodes which control points lie off the chord: 3 means both, 2 means only (x2, y2), 1
    // means only (x3, y3), 0 means neither.
    const int sig = (d2 > kCollinearityEpsilon ? 2 : 0) + (d3 > kCollinearityEpsilon ? 1 : 0);

    if (sig == 0) {
        // All four points are collinear. Either the piece has an overshoot to measure, or the
        // chord already covers it.
        double k = dx * dx + dy * dy;
        if (k == 0) {
            // Start and end coincide, so the control points are measured from them.
            d2 = sqDist(x1, y1, x2, y2);
            d3 = sqDist(x4, y4, x3, y3);
        } else {
            k = 1 / k;
            // These are the projections of the controls onto the chord as fractions of its length.
            // Example: chord (0,0)-(10,0) with x2 = 2 and x3 = 8 gives 0.2 and 0.8, both inside,
            // so the chord alone is drawn.
            d2 = k * ((x2 - x1) * dx + (y2 - y1) * dy);
            d3 = k * ((x3 - x1) * dx + (y3 - y1) * dy);
            if (d2 > 0 && d2 < 1 && d3 > 0 && d3 < 1) {
                points.push_back({x4, y4});  // the chord suffices
                return;
            }
            // A control projecting beyond an end is measured to that end, which gives the size of
            // the overshoot. One projecting inside is measured to its foot on the chord.
            if (d2 <= 0) d2 = sqDist(x2, y2, x1, y1);
            else if (d2 >= 1) d2 = sqDist(x2, y2, x4, y4);
            else d2 = sqDist(x2, y2, x1 + d2 * dx, y1 + d2 * dy);
            if (d3 <= 0) d3 = sqDist(x3, y3, x1, y1);
            else if (d3 >= 1) d3 = sqDist(x3, y3, x4, y4);
            else d3 = sqDist(x3, y3, x1 + d3 * dx, y1 + d3 * dy);
        }
        // When the larger squared overshoot is under the tolerance, the piece ends at the control
        // point that overshoots more, then goes to the end.
        if (d2 > d3) {
            if (d2 < tol) {
                points.push_back({x2, y2});
                points.push_back({x4, y4});
                return;
            }
        } else if (d3 < tol) {
            points.push_back({x3, y3});
            points.push_back({x4, y4});
            return;
        }
    } else if (sig == 1) {
        // Dividing by the chord length turns d3 into a distance. The test reads distance² <= tol,
        // since tol is a squared distance.
        if (d3 * d3 <= tol * (dx * dx + dy * dy)) {
            // An angle tolerance under 0.01 switches the angle test off, so flatness alone ends
            // the recursion.
            if (angleTolerance < kAngleToleranceEpsilon) {
                points.push_back({x4, y4});
                return;
            }
            // This is the turning angle at (x3, y3) between the control segments that meet there.
            const double da1 = foldAngle(std::fabs(std::atan2(y4 - y3, x4 - x3) - std::atan2(y3 - y2, x3 - x2)));
            if (da1 < angleTolerance) {
                points.push_back({x2, y2});
                points.push_back({x3, y3});
                points.push_back({x4, y4});
                return;
            }
            // A turn sharper than cuspLimit (0 means no limit) is taken as a cusp and drawn as a
            // corner at the control point.
            if (cuspLimit != 0.0 && da1 > cuspLimit) {
                points.push_back({x3, y3});
                points.push_back({x4, y4});
                return;
            }
        }
    } else if (sig == 2) {
        if (d2 * d2 <= tol * (dx * dx + dy * dy)) {
            if (angleTolerance < kAngleToleranceEpsilon) {
                points.push_back({x4, y4});
                return;
            }
            const double da1 = foldAngle(std::fabs(std::atan2(y3 - y2, x3 - x2) - std::atan2(y2 - y1, x2 - x1)));
            if (da1 < angleTolerance) {
                points.push_back({x2, y2});
                points.push_back({x3, y3});
                points.push_back({x4, y4});
                return;
            }
            if (cuspLimit != 0.0 && da1 > cuspLimit) {
                points.push_back({x2, y2});
                points.push_back({x4, y4});
                return;
            }
        }
    } else {
        // Both controls lie off the chord, so their combined distance must be within tolerance.
        // The turns at both controls are then summed for the angle test.
        if ((d2 + d3) * (d2 + d3) <= tol * (dx * dx + dy * dy)) {
            if (angleTolerance < kAngleToleranceEpsilon) {
                points.push_back({x4, y4});
                return;
            }
            const double a = std::atan2(y3 - y2, x3 - x2);
            const double da1 = foldAngle(std::fabs(a - std::atan2(y2 - y1, x2 - x1)));
            const double da2 = foldAngle(std::fabs(std::atan2(y4 - y3, x4 - x3) - a));
            if (da1 + da2 < angleTolerance) {
                points.push_back({x4, y4});
                return;
            }
            if (cuspLimit != 0.0) {
                if (da1 > cuspLimit) {
                    points.push_back({x2, y2});
                    points.push_back({x4, y4});
                    return;
                }
                if (da2 > cuspLimit) {
                    points.push_back({x3, y3});
                    points.push_back({x4, y4});
                    return;
                }
            }
        }
    }
    // Neither test ended the piece, so both halves recurse in order, keeping the pushed points in
    // curve order.
    subdivide(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1);
    subdivide(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1);
}

// ---- Gf_StrokeMath

void Gf_StrokeMath::setWidth(double w)
{
    // Half the width, keeping its sign. A negative width flips the side that offsets fall on and
    // the direction arcs sweep, as carried in widthSign.
    width = w * 0.5;
    if (width < 0) {
        widthAbs = -width;
        widthSign = -1;
    } else {
        widthAbs = width;
        widthSign = 1;
    }
    // Used by calcJoin as the distance below which a bevel is indistinguishable from the full
    // offset.
    widthEps = width / 1024.0;
}

// Steps of an arc through the given angle that keep within 0.125 /
// approximationScale of the circle, at most kMaxArcSteps (very wide strokes
// would otherwise need a step of 0).
int Gf_StrokeMath::arcSteps(double angle) const
{
    // da is the arc step whose chord strays 0.125 / approximationScale from the circle, from
    // cos(da / 2) = r / (r + e). Example: r = 10 at scale 1 gives da ≈ 0.315, so a half turn takes
    // int(9.97) = 9 steps.
    const double da = 2 * std::acos(widthAbs / (widthAbs + 0.125 / approximationScale));
    const double n = angle / da;
    // The negated test also sends NaN to the cap.
    if (!(n < kMaxArcSteps)) return kMaxArcSteps;
    return n > 0 ? int(n) : 0;
}

void Gf_StrokeMath::setVisibleBox(double x0, double y0, double x1, double y1)
{
    hasBox_ = true;
    box_[0] = x0;
    box_[1] = y0;
    box_[2] = x1;
    box_[3] = y1;
}

Gf_StrokeMath::ArcReach Gf_StrokeMath::reach(double cx, double cy) const
{
    if (!hasBox_) return ArcReach::Crosses;
    // Nearest and farthest points of the box from the centre.
    const double nx = std::max(box_[0] - cx, std::max(0.0, cx - box_[2]));
    const double ny = std::max(box_[1] - cy, std::max(0.0, cy - box_[3]));
    const double fx = std::max(std::fabs(cx - box_[0]), std::fabs(cx - box_[2]));
    const double fy = std::max(std::fabs(cy - box_[1]), std::fabs(cy - box_[3]));
    const double margin = 2.0;  // pixels of anti-aliasing on either side
    // Holds means the farthest corner, plus the margin, is inside the circle, so the whole box is
    // covered. Misses means the nearest point of the box is farther than the radius plus the
    // margin.
    if (std::hypot(fx, fy) + margin < widthAbs) return ArcReach::Holds;
    if (std::hypot(nx, ny) > widthAbs + margin) return ArcReach::Misses;
    return ArcReach::Crosses;
}

void Gf_StrokeMath::arcInterior(std::vector<Gf_Point>& out, double cx, double cy, double start, double sweep) const
{
    switch (reach(cx, cy)) {
    case ArcReach::Misses:
        // The chord stays inside the circle, which does not touch the box.
        return;
    case ArcReach::Holds: {
        // Tangents at every eighth of a turn: the polygon runs outside the
        // circle, hence outside the box.
        const int k = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 4))));
        const double step = sweep / k;
        // Example: a sweep of pi gives k = 4 steps of pi/4 and r ≈ 1.082 * width. Points at r on
        // the step mid-angles are corners of a polygon whose edges are tangent to the circle.
        const double r = width / std::cos(step / 2);
        for (int j = 0; j < k; ++j) {
            const double a = start + step * (j + 0.5);
            out.push_back({cx + std::cos(a) * r, cy + std::sin(a) * r});
        }
        return;
    }
    case ArcReach::Crosses:
        break;
    }
    // Pushes n interior points at equal angles. Both arc ends are left out because the callers
    // push them.
    const int n = arcSteps(std::fabs(sweep));
    const double da = sweep / (n + 1);
    double a = start + da;
    for (int i = 0; i < n; ++i, a += da) out.push_back({cx + std::cos(a) * width, cy + std::sin(a) * width});
}

void Gf_StrokeMath::calcArc(std::vector<Gf_Point>& out, double x, double y, double dx1, double dy1, double dx2,
                            double dy2) const
{
    // With a negative width both vectors are flipped. a2 is then unwrapped so the sweep a2 - a1 is
    // non-negative for positive widths and non-positive otherwise.
    const double a1 = std::atan2(dy1 * widthSign, dx1 * widthSign);
    double a2 = std::atan2(dy2 * widthSign, dx2 * widthSign);
    out.push_back({x + dx1, y + dy1});
    if (widthSign > 0) {
        if (a1 > a2) a2 += 2 * kPi;
    } else {
        if (a1 < a2) a2 -= 2 * kPi;
    }
    arcInterior(out, x, y, a1, a2 - a1);
    out.push_back({x + dx2, y + dy2});
}

void Gf_StrokeMath::calcCap(std::vector<Gf_Point>& out, const Gf_Vertex& v0, const Gf_Vertex& v1, double len) const
{
    out.clear();
    // (dx1, -dy1) is the half-width offset perpendicular to v0 -> v1. lineCap 1 draws a half
    // circle, 2 pushes both corners half a width away from v1, and any other value ends flat at
    // v0.
    const double dx1 = width * (v1.y - v0.y) / len;
    const double dy1 = width * (v1.x - v0.x) / len;
    if (lineCap != 1) {
        double ex = 0, ey = 0;
        if (lineCap == 2) {
            ex = dy1 * widthSign;
            ey = dx1 * widthSign;
        }
        out.push_back({v0.x - dx1 - ex, v0.y + dy1 - ey});
        out.push_back({v0.x + dx1 - ex, v0.y - dy1 - ey});
        return;
    }
    out.push_back({v0.x - dx1, v0.y + dy1});
    if (widthSign > 0)
        arcInterior(out, v0.x, v0.y, std::atan2(dy1, -dx1), kPi);
    else
        arcInterior(out, v0.x, v0.y, std::atan2(-dy1, dx1), -kPi);
    out.push_back({v0.x + dx1, v0.y - dy1});
}

void Gf_StrokeMath::calcMiter(std::vector<Gf_Point>& out, const Gf_Vertex& v0, const Gf_Vertex& v1,
                              const Gf_Vertex& v2, double dx1, double dy1, double dx2, double dy2, int join,
                              double mlimit, double dbevel) const
{
    // The join point defaults to the vertex itself. lim is the largest allowed distance from the
    // vertex to the miter tip.
    double xi = v1.x, yi = v1.y, di = 1;
    const double lim = widthAbs * mlimit;
    bool exceeded = true, failed = true;
    // This intersects the offset line of the incoming segment with that of the outgoing one.
    if (intersection(v0.x + dx1, v0.y - dy1, v1.x + dx1, v1.y - dy1, v1.x + dx2, v1.y - dy2, v2.x + dx2, v2.y - dy2,
                     &xi, &yi)) {
        di = std::hypot(xi - v1.x, yi - v1.y);
        if (di <= lim) {
            out.push_back({xi, yi});
            exceeded = false;
        }
        failed = false;
    } else {
        // Parallel offset lines: straight on, or a full turn back.
        const double x2 = v1.x + dx1, y2 = v1.y - dy1;
        // Parallel offset lines: if the offset point lies on the same side of both segments, the
        // path runs straight on and that point is the whole join. Otherwise the path reverses and
        // the fallbacks below apply.
        if ((crossProduct(v0.x, v0.y, v1.x, v1.y, x2, y2) < 0) == (crossProduct(v1.x, v1.y, v2.x, v2.y, x2, y2) < 0)) {
            out.push_back({v1.x + dx1, v1.y - dy1});
            exceeded = false;
        }
    }
    if (!exceeded) return;
    switch (join) {
    case JoinMiterRevert:
        out.push_back({v1.x + dx1, v1.y - dy1});
        out.push_back({v1.x + dx2, v1.y - dy2});
        break;
    case JoinMiterRound:
        calcArc(out, v1.x, v1.y, dx1, -dy1, dx2, -dy2);
        break;
    default:
        // When no intersection exists (a reversal), the join is squared off mlimit half-widths
        // beyond the vertex, along each segment's direction.
        if (failed) {
            const double m = mlimit * widthSign;
            out.push_back({v1.x + dx1 + dy1 * m, v1.y - dy1 + dx1 * m});
            out.push_back({v1.x + dx2 - dy2 * m, v1.y - dy2 - dx2 * m});
        } else {
            const double x1 = v1.x + dx1, y1 = v1.y - dy1;
            const double x2 = v1.x + dx2, y2 = v1.y - dy2;
            // Clips the miter where it reaches lim. k is the fraction of the way from dbevel to
            // the tip distance di; for example, dbevel 5, di 20 and lim 10 give k = 1/3. Equal
            // distances or an extreme k add no points.
            if (di == dbevel) break;
            const double k = (lim - dbevel) / (di - dbevel);
            if (!(std::fabs(k) <= 1.0e7)) break;
            out.push_back({x1 + (xi - x1) * k, y1 + (yi - y1) * k});
            out.push_back({x2 + (xi - x2) * k, y2 + (yi - y2) * k});
        }
        break;
    }
}

void Gf_StrokeMath::calcJoin(std::vector<Gf_Point>& out, const Gf_Vertex& v0, const Gf_Vertex& v1,
                             const Gf_Vertex& v2, double len1, double len2) const
{
    // Half-width perpendicular offsets of both segments, in the same form as calcCap.
    const double dx1 = width * (v1.y - v0.y) / len1;
    const double dy1 = width * (v1.x - v0.x) / len1;
    const double dx2 = width * (v2.y - v1.y) / len2;
    const double dy2 = width * (v2.x - v1.x) / len2;
    out.clear();
    const double cp = crossProduct(v0.x, v0.y, v1.x, v1.y, v2.x, v2.y);
    // The path turns toward the offset side, so that side overlaps itself and innerJoin decides
    // its shape. A zero cross product always goes to the outer join.
    if (cp != 0 && (cp > 0) == (width > 0)) {
        // Inner join
        double limit = std::min(len1, len2) / widthAbs;
        // The inner miter limit is raised to at least the shorter segment's length in half-widths.
        if (limit < innerMiterLimit) limit = innerMiterLimit;
        switch (innerJoin) {
        default:  // InnerBevel
            out.push_back({v1.x + dx1, v1.y - dy1});
            out.push_back({v1.x + dx2, v1.y - dy2});
            break;
        case InnerMiter:
            calcMiter(out, v0, v1, v2, dx1, dy1, dx2, dy2, JoinMiterRevert, limit, 0);
            break;
        case InnerJag:
        case InnerRound: {
            // q is the squared gap between the two offset points. While q is shorter than both
            // segments, the clipped miter is used; otherwise a jag, or a round through the vertex
            // itself, is drawn.
            const double q = (dx1 - dx2) * (dx1 - dx2) + (dy1 - dy2) * (dy1 - dy2);
            if (q < len1 * len1 && q < len2 * len2) {
                calcMiter(out, v0, v1, v2, dx1, dy1, dx2, dy2, JoinMiterRevert, limit, 0);
            } else if (innerJoin == InnerJag) {
                out.push_back({v1.x + dx1, v1.y - dy1});
                out.push_back({v1.x, v1.y});
                out.push_back({v1.x + dx2, v1.y - dy2});
            } else {
                out.push_back({v1.x + dx1, v1.y - dy1});
                out.push_back({v1.x, v1.y});
                calcArc(out, v1.x, v1.y, dx2, -dy2, dx1, -dy1);
                out.push_back({v1.x, v1.y});
                out.push_back({v1.x + dx2, v1.y - dy2});
            }
            break;
        }
        }
        return;
    }
    // Outer join
    const double mx = (dx1 + dx2) / 2, my = (dy1 + dy2) / 2;
    // dbevel is the distance from the vertex to the midpoint of the bevel edge.
    const double dbevel = std::hypot(mx, my);
    if (lineJoin == JoinRound || lineJoin == JoinBevel) {
        // For nearly straight joins, when the bevel midpoint lies within widthEps (scaled) of the
        // full offset, one point replaces the round or bevel. That point is the offsets'
        // intersection, or the first offset point if they are parallel.
        if (approximationScale * (widthAbs - dbevel) < widthEps) {
            double xi, yi;
            if (intersection(v0.x + dx1, v0.y - dy1, v1.x + dx1, v1.y - dy1, v1.x + dx2, v1.y - dy2, v2.x + dx2,
                             v2.y - dy2, &xi, &yi))
                out.push_back({xi, yi});
            else
                out.push_back({v1.x + dx1, v1.y - dy1});
            return;
        }
    }
    switch (lineJoin) {
    case JoinMiter:
    case JoinMiterRevert:
    case JoinMiterRound:
        calcMiter(out, v0, v1, v2, dx1, dy1, dx2, dy2, lineJoin, miterLimit, dbevel);
        break;
    case JoinRound:
        calcArc(out, v1.x, v1.y, dx1, -dy1, dx2, -dy2);
        break;
    default:  // JoinBevel
        out.push_back({v1.x + dx1, v1.y - dy1});
        out.push_back({v1.x + dx2, v1.y - dy2});
        break;
    }
}

// ---- Gf_DashGenerator

void Gf_DashGenerator::removeAllDashes()
{
    totalDashLength_ = 0;
    numDashes_ = 0;
    currentDashStart_ = 0;
    currentDash_ = 0;
}

void Gf_DashGenerator::addDash(double dashLength, double gapLength)
{
    // Dash lengths and gap lengths are stored in pairs. Pairs beyond kMaxLengths entries are
    // ignored, and totalDashLength_ is one period.
    if (numDashes_ < kMaxLengths) {
        totalDashLength_ += dashLength + gapLength;
        dashes_[numDashes_++] = dashLength;
        dashes_[numDashes_++] = gapLength;
    }
}

void Gf_DashGenerator::applyDashStart(double s)
{
    // Walks the offset s through the pattern. It stops at the entry containing s, with
    // currentDashStart_ set to how far into that entry s falls. Example: dashes 3, 2 and s = 4
    // skip the dash, leaving s = 1, and stop 1 into the gap.
    currentDash_ = 0;
    currentDashStart_ = 0;
    // The caller keeps s below the period, so this walks the pattern at most once.
    int guard = numDashes_;
    while (s > 0 && guard-- >= 0) {
        if (s > dashes_[currentDash_]) {
            s -= dashes_[currentDash_];
            if (++currentDash_ >= numDashes_) currentDash_ = 0;
            currentDashStart_ = 0;
        } else {
            currentDashStart_ = s;
            s = 0;
        }
    }
}

void Gf_DashGenerator::removeAll()
{
    status_ = 0;
    src_.clear();
    closed_ = false;
}

void Gf_DashGenerator::addVertex(double x, double y, int cmd)
{
    status_ = 0;
    if (cmd == gf_CmdMoveTo) {
        // A move-to first drops the last stored vertex, so a move-to following another replaces
        // it.
        if (src_.size()) src_.removeLast();
        src_.add({x, y, 0});
    } else if (gf_IsVertexCmd(cmd)) {
        src_.add({x, y, 0});
    } else if (gf_IsEndPoly(cmd)) {
        closed_ = (cmd & gf_FlagClose) != 0;
    }
}

void Gf_DashGenerator::rewind()
{
    // Closing runs only once after new input; later rewinds reuse the closed sequence.
    if (status_ == 0) src_.close(closed_);
    status_ = 1;
    srcVertex_ = 0;
}

int Gf_DashGenerator::vertex(double* x, double* y)
{
    for (;;) {
        switch (status_) {
        case 0:
            rewind();
            // fall through
        case 1:
            // At least one dash-gap pair and one segment are needed.
            if (numDashes_ < 2 || src_.size() < 2) return gf_CmdStop;
            status_ = 2;
            srcVertex_ = 1;
            v1_ = &src_[0];
            v2_ = &src_[1];
            // currentRest_ is the length still to walk on the current segment.
            currentRest_ = v1_->dist;
            *x = v1_->x;
            *y = v1_->y;
            applyDashStart(dashStart_);
            return gf_CmdMoveTo;
        case 2: {
            const double dashRest = dashes_[currentDash_] - currentDashStart_;
            // Even entries are dashes, which end in a line-to; odd entries are gaps, whose end is
            // a move-to.
            const int cmd = (currentDash_ & 1) ? gf_CmdMoveTo : gf_CmdLineTo;
            // When the entry ends before the segment does, the point is emitted currentRest_ short
            // of the segment's end and the next entry starts.
            if (currentRest_ > dashRest) {
                currentRest_ -= dashRest;
                if (++currentDash_ >= numDashes_) currentDash_ = 0;
                currentDashStart_ = 0;
                *x = v2_->x - (v2_->x - v1_->x) * currentRest_ / v1_->dist;
                *y = v2_->y - (v2_->y - v1_->y) * currentRest_ / v1_->dist;
            } else {
                // When the segment ends first, its end is emitted, the used length stays counted
                // in the current entry, and the next segment begins.
                currentDashStart_ += currentRest_;
                *x = v2_->x;
                *y = v2_->y;
                ++srcVertex_;
                v1_ = v2_;
                currentRest_ = v1_->dist;
                if (closed_) {
                    // A closed path also walks the closing segment from the last vertex back to
                    // vertex 0.
                    if (srcVertex_ > src_.size()) status_ = 3;
                    else v2_ = &src_[srcVertex_ >= src_.size() ? 0 : srcVertex_];
                } else {
                    if (srcVertex_ >= src_.size()) status_ = 3;
                    else v2_ = &src_[srcVertex_];
                }
            }
            return cmd;
        }
        default:
            return gf_CmdStop;
        }
    }
}

// ---- Gf_StrokeGenerator

void Gf_StrokeGenerator::removeAll()
{
    src_.clear();
    closed_ = false;
    status_ = Initial;
}

void Gf_StrokeGenerator::addVertex(double x, double y, int cmd)
{
    status_ = Initial;
    if (cmd == gf_CmdMoveTo) {
        // A move-to first drops the last stored vertex, so a move-to following another replaces
        // it.
        if (src_.size()) src_.removeLast();
        src_.add({x, y, 0});
    } else if (gf_IsVertexCmd(cmd)) {
        src_.add({x, y, 0});
    } else if (gf_IsEndPoly(cmd)) {
        closed_ = (cmd & gf_FlagClose) != 0;
    }
}

void Gf_StrokeGenerator::rewind()
{
    if (status_ == Initial) {
        src_.close(closed_);
        // A closed sequence left with fewer than three vertices is stroked open, with caps.
        if (src_.size() < 3) closed_ = false;
    }
    status_ = Ready;
    srcVertex_ = 0;
    outVertex_ = 0;
}

int Gf_StrokeGenerator::vertex(double* x, double* y)
{
    int cmd = gf_CmdLineTo;
    const size_t n = src_.size();
    // Neighbours wrap around only for closed paths. Open paths start joins at vertex 1 and stop
    // before n - 1, so they never wrap.
    auto prev = [&](size_t i) -> const Gf_Vertex& { return src_[(i + n - 1) % n]; };
    auto curr = [&](size_t i) -> const Gf_Vertex& { return src_[i]; };
    auto next = [&](size_t i) -> const Gf_Vertex& { return src_[(i + 1) % n]; };
    for (;;) {
        switch (status_) {
        case Initial:
            rewind();
            // fall through
        case Ready:
            // Open strokes need two vertices and closed ones need three.
            if (src_.size() < 2 + size_t(closed_)) return gf_CmdStop;
            // An open stroke is one polygon: start cap, side one forward, end cap, then side two
            // backward. A closed stroke gives two closed polygons, one per side.
            status_ = closed_ ? Outline1 : Cap1;
            cmd = gf_CmdMoveTo;
            srcVertex_ = 0;
            outVertex_ = 0;
            break;
        case Cap1:
            // The start cap looks from vertex 0 toward vertex 1. prevStatus_ tells OutVertices
            // which state to resume once its points are out.
            math.calcCap(out_, src_[0], src_[1], src_[0].dist);
            srcVertex_ = 1;
            prevStatus_ = Outline1;
            status_ = OutVertices;
            outVertex_ = 0;
            break;
        case Cap2:
            // The end cap looks back from the last vertex, using the length of the final segment.
            math.calcCap(out_, src_[n - 1], src_[n - 2], src_[n - 2].dist);
            prevStatus_ = Outline2;
            status_ = OutVertices;
            outVertex_ = 0;
            break;
        case Outline1:
            if (closed_) {
                if (srcVertex_ >= n) {
                    prevStatus_ = CloseFirst;
                    status_ = EndPoly1;
                    break;
                }
            } else if (srcVertex_ >= n - 1) {
                status_ = Cap2;
                break;
            }
            // The incoming segment's length is the previous vertex's dist, and the outgoing one is
            // the current vertex's.
            math.calcJoin(out_, prev(srcVertex_), curr(srcVertex_), next(srcVertex_), prev(srcVertex_).dist,
                          curr(srcVertex_).dist);
            ++srcVertex_;
            prevStatus_ = status_;
            status_ = OutVertices;
            outVertex_ = 0;
            break;
        case CloseFirst:
            status_ = Outline2;
            cmd = gf_CmdMoveTo;
            // fall through
        case Outline2:
            // Walks back down: open strokes end their joins at vertex 1 and closed ones at vertex
            // 0.
            if (srcVertex_ <= size_t(!closed_)) {
                status_ = EndPoly2;
                prevStatus_ = Stop;
                break;
            }
            --srcVertex_;
            // With the neighbours swapped, each join's offsets fall on the other side of the path.
            math.calcJoin(out_, next(srcVertex_), curr(srcVertex_), prev(srcVertex_), curr(srcVertex_).dist,
                          prev(srcVertex_).dist);
            prevStatus_ = status_;
            status_ = OutVertices;
            outVertex_ = 0;
            break;
        case OutVertices:
            if (outVertex_ >= out_.size()) {
                status_ = prevStatus_;
            } else {
                const Gf_Point& p = out_[outVertex_++];
                *x = p.x;
                *y = p.y;
                return cmd;
            }
            break;
        case EndPoly1:
            status_ = prevStatus_;
            // The first side's polygon is flagged counter-clockwise and the second's clockwise.
            return gf_CmdEndPoly | gf_FlagClose | gf_FlagCCW;
        case EndPoly2:
            status_ = prevStatus_;
            return gf_CmdEndPoly | gf_FlagClose | gf_FlagCW;
        case Stop:
            return gf_CmdStop;
        }
    }
}
