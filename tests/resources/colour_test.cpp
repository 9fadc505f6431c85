// Device and Lab colour spaces: conversions against an independent script of
// the formulas and against poppler's renders, pixmap rules, clamping.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/pixmap.h"
#include "res_fixture.h"
#include "support/test_util.h"

using test_support::python;
using test_support::readFile;
using test_support::run;
using test_support::shellQuote;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// Builds the shared device spaces once on construction; of() maps "gray", "rgb" and "cmyk" to
// those handles, and any other name, "lab" included, falls back to the Lab space.
struct Spaces {
    Spaces() { Pdf_ColorSpace::initDeviceColorSpaces(); }
    Pdf_ColorSpaceR of(const std::string& n) const
    {
        if (n == "gray") return Pdf_ColorSpace::deviceGray;
        if (n == "rgb") return Pdf_ColorSpace::deviceRgb;
        if (n == "cmyk") return Pdf_ColorSpace::deviceCmyk;
        return Pdf_ColorSpace::deviceLab;
    }
};

// One conversion: source and target names as understood by Spaces::of, and the input components in
// the source space's own range (Lab takes L in 0..100, then a and b).
struct Case {
    const char* from;
    const char* to;
    std::vector<double> in;
};

// Identity rows (gray to gray, rgb to rgb) and the pure corners sit beside mixed values, so both
// the pass-through paths and the weighted formulas are compared.
const Case kCases[] = {
    {"gray", "rgb", {0}},           {"gray", "rgb", {0.37}},          {"gray", "cmyk", {0}},
    {"gray", "cmyk", {1}},          {"gray", "cmyk", {0.25}},         {"gray", "gray", {0.6}},
    {"rgb", "gray", {1, 1, 1}},     {"rgb", "gray", {0.2, 0.5, 0.9}}, {"rgb", "cmyk", {1, 0, 0}},
    {"rgb", "cmyk", {0.5, 0.5, 0.5}}, {"rgb", "cmyk", {0.1, 0.7, 0.3}}, {"rgb", "rgb", {0.1, 0.2, 0.3}},
    {"cmyk", "gray", {0, 0, 0, 1}}, {"cmyk", "gray", {0.5, 0.5, 0.5, 0.6}}, {"cmyk", "gray", {0.1, 0.2, 0.3, 0.1}},
    {"cmyk", "rgb", {0, 0, 0, 0}},  {"cmyk", "rgb", {1, 1, 1, 1}},    {"cmyk", "rgb", {1, 0, 0, 0}},
    {"cmyk", "rgb", {0, 1, 0, 0}},  {"cmyk", "rgb", {0, 0, 1, 0}},    {"cmyk", "rgb", {0.2, 0.4, 0.6, 0.1}},
    {"cmyk", "rgb", {0.9, 0.05, 0.5, 0.3}}, {"cmyk", "rgb", {0.33, 0.66, 0.99, 0}},
    {"lab", "rgb", {100, 0, 0}},    {"lab", "rgb", {0, 0, 0}},        {"lab", "rgb", {50, 20, -30}},
    {"lab", "rgb", {75, -40, 60}},  {"lab", "rgb", {5, 0, 0}},        {"lab", "gray", {60, 10, 10}},
    {"lab", "cmyk", {40, 30, 20}},  {"rgb", "gray", {0, 0, 0}},
};

}  // namespace

TEST(DeviceColour, ConversionsAgreeWithAnIndependentScript)
{
    Spaces s;
    TempDir dir("colour");
    std::ostringstream input;
    // Each case becomes one input line "from to v1 v2 ...", and the script must answer with one
    // line per case in the same order.
    for (const Case& c : kCases) {
        input << c.from << " " << c.to;
        for (double v : c.in) input << " " << v;
        input << "\n";
    }
    writeFile(dir.file("in.txt"), input.str());
    std::string out;
    // A non-zero exit stops the test before any output is parsed; run leaves the script's standard
    // output in out.
    ASSERT_EQ(run(python() + " " + shellQuote(std::string(DOCSEAL_SOURCE_DIR) + "/tests/resources/colour_oracle.py") +
                      " < " + shellQuote(dir.file("in.txt")),
                  &out),
              0);
    std::istringstream lines(out);
    for (const Case& c : kCases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << c.from << "->" << c.to;
        std::istringstream values(line);
        // Sized for the widest space and zeroed; only the first componentCount entries of the
        // target are compared.
        double mine[PDF_MAX_COLOR_COMPONENTS] = {0};
        Pdf_ColorSpaceR to = s.of(c.to);
        s.of(c.from)->convertColor(to, c.in.data(), mine);
        for (int i = 0; i < to->componentCount; ++i) {
            double expected = 0;
            // A line with too few values leaves expected at 0, so a short answer shows up as a
            // mismatch rather than a crash.
            values >> expected;
            EXPECT_NEAR(mine[i], expected, 1e-6) << c.from << "->" << c.to << " #" << i << " of " << line;
        }
    }
}

TEST(DeviceColour, EdgeCases)
{
    Spaces s;
    // Eight slots cover every component count used below.
    double out[8];
    const double black[] = {0, 0, 0, 1};
    // Full black ink (k = 1) must give gray exactly 0, not merely close to it.
    s.of("cmyk")->convertColor(s.of("gray"), black, out);
    EXPECT_EQ(out[0], 0);
    const double white[] = {0, 0, 0, 0};
    cmykToRgb(white, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 1);
    const double lab[] = {100, 0, 0};
    // L 100 with a = b = 0 is white, so each RGB channel lands within 1e-4 of 1.
    s.of("lab")->convertColor(s.of("rgb"), lab, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], 1.0, 1e-4);

    // Names are case-sensitive; the shared spaces are made once.
    EXPECT_FALSE(Pdf_ColorSpace::getDeviceColorSpace("devicergb"));
    // The short name "RGB" resolves to the same shared handle as DeviceRGB.
    EXPECT_EQ(Pdf_ColorSpace::getDeviceColorSpace("RGB"), Pdf_ColorSpace::deviceRgb);
    EXPECT_EQ(Pdf_ColorSpace::getDeviceColorSpace("Pattern"), Pdf_ColorSpace::deviceLab);
    Pdf_ColorSpace* gray = Pdf_ColorSpace::deviceGray.get();
    // A second init keeps the existing objects, so handles taken earlier stay valid and comparable
    // by pointer.
    Pdf_ColorSpace::initDeviceColorSpaces();
    EXPECT_EQ(Pdf_ColorSpace::deviceGray.get(), gray);
    EXPECT_EQ(Pdf_ColorSpace::deviceLab->componentCount, 3);
    EXPECT_STREQ(Pdf_ColorSpace::deviceRgb->name, "");
}

TEST(DeviceColour, BytesAreClampedAndNaNIsZero)
{
    Spaces s;
    unsigned char bytes[8];
    // 1.5 clamps to 255, -0.5 to 0, and NaN becomes 0 instead of an undefined byte.
    const double over[] = {1.5, -0.5, NAN};
    s.of("rgb")->convertColorToBytes(s.of("rgb"), over, bytes);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    const double grayOver[] = {2.0};
    s.of("gray")->convertColorToBytes(s.of("rgb"), grayOver, bytes);
    EXPECT_EQ(bytes[0], 255);
    const double cmykNaN[] = {NAN, 0, 0, 0};
    s.of("cmyk")->convertColorToBytes(s.of("rgb"), cmykNaN, bytes);
    EXPECT_EQ(bytes[0], 0);  // NaN weights give NaN, which becomes 0
    EXPECT_EQ(pdf_ColorToByte(NAN), 0);
    // 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(pdf_ColorToByte(0.5), 128);
}

TEST(DeviceColour, PixmapRules)
{
    Spaces s;
    // RGB to gray bytes: white, black, and one mixed pixel; with and without alpha.
    Gf_Pixmap rgb(0, 0, 3, 1, 4);
    // Alpha comes first in each pixel: opaque white, opaque black, then alpha 200 with RGB 10,
    // 100, 250.
    const unsigned char rgbPixels[] = {255, 255, 255, 255, 255, 0, 0, 0, 200, 10, 100, 250};
    std::copy(rgbPixels, rgbPixels + 12, rgb.samples);
    Gf_Pixmap gray(0, 0, 3, 1, 2);
    s.of("rgb")->convertPixmap(s.of("gray"), &rgb, &gray);
    EXPECT_EQ(gray.samples[1], 255);
    EXPECT_EQ(gray.samples[3], 0);
    EXPECT_EQ(gray.samples[4], 200);
    // Integer weights summing to 255 with a rounding term: (770 + 15000 + 7000 + 255) >> 8 = 23025
    // >> 8 = 89.
    EXPECT_EQ(gray.samples[5], (77 * 10 + 150 * 100 + 28 * 250 + 255) >> 8);
    // One sample per pixel and no alpha: the alpha is dropped and the grays follow each other, so
    // the third pixel's gray sits at index 2.
    Gf_Pixmap plain(0, 0, 3, 1, 1);
    s.of("rgb")->convertPixmap(s.of("gray"), &rgb, &plain);
    EXPECT_EQ(plain.samples[0], 255);
    EXPECT_EQ(plain.samples[2], gray.samples[5]);

    // CMYK to RGB truncates.
    Gf_Pixmap cmyk(0, 0, 1, 1, 5);
    // Alpha 255 and no ink of any kind, so the red channel must come out at 255.
    const unsigned char cmykPixel[] = {255, 0, 0, 0, 0};
    std::copy(cmykPixel, cmykPixel + 5, cmyk.samples);
    Gf_Pixmap out(0, 0, 1, 1, 4);
    s.of("cmyk")->convertPixmap(s.of("rgb"), &cmyk, &out);
    EXPECT_EQ(out.samples[1], 255);

    // Gray to CMYK and to RGB.
    Gf_Pixmap g(0, 0, 1, 1, 2);
    // Alpha 200, gray 55: in CMYK the alpha carries over and K = 255 - 55 = 200; in RGB each
    // channel, the blue at index 3 for example, is 55.
    g.samples[0] = 200;
    g.samples[1] = 55;
    Gf_Pixmap k(0, 0, 1, 1, 5);
    s.of("gray")->convertPixmap(s.of("cmyk"), &g, &k);
    EXPECT_EQ(k.samples[0], 200);
    EXPECT_EQ(k.samples[4], 200);
    Gf_Pixmap r(0, 0, 1, 1, 4);
    s.of("gray")->convertPixmap(s.of("rgb"), &g, &r);
    EXPECT_EQ(r.samples[3], 55);
}

TEST(DeviceColour, LabPixmapsConvertPixelByPixel)
{
    Spaces s;
    // L 255 -> 100, a and b at 0 (the byte that stands for 0 is 127.5).
    Gf_Pixmap lab(0, 0, 2, 1, 4);
    // First pixel: L byte 255 (L 100) with a and b bytes at 128, about 0, so near white; the
    // second has L byte 0, so near black.
    const unsigned char pixels[] = {255, 255, 128, 128, 255, 0, 128, 128};
    std::copy(pixels, pixels + 8, lab.samples);
    Gf_Pixmap rgb(0, 0, 2, 1, 4);
    s.of("lab")->convertPixmap(s.of("rgb"), &lab, &rgb);
    for (int i = 1; i < 4; ++i) EXPECT_GE(rgb.samples[i], 253) << i;
    for (int i = 5; i < 8; ++i) EXPECT_LE(rgb.samples[i], 8) << i;
    // The same pixel through convertColor.
    const double mid[] = {100.0 * 128 / 255, -100 + 200.0 * 200 / 255, -100 + 200.0 * 60 / 255};
    unsigned char expected[3];
    s.of("lab")->convertColorToBytes(s.of("rgb"), mid, expected);
    lab.samples[1] = 128;
    lab.samples[2] = 200;
    lab.samples[3] = 60;
    // The pixmap path must match convertColorToBytes exactly; the RGB channels start at sample 1
    // because sample 0 is alpha.
    s.of("lab")->convertPixmap(s.of("rgb"), &lab, &rgb);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb.samples[1 + i], expected[i]);
}

namespace {

// Renders a one-page PDF of 10 x 10 point swatches with pdftoppm at 72 dpi and
// returns the centre pixel of each swatch (row-major, ten per row).
std::vector<std::vector<int>> renderSwatches(const std::vector<std::string>& fills, bool grayOutput)
{
    std::string content;
    for (size_t i = 0; i < fills.size(); ++i) {
        // PDF y grows upward, so row 0 is drawn at the top: swatch 13 fills x 30..40, y 80..90.
        int x = int(i % 10) * 10, y = 90 - int(i / 10) * 10;
        content += fills[i] + " " + std::to_string(x) + " " + std::to_string(y) + " 10 10 re f\n";
    }
    int rows = int((fills.size() + 9) / 10);
    // A 100 x 100 point page rendered at 72 dpi gives one pixel per point, so the 10 x 10 grid
    // maps onto a 100 x 100 image.
    std::string pdf = test_support::classicPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
         res_test::streamObject("", content)},
        "/Root 1 0 R");
    TempDir dir("swatch");
    writeFile(dir.file("s.pdf"), pdf);
    std::string cmd = "pdftoppm -r 72 " + std::string(grayOutput ? "-gray " : "") + shellQuote(dir.file("s.pdf")) +
                      " " + shellQuote(dir.file("out"));
    EXPECT_EQ(run(cmd), 0);
    std::string image = readFile(dir.file(grayOutput ? "out-1.pgm" : "out-1.ppm"));
    std::istringstream header(image);
    std::string magic;
    int w = 0, h = 0, max = 0;
    // Reads the PNM header: magic, width, height, maxval; the binary samples begin one byte after
    // maxval.
    header >> magic >> w >> h >> max;
    size_t offset = size_t(header.tellg()) + 1;
    const int n = grayOutput ? 1 : 3;
    std::vector<std::vector<int>> result;
    EXPECT_EQ(w, 100);
    // A wrong size returns an empty result, which the callers' size assertions then report.
    if (w != 100 || h != 100 || image.size() < offset + size_t(w * h * n)) return result;
    for (size_t i = 0; i < fills.size(); ++i) {
        // Swatch 13 is sampled at image pixel (35, 15), the centre of rows 10..20 counted from the
        // top.
        int px = int(i % 10) * 10 + 5, py = int(i / 10) * 10 + 5;
        std::vector<int> pixel;
        for (int c = 0; c < n; ++c) pixel.push_back((unsigned char)image[offset + size_t((py * w + px) * n + c)]);
        result.push_back(pixel);
    }
    (void)rows;
    return result;
}

}  // namespace

TEST(DeviceColour, CmykAndGraySwatchesMatchPoppler)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    Spaces s;
    // The sixteen CMYK corners first, then mixtures.
    std::vector<std::vector<double>> cmyk;
    // The bits of i give C, M, Y and K in that order: i = 5 is 0101, so the fill is 0 1 0 1.
    for (int i = 0; i < 16; ++i) cmyk.push_back({double(i >> 3 & 1), double(i >> 2 & 1), double(i >> 1 & 1), double(i & 1)});
    const double steps[] = {0.1, 0.25, 0.5, 0.75, 0.9};
    for (double a : steps)
        for (double b : steps) cmyk.push_back({a, b, 1 - a, b * 0.5});
    std::vector<std::string> fills;
    for (const auto& c : cmyk) {
        char op[96];
        // For a = b = 0.25 this prints "0.25 0.25 0.75 0.125 k".
        std::snprintf(op, sizeof op, "%g %g %g %g k", c[0], c[1], c[2], c[3]);
        fills.push_back(op);
    }
    std::vector<std::vector<int>> rendered = renderSwatches(fills, false);
    ASSERT_EQ(rendered.size(), cmyk.size());
    for (size_t i = 0; i < cmyk.size(); ++i) {
        unsigned char mine[3];
        s.of("cmyk")->convertColorToBytes(s.of("rgb"), cmyk[i].data(), mine);
        // One byte of tolerance absorbs rounding differences between the two renderers.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mine[c], rendered[i][c], 1) << fills[i] << " channel " << c;
    }

    // DeviceRGB to gray against the gray render.
    std::vector<std::vector<double>> rgb;
    for (double a : steps)
        for (double b : steps) rgb.push_back({a, b, 1 - a * b});
    rgb.push_back({1, 0, 0});
    rgb.push_back({0, 1, 0});
    rgb.push_back({0, 0, 1});
    fills.clear();
    for (const auto& c : rgb) {
        char op[96];
        std::snprintf(op, sizeof op, "%g %g %g rg", c[0], c[1], c[2]);
        fills.push_back(op);
    }
    // With -gray the 28 RGB swatches come back as one-channel PGM pixels.
    rendered = renderSwatches(fills, true);
    ASSERT_EQ(rendered.size(), rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) {
        unsigned char mine[1];
        s.of("rgb")->convertColorToBytes(s.of("gray"), rgb[i].data(), mine);
        EXPECT_NEAR(mine[0], rendered[i][0], 1) << fills[i];
    }
}
