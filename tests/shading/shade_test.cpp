// Shadings: triangle counts of every type, hostile shadings refused cleanly,
// and the rasteriser's pixel rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/pixmap.h"
#include "content/time_limit.h"
#include "resources/function/function.h"
#include "resources/res_fixture.h"
#include "resources/shading/shade.h"
#include "streams/filter_image.h"
#include "support/log_capture.h"

using res_test::MemPdf;
using res_test::streamObject;

namespace {

// A type 2 function with exponent 1 maps t in [0, 1] straight onto one output from 0 to 1; the RGB
// ramp below does the same for three outputs, from red at t = 0 to blue at t = 1.
const char* kGrayRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
const char* kRgbRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// Writes each byte as two upper-case hex digits, masked to 0..255, so that {0, 255} becomes
// "00FF>"; the closing '>' ends the data for ASCIIHexDecode.
std::string hex(const std::vector<int>& bytes)
{
    std::string out;
    // Room for two digits and the terminating zero that snprintf writes.
    char buf[4];
    for (int b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b & 0xff);
        out += buf;
    }
    return out + ">";
}

// A mesh shading stream whose data is given as bytes (hex encoded in the file).
std::string meshObject(const std::string& entries, const std::vector<int>& bytes)
{
    // The /Length that streamObject adds counts the hex text, two characters per byte plus the
    // closing '>', not the decoded bytes.
    return streamObject(entries + " /Filter /ASCIIHexDecode", hex(bytes));
}

// Loads object 2 of a file whose object 1 is the catalog.
Pdf_ShadeR takeShade(MemPdf& pdf, int num = 2)
{
    // Object 2 by default because withCatalog places the catalog at object 1, so the first object
    // a test gives becomes object 2.
    return pdf.rm()->takeShade(pdf.file(), Gf_RefR(num, 0), "Sh0");
}

std::vector<std::string> withCatalog(std::vector<std::string> objects)
{
    // Inserting at the front moves every given object up by one number.
    objects.insert(objects.begin(), "<< /Type /Catalog >>");
    return objects;
}

// 1,764 bytes that inflate, through two FlateDecode filters, to 10^9 zeros
// (the first 1,048,576,000 bytes of zeros, deflated twice at level 9).
std::string inflatingBomb()
{
    // A missing file gives an empty string, which the size assertion of the test then reports.
    std::string path = std::string(DOCSEAL_SOURCE_DIR) + "/tests/shading/data/zeros_1e9.flate2";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

}  // namespace

TEST(ShadeLoad, TriangleCountsOfEveryType)
{
    // Type 4: five vertices flagged 0 0 0 1 2, 8-bit flag, x, y and gray.
    std::vector<int> type4 = {0, 0, 0, 0, 0, 100, 0, 50, 0, 0, 100, 100, 1, 100, 100, 200, 2, 50, 200, 255};
    // Type 5: three vertices per row, two rows.
    std::vector<int> type5 = {0, 0, 0, 50, 0, 100, 100, 0, 200, 0, 100, 255, 50, 100, 0, 100, 100, 255};
    // Type 6: flag, 12 points, 4 gray colours.
    std::vector<int> type6 = {0, 0, 0, 0, 30, 0, 60, 0, 90, 30, 90, 60, 90, 90, 90, 90, 60, 90, 30, 90, 0, 60, 0, 30, 0,
                              0, 80, 160, 255};
    std::vector<int> type7 = type6;
    // Index 25 lies after the flag byte and the 24 boundary coordinates, so the four inner points
    // (eight coordinates) of the tensor patch come before the four colours.
    type7.insert(type7.begin() + 25, {30, 30, 30, 60, 60, 60, 60, 30});
    const std::string mesh = "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 255 0 255 0 1]";
    struct Case {
        const char* what;
        std::string object;
        int triangles;
    } cases[] = {
        {"type 1", std::string("<< /ShadingType 1 /ColorSpace /DeviceGray /Function << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] /Length 9 >> >>"), -1},
        {"type 2", std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function ") + kGrayRamp + " >>", 2},
        {"type 2 extended", std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Extend [true true] /Function ") + kGrayRamp + " >>", 6},
        {"type 3 from a point", std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 50] /Function ") + kRgbRamp + " >>", 36},
        {"type 3 extended", std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 10 50 0 10] /Extend [true true] /Function ") + kRgbRamp + " >>", 216},
        {"type 4", meshObject("/ShadingType 4 /BitsPerFlag 8 " + mesh, type4), 3},
        {"type 5", meshObject("/ShadingType 5 /VerticesPerRow 3 " + mesh, type5), 4},
        {"type 6", meshObject("/ShadingType 6 /BitsPerFlag 8 " + mesh, type6), 8},
        {"type 6, two patches", meshObject("/ShadingType 6 /BitsPerFlag 8 " + mesh, [&] { auto v = type6; v.insert(v.end(), type6.begin(), type6.end()); return v; }()), 16},
        {"type 7", meshObject("/ShadingType 7 /BitsPerFlag 8 " + mesh, type7), 8},
    };
    for (const Case& c : cases) {
        // The function of this type 1 case has a Length of 9 but no stream data, so it is skipped
        // here; FunctionBasedGridAndTable checks type 1 with a real program.
        if (c.triangles < 0) continue;  // type 1 is checked below with a real function
        MemPdf pdf(withCatalog({c.object}));
        Pdf_ShadeR shade = takeShade(pdf);
        ASSERT_TRUE(shade) << c.what;
        // The axial counts show the extended case holding 6 triangles where the plain one has 2,
        // and the extended radial case 216 where the plain one has 36.
        EXPECT_EQ(shade->triangleCount, c.triangles) << c.what;
        // The mesh may hold more values than the triangles use, but never fewer.
        EXPECT_GE(shade->mesh.size(), size_t(shade->triangleCount) * shade->triangleSize()) << c.what;
    }
}

TEST(ShadeLoad, FunctionBasedGridAndTable)
{
    MemPdf pdf(withCatalog({"<< /ShadingType 1 /ColorSpace /DeviceGray /Function 3 0 R >>",
                            streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }")}));
    Pdf_ShadeR shade = takeShade(pdf);
    ASSERT_TRUE(shade);
    // A 32 x 32 grid of cells, two triangles per cell: 32 * 32 * 2 = 2048.
    EXPECT_EQ(shade->triangleCount, 2048);
    // With the flag false the mesh holds colours already computed by the function, not a parameter
    // to look up in the table.
    EXPECT_FALSE(shade->functionFlag);
    // Each vertex takes three values, x, y and value, so m[3] is the x of the second vertex, m[7]
    // the y of the third and m[8] its value.
    const double* m = shade->mesh.data();
    EXPECT_DOUBLE_EQ(m[3], 0.03125);  // second vertex (0.03125, 0)
    EXPECT_DOUBLE_EQ(m[7], 0.03125);
    // At (1/32, 1/32) the program { add 2 div } gives (0.03125 + 0.03125) / 2 = 0.03125.
    EXPECT_NEAR(m[8], 0.03125, 1e-9);  // (u + v) / 2 at (0.03125, 0.03125)

    // A ramp over the domain: row 0 is f(0), row 128 f(0.5), row 255 f(255/256).
    MemPdf axial(withCatalog({std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function ") +
                              kGrayRamp + " >>"}));
    Pdf_ShadeR ramp = takeShade(axial);
    ASSERT_TRUE(ramp);
    // The table has 256 rows and row i holds f(i / 256), so row 128 is f(0.5) and row 255 is f(255
    // / 256) = 0.99609375, never f(1).
    EXPECT_FLOAT_EQ(ramp->functionTable[0][0], 0.0f);
    EXPECT_FLOAT_EQ(ramp->functionTable[128][0], 0.5f);
    EXPECT_FLOAT_EQ(ramp->functionTable[255][0], 0.99609375f);
}

TEST(ShadeLoad, FunctionArrayFillsOneColumnPerFunction)
{
    // Three one-in, one-out functions for DeviceRGB: red rises, green falls,
    // blue stays at 0.25, each in its own column of the table. Types 2 to 7
    // share the table; an axial and a free-triangle shading read it.
    const std::string functions = "[<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
                                  "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> "
                                  "<< /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.25] /N 1 >>]";
    // One triangle: three vertices of flag, x, y and one parameter byte, the parameter being
    // decoded through [0 1] before the table is read.
    const std::vector<int> triangle = {0, 0, 0, 0, 0, 200, 0, 128, 0, 0, 200, 255};
    MemPdf pdf(withCatalog(
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function " + functions + " >>",
         meshObject("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/Decode [0 255 0 255 0 1] /Function " + functions,
                    triangle)}));
    // Object 2 is the axial shading and object 3 the free-triangle one; both must give the same
    // table.
    for (int num : {2, 3}) {
        SCOPED_TRACE(num);
        Pdf_ShadeR shade = takeShade(pdf, num);
        ASSERT_TRUE(shade);
        EXPECT_TRUE(shade->functionFlag);
        for (int row : {0, 128, 255}) {
            // Row r of the table stands for t = r / 256, so each column is checked against its
            // function at that t.
            const float t = row / 256.0f;
            EXPECT_FLOAT_EQ(shade->functionTable[row][0], t) << row;
            EXPECT_FLOAT_EQ(shade->functionTable[row][1], 1 - t) << row;
            EXPECT_FLOAT_EQ(shade->functionTable[row][2], 0.25f) << row;
        }
    }
}

TEST(ShadeLoad, PatternsBoundsAndRefusals)
{
    MemPdf pdf(withCatalog({
        std::string("<< /PatternType 2 /Matrix [2 0 0 2 10 10] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /BBox [0 0 10 20] /Coords [0 0 1 0] /Function ") + kRgbRamp + " >> >>",
        "<< /PatternType 2 >>",
        std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [") + kGrayRamp + kGrayRamp + kGrayRamp + kGrayRamp + "] >>",
        "<< /ShadingType 2 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
        std::string("<< /ShadingType 2 /ColorSpace [/DeviceN [/a /b /c /d /e /f /g /h /i] /DeviceGray 7 0 R] /Coords [0 0 1 0] /Function ") + kGrayRamp + " >>",
        streamObject("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1]", "{ pop pop pop pop pop pop pop pop }"),
        "<< /ShadingType 8 /ColorSpace /DeviceGray >>",
        std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true 1] /Function ") + kGrayRamp + " >>",
    }));
    // Object 2 is a shading pattern whose /Shading is a direct dictionary; the pattern's matrix is
    // kept on the shade.
    Pdf_ShadeR pattern = takeShade(pdf, 2);
    ASSERT_TRUE(pattern);
    EXPECT_TRUE(pattern->patternFlag);
    EXPECT_DOUBLE_EQ(pattern->matrix.a, 2);
    // With the identity as the outer matrix the BBox [0 0 10 20] goes through the pattern matrix
    // [2 0 0 2 10 10]: x0 = 0 * 2 + 10 = 10 and y1 = 20 * 2 + 10 = 50.
    Gf_Rect b = pattern->deviceBounds(Gf_Matrix());
    EXPECT_DOUBLE_EQ(b.x0, 10);
    EXPECT_DOUBLE_EQ(b.y1, 50);
    EXPECT_FALSE(takeShade(pdf, 3)) << "a pattern without /Shading";
    EXPECT_FALSE(takeShade(pdf, 4)) << "four functions for three components";
    EXPECT_FALSE(takeShade(pdf, 5)) << "an Indexed shading space";
    // Object 7 is only the tint transform of the DeviceN space in object 6 and is never loaded as
    // a shade, hence the jump from 6 to 8.
    EXPECT_FALSE(takeShade(pdf, 6)) << "DeviceN of nine colorants";
    Pdf_ShadeR unknown = takeShade(pdf, 8);
    ASSERT_TRUE(unknown) << "an unknown type loads with no triangles";
    EXPECT_EQ(unknown->triangleCount, 0);
    // An empty mesh gives bounds with x0 above x1 even under a scaling matrix, so callers can see
    // it as empty.
    Gf_Rect none = unknown->deviceBounds(Gf_Matrix(3, 0, 0, 3, 5, 5));
    EXPECT_GT(none.x0, none.x1);
    EXPECT_FALSE(takeShade(pdf, 9)) << "an /Extend element that is not a boolean";
}

TEST(ShadeLoad, HostileMeshesFailOrFinishQuickly)
{
    const std::string gray = "/ColorSpace /DeviceGray /Decode [0 255 0 255 0 1] ";
    // 600 zero bytes: every vertex at the origin and every flag 0, so what matters is how much
    // data each layout reads from them.
    std::vector<int> some(600, 0);
    // Four vertices of four bytes (flag, x, y, gray), the first flagged 1; the case below expects
    // one triangle from them.
    std::vector<int> flagOneFirst = {1, 10, 10, 0, 0, 20, 10, 0, 0, 20, 20, 0, 0, 10, 20, 0};
    struct Case {
        const char* what;
        std::string object;
        int triangles;  // -1: refused
    } cases[] = {
        {"coordinate bits 0", meshObject("/ShadingType 4 /BitsPerCoordinate 0 /BitsPerComponent 8 /BitsPerFlag 8 " + gray, some), -1},
        {"coordinate bits 33", meshObject("/ShadingType 4 /BitsPerCoordinate 33 /BitsPerComponent 8 /BitsPerFlag 8 " + gray, some), -1},
        {"component bits 64", meshObject("/ShadingType 5 /VerticesPerRow 2 /BitsPerCoordinate 8 /BitsPerComponent 64 " + gray, some), -1},
        {"patch bits all 0", meshObject("/ShadingType 6 /BitsPerCoordinate 0 /BitsPerComponent 0 /BitsPerFlag 0 " + gray, some), -1},
        {"type 7 without flag bits", meshObject("/ShadingType 7 /BitsPerCoordinate 8 /BitsPerComponent 8 " + gray, some), -1},
        {"type 5 needs no flag bits", meshObject("/ShadingType 5 /VerticesPerRow 2 /BitsPerCoordinate 8 /BitsPerComponent 8 " + gray, some), 198},
        {"VerticesPerRow 2^30", meshObject("/ShadingType 5 /VerticesPerRow 1073741824 /BitsPerCoordinate 8 /BitsPerComponent 8 " + gray, some), -1},
        {"VerticesPerRow 1", meshObject("/ShadingType 5 /VerticesPerRow 1 /BitsPerCoordinate 8 /BitsPerComponent 8 " + gray, some), -1},
        {"flag 1 on the first vertex", meshObject("/ShadingType 4 /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 " + gray, flagOneFirst), 1},
        {"32-bit coordinates", meshObject("/ShadingType 4 /BitsPerCoordinate 32 /BitsPerComponent 32 /BitsPerFlag 8 " + gray, some), 15},
        {"Decode by reference", "<< /ShadingType 4 /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /ColorSpace /DeviceGray /Decode 1 0 R /Length 0 >>\nstream\n\nendstream", -1},
    };
    for (const Case& c : cases) {
        MemPdf pdf(withCatalog({c.object}));
        // Thread CPU time, so a slow machine or other threads do not count against the one-second
        // budget.
        double start = threadSeconds();
        Pdf_ShadeR shade = takeShade(pdf);
        EXPECT_LT(threadSeconds() - start, 1.0) << c.what;
        if (c.triangles < 0) {
            EXPECT_FALSE(shade) << c.what;
            continue;
        }
        ASSERT_TRUE(shade) << c.what;
        EXPECT_EQ(shade->triangleCount, c.triangles) << c.what;
        // Even zero-bit or 32-bit fields must decode to finite coordinates and values.
        for (double v : shade->mesh) ASSERT_TRUE(std::isfinite(v)) << c.what;
        // Two samples per pixel, alpha then gray, matching the gray colour space passed to render.
        Gf_Pixmap dst(0, 0, 64, 64, 2);
        Gf_Error* error = shade->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &dst);
        EXPECT_EQ(error, nullptr) << c.what;
    }
}

TEST(ShadeLoad, InflatingDataIsRefusedWhileItDecodes)
{
    const std::string bomb = inflatingBomb();
    // The size check makes sure the data file was found and read whole before the limit is tested.
    ASSERT_EQ(bomb.size(), 1764u);
    // A budget of 16 MiB: the data limit follows it, and the decoders stop
    // once they pass the limit, long before the 10^9 bytes.
    const int64_t saved = streams::imageByteLimit();
    // 16 MiB, far below the 10^9 bytes the data inflates to, so each decoder must stop early.
    streams::setImageByteLimit(int64_t(16) << 20);
    const std::string common = "/BitsPerCoordinate 32 /BitsPerComponent 32 /ColorSpace /DeviceRGB "
                               "/Decode [0 1 0 1 0 1 0 1 0 1] /Filter [/FlateDecode /FlateDecode] ";
    const std::string types[] = {
        "/ShadingType 4 /BitsPerFlag 8 ",
        "/ShadingType 5 /VerticesPerRow 4 ",
        "/ShadingType 6 /BitsPerFlag 8 ",
        "/ShadingType 7 /BitsPerFlag 8 ",
    };
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        MemPdf pdf(withCatalog({streamObject(type + common, bomb)}));
        LogCapture log;
        const double start = threadSeconds();
        EXPECT_FALSE(takeShade(pdf));
        // The time limit is the shared one for hostile input, not the one second used above.
        EXPECT_LT(threadSeconds() - start, hostileTimeLimit());
        // The refusal must come from the stream limit and not from some other parse failure, so
        // the exact logged text is checked.
        EXPECT_TRUE(log.contains("Failed to load Shade resource with error: Stream data exceeds the limit"));
    }
    // Puts back the limit read before the test, so that later tests see it unchanged.
    streams::setImageByteLimit(saved);
}

namespace {

// A gray shading holding the given triangles (x, y, value per vertex).
Pdf_ShadeR grayMesh(const std::vector<double>& mesh)
{
    // The shared device spaces must exist before deviceGray is read.
    Pdf_ColorSpace::initDeviceColorSpaces();
    Pdf_ShadeR shade(new Pdf_Shade());
    shade->colorSpace = Pdf_ColorSpace::deviceGray;
    shade->mesh = mesh;
    // Nine values per triangle: three vertices of x, y and value.
    shade->triangleCount = static_cast<int32_t>(mesh.size() / 9);
    return shade;
}

// Rows of '#' (alpha 255) and '.' of a pixmap.
std::string picture(const Gf_Pixmap& pix)
{
    std::string out;
    for (int y = 0; y < pix.h; ++y) {
        // Only the first sample of each pixel, the alpha, is read; only full coverage, 255, counts
        // as '#'.
        for (int x = 0; x < pix.w; ++x) out += pix.samples[(size_t(y) * pix.w + x) * pix.n] == 255 ? '#' : '.';
        out += '\n';
    }
    return out;
}

}  // namespace

TEST(ShadeRender, EdgeRules)
{
    Pdf_ShadeR tri = grayMesh({0, 0, 1, 10, 0, 1, 0, 10, 1});
    Gf_Pixmap pix(0, 0, 20, 20, 2);
    ASSERT_EQ(tri->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &pix), nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // For the triangle (0, 0), (10, 0), (0, 10), row y is covered from x = 0 up to but not
            // including 10 - y: ten pixels on row 0 and one on row 9.
            bool inside = y < 10 && x < 10 - y;
            EXPECT_EQ(pix.pixel(x, y)[0], inside ? 255 : 0) << x << "," << y;
            if (inside) {
                EXPECT_EQ(pix.pixel(x, y)[1], 255);
            }
        }

    // Two triangles sharing the diagonal of a square: every pixel once, the
    // pixel on the edge going to the triangle on its right.
    Pdf_ShadeR square = grayMesh({0, 0, 0.2, 10, 0, 0.2, 10, 10, 0.2, 0, 0, 0.8, 10, 10, 0.8, 0, 10, 0.8});
    Gf_Pixmap sq(0, 0, 12, 12, 2);
    ASSERT_EQ(square->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &sq), nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            bool inside = x < 10 && y < 10;
            ASSERT_EQ(sq.pixel(x, y)[0], inside ? 255 : 0) << x << "," << y;
            if (inside) {
                // Values 0.2 and 0.8 give 0.2 * 255 = 51 and 0.8 * 255 = 204; pixels on the
                // diagonal, where x == y, take 51 from the first triangle.
                EXPECT_EQ(sq.pixel(x, y)[1], x >= y ? 51 : 204) << x << "," << y;
            }
        }

    // Rounding of vertex positions: 0.5 goes up, 0.49 down.
    Pdf_ShadeR half = grayMesh({0.5, 0.49, 1, 4.5, 0.49, 1, 0.5, 4.49, 1});
    Gf_Pixmap hp(0, 0, 6, 6, 2);
    ASSERT_EQ(half->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &hp), nullptr);
    // The vertices round to (1, 0), (5, 0) and (1, 4), so row 0 covers x = 1 to 4 and each row
    // below covers one pixel fewer.
    EXPECT_EQ(picture(hp), ".####.\n.###..\n.##...\n.#....\n......\n......\n");

    // Wholly outside: nothing.
    Pdf_ShadeR away = grayMesh({-50, -50, 1, -40, -50, 1, -50, -40, 1});
    Gf_Pixmap ap(0, 0, 6, 6, 2);
    ASSERT_EQ(away->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &ap), nullptr);
    EXPECT_EQ(picture(ap), std::string(6, '.').append("\n").append(std::string(6, '.')).append("\n") +
                               "......\n......\n......\n......\n");
}

TEST(ShadeRender, FarPixmapDrawsLikeOneAtTheOrigin)
{
    // The value runs from 0 to 1 over the triangle, so any shift in position or in interpolation
    // would change the bytes.
    Pdf_ShadeR tri = grayMesh({0, 0, 0, 30, 2, 1, 5, 25, 0.5});
    Gf_Pixmap near(0, 0, 40, 30, 2);
    ASSERT_EQ(tri->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &near), nullptr);
    for (int origin : {40000, 70000, 2000000}) {
        // The pixmap's origin equals the matrix's translation, so each pixel sees the same part of
        // the triangle as in the pixmap at the origin.
        Gf_Pixmap far(origin, 1000, 40, 30, 2);
        ASSERT_EQ(tri->render(Gf_Matrix(1, 0, 0, 1, origin, 1000), Pdf_ColorSpace::deviceGray, &far), nullptr);
        // Compares all 40 * 30 pixels of two samples each, byte for byte.
        EXPECT_EQ(0, std::memcmp(near.samples, far.samples, size_t(40) * 30 * 2)) << origin;
    }
}

TEST(ShadeRender, NonFiniteTrianglesAndWideValues)
{
    const double inf = INFINITY;
    Pdf_ShadeR mesh = grayMesh({0, 0, 1, 4, 0, 1, 0, 4, 1,   //
                                6, 0, 1, 9, 0, 1, 6, 3, 1,   //
                                inf, 0, 1, 9, 9, 1, 0, 9, 1});
    Gf_Pixmap pix(0, 0, 10, 10, 2);
    // The infinite x makes the third triangle invalid; render reports that as an error and still
    // draws the triangles that are valid.
    Gf_Error* error = mesh->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &pix);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("Invalid triangle (It has Nan value)"), std::string::npos);
    EXPECT_EQ(pix.pixel(0, 0)[0], 255);
    EXPECT_EQ(pix.pixel(6, 0)[0], 255);
    // (5, 8) lies only inside the third triangle, so it stays empty.
    EXPECT_EQ(pix.pixel(5, 8)[0], 0);

    // Values beyond 0..1 are clamped, not wrapped.
    Pdf_ShadeR wide = grayMesh({0, 0, 7.5, 8, 0, 7.5, 0, 8, 7.5, 0, 8, -3, 8, 8, -3, 8, 0, -3});
    Gf_Pixmap wp(0, 0, 8, 8, 2);
    ASSERT_EQ(wide->render(Gf_Matrix(), Pdf_ColorSpace::deviceGray, &wp), nullptr);
    // The first triangle carries 7.5 and the second -3; these must clamp to 255 and 0.
    EXPECT_EQ(wp.pixel(1, 1)[1], 255);
    EXPECT_EQ(wp.pixel(6, 6)[1], 0);
}

TEST(ShadeRender, FunctionShadingThroughTheTable)
{
    // The axis runs from x = 0 to x = 256, so across the 256-pixel width t rises by 1/256 per
    // pixel.
    MemPdf pdf(withCatalog({std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 256 0] /Function ") +
                            kRgbRamp + " >>"}));
    Pdf_ShadeR shade = takeShade(pdf);
    ASSERT_TRUE(shade);
    // Four samples per pixel, alpha then red, green and blue.
    Gf_Pixmap pix(0, 0, 256, 4, 4);
    ASSERT_EQ(shade->render(Gf_Matrix(), Pdf_ColorSpace::deviceRgb, &pix), nullptr);
    const unsigned char* left = pix.pixel(0, 2);
    const unsigned char* right = pix.pixel(255, 2);
    // The left edge is red: full alpha, red near 255, blue near 0; the right edge is blue.
    EXPECT_EQ(left[0], 255);
    EXPECT_NEAR(left[1], 255, 2);
    EXPECT_NEAR(left[3], 0, 2);
    EXPECT_NEAR(right[1], 0, 2);
    EXPECT_NEAR(right[3], 255, 2);
    const unsigned char* mid = pix.pixel(128, 1);
    // In the middle red and blue each come to about half, 127 and 128, within a small tolerance.
    EXPECT_NEAR(mid[1], 127, 3);
    EXPECT_NEAR(mid[3], 128, 3);
}
