// One-shading pages of every type drawn by Pdf_Shade::render and by poppler
// (pdftoppm -r 72), compared pixel by pixel away from the shapes' edges.
//
// Expected differences, by design of the mesh (and so excluded or bounded
// more loosely here): radial shadings are drawn as polygonal rings of 36
// wedges, so the disc's edge differs; function-based shadings are sampled on
// a 32 x 32 grid and interpolated linearly between the samples; patches are
// flat triangles (8 per patch) with colours interpolated linearly across
// each, so bilinear colours on a patch differ slightly inside each triangle.
// Poppler itself fills Gouraud triangles (types 4 and 5) as flat sub-triangles
// at most 6 halvings deep, so a channel running over 0..255 across the page
// steps by up to 255 / 64 there: those types are held to a mean of 2 and a
// maximum of 6 rather than to our own interpolation's exactness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/pixmap.h"
#include "resources/res_fixture.h"
#include "resources/shading/shade.h"
#include "support/pdf_builder.h"
#include "support/test_util.h"

namespace {

using res_test::MemPdf;
using res_test::streamObject;

constexpr int kSize = 200;  // page and image size (points = pixels at 72 dpi)

struct Rgb {
    std::vector<unsigned char> px;  // kSize x kSize x 3
    int at(int x, int y, int c) const { return px[(size_t(y) * kSize + x) * 3 + c]; }
};

// Reads a binary PPM of kSize x kSize pixels; empty on any mismatch.
Rgb readPpm(const std::string& bytes)
{
    Rgb out;
    int w = 0, h = 0, maxv = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &used) != 3 || w != kSize || h != kSize ||
        maxv != 255)
        return out;
    const size_t start = size_t(used) + 1;
    if (bytes.size() < start + size_t(kSize) * kSize * 3) return out;
    out.px.assign(bytes.begin() + long(start), bytes.begin() + long(start + size_t(kSize) * kSize * 3));
    return out;
}

// Our drawing over white paper (samples are alpha first, premultiplied).
Rgb drawOurs(const std::vector<std::string>& objects)
{
    MemPdf pdf(objects);
    Rgb out;
    Pdf_ShadeR shade = pdf.rm()->takeShade(pdf.file(), Gf_RefR(5, 0), "Sh0");
    if (!shade) return out;
    Gf_Pixmap pix(Gf_IRect(0, 0, kSize, kSize), 4, 0);
    if (shade->render(Gf_Matrix(1, 0, 0, -1, 0, kSize), Pdf_ColorSpace::deviceRgb, &pix)) return out;
    out.px.resize(size_t(kSize) * kSize * 3);
    for (size_t i = 0; i < size_t(kSize) * kSize; ++i) {
        const unsigned char* s = pix.samples + i * 4;
        for (int c = 0; c < 3; ++c) out.px[i * 3 + c] = (unsigned char)(s[1 + c] + 255 - s[0]);
    }
    return out;
}

std::string bytes16(const std::vector<int>& values)
{
    std::string out;
    for (int v : values) {
        out += char((v >> 8) & 255);
        out += char(v & 255);
    }
    return out;
}

std::string bytes8(const std::vector<int>& values)
{
    std::string out;
    for (int v : values) out += char(v & 255);
    return out;
}

// Boundary of a straight-edged patch over [x0, x1] x [y0, y1], the control
// points on the thirds of each side, in the order of a Coons patch.
std::vector<int> straightPatch(int x0, int y0, int x1, int y1, bool tensor)
{
    auto lerp = [](int a, int b, int k) { return a + (b - a) * k / 3; };
    std::vector<int> p = {x0, y0, x0, lerp(y0, y1, 1), x0, lerp(y0, y1, 2), x0, y1,
                          lerp(x0, x1, 1), y1, lerp(x0, x1, 2), y1, x1, y1, x1, lerp(y0, y1, 2),
                          x1, lerp(y0, y1, 1), x1, y0, lerp(x0, x1, 2), y0, lerp(x0, x1, 1), y0};
    if (tensor) {
        const std::vector<int> inner = {lerp(x0, x1, 1), lerp(y0, y1, 1), lerp(x0, x1, 1), lerp(y0, y1, 2),
                                        lerp(x0, x1, 2), lerp(y0, y1, 2), lerp(x0, x1, 2), lerp(y0, y1, 1)};
        p.insert(p.end(), inner.begin(), inner.end());
    }
    return p;
}

struct Case {
    const char* name;
    std::string shading;  // object 5; object 6 is a ramp, 7 a two-input function
    int inset;            // pixels ignored along each side of the page
    double maxMean, maxDiff;
    int cx, cy, radius;   // a disc whose edge band (radius +- 3) is also ignored; 0: none
};

}  // namespace

TEST(ShadeOracle, OneShadingPagesAgreeWithPdftoppm)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    Pdf_ColorSpace::initDeviceColorSpaces();
    const std::string rgb = "/ColorSpace /DeviceRGB ";
    const std::string meshDecode = "/Decode [0 200 0 200 0 1 0 1 0 1] ";
    // Type 4: two triangles over the page, one colour per corner.
    std::string tri = bytes8({0}) + bytes16({0, 0}) + bytes8({255, 0, 0}) + bytes8({0}) + bytes16({65535, 0}) +
                      bytes8({0, 255, 0}) + bytes8({0}) + bytes16({0, 65535}) + bytes8({0, 0, 255}) +
                      bytes8({1}) + bytes16({65535, 65535}) + bytes8({255, 255, 0});
    // Type 5: a 3 x 3 lattice with colours linear in x and y, so that which
    // diagonal splits a cell does not change the colours (we split each cell
    // along (r, c)-(r+1, c+1), poppler along the other diagonal).
    std::string lattice;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            lattice += bytes16({i * 65535 / 2, j * 65535 / 2}) + bytes8({i * 255 / 2, j * 255 / 2, 255 - (i + j) * 255 / 4});
    // Types 6 and 7: four straight-edged patches coloured from one bilinear
    // field over the page (red along x, green along y, blue their product).
    auto field = [](int x, int y) { return std::vector<int>{x * 255 / 200, y * 255 / 200, x * y * 255 / 40000}; };
    auto patches = [&](bool tensor) {
        std::string data;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                data += bytes8({0});
                std::vector<int> p = straightPatch(i * 100, j * 100, i * 100 + 100, j * 100 + 100, tensor);
                for (int& v : p) v = v * 65535 / 200;
                data += bytes16(p);
                // Corners in patch order: (x0,y0), (x0,y1), (x1,y1), (x1,y0).
                const int x0 = i * 100, y0 = j * 100, x1 = x0 + 100, y1 = y0 + 100;
                for (const auto& corner : {field(x0, y0), field(x0, y1), field(x1, y1), field(x1, y0)})
                    data += bytes8(corner);
            }
        }
        return streamObject("/ShadingType " + std::string(tensor ? "7" : "6") +
                                " /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 " + meshDecode + rgb,
                            data);
    };
    // Three one-in, one-out functions for DeviceRGB, one per component; the
    // free triangles carry the parameter t instead of a colour.
    const std::string functions = "/Function [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
                                  "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.2] /N 1 >> "
                                  "<< /FunctionType 2 /Domain [0 1] /C0 [0.3] /C1 [0.7] /N 1 >>] ";
    const std::string triT = bytes8({0}) + bytes16({0, 0}) + bytes8({0}) + bytes8({0}) + bytes16({65535, 0}) +
                             bytes8({128}) + bytes8({0}) + bytes16({0, 65535}) + bytes8({128}) + bytes8({1}) +
                             bytes16({65535, 65535}) + bytes8({255});
    const std::vector<Case> cases = {
        {"type 1 (32 x 32 grid)", "<< /ShadingType 1 " + rgb + "/Domain [0 1 0 1] /Matrix [200 0 0 200 0 0] /Function 7 0 R >>",
         2, 2, 10, 0, 0, 0},
        {"type 2", "<< /ShadingType 2 " + rgb + "/Coords [20 30 180 170] /Function 6 0 R /Extend [true true] >>", 2, 2,
         10, 0, 0, 0},
        {"type 3 (36-wedge rings)",
         "<< /ShadingType 3 " + rgb + "/Coords [100 100 0 100 100 80] /Function 6 0 R /Extend [false false] >>", 2, 2,
         10, 100, 100, 80},
        {"type 4", streamObject("/ShadingType 4 /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 " +
                                    meshDecode + rgb,
                                tri),
         2, 2, 6, 0, 0, 0},
        {"type 5", streamObject("/ShadingType 5 /VerticesPerRow 3 /BitsPerCoordinate 16 /BitsPerComponent 8 " +
                                    meshDecode + rgb,
                                lattice),
         2, 2, 6, 0, 0, 0},
        {"type 2, three functions",
         "<< /ShadingType 2 " + rgb + "/Coords [20 30 180 170] " + functions + "/Extend [true true] >>", 2, 2, 10, 0,
         0, 0},
        {"type 4, three functions",
         streamObject("/ShadingType 4 /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
                      "/Decode [0 200 0 200 0 1] " + functions + rgb,
                      triT),
         2, 2, 6, 0, 0, 0},
        {"type 6 (flat triangles, bilinear colours)", patches(false), 2, 2, 10, 0, 0, 0},
        {"type 7 (flat triangles, bilinear colours)", patches(true), 2, 2, 10, 0, 0, 0},
    };

    test_support::TempDir dir("shade-oracle");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R /Contents 8 0 R >>",
            "<< /Shading << /Sh0 5 0 R >> >>",
            c.shading,
            "<< /FunctionType 2 /Domain [0 1] /C0 [1 0.5 0] /C1 [0 0.25 1] /N 1 >>",
            streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div }"),
            streamObject("", "/Sh0 sh"),
        };
        const std::string pdf = dir.file("page.pdf");
        test_support::writeFile(pdf, test_support::classicPdf(objects, "/Root 1 0 R"));
        ASSERT_EQ(test_support::run("pdftoppm -r 72 " + test_support::shellQuote(pdf) + " " +
                                    test_support::shellQuote(dir.file("out"))),
                  0);
        const Rgb theirs = readPpm(test_support::readFile(dir.file("out-1.ppm")));
        ASSERT_FALSE(theirs.px.empty());
        const Rgb ours = drawOurs(objects);
        ASSERT_FALSE(ours.px.empty());
        if (std::getenv("DOCSEAL_KEEP_TEST_FILES")) {
            // ours-N.ppm beside poppler's theirs-N.ppm, N the shading type
            const std::string type(1, c.name[5]);
            test_support::writeFile(dir.file("ours-" + type + ".ppm"),
                                    "P6\n200 200\n255\n" + std::string(ours.px.begin(), ours.px.end()));
            test_support::writeFile(dir.file("theirs-" + type + ".ppm"), test_support::readFile(dir.file("out-1.ppm")));
        }

        double sum = 0;
        int worst = 0, count = 0;
        for (int y = c.inset; y < kSize - c.inset; ++y) {
            for (int x = c.inset; x < kSize - c.inset; ++x) {
                if (c.radius > 0) {
                    const double d = std::hypot(x + 0.5 - c.cx, y + 0.5 - c.cy);
                    if (std::fabs(d - c.radius) < 3) continue;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const int diff = std::abs(ours.at(x, y, ch) - theirs.at(x, y, ch));
                    sum += diff;
                    worst = std::max(worst, diff);
                    ++count;
                }
            }
        }
        const double mean = sum / count;
        std::printf("%-44s mean %.2f max %d\n", c.name, mean, worst);
        EXPECT_LE(mean, c.maxMean);
        EXPECT_LE(worst, c.maxDiff);
    }
}
