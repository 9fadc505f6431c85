// Generators that turn device-space path pieces into straight edges for the
// scan converter: the curve flattener, the dash generator and the stroke
// generator with its geometry. Every generator is pulled one vertex at a time
// and answers with a vertex command.
#pragma once

#include <cstddef>
#include <vector>

// Vertex commands: 0 stop, 1 move to, 2 line to; end of polygon 0x0F with
// the flags close 0x40, counter-clockwise 0x10, clockwise 0x20.
enum Gf_PathCommand {
    gf_CmdStop = 0,
    gf_CmdMoveTo = 1,
    gf_CmdLineTo = 2,
    gf_CmdEndPoly = 0x0F,
    gf_FlagCCW = 0x10,
    gf_FlagCW = 0x20,
    gf_FlagClose = 0x40,
};

inline bool gf_IsVertexCmd(int c) { return c >= gf_CmdLineTo && c <= 14; }
inline bool gf_IsEndPoly(int c) { return (c & 0x0F) == gf_CmdEndPoly; }

struct Gf_Point {
    double x, y;
};

// One vertex of a collected sub-path; dist is the distance to the next one
// (1.0e14 marks a vertex whose successor coincided with it).
struct Gf_Vertex {
    double x = 0, y = 0, dist = 0;
};

// The vertex list a sub-path is collected into before dashing or stroking.
// Coincident vertices are dropped.
class Gf_VertexSequence {
public:
    void add(const Gf_Vertex& v);
    void close(bool closed);
    void removeLast() { v_.pop_back(); }
    void clear() { v_.clear(); }
    size_t size() const { return v_.size(); }
    Gf_Vertex& operator[](size_t i) { return v_.at(i); }
    const Gf_Vertex& operator[](size_t i) const { return v_.at(i); }

private:
    static bool measure(Gf_Vertex& a, const Gf_Vertex& b);  // true: far enough apart
    std::vector<Gf_Vertex> v_;
};

// Replaces one cubic Bezier segment by points on the curve: the curve is
// split until each piece's control points lie within sqrt(distanceTolerance-
// Square) of its chord, and the end point of every piece is emitted, so the
// polyline stays within that distance of the curve. Pieces whose control
// polygon lies outside the clip box are not split: their control points are
// emitted instead, at every level.
class Gf_CurveFlattener {
public:
    // Most points one curve may add; beyond it the remaining pieces keep
    // their chord midpoints.
    static constexpr size_t kMaxPoints = 1 << 16;

    std::vector<Gf_Point> points;
    double approximationScale = 1.0;
    double distanceToleranceSquare = 0.25;
    double angleTolerance = 0.0;
    double cuspLimit = 0.0;
    double left = 0, top = 0, right = 0, bottom = 0;  // clip box in device pixels

    void setClipBox(double l, double t, double r, double b);
    // Appends (x1, y1), the inner points, then (x4, y4). A curve with a
    // non-finite coordinate appends its four points unchanged.
    void flatten(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);

private:
    bool outsideBox(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) const;
    void subdivide(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                   int level);
    size_t budget_ = 0;  // subdivision steps left for the current curve
};

// The geometry of caps and joins (half-width "width", PDF cap numbering).
class Gf_StrokeMath {
public:
    enum Join { JoinMiter = 0, JoinMiterRevert = 1, JoinRound = 2, JoinBevel = 3, JoinMiterRound = 4 };
    enum InnerJoin { InnerBevel = 0, InnerMiter = 1, InnerJag = 2, InnerRound = 3 };
    // Arc points of one round cap or join are limited to this many.
    static constexpr int kMaxArcSteps = 1024;

    double width = 0.5;
    double widthAbs = 0.5;
    double widthEps = 0.5 / 1024;
    int widthSign = 1;
    double miterLimit = 4.0;
    double innerMiterLimit = 1.01;
    double approximationScale = 1.0;
    int lineCap = 0;
    int lineJoin = JoinMiter;
    int innerJoin = InnerMiter;

    // w is the full stroke width.
    void setWidth(double w);
    // The area that will be drawn. Round caps and joins whose circle holds
    // the whole area, or misses it, need no fine arc: a few points outside
    // the area give the same coverage inside it.
    void setVisibleBox(double x0, double y0, double x1, double y1);
    void calcCap(std::vector<Gf_Point>& out, const Gf_Vertex& a, const Gf_Vertex& b, double len) const;
    void calcJoin(std::vector<Gf_Point>& out, const Gf_Vertex& a, const Gf_Vertex& b, const Gf_Vertex& c,
                  double len1, double len2) const;

private:
    enum class ArcReach { Crosses, Holds, Misses };
    ArcReach reach(double cx, double cy) const;
    // Points strictly between the two ends of an arc around (cx, cy).
    void arcInterior(std::vector<Gf_Point>& out, double cx, double cy, double start, double sweep) const;
    int arcSteps(double angle) const;
    bool hasBox_ = false;
    double box_[4] = {0, 0, 0, 0};
    void calcArc(std::vector<Gf_Point>& out, double x, double y, double dx1, double dy1, double dx2,
                 double dy2) const;
    void calcMiter(std::vector<Gf_Point>& out, const Gf_Vertex& a, const Gf_Vertex& b, const Gf_Vertex& c,
                   double dx1, double dy1, double dx2, double dy2, int join, double mlimit, double dbevel) const;
};

// Cuts a sub-path into dashes: vertices in, move-to/line-to pieces out.
class Gf_DashGenerator {
public:
    static constexpr int kMaxLengths = 32;

    void removeAllDashes();
    void addDash(double dashLength, double gapLength);
    // Where in the pattern every sub-path starts (0 <= start < period).
    void setDashStart(double start) { dashStart_ = start; }
    double totalDashLength() const { return totalDashLength_; }

    void removeAll();
    void addVertex(double x, double y, int cmd);
    void rewind();
    int vertex(double* x, double* y);

private:
    void applyDashStart(double start);

    double dashes_[kMaxLengths] = {};
    double totalDashLength_ = 0;
    int numDashes_ = 0;
    double dashStart_ = 0;
    int currentDash_ = 0;
    double currentDashStart_ = 0;
    Gf_VertexSequence src_;
    bool closed_ = false;
    int status_ = 0;  // 0 initial, 1 ready, 2 polyline, 3 stop
    size_t srcVertex_ = 0;
    const Gf_Vertex* v1_ = nullptr;
    const Gf_Vertex* v2_ = nullptr;
    double currentRest_ = 0;
};

// Turns a sub-path into the closed outline polygons of its stroke.
class Gf_StrokeGenerator {
public:
    Gf_StrokeMath math;

    void removeAll();
    void addVertex(double x, double y, int cmd);
    void rewind();
    int vertex(double* x, double* y);

private:
    enum Status { Initial, Ready, Cap1, Cap2, Outline1, CloseFirst, Outline2, OutVertices, EndPoly1, EndPoly2, Stop };
    Gf_VertexSequence src_;
    bool closed_ = false;
    std::vector<Gf_Point> out_;
    Status status_ = Initial;
    Status prevStatus_ = Initial;
    size_t srcVertex_ = 0;
    size_t outVertex_ = 0;
};
