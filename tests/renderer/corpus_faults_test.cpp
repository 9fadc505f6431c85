// Small pages reduced from corpus pages that once rendered far from
// pdftoppm, each checked against `pdftoppm -hide-annotations` with the
// one-feature metric (PSNR of at least 30 dB, at most 0.5% of pixels off).
#include <string>
#include <tuple>

#include "renderer/render_fixture.h"

using namespace render_test;

namespace {

// The bytes of a JPEG 2000 file opj_compress makes from raw interleaved
// 8-bit samples (channels 3 or 4) of a w x h image, through a PNG.
std::string jp2From(const test_support::TempDir& dir, const std::string& raw, int w, int h, int channels)
{
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    test_support::writeFile(dir.file("in.raw"), raw);
    const std::string q = test_support::shellQuote(dir.file("in.raw"));
    if (test_support::run("convert -size " + size + " -depth 8 " + (channels == 4 ? "rgba:" : "rgb:") + q + " " +
                          test_support::shellQuote(dir.file("in.png"))) != 0)
        return "";
    if (test_support::run("opj_compress -n 3 -i " + test_support::shellQuote(dir.file("in.png")) + " -o " +
                          test_support::shellQuote(dir.file("out.jp2"))) != 0)
        return "";
    return test_support::readFile(dir.file("out.jp2"));
}

void expectAgreement(const std::string& pdf, const test_support::TempDir& dir)
{
    test_support::writeFile(dir.file("page.pdf"), pdf);
    for (double dpi : {72.0, 150.0}) {
        RgbImage ref;
        ASSERT_TRUE(popplerRender(dir.file("page.pdf"), dpi, ref, dir.path())) << dpi;
        page_render::PageRenderResult mine = renderFile(dir.file("page.pdf"), dpi);
        ASSERT_EQ(mine.error, "") << dpi;
        const Agreement a = compare(mine.image, ref);
        ASSERT_TRUE(a.sameSize) << dpi;
        EXPECT_GE(a.psnr, 30) << dpi;
        EXPECT_LE(a.badShare, 0.005) << dpi;
    }
}

// A JPEG 2000 image whose data carries an alpha channel after its colour
// channels, drawn with /ColorSpace /DeviceRGB and no /SMaskInData: only the
// colour channels are the image's samples (the alpha channel used to be
// interleaved with them, which turned the picture into stripes).
TEST(RenderCorpusFaults, JpxAlphaChannelBeyondTheColourSpace)
{
    for (const char* tool : {"pdftoppm", "opj_compress", "convert"}) ASSERT_TRUE(test_support::haveTool(tool)) << tool;
    test_support::TempDir dir("render-jpx-alpha");
    const int w = 24, h = 16;
    std::string raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            raw.push_back(char(x * 255 / w));
            raw.push_back(char(y * 255 / h));
            raw.push_back(char((x / 4 + y / 4) % 2 ? 220 : 40));
            raw.push_back(char(x < w / 2 ? 255 : 40));
        }
    const std::string jp2 = jp2From(dir, raw, w, h, 4);
    ASSERT_FALSE(jp2.empty());
    const std::string image = stream("/Type /XObject /Subtype /Image /Width 24 /Height 16 /ColorSpace /DeviceRGB "
                                     "/BitsPerComponent 8 /Filter /JPXDecode",
                                     jp2);
    expectAgreement(onePage("0 1 0 rg 0 0 200 200 re f q 160 0 0 100 20 50 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                            {image}),
                    dir);
}

// Colour-key masking (/Mask [min max ...]) of images whose colour space is
// converted for drawing: a keyed-out CMYK pixel let the page show through
// only in RGB, while in CMYK it came out white (0 0 0 0 converts to white).
TEST(RenderCorpusFaults, ColourKeyedPixelsStayTransparentAfterConversion)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    test_support::TempDir dir("render-colour-key");
    const std::string cmyk("\0\0\0\0\0\0\0\xff\0\0\0\0\xff\0\0\0", 16);
    const std::string rgb("\0\0\0\0\0\xff\0\0\0\xff\xff\0", 12);
    for (const auto& [space, samples, key] :
         {std::tuple<std::string, std::string, std::string>{"/DeviceCMYK", cmyk, "[0 0 0 0 0 0 0 0]"},
          {"/DeviceRGB", rgb, "[0 0 0 0 0 0]"},
          {"[/Indexed /DeviceCMYK 1 <00000000ff000000>]", std::string("\x40\x80", 2), "[0 0]"}}) {
        SCOPED_TRACE(space);
        const int bits = space[0] == '[' ? 1 : 8;
        const std::string image = stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace " + space +
                                             " /BitsPerComponent " + std::to_string(bits) + " /Mask " + key,
                                         samples);
        expectAgreement(onePage("1 0 0 rg 0 0 200 200 re f q 160 0 0 160 20 20 cm /Im Do Q",
                                "/XObject << /Im 5 0 R >>", {image}),
                        dir);
    }
}

}  // namespace
