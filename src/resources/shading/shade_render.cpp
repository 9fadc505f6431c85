// The shading rasteriser: Gouraud triangles clipped to the pixmap, snapped
// to whole pixels and filled row by row with 16.16 fixed-point values.
// Columns and rows are held relative to the pixmap's origin, so a pixmap far
// from the device origin keeps the full fixed-point range.
#include <cmath>
#include <cstring>
#include <memory>

#include "base/pixmap.h"
#include "resources/colour/colorspace.h"
#include "resources/shading/shade.h"

namespace {

// Each vertex holds x, y and then up to PDF_MAX_COLOR_COMPONENTS values, so a vertex width of 2 +
// values always fits.
constexpr int kMaxWidth = 2 + PDF_MAX_COLOR_COMPONENTS;
// Each of the four clipping passes adds at most one vertex to a convex polygon: 3 + 4 = 7.
constexpr int kMaxPoly = 7;

using Vertex = double[kMaxWidth];

// Keep below (the line is the maximum) or above (the minimum).
enum Side { KeepBelow, KeepAbove };

// A point exactly on the line counts as inside, so boundary vertices pass through clipping
// unchanged.
bool outside(double v, Side side, double line) { return side == KeepBelow ? v > line : v < line; }

// Returns 0 when both ends are inside and 1 when both are outside. Otherwise it moves the outside
// end onto the line, interpolating every other coordinate, and returns 2 when p was moved (the
// edge enters) or 3 when q was moved (the edge leaves).
int clipEdge(Side side, double* p, double* q, int width, int axis, double line)
{
    bool po = outside(p[axis], side, line), qo = outside(q[axis], side, line);
    if (!po && !qo) return 0;
    if (po && qo) return 1;
    double* moved = qo ? q : p;
    const double* fixed = qo ? p : q;
    double t = (line - fixed[axis]) / (moved[axis] - fixed[axis]);
    for (int i = 0; i < width; ++i)
        if (i != axis) moved[i] = fixed[i] + (moved[i] - fixed[i]) * t;
    moved[axis] = line;
    return qo ? 3 : 2;
}

// One clipping pass against one line, taking each edge from the previous vertex to the current
// one. It emits the current vertex when both are inside, the crossing and then the current vertex
// when entering, and only the crossing when leaving. Nothing is emitted when both ends are
// outside. It returns the new vertex count.
int clipPolygon(Vertex* src, Vertex* dst, int count, int width, int axis, Side side, double line)
{
    int out = 0;
    for (int i = 0; i < count; ++i) {
        Vertex p, q;
        // Copies are needed because clipEdge moves an endpoint in place, and src must stay
        // unchanged for the next edge.
        std::memcpy(p, src[(i + count - 1) % count], sizeof(Vertex));
        std::memcpy(q, src[i], sizeof(Vertex));
        switch (clipEdge(side, p, q, width, axis, line)) {
        case 0:
        case 3: std::memcpy(dst[out++], q, sizeof(Vertex)); break;
        case 2:
            std::memcpy(dst[out++], p, sizeof(Vertex));
            std::memcpy(dst[out++], q, sizeof(Vertex));
            break;
        default: break;
        }
    }
    return out;
}

// X in 16.16 relative to the pixmap's left column, Y the row relative to its
// top, values in 16.16.
struct FixedVertex {
    int64_t x;
    int y;
    int v[PDF_MAX_COLOR_COMPONENTS];
};

// One side of the polygon walked down one row at a time; x and the values advance by per-row steps
// until row endY.
struct Edge {
    int64_t x, dx;
    int v[PDF_MAX_COLOR_COMPONENTS], dv[PDF_MAX_COLOR_COMPONENTS];
    int endY;
};

void loadEdge(Edge& e, const FixedVertex& from, const FixedVertex& to, int values)
{
    int dy = to.y - from.y;
    e.x = from.x;
    // Steps are integer divisions of the 16.16 difference by the row count, e.g. x 10.0 (655360)
    // to 14.0 (917504) over 4 rows gives dx 65536, one pixel per row. A zero height gives zero
    // steps.
    e.dx = dy ? (to.x - from.x) / dy : 0;
    for (int i = 0; i < values; ++i) {
        e.v[i] = from.v[i];
        e.dv[i] = dy ? (to.v[i] - from.v[i]) / dy : 0;
    }
    e.endY = to.y;
}

void stepEdge(Edge& e, int values)
{
    e.x += e.dx;
    for (int i = 0; i < values; ++i) e.v[i] += e.dv[i];
}

// Writes columns x0 up to but not including x1 of row y. Each pixel is an alpha byte of 255
// followed by one byte per value, and these 1 + values bytes follow one another. Values move
// linearly from left by (right - left) / width per column.
void fillSpan(Gf_Pixmap* pix, int y, int x0, int x1, const int* left, const int* right, int values)
{
    int width = x1 - x0;
    if (width <= 0) return;
    int cur[PDF_MAX_COLOR_COMPONENTS], step[PDF_MAX_COLOR_COMPONENTS];
    for (int i = 0; i < values; ++i) {
        cur[i] = left[i];
        step[i] = (right[i] - left[i]) / width;
    }
    unsigned char* p = pix->samples + (size_t(y) * pix->w + x0) * pix->n;
    for (int x = x0; x < x1; ++x) {
        *p++ = 255;
        for (int i = 0; i < values; ++i) {
            *p++ = static_cast<unsigned char>((cur[i] >> 16) & 0xff);
            cur[i] += step[i];
        }
    }
}

// Clips the triangle to the pixmap's rectangle and rounds the vertices to whole pixels relative to
// the pixmap origin. It then scans the convex result from its top row, keeping one edge on each
// chain of vertices.
void fillTriangle(Gf_Pixmap* pix, const Vertex* tri, int width)
{
    Vertex a[kMaxPoly], b[kMaxPoly];
    for (int i = 0; i < 3; ++i) std::memcpy(a[i], tri[i], sizeof(Vertex));
    int n = 3;
    // Each pass reads one buffer and writes the other, so after four passes the polygon is back in
    // a.
    n = clipPolygon(a, b, n, width, 0, KeepAbove, pix->x);
    n = clipPolygon(b, a, n, width, 0, KeepBelow, double(pix->x) + pix->w);
    n = clipPolygon(a, b, n, width, 1, KeepAbove, pix->y);
    n = clipPolygon(b, a, n, width, 1, KeepBelow, double(pix->y) + pix->h);
    // Fewer than three vertices left means the triangle lies wholly outside the pixmap.
    if (n < 3) return;
    const int values = width - 2;
    FixedVertex f[kMaxPoly];
    for (int i = 0; i < n; ++i) {
        // After clipping every position lies within the pixmap.
        f[i].x = int64_t(std::floor(a[i][0] + 0.5) - pix->x) * 65536;
        f[i].y = int(std::floor(a[i][1] + 0.5) - pix->y);
        // Values, already 0..255 from render, become 16.16 rounded to nearest.
        for (int j = 0; j < values; ++j) f[i].v[j] = static_cast<int>(a[i][2 + j] * 65536 + 0.5);
    }
    int top = 0, bottom = 0;
    for (int i = 1; i < n; ++i) {
        if (f[i].y < f[top].y) top = i;
        if (f[i].y > f[bottom].y) bottom = i;
    }
    // A polygon lying on a single row has no area and fills nothing.
    if (f[top].y == f[bottom].y) return;

    // Advances an edge from vertex index cur in direction dir past vertices
    // on the same row; false when the next vertex lies above (the end).
    auto next = [&](int& cur, int dir, Edge& e) {
        for (;;) {
            int nx = (cur + dir + n) % n;
            if (f[nx].y < f[cur].y) return false;
            if (f[nx].y == f[cur].y) {
                // A flat stretch that leads back to the top vertex means the chain has gone all
                // the way round.
                if (nx == top) return false;
                cur = nx;
                continue;
            }
            loadEdge(e, f[cur], f[nx], values);
            cur = nx;
            return true;
        }
    };
    Edge ea, eb;
    int ia = top, ib = top;
    // ea walks forward from the top and eb walks backward; each must find a descending edge, or
    // nothing is drawn.
    if (!next(ia, 1, ea) || !next(ib, -1, eb)) return;
    // Scanning stops at the pixmap's last row or when either chain runs out of edges.
    for (int y = f[top].y; y < pix->h;) {
        int64_t xa = ea.x >> 16, xb = eb.x >> 16;
        // Whichever edge lies further left supplies the span's start column and its left values.
        if (ea.x < eb.x) fillSpan(pix, y, int(xa), int(xb), ea.v, eb.v, values);
        else fillSpan(pix, y, int(xb), int(xa), eb.v, ea.v, values);
        stepEdge(ea, values);
        stepEdge(eb, values);
        ++y;
        // Once the row reaches an edge's last row, that chain loads its next edge; a chain with no
        // lower vertex ends the fill.
        if (y >= ea.endY && !next(ia, 1, ea)) return;
        if (y >= eb.endY && !next(ib, -1, eb)) return;
    }
}

}  // namespace

// Concatenates the shading matrix with ctm, draws each triangle of the mesh, then converts the
// result into dst. With functionFlag, each vertex carries one value, drawn into a two-byte (alpha,
// value) pixmap; the value later indexes a table of converted colours. Otherwise drawing goes to a
// temporary pixmap only when the colour space differs from target or dst does not have n + 1 bytes
// per pixel.
Gf_Error* Pdf_Shade::render(const Gf_Matrix& ctm, Pdf_ColorSpaceR target, Gf_Pixmap* dst)
{
    Gf_Matrix m = matrix.concat(ctm);
    const int n = componentCount();
    const int k = valuesPerVertex();
    const int width = 2 + k;
    // temp owns any intermediate pixmap and frees it with gf_DropPixmap on every return path.
    std::unique_ptr<Gf_Pixmap, void (*)(Gf_Pixmap*)> temp(nullptr, gf_DropPixmap);
    Gf_Pixmap* draw = dst;
    if (functionFlag) temp.reset(new Gf_Pixmap(dst->x, dst->y, dst->w, dst->h, 2));
    else if (colorSpace.get() != target.get() || dst->n != n + 1) temp.reset(new Gf_Pixmap(dst->x, dst->y, dst->w, dst->h, n + 1));
    if (temp) draw = temp.get();
    // Clearing leaves alpha 0 wherever no triangle is drawn.
    if (draw->samples) std::memset(draw->samples, 0, size_t(draw->w) * draw->h * draw->n);

    Gf_Error* error = nullptr;
    const size_t stride = size_t(width) * 3;
    // Stops at triangleCount, or earlier when mesh lacks room for another full triangle of 3 *
    // width doubles.
    for (int32_t t = 0; t < triangleCount && size_t(t + 1) * stride <= mesh.size(); ++t) {
        Vertex tri[3];
        bool finite = true;
        for (int i = 0; i < 3; ++i) {
            const double* v = &mesh[t * stride + size_t(i) * width];
            double x = m.a * v[0] + m.c * v[1] + m.e;
            double y = m.b * v[0] + m.d * v[1] + m.f;
            if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
            tri[i][0] = x;
            tri[i][1] = y;
            // Values are clamped to [0, 1] and scaled to 0..255.
            for (int j = 0; j < k; ++j) tri[i][2 + j] = pdf_ClampUnit(v[2 + j]) * 255.0;
        }
        // The first non-finite coordinate ends drawing with an error. Triangles already drawn stay
        // in draw, and no conversion into dst follows.
        if (!finite) {
            error = gf_Throw0("Pdf_Shade::render", "src/resources/shading/shade_render.cpp", __LINE__,
                              "Invalid triangle (It has Nan value)");
            break;
        }
        fillTriangle(draw, tri, width);
    }
    if (error) return error;

    if (functionFlag) {
        const int mt = target ? target->componentCount : 0;
        // Rows stay zero when target is null, so the output then carries only alpha.
        unsigned char table[kTableSize][PDF_MAX_COLOR_COMPONENTS] = {};
        for (int i = 0; i < kTableSize && target; ++i) {
            double out[PDF_MAX_COLOR_COMPONENTS] = {};
            // Each table row is the matching functionTable entry converted from colorSpace to
            // target.
            colorSpace->convertFloatColor(target, functionTable[i], out);
            for (int c = 0; c < mt && c < PDF_MAX_COLOR_COMPONENTS; ++c) table[i][c] = pdf_ColorToByte(out[c]);
        }
        const size_t pixels = size_t(dst->w) * dst->h;
        const unsigned char* s = draw->samples;
        unsigned char* d = dst->samples;
        const int dn = dst->n;
        for (size_t p = 0; p < pixels; ++p, s += 2, d += dn) {
            int a = s[0], tv = s[1];
            if (dn == 1) {
                // A one-channel dst gets only the colour, scaled by alpha: (c * (a + 1)) >> 8,
                // e.g. c 200 gives 200 at a 255 and 100 at a 127.
                d[0] = static_cast<unsigned char>((table[tv][0] * (a + 1)) >> 8);
                continue;
            }
            // Otherwise byte 0 takes alpha and the remaining bytes take the scaled colour;
            // channels beyond target's component count are zero.
            d[0] = static_cast<unsigned char>(a);
            for (int c = 1; c < dn; ++c)
                d[c] = c - 1 < mt ? static_cast<unsigned char>((table[tv][c - 1] * (a + 1)) >> 8) : 0;
        }
    } else if (temp) {
        // Converts the temporary pixmap's colours from colorSpace to target into dst.
        colorSpace->convertPixmap(target, draw, dst);
    }
    return nullptr;
}
