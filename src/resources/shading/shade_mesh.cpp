// Mesh shadings: free-form triangles, lattices, Coons and tensor-product
// patches, read from the shading stream into the triangle mesh.
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/shading/shade.h"
#include "streams/filter_basic.h"
#include "streams/stream.h"

namespace {

// Type 5 lattices are read for at most this many rows; rows beyond it in the data are ignored.
constexpr int kMaxLatticeRows = 1024;

// A value of bits bits scaled over (lo, hi); the divisor is computed in
// double so that 32-bit values do not overflow.
double scale(unsigned v, int bits, double lo, double hi)
{
    // top is the largest value of bits bits, so 0 maps to lo and top to hi; with 8 bits, 255 gives
    // hi and 51 gives lo + 0.2 * (hi - lo).
    double top = std::ldexp(1.0, bits) - 1.0;
    return lo + static_cast<double>(v) * (hi - lo) / top;
}

// Reads straight from the bit stream, so values pack with no byte alignment; only type 4 reads
// this way.
double readScaledBits(streams::BitReader& reader, int bits, double lo, double hi)
{
    return scale(reader.readBits(bits), bits, lo, hi);
}

// Whole bytes, most significant first; a byte past the end reads as 0xFF.
unsigned readAlignedBits(streams::InputStream& in, int bits)
{
    // A zero count reads no byte.
    if (bits <= 0) return 0;
    int bytes = (bits + 7) / 8;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        int c = in.readByte();
        v = (v << 8) | static_cast<unsigned>(c < 0 ? 0xFF : c);
    }
    // Drops the low bits of the last byte, so a 12-bit value read from two bytes is their top 12
    // bits, and the other 4 are skipped.
    v >>= 8 * bytes - bits;
    return static_cast<unsigned>(bits >= 32 ? v & 0xFFFFFFFFu : v & ((uint64_t(1) << bits) - 1));
}

// p holds the 4 by 4 control net, indexed through at(r, c, xy) with xy 0 for x and 1 for y. colour
// holds the corner colours: 0 at (0, 0), 1 at (3, 0), 2 at (3, 3) and 3 at (0, 3).
struct ShadePatch {
    double p[16][2];
    double colour[4][PDF_MAX_COLOR_COMPONENTS];
    double& at(int r, int c, int xy) { return p[4 * r + c][xy]; }
};

// Net position (r, c) of each stream point.
const int kPointRow[16] = {0, 1, 2, 3, 3, 3, 3, 2, 1, 0, 0, 0, 1, 2, 2, 1};
// The first twelve entries walk the boundary from (0, 0) down column 0, along row 3, up column 3
// and back along row 0; the last four are the interior points read only for tensor patches.
const int kPointCol[16] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 2, 1, 1, 1, 2, 2};

// Fills the four interior points of a patch read with only its boundary. Each is the mix of the
// opposite boundary curves at that position, less the bilinear mix of the four corners; for (1, 1)
// the curve weights are 2/3 and 1/3 and the corner weights 4/9, 2/9, 2/9 and 1/9.
void coonsToTensor(ShadePatch& s)
{
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c)
            for (int k = 0; k < 2; ++k) {
                double v = ((3 - c) * s.at(r, 0, k) + c * s.at(r, 3, k)) / 3 +
                           ((3 - r) * s.at(0, c, k) + r * s.at(3, c, k)) / 3 -
                           ((3 - r) * ((3 - c) * s.at(0, 0, k) + c * s.at(0, 3, k)) +
                            r * ((3 - c) * s.at(3, 0, k) + c * s.at(3, 3, k))) /
                               9;
                s.at(r, c, k) = v;
            }
}

// Splits a cubic Bezier at its midpoint by repeated halving; both halves share mid and together
// trace the same curve.
void splitCurve(const double q[4], double first[4], double second[4])
{
    double m01 = (q[0] + q[1]) / 2, m12 = (q[1] + q[2]) / 2, m23 = (q[2] + q[3]) / 2;
    double a = (m01 + m12) / 2, b = (m12 + m23) / 2, mid = (a + b) / 2;
    first[0] = q[0], first[1] = m01, first[2] = a, first[3] = mid;
    second[0] = mid, second[1] = b, second[2] = m23, second[3] = q[3];
}

// Averages every slot up to PDF_MAX_COLOR_COMPONENTS, used or not.
void average(double* out, const double* a, const double* b)
{
    for (int i = 0; i < PDF_MAX_COLOR_COMPONENTS; ++i) out[i] = (a[i] + b[i]) / 2;
}

// Halves each column curve, so first covers rows 0 to the middle and second the rest. The new
// corner colours are plain averages along columns 0 and 3, not new function values.
void splitPatchRows(ShadePatch& s, ShadePatch& first, ShadePatch& second)
{
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 2; ++k) {
            double q[4] = {s.at(0, c, k), s.at(1, c, k), s.at(2, c, k), s.at(3, c, k)}, f[4], g[4];
            splitCurve(q, f, g);
            for (int r = 0; r < 4; ++r) first.at(r, c, k) = f[r], second.at(r, c, k) = g[r];
        }
    double c01[PDF_MAX_COLOR_COMPONENTS], c23[PDF_MAX_COLOR_COMPONENTS];
    average(c01, s.colour[0], s.colour[1]);
    average(c23, s.colour[2], s.colour[3]);
    std::memcpy(first.colour[0], s.colour[0], sizeof c01);
    std::memcpy(first.colour[1], c01, sizeof c01);
    std::memcpy(first.colour[2], c23, sizeof c01);
    std::memcpy(first.colour[3], s.colour[3], sizeof c01);
    std::memcpy(second.colour[0], c01, sizeof c01);
    std::memcpy(second.colour[1], s.colour[1], sizeof c01);
    std::memcpy(second.colour[2], s.colour[2], sizeof c01);
    std::memcpy(second.colour[3], c23, sizeof c01);
}

// Halves each row curve in the same way, averaging colours 1 and 2 along row 3 and colours 0 and 3
// along row 0.
void splitPatchColumns(ShadePatch& s, ShadePatch& first, ShadePatch& second)
{
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 2; ++k) {
            double q[4] = {s.at(r, 0, k), s.at(r, 1, k), s.at(r, 2, k), s.at(r, 3, k)}, f[4], g[4];
            splitCurve(q, f, g);
            for (int c = 0; c < 4; ++c) first.at(r, c, k) = f[c], second.at(r, c, k) = g[c];
        }
    double c12[PDF_MAX_COLOR_COMPONENTS], c03[PDF_MAX_COLOR_COMPONENTS];
    average(c12, s.colour[1], s.colour[2]);
    average(c03, s.colour[0], s.colour[3]);
    std::memcpy(first.colour[0], s.colour[0], sizeof c12);
    std::memcpy(first.colour[1], s.colour[1], sizeof c12);
    std::memcpy(first.colour[2], c12, sizeof c12);
    std::memcpy(first.colour[3], c03, sizeof c12);
    std::memcpy(second.colour[0], c03, sizeof c12);
    std::memcpy(second.colour[1], c12, sizeof c12);
    std::memcpy(second.colour[2], s.colour[2], sizeof c12);
    std::memcpy(second.colour[3], s.colour[3], sizeof c12);
}

// Appends to the referenced mesh, writing x, y and then k values per vertex.
struct PatchWriter {
    std::vector<double>& mesh;
    int k;

    void vertex(ShadePatch& s, int r, int c, int colour)
    {
        mesh.push_back(s.at(r, c, 0));
        mesh.push_back(s.at(r, c, 1));
        for (int i = 0; i < k; ++i) mesh.push_back(s.colour[colour][i]);
    }
    // Two triangles over the four corners only; the inner control points shape the output only
    // through the splits made before this.
    void emitPatchTriangles(ShadePatch& s)
    {
        vertex(s, 0, 0, 0);
        vertex(s, 3, 0, 1);
        vertex(s, 3, 3, 2);
        vertex(s, 0, 0, 0);
        vertex(s, 3, 3, 2);
        vertex(s, 0, 3, 3);
    }
    // One split by rows, then one by columns: four quarters, eight triangles.
    void tessellatePatch(ShadePatch& s)
    {
        ShadePatch rows[2], quarters[2];
        splitPatchRows(s, rows[0], rows[1]);
        for (ShadePatch& half : rows) {
            splitPatchColumns(half, quarters[0], quarters[1]);
            emitPatchTriangles(quarters[0]);
            emitPatchTriangles(quarters[1]);
        }
    }
};

}  // namespace

// Accepts 1 to kMaxBits; anything else, including 0, throws with the key named.
int Pdf_Shade::readBitCount(Gf_DictR dict, const char* key)
{
    int bits = dict.getItem(key).toInt();
    if (bits < 1 || bits > kMaxBits) throw PdfException("Syntax Error: invalid /%s in Shade: %d", key, bits);
    return bits;
}

// Unused value ranges stay zeroed, and pairs after the first four numbers are capped at
// PDF_MAX_COLOR_COMPONENTS; a six-number array gives one pair. With a function only pair 0
// matters.
void Pdf_Shade::readDecodeArray(Gf_DictR dict, double& xmin, double& xmax, double& ymin, double& ymax, double* mins,
                                double* maxs, const char* message)
{
    Gf_ArrayR decode = dict.getItem("Decode").asArray();
    if (!decode) throw PdfException("%s", message);
    GF_TRACE("decode array\n");
    xmin = decode.getItem(0).toReal();
    xmax = decode.getItem(1).toReal();
    ymin = decode.getItem(2).toReal();
    ymax = decode.getItem(3).toReal();
    for (int i = 0; i < PDF_MAX_COLOR_COMPONENTS; ++i) mins[i] = maxs[i] = 0;
    int pairs = (decode.size() - 4) / 2;
    if (pairs > PDF_MAX_COLOR_COMPONENTS) pairs = PDF_MAX_COLOR_COMPONENTS;
    for (int i = 0; i < pairs; ++i) {
        mins[i] = decode.getItem(static_cast<unsigned>(4 + 2 * i)).toReal();
        maxs[i] = decode.getItem(static_cast<unsigned>(5 + 2 * i)).toReal();
    }
}

void Pdf_Shade::readStreamData(Pdf_File* file, Gf_RefR ref, std::vector<unsigned char>& data, int64_t unitBytes,
                               int64_t unitValues) const
{
    if (!file || !ref) throw PdfException("Syntax Error: shading data is not a stream");
    // checkMeshRoom refuses more units than this; one more keeps a partial
    // unit at the end of the data.
    const int64_t units = pdf_ByteBudget() / (int64_t(sizeof(double)) * unitValues) + 1;
    // At most units whole units are loaded from the stream of ref.
    file->loadStream(ref, data, units * unitBytes);
}

// Each vertex is a flag, x, y and k values packed bit by bit. A flag of 1 or 2 continues the
// previous triangle, and any flag other than 0, 1 or 2 drops the vertex.
void Pdf_Shade::loadType4Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref)
{
    int bpcoord = readBitCount(dict, "BitsPerCoordinate");
    int bpcomp = readBitCount(dict, "BitsPerComponent");
    int bpflag = readBitCount(dict, "BitsPerFlag");
    double xmin, xmax, ymin, ymax, mins[PDF_MAX_COLOR_COMPONENTS], maxs[PDF_MAX_COLOR_COMPONENTS];
    readDecodeArray(dict, xmin, xmax, ymin, ymax, mins, maxs);
    functionFlag = false;
    if (dict.getItem("Function")) loadShadeFunction(file, cache, dict, mins[0], maxs[0]);
    int k = valuesPerVertex();
    // With k = 3, 8-bit components, an 8-bit flag and 16-bit coordinates, a vertex is 64 bits, or
    // 8 bytes.
    int64_t vertexBits = int64_t(k) * bpcomp + bpflag + 2 * int64_t(bpcoord);
    int64_t vertexBytes = (vertexBits + 7) / 8;
    std::vector<unsigned char> data;
    readStreamData(file, ref, data, vertexBytes, 3 * (2 + k));
    // Only whole vertexBytes units are counted as vertices.
    int64_t vertices = static_cast<int64_t>(data.size()) / vertexBytes;
    // Each vertex may add three to the mesh.
    checkMeshRoom(static_cast<size_t>(vertices) * 3 * (2 + k));

    streams::MemoryInputStream in(data.data(), data.size());
    streams::BitReader reader(&in);
    const int w = 2 + k;
    int64_t written = 0;
    double v[2 + PDF_MAX_COLOR_COMPONENTS];
    mesh.clear();
    for (int64_t i = 0; i < vertices; ++i) {
        unsigned flag = reader.readBits(bpflag);
        v[0] = readScaledBits(reader, bpcoord, xmin, xmax);
        v[1] = readScaledBits(reader, bpcoord, ymin, ymax);
        for (int j = 0; j < k; ++j) {
            unsigned raw = reader.readBits(bpcomp);
            // With a function, the value is scaled to 0..1, a fraction of the range the table was
            // sampled over, instead of to the per-component Decode range.
            v[2 + j] = functionFlag ? scale(raw, bpcomp, 0, 1) : scale(raw, bpcomp, mins[j], maxs[j]);
        }
        // A flag that needs vertices before the first ones starts afresh.
        if ((flag == 1 && written < 2) || (flag == 2 && written < 3)) flag = 0;
        // Flag 1 reuses the last two vertices written and flag 2 the third-last and the last:
        // after triangle A B C, vertex D makes B C D for flag 1 and A C D for flag 2.
        if (flag == 1 || flag == 2) {
            size_t back = flag == 1 ? 2 : 3;
            size_t a = mesh.size() - back * w, b = mesh.size() - w;
            for (int j = 0; j < w; ++j) mesh.push_back(mesh[a + j]);
            for (int j = 0; j < w; ++j) mesh.push_back(mesh[b + j]);
            written += 2;
        } else if (flag != 0) {
            // Its bits are already consumed, so the reader stays in step with the next vertex.
            continue;
        }
        mesh.insert(mesh.end(), v, v + w);
        ++written;
    }
    // Leftover vertices of an unfinished triangle are dropped; seven flag-0 vertices give two
    // triangles.
    triangleCount = static_cast<int32_t>(mesh.size() / w / 3);
    mesh.resize(size_t(triangleCount) * 3 * w);
}

// Reads a lattice of perRow vertices per row, with every value starting on a byte boundary, then
// cuts each cell between neighbouring rows and columns into two triangles.
void Pdf_Shade::loadType5Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref)
{
    int perRow = dict.getItem("VerticesPerRow").toInt();
    if (perRow < 2) throw PdfException("VerticesPerRow must be greater than or equal to 2");
    int bpcoord = readBitCount(dict, "BitsPerCoordinate");
    int bpcomp = readBitCount(dict, "BitsPerComponent");
    double xmin, xmax, ymin, ymax, mins[PDF_MAX_COLOR_COMPONENTS], maxs[PDF_MAX_COLOR_COMPONENTS];
    readDecodeArray(dict, xmin, xmax, ymin, ymax, mins, maxs);
    functionFlag = false;
    if (dict.getItem("Function")) loadShadeFunction(file, cache, dict, mins[0], maxs[0]);
    int k = valuesPerVertex();
    const int w = 2 + k;
    // With 16-bit coordinates, 8-bit components and k = 3, this is 2 * 2 + 3 * 1 = 7 bytes.
    int64_t vertexBytes = 2 * int64_t((bpcoord + 7) / 8) + int64_t(k) * ((bpcomp + 7) / 8);
    std::vector<unsigned char> data;
    readStreamData(file, ref, data, vertexBytes, 6 * w);
    // A row is read only while data is left, so one longer than the data
    // would be nearly all padding.
    if (int64_t(perRow) * vertexBytes > int64_t(data.size()) + vertexBytes && !data.empty())
        throw PdfException("Syntax Error: VerticesPerRow exceeds the shading data");
    // Rounds up, so a partial last row still counts, and its missing bytes read as 0xFF; with 50
    // bytes, three vertices a row and 7 bytes a vertex, rows is ceil(50 / 21) = 3.
    int64_t rowsInData = (int64_t(data.size()) + perRow * vertexBytes - 1) / (perRow * vertexBytes);
    int rows = static_cast<int>(rowsInData < kMaxLatticeRows ? rowsInData : kMaxLatticeRows);
    checkMeshRoom(size_t(rows) * perRow * 6 * w);

    streams::MemoryInputStream in(data.data(), data.size());
    // Every vertex is decoded before any triangle, since each vertex can be shared by up to six
    // triangles.
    std::vector<double> lattice(size_t(rows) * perRow * w);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < perRow; ++c) {
            double* v = &lattice[(size_t(r) * perRow + c) * w];
            v[0] = scale(readAlignedBits(in, bpcoord), bpcoord, xmin, xmax);
            v[1] = scale(readAlignedBits(in, bpcoord), bpcoord, ymin, ymax);
            for (int j = 0; j < k; ++j) {
                unsigned raw = readAlignedBits(in, bpcomp);
                v[2 + j] = functionFlag ? scale(raw, bpcomp, 0, 1) : scale(raw, bpcomp, mins[j], maxs[j]);
            }
        }
    }
    mesh.clear();
    auto put = [&](int r, int c) {
        const double* v = &lattice[(size_t(r) * perRow + c) * w];
        mesh.insert(mesh.end(), v, v + w);
    };
    // Cells go column by column; a lattice with fewer than two rows yields no triangles.
    for (int c = 0; c + 1 < perRow; ++c)
        for (int r = 0; r + 1 < rows; ++r) {
            put(r, c), put(r, c + 1), put(r + 1, c + 1);
            put(r, c), put(r + 1, c + 1), put(r + 1, c);
        }
    triangleCount = static_cast<int32_t>(mesh.size() / w / 3);
}

// Shared by types 6 and 7: each patch is read whole, Coons patches get their interior points
// computed, and every patch becomes eight triangles.
void Pdf_Shade::loadPatchMesh(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref, bool tensor)
{
    int bpcoord = readBitCount(dict, "BitsPerCoordinate");
    int bpcomp = readBitCount(dict, "BitsPerComponent");
    int bpflag = readBitCount(dict, "BitsPerFlag");
    double xmin, xmax, ymin, ymax, mins[PDF_MAX_COLOR_COMPONENTS], maxs[PDF_MAX_COLOR_COMPONENTS];
    readDecodeArray(dict, xmin, xmax, ymin, ymax, mins, maxs,
                    tensor ? "Syntax Error: No Decode key in Shade" : "Syntax Error: No Decode key in Type 6 Shade");
    functionFlag = false;
    if (dict.getItem("Function")) loadShadeFunction(file, cache, dict, mins[0], maxs[0]);
    int k = valuesPerVertex();
    const int w = 2 + k;
    const int points = tensor ? 16 : 12;
    // Every patch takes at least this many bytes, so the data bounds the count.
    int64_t patchBytes = (bpflag + 7) / 8 + 2 * int64_t(points) * ((bpcoord + 7) / 8) + 4 * int64_t(k) * ((bpcomp + 7) / 8);
    std::vector<unsigned char> data;
    readStreamData(file, ref, data, patchBytes, 8 * 3 * w);
    // Rounds up, so a partial last patch is read with 0xFF for its missing bytes.
    int64_t patches = (int64_t(data.size()) + patchBytes - 1) / patchBytes;
    checkMeshRoom(size_t(patches) * 8 * 3 * w);
    mesh.clear();
    mesh.reserve(size_t(patches) * 8 * 3 * w);
    // The reserved capacity, clamped to the int32_t range, is recorded in meshCapacity.
    meshCapacity = static_cast<int32_t>(mesh.capacity() < 0x7fffffff ? mesh.capacity() : 0x7fffffff);

    streams::MemoryInputStream in(data.data(), data.size());
    PatchWriter writer{mesh, k};
    for (int64_t n = 0; n < patches; ++n) {
        readAlignedBits(in, bpflag);  // every patch carries all its points
        // Zeroed so the interior points a Coons patch lacks start at 0 until coonsToTensor sets
        // them.
        ShadePatch s{};
        for (int j = 0; j < points; ++j) {
            s.at(kPointRow[j], kPointCol[j], 0) = scale(readAlignedBits(in, bpcoord), bpcoord, xmin, xmax);
            s.at(kPointRow[j], kPointCol[j], 1) = scale(readAlignedBits(in, bpcoord), bpcoord, ymin, ymax);
        }
        // The four corner colours follow all the points, in the order of the colour slots.
        for (int c = 0; c < 4; ++c)
            for (int j = 0; j < k; ++j) {
                unsigned raw = readAlignedBits(in, bpcomp);
                s.colour[c][j] = functionFlag ? scale(raw, bpcomp, 0, 1) : scale(raw, bpcomp, mins[j], maxs[j]);
            }
        if (!tensor) coonsToTensor(s);
        writer.tessellatePatch(s);
    }
    triangleCount = static_cast<int32_t>(mesh.size() / w / 3);
}

void Pdf_Shade::loadType6Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref)
{
    loadPatchMesh(file, cache, dict, ref, false);
}

void Pdf_Shade::loadType7Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref)
{
    loadPatchMesh(file, cache, dict, ref, true);
}
