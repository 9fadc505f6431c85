// Text and blend-mode pages rendered here and by pdftoppm (-hide-annotations)
// at 72 and 150 dpi, with the metric of the one-feature pages (PSNR of at
// least 30 dB, at most 0.5% of pixels off by more than 48 with no match in
// the other image's 3x3 neighbourhood). Both sides draw the standard 14
// fonts from the URW base 35 set; embedded fonts are subsets of installed
// fonts made by text_fonts.py (fontTools) when the test runs.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "renderer/render_fixture.h"
#include "support/log_capture.h"

using namespace render_test;

namespace {

// ---------------------------------------------------------------- blend modes

const char* const kModeNames[16] = {"Normal",     "Multiply",  "Screen",     "Overlay",   "Darken",   "Lighten",
                                    "ColorDodge", "ColorBurn", "HardLight",  "SoftLight", "Difference",
                                    "Exclusion",  "Hue",       "Saturation", "Color",     "Luminosity"};

// The two colours of each square.
const double kLeftColour[3] = {0.9, 0.35, 0.1};
const double kRightColour[3] = {0.15, 0.75, 0.6};

bool drawnAsNormal(int mode) { return mode >= 12 && mode <= 14; }

// The square of mode m in a 4 x 4 grid of 50-unit cells on a 200 x 200
// page, first row at the top: its lower left corner in page units.
void squareOrigin(int mode, double& x, double& y)
{
    x = 50.0 * (mode % 4) + 10;
    y = 150.0 - 50.0 * (mode / 4) + 10;
}

// The page: a horizontal gradient over everything, a flat band over the
// upper half of each cell, and in each cell a 30 x 30 square of two colours
// (left half with channels below and above the middle, right half the other
// way round) drawn in that cell's blend mode, either as two filled
// rectangles or as one transparency group; with `alpha`, at that fill
// alpha.
std::string blendPage(bool asGroups, const char* alpha)
{
    std::string content = "/Bg sh 0.2 0.55 0.9 rg ";
    for (int cell = 0; cell < 16; ++cell)
        content += std::to_string(50 * (cell % 4)) + " " + std::to_string(175 - 50 * (cell / 4)) + " 50 25 re ";
    content += "f ";
    std::string states;
    for (int mode = 0; mode < 16; ++mode) {
        double x, y;
        squareOrigin(mode, x, y);
        char buf[256];
        if (asGroups)
            std::snprintf(buf, sizeof buf, "q /B%d gs 1 0 0 1 %g %g cm /Sq Do Q ", mode, x, y);
        else
            std::snprintf(buf, sizeof buf, "q /B%d gs 0.9 0.35 0.1 rg %g %g 15 30 re f 0.15 0.75 0.6 rg %g %g 15 30 re f Q ",
                          mode, x, y, x + 15, y);
        content += buf;
        states += "/B" + std::to_string(mode) + " << /BM /" + kModeNames[mode] + (alpha ? std::string(" /ca ") + alpha : "") +
                  " >> ";
    }
    const std::string resources =
        "/ExtGState << " + states +
        ">> /Shading << /Bg << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [0.95 0.85 0.1] /C1 [0.1 0.15 0.55] /N 1 >> /Extend [true true] >> >> "
        "/XObject << /Sq 5 0 R >>";
    return onePage(content, resources,
                   {stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30] /Group << /S /Transparency >>",
                           "0.9 0.35 0.1 rg 0 0 15 30 re f 0.15 0.75 0.6 rg 15 0 15 30 re f")});
}

// The device box of a square at a resolution, one pixel in from its edges.
void squareBox(int mode, double dpi, int& x0, int& y0, int& x1, int& y1)
{
    double x, y;
    squareOrigin(mode, x, y);
    const double s = dpi / 72;
    x0 = int(std::ceil(x * s)) + 1;
    x1 = int(std::floor((x + 30) * s)) - 1;
    y0 = int(std::ceil((200 - y - 30) * s)) + 1;
    y1 = int(std::floor((200 - y) * s)) - 1;
}

void checkBlendPage(const char* name, bool asGroups, const char* alpha = nullptr)
{
    LogCapture log;
    checkAgainstPdftoppm(
        name, blendPage(asGroups, alpha),
        "Hue, Saturation and Color are drawn as Normal (with a logged warning), so their squares differ from "
        "pdftoppm's; the rest of the page is compared below with those squares left out",
        [&](double dpi, const RgbImage& mine, const RgbImage& ref) {
            RgbImage mineRest = mine, refRest = ref;
            for (int mode = 0; mode < 16; ++mode) {
                int x0, y0, x1, y1;
                squareBox(mode, dpi, x0, y0, x1, y1);
                double a[3], b[3];
                meanColor(mine, x0, y0, x1, y1, a);
                meanColor(ref, x0, y0, x1, y1, b);
                std::printf("  %-10s mine %6.1f %6.1f %6.1f  pdftoppm %6.1f %6.1f %6.1f%s\n", kModeNames[mode], a[0],
                            a[1], a[2], b[0], b[1], b[2], drawnAsNormal(mode) ? "  (drawn as Normal)" : "");
                if (!drawnAsNormal(mode)) {
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 3.0) << kModeNames[mode] << " channel " << c;
                    continue;
                }
                // Drawn as Normal: an opaque square shows its own two colours
                // with nothing of the backdrop, but for one column where they
                // meet.
                int mixed = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const unsigned char* p = &mine.rgb[(size_t(y) * size_t(mine.width) + size_t(x)) * 3];
                        auto near = [p](const double* want) {
                            for (int c = 0; c < 3; ++c)
                                if (std::fabs(p[c] - want[c] * 255) > 2) return false;
                            return true;
                        };
                        if (!near(kLeftColour) && !near(kRightColour)) ++mixed;
                    }
                if (!alpha) {
                    EXPECT_LE(mixed, y1 - y0) << kModeNames[mode];
                }
                // Leave the square (and a pixel around it) out of the
                // whole-page comparison.
                for (int y = y0 - 2; y < y1 + 2; ++y)
                    for (int x = x0 - 2; x < x1 + 2; ++x)
                        for (int c = 0; c < 3; ++c) {
                            const size_t i = (size_t(y) * size_t(mine.width) + size_t(x)) * 3 + size_t(c);
                            mineRest.rgb[i] = refRest.rgb[i] = 255;
                        }
            }
            const Agreement rest = compare(mineRest, refRest);
            std::printf("  without Hue, Saturation, Color: PSNR %6.2f dB  off %.3f%%\n", rest.psnr,
                        rest.badShare * 100);
            EXPECT_GE(rest.psnr, 30.0);
            EXPECT_LE(rest.badShare, 0.005);
        });
    EXPECT_TRUE(log.contains("Unsupported bleding mode specified. Forcing to use normal mode."));
}

TEST(PdftoppmBlendModes, SixteenSquaresFilledInTheirModes) { checkBlendPage("blend_modes_fills", false); }

TEST(PdftoppmBlendModes, SixteenSquaresAsTransparencyGroups) { checkBlendPage("blend_modes_groups", true); }

// The same with a fill alpha of 0.6: the blended colour mixes with the
// backdrop.
TEST(PdftoppmBlendModes, SixteenHalfTransparentSquares) { checkBlendPage("blend_modes_alpha", false, "0.6"); }

// ---------------------------------------------------------------- text

// Font programs subset from installed fonts by text_fonts.py into a
// temporary folder, and the widths and glyph ids it reports.
class TextFonts {
public:
    explicit TextFonts(const std::string& which) : dir_("text-fonts")
    {
        const std::string cmd = test_support::python() + " " +
                                test_support::shellQuote(std::string(DOCSEAL_SOURCE_DIR) + "/tests/renderer/text_fonts.py") +
                                " " + test_support::shellQuote(dir_.path()) + " " + which;
        ok_ = test_support::run(cmd) == 0;
        const std::string table = test_support::readFile(dir_.file("fonts.txt"));
        size_t start = 0;
        while (start < table.size()) {
            size_t end = table.find('\n', start);
            if (end == std::string::npos) end = table.size();
            const std::string line = table.substr(start, end - start);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
            start = end + 1;
        }
    }
    bool ok() const { return ok_; }
    std::string file(const std::string& name) const { return test_support::readFile(dir_.file(name)); }
    std::string value(const std::string& key) const
    {
        auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }

private:
    test_support::TempDir dir_;
    bool ok_ = false;
    std::map<std::string, std::string> values_;
};

// A font file stream with its length entries.
std::string fontStream(const std::string& dict, const std::string& bytes)
{
    return stream(dict + " /Length1 " + std::to_string(bytes.size()), bytes);
}

std::string descriptor(const std::string& name, const std::string& fileKey, int fileObject, int flags = 32)
{
    return "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
           " /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /" +
           fileKey + " " + std::to_string(fileObject) + " 0 R >>";
}

const char* const kStandard14 =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
    "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> "
    "/F4 << /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic /Encoding /WinAnsiEncoding >> "
    "/F5 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> "
    "/F6 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> "
    "/F7 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >>";

TEST(PdftoppmText, StandardFourteen)
{
    // pdftoppm finds the same URW fonts through fontconfig.
    for (const char* family : {"Helvetica", "Times", "Courier", "Symbol", "ZapfDingbats"}) {
        std::string out;
        ASSERT_EQ(test_support::run("fc-match -f '%{file}' " + std::string(family), &out), 0);
        EXPECT_NE(out.find("urw-base35"), std::string::npos) << family << ": " << out;
    }
    checkAgainstPdftoppm("text_standard14",
                         onePage("BT /F1 16 Tf 8.3 176 Td (Helvetica Qjy 0123) Tj "
                                 "0.7 0 0 rg /F2 17 Tf 0 -24 Td (Times-Roman Wave &) Tj "
                                 "0 0 0.7 rg /F3 14 Tf 0 -24 Td ({x = 42;} Courier) Tj "
                                 "0.1 0.4 0.1 rg /F4 16 Tf 0 -24 Td (Times Bold Italic) Tj "
                                 "0 g /F5 18 Tf 0 -24 Td (abgdpW \\245\\326\\362) Tj "
                                 "0.5 0 0.5 rg /F6 16 Tf 0 -24 Td (\\042\\043\\044\\045 4567 nopq) Tj "
                                 "0 g /F7 22 Tf 0 -36 Td (AVAT \\344\\337) Tj ET",
                                 kStandard14),
                         nullptr);
}

// Widths of 600 for codes 32 to 126: at 20 and 40 units every glyph
// starts on a whole device pixel at 72 and 150 dpi (12 and 24 units apart).
std::string evenWidths()
{
    std::string w = "[";
    for (int code = 32; code <= 126; ++code) w += code == 32 ? "600" : " 600";
    return w + "]";
}

// A simple font of codes 32 to 126 with those widths in WinAnsiEncoding; its
// descriptor is object `descriptor` (none when 0).
std::string simpleFont(const std::string& subtype, const std::string& baseFont, int descriptor)
{
    std::string font = "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + baseFont +
                       " /FirstChar 32 /LastChar 126 /Widths " + evenWidths() + " /Encoding /WinAnsiEncoding";
    if (descriptor) font += " /FontDescriptor " + std::to_string(descriptor) + " 0 R";
    return font + " >>";
}

TEST(PdftoppmText, EmbeddedTrueType)
{
    TextFonts fonts("nanum");
    ASSERT_TRUE(fonts.ok());
    const std::string ttf = fonts.file("nanum.ttf");
    ASSERT_FALSE(ttf.empty());
    const std::string resources =
        "/Font << /F1 " + simpleFont("TrueType", "ABCDEF+NanumGothic", 6) +
        " /F2 << /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+NanumGothic /Encoding /Identity-H "
        "/DescendantFonts [7 0 R] >> >>";
    const std::string hangul = fonts.value("gids.hangul");
    ASSERT_FALSE(hangul.empty());
    const std::string content = "BT /F1 20 Tf 12 176 Td (TrueType Qjy&0) Tj 0.6 0 0.2 rg /F1 40 Tf 0 -48 Td "
                                "(Emb@g!) Tj 0 0 0.5 rg /F2 20 Tf 0 -36 Td <" +
                                hangul + "> Tj 0 g /F2 40 Tf 0 -48 Td <" + hangul.substr(0, 16) + "> Tj ET";
    checkAgainstPdftoppm(
        "text_truetype",
        onePage(content, resources,
                {fontStream("", ttf), descriptor("ABCDEF+NanumGothic", "FontFile2", 5),
                 "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+NanumGothic /CIDSystemInfo << /Registry "
                 "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R /CIDToGIDMap /Identity "
                 "/DW 600 >>"}),
        nullptr);
}

TEST(PdftoppmText, EmbeddedCff)
{
    TextFonts fonts("sans roman");
    ASSERT_TRUE(fonts.ok());
    const std::string cff = fonts.file("sans.cff"), otf = fonts.file("roman.otf");
    ASSERT_FALSE(cff.empty());
    ASSERT_FALSE(otf.empty());
    const std::string resources =
        "/Font << /F1 " + simpleFont("Type1", "ABCDEF+NimbusSans-Regular", 6) + " /F2 " +
        simpleFont("Type1", "ABCDEF+NimbusRoman-Italic", 8) + " >>";
    checkAgainstPdftoppm(
        "text_cff",
        onePage("BT /F1 20 Tf 12 176 Td (Type1C Qjy&0@) Tj 0 0 0.6 rg /F1 40 Tf 0 -48 Td (CFF&@) Tj "
                "0.6 0.1 0 rg /F2 20 Tf 0 -36 Td (OpenType CFF) Tj 0 g /F2 40 Tf 0 -48 Td (Ital!c) Tj ET",
                resources,
                {stream("/Subtype /Type1C", cff), descriptor("ABCDEF+NimbusSans-Regular", "FontFile3", 5),
                 stream("/Subtype /OpenType", otf), descriptor("ABCDEF+NimbusRoman-Italic", "FontFile3", 7, 32 + 64)}),
        nullptr);
}

// A Type 3 font of three glyphs in a 1000-unit space, each 1200 wide: A,
// an even-odd square with a hole (d1); B, a stroked triangle (d1); C, a
// filled bar and a stroked line (d0), drawn by `cProc`.
std::string type3Page(const std::string& cProc)
{
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /sq 6 0 R /tri 7 0 R /bar 8 0 R >> /Encoding << /Type /Encoding /Differences "
        "[65 /sq /tri /bar] >> /FirstChar 65 /LastChar 67 /Widths [1200 1200 1200] /Resources << >> >>";
    return onePage("BT /T3 40 Tf 12 152 Td (ABCA) Tj 0.1 0.6 0.2 rg 0.1 0.6 0.2 RG /T3 20 Tf 0 -48 Td (CBACBAC) Tj "
                   "0.8 0.1 0.1 rg 0.8 0.1 0.1 RG /T3 40 Tf 0 -72 Td (BCA) Tj ET",
                   "/Font << /T3 5 0 R >>",
                   {font, stream("", "1200 0 50 0 750 700 d1 50 0 700 700 re 250 200 300 300 re f*"),
                    stream("", "1200 0 0 0 800 700 d1 60 w 1 j 100 100 m 700 100 l 400 650 l h S"),
                    stream("", cProc)});
}

TEST(PdftoppmText, Type3)
{
    checkAgainstPdftoppm("text_type3",
                         type3Page("1200 0 d0 450 350 m 450 560 l 660 560 l 660 350 l h f 50 w 150 80 m 750 80 l S "
                                   "100 300 200 300 re f"),
                         nullptr);
}

TEST(PdftoppmText, Type3GlyphWithItsOwnColours)
{
    checkAgainstPdftoppm(
        "text_type3_coloured",
        type3Page("1200 0 d0 0.9 0.6 0 rg 450 350 m 450 560 l 660 560 l 660 350 l h f 0 0 1 RG 50 w 150 80 m 750 80 "
                  "l S 0.5 g 100 300 200 300 re f"),
        "glyph procedures draw into a one-channel coverage mask that is painted in the text's fill colour, so the "
        "colours a d0 glyph sets itself are not kept; pdftoppm draws them");
}

TEST(PdftoppmText, RenderModes)
{
    // Modes 0 to 3 in the left column, 4 to 7 (which add to the clip) in the
    // right one, each over a grey band and followed by a shading painted
    // through the clip. Each glyph starts on a whole device pixel at both
    // resolutions.
    std::string content = "0.9 0.2 0.1 rg 0 0 0.7 RG 1.2 w ";
    for (int mode = 0; mode < 8; ++mode) {
        const int x = mode < 4 ? 12 : 108, y = 164 - 48 * (mode % 4);
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "q 0.8 g %d %d 84 40 re f 0.9 0.2 0.1 rg BT %d Tr /F1 40 Tf %d %d Td (W) Tj 48 0 Td (g) Tj ET ",
                      x - 2, y - 6, mode, x, y);
        content += buf;
        if (mode >= 4) {
            std::snprintf(buf, sizeof buf, "1 0 0 1 %d %d cm /Sh sh ", x, y - 12);
            content += buf;
        }
        content += "Q ";
    }
    checkAgainstPdftoppm(
        "text_render_modes",
        onePage(content,
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> "
                ">> /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 48] /Function << "
                "/FunctionType 2 /Domain [0 1] /C0 [0 0.5 0.1] /C1 [0.95 0.8 0] /N 1 >> /Extend [true true] >> >>"),
        nullptr);
}

// Glyphs at fractions of a pixel: pdftoppm puts every glyph origin on a
// whole device row, and on a whole column too when the font's box is more
// than 29 pixels high (quarters of a pixel across otherwise); glyphs here
// sit on fifths of a pixel both ways. Edges of large glyphs then move by up
// to a pixel, which costs more PSNR than the metric allows on text-heavy
// pages at 150 dpi; such pages are held to a looser bound instead.
const char* const kGlyphPlacement =
    "glyph origins: pdftoppm rounds them down to whole device rows (and whole columns for glyphs over 29 px), "
    "here they sit on fifths of a pixel; checked with PSNR >= 24 dB and at most 1% of pixels off";

void checkLoosely(double, const RgbImage& mine, const RgbImage& ref)
{
    const Agreement a = compare(mine, ref);
    EXPECT_GE(a.psnr, 24.0);
    EXPECT_LE(a.badShare, 0.01);
}

TEST(PdftoppmText, SpacingOnWholePixels)
{
    // The embedded CFF font with widths of 600 at 20 units: Tc, Tw, Tz, Ts,
    // TJ, a quarter turn and a horizontal scale, all in steps of 12 units so
    // that every glyph starts on a whole device pixel at both resolutions.
    // (pdftoppm narrows the glyphs of a font it substitutes to the widths
    // given, so a standard 14 font would not do here.)
    TextFonts fonts("sans");
    ASSERT_TRUE(fonts.ok());
    const std::string cff = fonts.file("sans.cff");
    ASSERT_FALSE(cff.empty());
    checkAgainstPdftoppm(
        "text_spacing",
        onePage("BT /F1 20 Tf 24 TL 12 176 Td (Tc Tw) Tj 12 Tc T* (spaced) Tj 0 Tc 24 Tw T* (a b c d) Tj 0 Tw "
                "200 Tz T* (Tz200) Tj 100 Tz T* (Ts) Tj 12 Ts (up) Tj -12 Ts (dn) Tj 0 Ts "
                "T* [(Ke) -600 (rn) 600 (ing) -1200 (TJ)] TJ ET "
                "BT /F1 20 Tf 0 1 -1 0 192 32 Tm 0.2 0.3 0.8 rg (Up 90) Tj ET "
                "q 2 0 0 1 12 20 cm BT /F1 20 Tf 0 0 Td 0.6 0 0 rg (x2 cm) Tj ET Q",
                "/Font << /F1 " + simpleFont("Type1", "ABCDEF+NimbusSans-Regular", 6) + " >>",
                {stream("/Subtype /Type1C", cff), descriptor("ABCDEF+NimbusSans-Regular", "FontFile3", 5)}),
        nullptr);
}

TEST(PdftoppmText, StandardFontWithWidthsOfItsOwn)
{
    // Widths that differ from the font's own advances place the glyphs
    // (both sides agree there); pdftoppm also narrows or widens the glyphs
    // of a font it substitutes to those widths.
    checkAgainstPdftoppm(
        "text_standard14_widths",
        onePage("BT /F1 20 Tf 12 176 Td (Wide MW) Tj 0 -48 Td (narrow il) Tj ET",
                "/Font << /F1 " + simpleFont("Type1", "Helvetica", 0) + " >>"),
        "a font that is not embedded keeps its glyph shapes here whatever /Widths says; pdftoppm scales each "
        "glyph of a substituted font horizontally to its width");
}

TEST(PdftoppmText, TransformsAndSpacing)
{
    checkAgainstPdftoppm(
        "text_transforms",
        onePage("BT /F1 14 Tf 16 TL 8 182 Td (Plain spacing text) Tj "
                "3 Tc T* (Tc three units) Tj 0 Tc 12 Tw T* (Tw twelve a b) Tj 0 Tw "
                "150 Tz T* (Tz 150) Tj 60 Tz (   Tz 60 narrow) Tj 100 Tz "
                "T* (Ts:) Tj 6 Ts (up) Tj -4 Ts (down) Tj 0 Ts "
                "T* [(Ke) 300 (rn) -400 (ing) 120 (TJ)] TJ ET "
                "BT /F2 18 Tf 0.866 0.5 -0.5 0.866 110 20 Tm 0.2 0.3 0.8 rg (Rotated 30) Tj "
                "0 1 -1 0 190 60 Tm (Up 90) Tj ET "
                "q 2 0 0 0.8 10 10 cm BT /F2 14 Tf 0 0 Td 0.6 0 0 rg (Scaled cm) Tj ET Q "
                "BT /F1 10 Tf 1 0 0.4 1 10 50 Tm 0 g (Sheared 0.4) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
                "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> >>"),
        kGlyphPlacement, checkLoosely);
}

}  // namespace
