// Conversions of Lab, Separation and DeviceN colours and pixmaps; fills of
// generated pages compared with pdftoppm's rendering of the same page.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/pixmap.h"
#include "colorspace/colorspace_fixture.h"
#include "support/test_util.h"

namespace colorspace_test {
namespace {

TEST(LabColorSpace, WhiteAndBlack)
{
    // The shared device spaces, deviceLab among them, must be set up before any of them is used.
    Pdf_ColorSpace::initDeviceColorSpaces();
    EXPECT_EQ(toRgbBytes(Pdf_ColorSpace::deviceLab, {100, 0, 0}), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(toRgbBytes(Pdf_ColorSpace::deviceLab, {0, 0, 0}), (std::vector<int>{0, 0, 0}));
}

// A pixmap of w x 1 pixels: alpha 255, then the components of each colour.
Gf_Pixmap* makePixmap(const std::vector<std::vector<int>>& colours)
{
    // Each pixel is one alpha byte plus the colour's components, all colours having the first
    // one's size. For example, three RGB colours give a three-pixel row with n = 4 and samples
    // 255,r,g,b,255,r,g,b,...
    const int n = int(colours[0].size()) + 1;
    Gf_Pixmap* pix = new Gf_Pixmap(0, 0, int(colours.size()), 1, n);
    unsigned char* p = pix->samples;
    for (const auto& c : colours) {
        *p++ = 255;
        for (int v : c) *p++ = static_cast<unsigned char>(v);
    }
    return pix;
}

// The destination has four bytes per pixel, alpha first and then R, G, B, so pixel i's colour is
// at bytes 4i+1..4i+3 of the result.
std::vector<int> pixmapToRgb(const Pdf_ColorSpaceR& cs, const std::vector<std::vector<int>>& colours)
{
    std::unique_ptr<Gf_Pixmap> src(makePixmap(colours));
    Gf_Pixmap dst(0, 0, src->w, 1, 4);
    cs->convertPixmap(Pdf_ColorSpace::deviceRgb, src.get(), &dst);
    return std::vector<int>(dst.samples, dst.samples + dst.byteCount());
}

TEST(SeparationColorSpace, TintThatFailsLogsOncePerConversionAndStillGivesAColour)
{
    SpaceFile f;
    f.object(5, "[/Separation /Spot /DeviceRGB 6 0 R]");
    // The type-4 program divides zero by zero, so tint evaluation fails for every input.
    f.stream(6, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ 0 0 div cvi 1 1 }");
    Pdf_ColorSpaceR cs = f.take(5);
    ASSERT_TRUE(cs);
    LogCapture log;
    std::vector<int> rgb = toRgbBytes(cs, {0.5});
    EXPECT_EQ(rgb, (std::vector<int>{0, 0, 0}));  // the cleared buffer
    int warnings = 0;
    for (const auto& line : log.lines)
        warnings += line.text == "Color conversion failed due to function evaluation exceptions";
    // One conversion call logs the warning once, however many components fail.
    EXPECT_EQ(warnings, 1);
    // In a pixmap the failure leaves the conversion.
    EXPECT_THROW(pixmapToRgb(cs, {{128}}), PdfException);
}

// Loading a DeviceN space over DeviceCMYK changes nothing in the shared
// DeviceCMYK space: a Separation image over it converts as before, and a
// DeviceN image converts like fills of the same values.
TEST(DeviceNColorSpace, KeepsItsOrderToItselfAndImagesConvertLikeFills)
{
    SpaceFile f;
    f.object(5, "[/Separation /Spot /DeviceCMYK 6 0 R]");
    f.object(6, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.7 0.3 0.05] /N 1 >>");
    f.object(7, "[/DeviceN [/Black /Cyan /Magenta /Yellow] /DeviceCMYK 8 0 R]");
    f.stream(8, "/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 4 -1 roll }");
    Pdf_ColorSpaceR spot = f.take(5);
    ASSERT_TRUE(spot);
    const std::vector<std::vector<int>> tints = {{0}, {64}, {128}, {200}, {255}};
    // The Separation image's result is taken before the DeviceN space is loaded, so a later change
    // to the shared DeviceCMYK space would show as a difference.
    const std::vector<int> before = pixmapToRgb(spot, tints);

    Pdf_ColorSpaceR devn = f.take(7);
    ASSERT_TRUE(devn);
    EXPECT_EQ(devn->componentCount, 4);
    EXPECT_STREQ(devn->name, "DeviceN");
    const int* order = Pdf_ColorSpace::deviceCmyk->channelOrder;
    EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{1, 2, 3, 4}));
    // The shared DeviceCMYK order stays 1,2,3,4 while the DeviceN space holds 4,1,2,3, which puts
    // Black, listed first, at the fourth CMYK position.
    EXPECT_EQ(std::vector<int>(devn->channelOrder, devn->channelOrder + 4), (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(pixmapToRgb(spot, tints), before);

    // The last colour is given twice, so a pixel that repeats within one image must convert the
    // same both times.
    const std::vector<std::vector<int>> colours = {
        {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}, {30, 90, 160, 220}, {30, 90, 160, 220}};
    const std::vector<int> image = pixmapToRgb(devn, colours);
    for (size_t i = 0; i < colours.size(); ++i) {
        std::vector<double> value;
        // Bytes become fill values in 0..1, so 128 becomes about 0.502.
        for (int v : colours[i]) value.push_back(v / 255.0);
        std::vector<int> fill = toRgbBytes(devn, value);
        EXPECT_EQ(image[4 * i], 255);
        // The tolerance of 1 allows for rounding between the byte-based image path and the
        // double-based fill path.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(image[4 * i + 1 + c], fill[c], 1) << "colour " << i << " channel " << c;
    }
    // Black alone (the first colorant) is dark, not cyan.
    std::vector<int> black = toRgbBytes(devn, {1, 0, 0, 0});
    // A cyan result would have a high blue channel, so a low red and blue show that Black went to
    // the K channel.
    EXPECT_LT(black[0], 60);
    EXPECT_LT(black[2], 60);
}

// A one-colorant image gives, pixel by pixel, what the alternate space's
// pixmap conversion gives for the tint outputs, with or without alpha.
TEST(SeparationColorSpace, ImageConvertsLikeItsTintOutputsInTheAlternate)
{
    SpaceFile f;
    f.object(5, "[/Separation /Spot /DeviceCMYK 6 0 R]");
    f.stream(6, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
             "{ dup 0.2 mul exch dup 0.8 mul exch dup 0.5 mul exch 0.1 mul }");
    Pdf_ColorSpaceR cs = f.take(5);
    ASSERT_TRUE(cs);
    auto* sep = as<Pdf_SeperationColorSpace>(cs);
    std::vector<std::vector<int>> tints;
    // Tints 0, 15, ..., 255 give 18 pixels, and the last is the full tint 255.
    for (int v = 0; v < 256; v += 15) tints.push_back({v});
    const std::vector<int> image = pixmapToRgb(cs, tints);
    for (size_t i = 0; i < tints.size(); ++i) {
        double in = tints[i][0] / 255.0, out[4];
        // The tint is evaluated in doubles, and the four CMYK outputs are rounded to bytes before
        // the CMYK pixmap conversion. The Separation image must match that result exactly, alpha
        // byte included.
        sep->tint->eval(&in, 1, out, 4);
        std::vector<int> cmyk;
        for (double v : out) cmyk.push_back(pdf_ColorToByte(v));
        EXPECT_EQ(std::vector<int>(image.begin() + long(4 * i), image.begin() + long(4 * i + 4)),
                  pixmapToRgb(Pdf_ColorSpace::deviceCmyk, {cmyk}))
            << "tint " << tints[i][0];
    }
    // Without alpha bytes: one tint byte per pixel in, three colour bytes out.
    Gf_Pixmap plain(0, 0, 2, 1, 1), rgb(0, 0, 2, 1, 3);
    // With n = 1 there is no alpha byte, so the two samples are the tints themselves.
    plain.samples[0] = 0;
    plain.samples[1] = 255;
    cs->convertPixmap(Pdf_ColorSpace::deviceRgb, &plain, &rgb);
    // The expected bytes are the colour bytes of the alpha image's first pixel (tint 0) and last
    // pixel (tint 255), skipping each alpha byte. image.end()[-3] is the last pixel's red.
    EXPECT_EQ(std::vector<int>(rgb.samples, rgb.samples + 6),
              (std::vector<int>{image[1], image[2], image[3], image.end()[-3], image.end()[-2], image.end()[-1]}));
}

// ---- against pdftoppm

struct Patch {
    std::string space;  // resource name
    std::vector<double> value;
};

std::string numbers(const std::vector<double>& v)
{
    std::ostringstream s;
    // Every number is followed by a space, so "scn" can be appended directly; {0.25} gives "0.25
    // ".
    for (double x : v) s << x << " ";
    return s.str();
}

// Reads a binary PPM (P6, maxval 255).
bool readPpm(const std::string& bytes, int& w, int& h, std::vector<unsigned char>& rgb)
{
    int maxval = 0, consumed = 0;
    // %n records how far the header was read, and the header must give exactly three numbers with
    // maxval 255.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255) return false;
    // One whitespace byte separates the header from the pixel data, hence the +1.
    size_t start = size_t(consumed) + 1;
    // A file with fewer than w*h*3 pixel bytes after the header is refused before any copy.
    if (bytes.size() < start + size_t(w) * size_t(h) * 3) return false;
    rgb.assign(bytes.begin() + long(start), bytes.begin() + long(start + size_t(w) * size_t(h) * 3));
    return true;
}

TEST(SeparationColorSpace, FillsAgreeWithPdftoppm)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm")) << "pdftoppm (poppler-utils) is needed";
    // Spaces: Separation with tint types 2, 0 and 4 over Gray, RGB and CMYK,
    // and DeviceN [/Black /Cyan /Magenta /Yellow] over CMYK.
    struct Space {
        std::string name, object;
        int inputs;
    };
    const std::vector<Space> spaces = {
        {"G2", "[/Separation /Spot /DeviceGray 20 0 R]", 1},
        {"G0", "[/Separation /Spot /DeviceGray 21 0 R]", 1},
        {"G4", "[/Separation /Spot /DeviceGray 22 0 R]", 1},
        {"R2", "[/Separation /Spot /DeviceRGB 23 0 R]", 1},
        {"R0", "[/Separation /Spot /DeviceRGB 24 0 R]", 1},
        {"R4", "[/Separation /Spot /DeviceRGB 25 0 R]", 1},
        {"K2", "[/Separation /Spot /DeviceCMYK 26 0 R]", 1},
        {"K0", "[/Separation /Spot /DeviceCMYK 27 0 R]", 1},
        {"K4", "[/Separation /Spot /DeviceCMYK 28 0 R]", 1},
        {"N4", "[/DeviceN [/Black /Cyan /Magenta /Yellow] /DeviceCMYK 29 0 R]", 4},
    };
    SpaceFile f("<< /Type /Catalog /Pages 2 0 R >>");
    f.object(20, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.2] /N 1 >>");
    f.stream(21, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8", "\xff\x64\x1e");
    f.stream(22, "/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ dup mul 1 exch sub }");
    f.object(23, "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.9 0.2 0.1] /N 1.5 >>");
    f.stream(24, "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
             "\xff\xff\xff\x14\x78\xc8");
    f.stream(25, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
             "{ dup 0.5 mul exch dup 1 exch sub exch 0.3 mul }");
    f.object(26, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.7 0.3 0.05] /N 1 >>");
    f.stream(27, "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
             std::string("\x00\x00\x00\x00\x1e\xc8\x50\x28", 8));
    f.stream(28, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
             "{ dup 0.2 mul exch dup 0.8 mul exch dup 0.5 mul exch 0.1 mul }");
    f.stream(29, "/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 4 -1 roll }");

    std::vector<Patch> patches;
    for (const Space& s : spaces) {
        if (s.inputs == 1) {
            // Nine one-input spaces with five tints each, plus seven DeviceN colours, make 52
            // patches.
            for (double v : {0.0, 0.25, 0.5, 0.8, 1.0}) patches.push_back({s.name, {v}});
        } else {
            for (const auto& v : std::vector<std::vector<double>>{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                                                 {0, 0, 0, 1}, {0.2, 0.4, 0.6, 0.1}, {0.5, 0.1, 0.9, 0.3}})
                patches.push_back({s.name, v});
        }
    }
    const int cols = 10, size = 20;
    // The row count is rounded up, so 52 patches in rows of 10 need 6 rows.
    const int rows = int(patches.size() + cols - 1) / cols;
    std::string content, resources = "<< /ColorSpace << ";
    for (size_t i = 0; i < spaces.size(); ++i)
        resources += "/" + spaces[i].name + " " + std::to_string(30 + i) + " 0 R ";
    resources += ">> >>";
    for (size_t i = 0; i < patches.size(); ++i) {
        // PDF's y axis points up, so patch row r is drawn at y = (rows-1-r)*size to put row 0 at
        // the top of the page. For example, patch 13 with 6 rows is drawn at x = 60, y = 80.
        int x = int(i % cols) * size, y = (rows - 1 - int(i / cols)) * size;
        content += "/" + patches[i].space + " cs " + numbers(patches[i].value) + "scn " + std::to_string(x) + " " +
                   std::to_string(y) + " " + std::to_string(size) + " " + std::to_string(size) + " re f\n";
    }
    f.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The page is cols*size by rows*size points, 200 by 120 here.
    f.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(cols * size) + " " +
                    std::to_string(rows * size) + "] /Contents 4 0 R /Resources " + resources + " >>");
    f.stream(4, "", content);
    for (size_t i = 0; i < spaces.size(); ++i) f.object(int(30 + i), spaces[i].object);

    test_support::TempDir dir("colorspace");
    test_support::writeFile(dir.file("fills.pdf"), f.bytes());
    // At 72 dpi one point is one pixel, and -singlefile names the output fills.ppm without a page
    // number.
    ASSERT_EQ(test_support::run("pdftoppm -r 72 -singlefile " + test_support::shellQuote(dir.file("fills.pdf")) + " " +
                                test_support::shellQuote(dir.file("fills"))),
              0);
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(readPpm(test_support::readFile(dir.file("fills.ppm")), w, h, rgb));
    ASSERT_EQ(w, cols * size);
    ASSERT_EQ(h, rows * size);

    for (size_t i = 0; i < patches.size(); ++i) {
        const Patch& p = patches[i];
        SCOPED_TRACE(p.space + " " + numbers(p.value));
        size_t s = 0;
        while (spaces[s].name != p.space) ++s;
        // The space is taken from the same file that pdftoppm rendered, so both sides read
        // identical objects.
        Pdf_ColorSpaceR cs = f.take(int(30 + s));
        ASSERT_TRUE(cs);
        std::vector<int> want = toRgbBytes(cs, p.value);
        // Image rows count from the top, so the patch centre is at row*size+size/2. For example,
        // patch 13 is sampled at px = 70, py = 30.
        int px = int(i % cols) * size + size / 2, py = int(i / cols) * size + size / 2;
        const unsigned char* got = &rgb[(size_t(py) * size_t(w) + size_t(px)) * 3];
        // Each channel may differ by one step from the fill conversion.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(got[c]), want[c], 1) << "channel " << c;
    }
}

}  // namespace
}  // namespace colorspace_test
