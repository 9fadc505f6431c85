// Shading loading: the record, the entries shared by every type, the
// function table, and the function-based, axial and radial tessellations.
#include "resources/shading/shade.h"

#include <cmath>

#include "base/log.h"
#include "file/file.h"
#include "file/parse.h"
#include "resources/colour/colorspace.h"
#include "resources/function/function.h"

namespace {

// Used as the half-width of the axial band, the length of each axial extension and, negated, the
// radial extension parameter when the circles do not converge on that side.
constexpr double kFar = 32000.0;
// Each annulus is cut into 36 wedges of this angle, which together make one full turn.
constexpr double kWedge = 0.17453292519943295;  // pi / 18
// Type 1 is sampled on a kGrid by kGrid lattice of cells, two triangles each, so 32 gives 2048
// triangles.
constexpr int kGrid = 32;

bool present(const Gf_ObjectR& value) { return static_cast<bool>(value); }

// Leaves t0 = 0 and t1 = 1 unless /Domain is a direct array; then its first two elements replace
// both.
void readDomain(Gf_DictR dict, double& t0, double& t1)
{
    t0 = 0;
    t1 = 1;
    Gf_ArrayR domain = dict.getItem("Domain").asArray();
    if (domain) {
        t0 = domain.getItem(0).toReal();
        t1 = domain.getItem(1).toReal();
    }
}

// Both flags stay false unless /Extend is a direct array, whose first two elements then set the
// start and end flags.
void readExtend(Gf_DictR dict, bool& start, bool& end)
{
    start = end = false;
    Gf_ArrayR ext = dict.getItem("Extend").asArray();
    if (ext) {
        start = gf_ToBool(ext.getItem(0));
        end = gf_ToBool(ext.getItem(1));
    }
}

// Elements 0 to count - 1 of /Coords; "Type Invalid" when it is not a direct array.
void readCoords(Gf_DictR dict, double* out, int count)
{
    Gf_ArrayR array = dict.getItem("Coords").asArray();
    if (!array) throw PdfException("Type Invalid");
    for (int i = 0; i < count; ++i) out[i] = array.getItem(static_cast<unsigned>(i)).toReal();
}

// Appends the triangles joining circle (xa, ya, ra) to circle (xb, yb, rb) as (x, y, t) vertices,
// with t equal to ta on the first circle and tb on the second. Returns count plus the triangles
// added: up to two per wedge, at most 72.
int buildAnnulus(std::vector<double>& mesh, int count, double xa, double ya, double ra, double xb, double yb,
                 double rb, double ta, double tb)
{
    double d = std::hypot(xb - xa, yb - ya);
    double theta = 0;
    // Concentric circles keep theta at 0; otherwise the start angle comes from the direction
    // between the centres and the radius difference.
    if (d != 0) {
        theta = std::asin((rb - ra) / d) + M_PI / 2 + std::atan2(yb - ya, xb - xa);
        // When the radius difference exceeds the distance, asin gives NaN, which fails both
        // comparisons; like any angle outside [0, pi], it falls back to 0.
        if (!(theta >= 0 && theta <= M_PI)) theta = 0;
    }
    for (int i = 0; i < 36; ++i) {
        double a = theta, b = theta + kWedge;
        double pax = xa + ra * std::cos(a), pay = ya + ra * std::sin(a);
        double pbx = xa + ra * std::cos(b), pby = ya + ra * std::sin(b);
        double qax = xb + rb * std::cos(a), qay = yb + rb * std::sin(a);
        double qbx = xb + rb * std::cos(b), qby = yb + rb * std::sin(b);
        // A zero radius collapses that circle's two points into one, so the triangle using both of
        // them would be degenerate and is skipped; for ra = 0 and rb = 10 each wedge adds one
        // triangle, 36 in all.
        if (ra > 0) {
            appendVertex(mesh, qax, qay, tb);
            appendVertex(mesh, pax, pay, ta);
            appendVertex(mesh, pbx, pby, ta);
            ++count;
        }
        if (rb > 0) {
            appendVertex(mesh, qax, qay, tb);
            appendVertex(mesh, qbx, qby, tb);
            appendVertex(mesh, pbx, pby, ta);
            ++count;
        }
        // Stepping backwards by one wedge 36 times covers the full circle from the start angle.
        theta -= kWedge;
    }
    return count;
}

}  // namespace

// Three doubles per vertex, the layout of a mesh whose valuesPerVertex is 1.
void appendVertex(std::vector<double>& mesh, double x, double y, double t)
{
    mesh.push_back(x);
    mesh.push_back(y);
    mesh.push_back(t);
}

Pdf_Shade::Pdf_Shade() : Pdf_Resource(Pdf_ResourceKind::Shade) {}

Pdf_Shade::~Pdf_Shade() = default;

// Zero while no colour space is loaded.
int Pdf_Shade::componentCount() const { return colorSpace ? colorSpace->componentCount : 0; }

// With a function table each vertex carries one t value that indexes the table; otherwise it
// carries one value per colour component.
int Pdf_Shade::valuesPerVertex() const { return functionFlag ? 1 : componentCount(); }

// Counts doubles, not bytes: the present mesh size plus extra, each of sizeof(double) bytes, goes
// to pdf_BudgetedSize, and a negative result throws.
void Pdf_Shade::checkMeshRoom(size_t extra) const
{
    int64_t values = static_cast<int64_t>(mesh.size()) + static_cast<int64_t>(extra);
    if (pdf_BudgetedSize({values, int64_t(sizeof(double))}) < 0)
        throw PdfException("Shading mesh exceeds the memory budget");
}

// A dictionary with /PatternType is treated as a shading pattern whose /Shading entry holds the
// shading; anything else is loaded as the shading itself, with matrix left as it is.
void Pdf_Shade::load(Pdf_File* file, Pdf_ResourceManager* cache, Gf_ObjectR object, const std::string&)
{
    Gf_ObjectR resolved = file ? file->resolve(object) : object;
    Gf_DictR dict = resolved.asDict();
    if (!dict) throw PdfException("Type Invalid");
    if (present(dict.getItem("PatternType"))) {
        patternFlag = true;
        GF_TRACE("load shade pattern {\n");
        // Reset before /Matrix is read, so a pattern without one, or whose /Matrix is not an
        // array, keeps the default.
        matrix = Gf_Matrix();
        Gf_ObjectR m = dict.getItem("Matrix");
        if (present(m)) {
            if (file) m = file->resolve(m);
            Gf_ArrayR array = m.asArray();
            if (array) {
                matrix = pdf_ToMatrix(array);
                GF_TRACE("matrix [%g %g %g %g %g %g]\n", matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
            }
        }
        // ExtGState is only noted in the trace, not applied.
        if (present(dict.getItem("ExtGState"))) GF_TRACE("extgstate ...\n");
        Gf_DictR shading = dict.getResolvedDict(file, "Shading");
        if (!shading) throw PdfException("Syntax Error: Missing shading dictionary");
        // The unresolved /Shading entry is passed as ref so the mesh types can read the stream
        // data behind it.
        loadShadeFromDict(file, cache, shading, dict.getItem("Shading").asRef());
        GF_TRACE("}\n");
        return;
    }
    // The unresolved object supplies the reference when the shading dictionary itself is indirect.
    loadShadeFromDict(file, cache, dict, object.asRef());
}

void Pdf_Shade::loadShadeFromDict(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref)
{
    if (ref && ref.getNum() != 0) GF_TRACE("load shade dict %d %d {\n", ref.getNum(), ref.getGen());
    else GF_TRACE("load shade dict {\n");
    if (!dict) throw PdfException("Type Invalid");
    // An unknown type only warns below, leaving the mesh empty and triangleCount at 0.
    shadingType = dict.getItem("ShadingType").toInt();
    GF_TRACE("type %d\n", shadingType);

    // Without a resource manager no colour space is taken, which throws just below.
    colorSpace = cache ? cache->takeColorSpace(file, dict.getItem("ColorSpace")) : Pdf_ColorSpaceR();
    if (!colorSpace) throw PdfException("Failed to load color space.");
    // Shading values are interpolated, which an index cannot be.
    if (colorSpace->asIndexed()) throw PdfException("Syntax Error: Indexed color space in shading");
    // The bound keeps background and each row of functionTable, both sized
    // PDF_MAX_COLOR_COMPONENTS, indexable by component.
    if (colorSpace->componentCount < 1 || colorSpace->componentCount > PDF_MAX_COLOR_COMPONENTS)
        throw PdfException("Failed to load color space.");

    Gf_ObjectR bg = dict.getItem("Background");
    if (present(bg)) {
        GF_TRACE("background\n");
        backgroundFlag = 1;
        Gf_ArrayR array = bg.asArray();
        if (!array) throw PdfException("Type Invalid");
        // One entry per colour component; the array must be direct.
        for (int i = 0; i < componentCount(); ++i)
            background[i] = static_cast<float>(array.getItem(static_cast<unsigned>(i)).toReal());
    }

    // Without a direct /BBox array, bbox keeps x0 > x1, which deviceBounds reads as no box.
    Gf_ArrayR box = dict.getItem("BBox").asArray();
    if (box) {
        bbox = pdf_ToRect(box);
        GF_TRACE("bbox [%g %g %g %g]\n", bbox.x0, bbox.y0, bbox.x1, bbox.y1);
    }

    switch (shadingType) {
    case 1: loadType1Shade(file, cache, dict); break;
    case 2: loadType2Shade(file, cache, dict); break;
    case 3: loadType3Shade(file, cache, dict); break;
    case 4: loadType4Shade(file, cache, dict, ref); break;
    case 5: loadType5Shade(file, cache, dict, ref); break;
    case 6: loadType6Shade(file, cache, dict, ref); break;
    case 7: loadType7Shade(file, cache, dict, ref); break;
    default: GF_WARN("Syntax Error: unknown shading type: %d", shadingType); break;
    }
    GF_TRACE("}\n");
}

// A missing /Function returns with functionFlag untouched. Otherwise table row i holds the colour
// at t = t0 + i / 256 * (t1 - t0); with t0 = 0 and t1 = 1, row 128 is at 0.5 and row 255 at
// 255/256, just short of t1.
void Pdf_Shade::loadShadeFunction(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, double t0, double t1)
{
    Gf_ObjectR raw = dict.getItem("Function");
    if (!present(raw)) return;
    functionFlag = true;
    Gf_ObjectR value = file ? file->resolve(raw) : raw;
    int n = componentCount();
    // A single function must give all components; out starts zeroed, so columns past its output
    // count are 0.
    if (Gf_DictR fd = value.asDict()) {
        Pdf_FunctionR fn = cache->takeFunction(file, raw, 1, n);
        if (!fn) throw PdfException("Failed to load function");
        int outs = fn->outputCount();
        if (outs < 1 || outs > PDF_MAX_COLOR_COMPONENTS) throw PdfException("Failed to load function");
        for (int i = 0; i < kTableSize; ++i) {
            double t = t0 + (i * 0.00390625) * (t1 - t0);
            double out[PDF_MAX_COLOR_COMPONENTS] = {};
            fn->eval(&t, 1, out, outs);
            for (int c = 0; c < PDF_MAX_COLOR_COMPONENTS; ++c) functionTable[i][c] = static_cast<float>(out[c]);
        }
        return;
    }
    // An array needs exactly one single-output function per component, with function d filling
    // column d of every row.
    if (Gf_ArrayR array = value.asArray()) {
        if (array.size() != n) throw PdfException("Not enough functions for shading.");
        for (int d = 0; d < n; ++d) {
            Pdf_FunctionR fn = cache->takeFunction(file, array.getItem(static_cast<unsigned>(d)), 1, 1);
            if (!fn || fn->outputCount() != 1) throw PdfException("Failed to load function");
            for (int i = 0; i < kTableSize; ++i) {
                double t = t0 + (i * 0.00390625) * (t1 - t0);
                double out = 0;
                fn->eval(&t, 1, &out, 1);
                functionTable[i][d] = static_cast<float>(out);
            }
        }
        return;
    }
    // Reached when the resolved value is neither a dictionary nor an array.
    throw PdfException("Invalid type of function object");
}

// Evaluates the two-input function at the corners of each grid cell over /Domain (default [0,1] by
// [0,1]) and stores the colours in the vertices, placing each corner through the local /Matrix
// rather than the member matrix.
void Pdf_Shade::loadType1Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict)
{
    GF_TRACE("load type1 shade {\n");
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (Gf_ArrayR domain = dict.getItem("Domain").asArray()) {
        x0 = domain.getItem(0).toReal();
        x1 = domain.getItem(1).toReal();
        y0 = domain.getItem(2).toReal();
        y1 = domain.getItem(3).toReal();
    }
    GF_TRACE("domain %g %g %g %g\n", x0, x1, y0, y1);
    Gf_Matrix m;
    Gf_ObjectR mv = dict.getItem("Matrix");
    if (present(mv)) {
        if (file) mv = file->resolve(mv);
        if (Gf_ArrayR array = mv.asArray()) m = pdf_ToMatrix(array);
    }
    GF_TRACE("matrix [%g %g %g %g %g %g]\n", m.a, m.b, m.c, m.d, m.e, m.f);
    int n = componentCount();
    Pdf_FunctionR fn = cache->takeFunction(file, dict.getItem("Function"), 2, n);
    if (!fn) throw PdfException("Failed to load function");
    int outs = fn->outputCount();
    if (outs < 1 || outs > PDF_MAX_COLOR_COMPONENTS || fn->inputCount() != 2)
        throw PdfException("Failed to load function");
    // Colours are stored directly, so valuesPerVertex must equal the n values each vertex pushes.
    functionFlag = false;
    triangleCount = 2 * kGrid * kGrid;
    mesh.clear();
    // Each of the three vertices of a triangle holds x, y and n colour values.
    mesh.reserve(size_t(3) * (n + 2) * triangleCount);
    auto vertex = [&](double u, double v) {
        mesh.push_back(m.a * u + m.c * v + m.e);
        mesh.push_back(m.b * u + m.d * v + m.f);
        double in[2] = {u, v};
        double out[PDF_MAX_COLOR_COMPONENTS] = {};
        fn->eval(in, 2, out, outs);
        // Only n of the outs outputs are kept; out starts zeroed, so when outs < n the rest are 0.
        for (int c = 0; c < n; ++c) mesh.push_back(out[c]);
    };
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            // Cell (i, j) spans one kGrid-th of each domain side; with domain [0,1], cell j = 0
            // runs from u = 0 to u = 1/32.
            double xa = x0 + j * (x1 - x0) / kGrid, xb = x0 + (j + 1) * (x1 - x0) / kGrid;
            double ya = y0 + i * (y1 - y0) / kGrid, yb = y0 + (i + 1) * (y1 - y0) / kGrid;
            vertex(xa, ya);
            vertex(xb, ya);
            vertex(xb, yb);
            vertex(xa, ya);
            vertex(xb, yb);
            vertex(xa, yb);
        }
    }
    GF_TRACE("}\n");
}

// Builds one band along the axis from (x0, y0) to (x1, y1), kFar wide on each side, with t 0 on
// the start edge and 1 on the end edge, plus a constant-colour block beyond each extended end.
void Pdf_Shade::loadType2Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict)
{
    GF_TRACE("load type2 shade {\n");
    double c[4];
    readCoords(dict, c, 4);
    double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
    // The endpoints are also kept in the six-value coords layout used by radial shadings, with -1
    // in both radius slots.
    coords[0] = x0, coords[1] = y0, coords[2] = -1, coords[3] = x1, coords[4] = y1, coords[5] = -1;
    axis[0] = x0, axis[1] = y0, axis[2] = x1, axis[3] = y1;
    GF_TRACE("coords %g %g %g %g\n", x0, y0, x1, y1);
    double t0, t1;
    readDomain(dict, t0, t1);
    GF_TRACE("domain %g %g\n", t0, t1);
    readExtend(dict, extend[0], extend[1]);
    GF_TRACE("extend %d %d\n", extend[0], extend[1]);
    loadShadeFunction(file, cache, dict, t0, t1);
    // (x, y, t) vertices are coloured only through the table.
    if (!functionFlag) throw PdfException("Failed to load function");

    // Two triangles for the band and two per extended end, so both extensions give 6.
    triangleCount = 2 + 2 * (int(extend[0]) + int(extend[1]));
    mesh.clear();
    mesh.reserve(size_t(9) * triangleCount);
    double dx = x1 - x0, dy = y1 - y0;
    // n runs perpendicular to the axis and u along it, each kFar long, so p1 to p4 are the band
    // corners offset sideways from each endpoint.
    double theta = std::atan2(dy, dx) + M_PI / 2;
    GF_TRACE("theta=%g\n", theta);
    double nx = kFar * std::cos(theta), ny = kFar * std::sin(theta);
    double len = std::hypot(dx, dy);
    double ux = kFar * dx / len, uy = kFar * dy / len;
    double p1x = x0 + nx, p1y = y0 + ny;  // A0+
    double p2x = x1 + nx, p2y = y1 + ny;  // A1+
    double p3x = x0 - nx, p3y = y0 - ny;  // A0-
    double p4x = x1 - nx, p4y = y1 - ny;  // A1-
    GF_TRACE("p1 %g %g\n", p1x, p1y);
    GF_TRACE("p2 %g %g\n", p2x, p2y);
    GF_TRACE("p3 %g %g\n", p3x, p3y);
    GF_TRACE("p4 %g %g\n", p4x, p4y);
    appendVertex(mesh, p1x, p1y, 0);
    appendVertex(mesh, p2x, p2y, 1);
    appendVertex(mesh, p4x, p4y, 1);
    appendVertex(mesh, p1x, p1y, 0);
    appendVertex(mesh, p4x, p4y, 1);
    appendVertex(mesh, p3x, p3y, 0);
    // The start block reaches kFar back along the axis and keeps t at 0, so it takes the first
    // table colour throughout.
    if (extend[0]) {
        appendVertex(mesh, p1x - ux, p1y - uy, 0);
        appendVertex(mesh, p1x, p1y, 0);
        appendVertex(mesh, p3x, p3y, 0);
        appendVertex(mesh, p1x - ux, p1y - uy, 0);
        appendVertex(mesh, p3x, p3y, 0);
        appendVertex(mesh, p3x - ux, p3y - uy, 0);
    }
    // The end block reaches kFar beyond the end with t at 1 throughout.
    if (extend[1]) {
        appendVertex(mesh, p2x, p2y, 1);
        appendVertex(mesh, p2x + ux, p2y + uy, 1);
        appendVertex(mesh, p4x + ux, p4y + uy, 1);
        appendVertex(mesh, p2x, p2y, 1);
        appendVertex(mesh, p4x + ux, p4y + uy, 1);
        appendVertex(mesh, p4x, p4y, 1);
    }
    GF_TRACE("}\n");
}

// Joins the two circles with one annulus, with t running from 0 to 1, and for each extended end
// adds an annulus of constant t.
void Pdf_Shade::loadType3Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict)
{
    GF_TRACE("load type3 shade {\n");
    readCoords(dict, coords, 6);
    double x0 = coords[0], y0 = coords[1], r0 = coords[2], x1 = coords[3], y1 = coords[4], r1 = coords[5];
    GF_TRACE("coords %g %g %g  %g %g %g\n", x0, y0, r0, x1, y1, r1);
    double t0, t1;
    readDomain(dict, t0, t1);
    GF_TRACE("domain %g %g\n", t0, t1);
    readExtend(dict, extend[0], extend[1]);
    GF_TRACE("extend %d %d\n", extend[0], extend[1]);
    loadShadeFunction(file, cache, dict, t0, t1);
    if (!functionFlag) throw PdfException("Failed to load function");

    // s0 is where the radius, extrapolated back past circle 0, reaches zero; with r0 = 1 and r1 =
    // 3 it is 1 / (1 - 3) = -0.5, giving rs = 1 - 0.5 * 2 = 0. When r1 <= r0 the radius never
    // shrinks that way, and -kFar puts the start circle far back, with rs grown by kFar * (r0 -
    // r1).
    double s0 = r1 > r0 ? r0 / (r0 - r1) : -kFar;
    // s1 mirrors this beyond circle 1: with r0 = 3 and r1 = 1, s1 = -0.5, so re = 1 - 0.5 * 2 = 0
    // and the centre lies half the centre distance past circle 1.
    double s1 = r0 > r1 ? r1 / (r1 - r0) : -kFar;
    double xs = x0 + s0 * (x1 - x0), ys = y0 + s0 * (y1 - y0), rs = r0 + s0 * (r1 - r0);
    double xe = x1 + s1 * (x0 - x1), ye = y1 + s1 * (y0 - y1), re = r1 + s1 * (r0 - r1);
    mesh.clear();
    int count = 0;
    if (extend[0]) count = buildAnnulus(mesh, count, xs, ys, rs, x0, y0, r0, 0, 0);
    count = buildAnnulus(mesh, count, x0, y0, r0, x1, y1, r1, 0, 1);
    if (extend[1]) count = buildAnnulus(mesh, count, x1, y1, r1, xe, ye, re, 1, 1);
    // The count passed through each buildAnnulus call, up to 72 per annulus.
    triangleCount = count;
    GF_TRACE("}\n");
}

Gf_Rect Pdf_Shade::deviceBounds(const Gf_Matrix& ctm) const
{
    // The unset box {1, 1, -1, -1} has x0 > x1 and comes back as is.
    if (bbox.x0 > bbox.x1) return bbox;
    return matrix.concat(ctm).transformRect(bbox);
}
