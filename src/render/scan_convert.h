// Paths into coverage: fills and strokes rasterised into one-channel masks,
// and strokes composited straight into four-channel pixmaps by the span
// blender.
#pragma once

#include <cstddef>
#include <vector>

#include "base/geometry.h"
#include "base/pixmap.h"

// A read-only view of a display-tree path: elements with double x, y and an
// int command (1 move to, 2 line to, 3 curve point: three in a row make a
// cubic segment, 79 close), read in place whatever their record type.
struct Gf_PathView {
    const unsigned char* base = nullptr;
    size_t count = 0;
    size_t stride = 0;
    size_t xOffset = 0, yOffset = 0, cmdOffset = 0;

    double x(size_t i) const { return *reinterpret_cast<const double*>(base + i * stride + xOffset); }
    double y(size_t i) const { return *reinterpret_cast<const double*>(base + i * stride + yOffset); }
    int command(size_t i) const { return *reinterpret_cast<const int*>(base + i * stride + cmdOffset); }

    // Any contiguous list (data(), size(), value_type) of a standard-layout
    // element type with members x, y and command.
    template <class List>
    static Gf_PathView of(const List& elements)
    {
        return of(elements.data(), elements.size());
    }
    // count contiguous elements from data.
    template <class E>
    static Gf_PathView of(const E* data, size_t count)
    {
        Gf_PathView v;
        v.base = reinterpret_cast<const unsigned char*>(data);
        v.count = count;
        v.stride = sizeof(E);
        v.xOffset = offsetof(E, x);
        v.yOffset = offsetof(E, y);
        v.cmdOffset = offsetof(E, command);
        return v;
    }
};

// The line style a stroke reads, in user space: width, cap (0 butt, 1 round,
// 2 projecting square), join (0 miter, 1 round, 2 bevel), miter limit and up
// to eight dash lengths with their phase.
struct Gf_StrokeStyle {
    double width = 1.0;
    int cap = 0;
    int join = 0;
    double miterLimit = 10.0;
    int dashCount = 0;
    double dashPhase = 0;
    double dashes[8] = {};

    // From any line-style record with the members width, cap, join,
    // miterLimit, dashCount, dashPhase and dashes.
    template <class S>
    static Gf_StrokeStyle of(const S& s)
    {
        Gf_StrokeStyle st;
        st.width = s.width;
        st.cap = s.cap;
        st.join = s.join;
        st.miterLimit = s.miterLimit;
        st.dashCount = int(s.dashCount) > 8 ? 8 : int(s.dashCount);
        st.dashPhase = s.dashPhase;
        for (int i = 0; i < st.dashCount; ++i) st.dashes[i] = s.dashes[i];
        return st;
    }
};

// Transforms the path by ctm and flattens its curves against the clip box
// (0, 0, clipW, clipH); the points and commands (1, 2, 79) are appended to out.
// A path with a non-finite point yields nothing (returns false).
struct Gf_DeviceVertex {
    double x, y;
    int cmd;
};
bool gf_PathToDevice(const Gf_PathView& path, const Gf_Matrix& ctm, double clipW, double clipH,
                     std::vector<Gf_DeviceVertex>& out);

// The path's fill under ctm (even-odd or non-zero) rasterised into the
// one-channel target over box (kept inside the target); other pixels are
// not touched.
void gf_FillPathMask(Gf_Pixmap* target, const Gf_PathView& path, bool evenOdd, Gf_IRect box, const Gf_Matrix& ctm);

// The stroke outline of the path rasterised into the one-channel target over box.
void gf_StrokePathMask(Gf_Pixmap* target, const Gf_PathView& path, const Gf_StrokeStyle& style, Gf_IRect box,
                       const Gf_Matrix& ctm);

// Strokes the path into target. color holds the target's colour bytes (one
// value for one- and two-channel targets, three for four-channel ones);
// alpha is the stroke alpha (0..1). mask, when given, is a coverage mask in
// device pixels. Modes 0 to 11 on four-channel targets go through the span
// blender; other modes, and two-channel targets, through a coverage mask and
// Gf_Pixmap::blendAny.
void gf_StrokePath(const Gf_PathView& path, const Gf_StrokeStyle& style, Gf_Pixmap* target,
                   const unsigned char* color, const Gf_Pixmap* mask, Gf_Pixmap::BlendMode mode,
                   const Gf_Matrix& ctm, Gf_IRect box, double alpha);

// One stroked path makes at most this many dashes (10^6); the sub-paths
// that would go past it are stroked solid.
double gf_MaxDashesPerStroke();
// For tests: replaces the limit, returns the previous one.
double gf_SetMaxDashesPerStroke(double count);
