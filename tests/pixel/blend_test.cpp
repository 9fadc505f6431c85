// The compositors against the PDF standard's blend functions and compositing
// formula, computed here in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/pixmap.h"
#include "base/pixmap_blend.h"
#include "support/log_capture.h"

namespace {

using Mode = Gf_Pixmap::BlendMode;

// B(cb, cs) of the standard, on values in 0..1.
double standardBlend(int mode, double cb, double cs)
{
    // Hard light per the standard: when s is at most 0.5 this is multiply by 2s, otherwise screen
    // with 2s-1. Overlay below reuses it with the arguments swapped.
    auto hardLight = [](double b, double s) {
        return s <= 0.5 ? b * 2 * s : b + (2 * s - 1) - b * (2 * s - 1);
    };
    // Mode numbers follow the order of kNames, so 0 is Normal and 11 is Exclusion. Any other
    // number falls through to the final return of cs, as Normal would.
    switch (mode) {
    case 0: return cs;
    case 1: return cb * cs;
    case 2: return cb + cs - cb * cs;
    case 3: return hardLight(cs, cb);
    case 4: return std::min(cb, cs);
    case 5: return std::max(cb, cs);
    // Cb of 0 yields 0 even when cs is 1. For cs 128 and cb 100: 0.392 / 0.498 = 0.787, which
    // scales to 200.8, the 201 expected in WorkedExamples.
    case 6: return cb == 0 ? 0 : (cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs)));
    // For cs 128 and cb 100: 0.608 / 0.502 = 1.21, which is clamped to 1, so the result is 0, as
    // WorkedExamples expects.
    case 7: return cb >= 1 ? 1 : (cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs));
    case 8: return hardLight(cb, cs);
    case 9: {
        if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
        // D(cb) is the cubic below 0.25 and sqrt above. For cs 200 and cb 100: d = 0.626, so the
        // result is 0.392 + 0.569 × 0.234 = 0.525, which scales to 134.
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case 10: return std::fabs(cb - cs);
    case 11: return cb + cs - 2 * cb * cs;
    }
    return cs;
}

// SetLum(cb, Lum(cs)) of the standard, on three values in 0..1.
void standardLuminosity(const double cb[3], const double cs[3], double out[3])
{
    auto lum = [](const double* c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; };
    // Shifts all three channels by the same amount, so the shifted colour has the source's
    // luminosity before clipping.
    const double d = lum(cs) - lum(cb);
    double c[3] = {cb[0] + d, cb[1] + d, cb[2] + d};
    const double l = lum(c);
    // The minimum and maximum are taken once, before the loop. Both clips then pull channels
    // toward l using these pre-clip extremes.
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        if (n < 0) c[i] = l + (c[i] - l) * l / (l - n);
        // For red onto blue: c = (0.19, 0.19, 1.19) and l = 0.3. The scale is 0.7 / 0.89, giving
        // 0.2135 and 1.0, which become the 54 and 255 in WorkedExamples.
        if (x > 1) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
        out[i] = c[i];
    }
}

// Both ends are included, plus the pair 127/128 that straddles 0.5, where hard light and overlay
// switch branch.
const int kGrid[] = {0, 1, 64, 127, 128, 191, 254, 255};
// Only modes 0 to 11 work channel by channel; 12 to 15 mix channels and are tested separately.
const int kSeparable[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const char* const kNames[] = {"Normal",    "Multiply",  "Screen",    "Overlay",  "Darken",
                              "Lighten",   "ColorDodge", "ColorBurn", "HardLight", "SoftLight",
                              "Difference", "Exclusion", "Hue",       "Saturation", "Color",
                              "Luminosity"};

// These modes get a tolerance of 3 instead of 2 in the opaque grid test.
bool slowMode(int mode) { return mode == 6 || mode == 7 || mode == 9 || mode == 15; }

// One pixel composited through the colour form (mask byte m) and read back.
std::vector<unsigned char> colourForm(int n, std::vector<unsigned char> dst, std::vector<unsigned char> color,
                                      unsigned char m, int mode)
{
    // Sample 0 of each pixel is alpha in every test here, and the rest are colour bytes.
    Gf_Pixmap d(Gf_IRect(0, 0, 1, 1), n);
    std::memcpy(d.samples, dst.data(), n);
    Gf_Pixmap mask(Gf_IRect(0, 0, 1, 1), 1, m);
    // Every call that expects the pixel drawn passes this same inverted rectangle. The empty
    // Gf_IRect() draws nothing, as OnlyTheCommonAreaIsWritten shows.
    d.blendAny(nullptr, color.data(), &mask, Gf_IRect(1, 1, -1, -1), Mode(mode));
    return std::vector<unsigned char>(d.samples, d.samples + n);
}

TEST(Blend, OpaqueGridAgainstTheStandardsBlendFunctions)
{
    for (int mode : kSeparable) {
        // The steep modes (dodge, burn, soft light) are allowed one more step of rounding error.
        const int tol = slowMode(mode) ? 3 : 2;
        int worst = 0;
        for (int cb : kGrid) {
            for (int cs : kGrid) {
                const double want = standardBlend(mode, cb / 255.0, cs / 255.0) * 255.0;
                // Two-channel through the colour form, four-channel through the pixmap form.
                const auto got2 = colourForm(2, {255, (unsigned char)cb}, {255, (unsigned char)cs}, 255, mode);
                Gf_Pixmap d(Gf_IRect(0, 0, 1, 1), 4), s(Gf_IRect(0, 0, 1, 1), 4);
                const unsigned char dv[4] = {255, (unsigned char)cb, (unsigned char)cb, (unsigned char)cb};
                const unsigned char sv[4] = {255, (unsigned char)cs, (unsigned char)cs, (unsigned char)cs};
                std::memcpy(d.samples, dv, 4);
                std::memcpy(s.samples, sv, 4);
                d.blendAny(&s, nullptr, Mode(mode));
                EXPECT_EQ(got2[0], 255);
                EXPECT_EQ(d.samples[0], 255);
                // Checks the first and last colour channels of the four-channel result, beside the
                // two-channel colour.
                for (int got : {int(got2[1]), int(d.samples[1]), int(d.samples[3])}) {
                    const int err = int(std::lround(std::fabs(got - want)));
                    worst = std::max(worst, err);
                    EXPECT_LE(std::fabs(got - want), tol)
                        << kNames[mode] << " cb " << cb << " cs " << cs << " got " << got << " want " << want;
                }
            }
        }
        // The worst rounded error of each mode is written to the test report under the mode's
        // name.
        RecordProperty(kNames[mode], worst);
    }
}

TEST(Blend, OpaqueLuminosityAgainstSetLum)
{
    const int values[] = {0, 64, 128, 191, 255};
    for (int r : values)
        for (int g : values)
            for (int b : values)
                for (int sr : {0, 128, 255})
                    for (int sg : {0, 200}) {
                        // The source's blue complements its red, so the sources range from blue
                        // through purple to red.
                        const int sb = 255 - sr;
                        const double cb[3] = {r / 255.0, g / 255.0, b / 255.0};
                        const double cs[3] = {sr / 255.0, sg / 255.0, sb / 255.0};
                        double want[3];
                        standardLuminosity(cb, cs, want);
                        const auto got = colourForm(4, {255, (unsigned char)r, (unsigned char)g, (unsigned char)b},
                                                    {255, (unsigned char)sr, (unsigned char)sg, (unsigned char)sb},
                                                    255, Gf_Pixmap::BlendLuminosity);
                        // ASSERT stops at the first bad pixel instead of reporting thousands.
                        for (int i = 0; i < 3; ++i)
                            ASSERT_LE(std::fabs(got[i + 1] - want[i] * 255), 3)
                                << r << "," << g << "," << b << " under " << sr << "," << sg << "," << sb;
                    }
}

// Non-opaque pairs: alpha_r = ab + as - ab*as and premultiplied colour
// ab(1-as)cb + as(1-ab)cs + as*ab*B(cb, cs), with cb the value the
// destination's premultiplied byte actually holds.
TEST(Blend, TranslucentPairsAgainstTheCompositingFormula)
{
    // Zero is left out because cb below divides by ab.
    const int alphas[] = {1, 64, 128, 191, 254, 255};
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15}) {
        for (int ab : alphas) {
            for (int as : alphas) {
                for (int cbByte : kGrid) {
                    for (int cs : kGrid) {
                        // The premultiplied byte the destination can hold. For ab 1 and cbByte 127
                        // it rounds to 0, so cb is 0, not 0.498.
                        const int stored = int(std::lround(cbByte * ab / 255.0));
                        const double cb = double(stored) / ab;
                        const double a = as / 255.0, b = ab / 255.0;
                        double bl;
                        // Luminosity is the only non-separable mode checked here.
                        if (mode == 15) {
                            // Grey in, grey out: SetLum of a grey gives the source's grey.
                            const double g[3] = {cb, cb, cb}, sg[3] = {cs / 255.0, cs / 255.0, cs / 255.0};
                            double o[3];
                            standardLuminosity(g, sg, o);
                            bl = o[0];
                        } else {
                            bl = standardBlend(mode, cb, cs / 255.0);
                        }
                        const double wantA = (a + b - a * b) * 255;
                        // Here a is the source alpha and b the destination alpha. The result is
                        // premultiplied, so it compares directly with the stored byte.
                        const double wantC = (b * (1 - a) * cb + a * (1 - b) * cs / 255.0 + a * b * bl) * 255;
                        const unsigned char s = (unsigned char)stored, c = (unsigned char)cs;
                        const auto got = colourForm(4, {(unsigned char)ab, s, s, s}, {(unsigned char)as, c, c, c}, 255,
                                                    mode);
                        // 8-bit unpremultiplying of a faint destination magnifies the
                        // error of the steep modes near 0 and 255.
                        double tol = 3;
                        // Because 255 × b equals ab, the added term reduces to 12 × a. Tol
                        // therefore runs from about 3 up to 15 as the source alpha grows, whatever
                        // ab is.
                        if ((mode == 6 || mode == 7) && ab < 255) tol = 3 + 255.0 * b * a / std::max(1, ab) * 12;
                        EXPECT_LE(std::fabs(got[0] - wantA), 2) << kNames[mode];
                        EXPECT_LE(std::fabs(got[1] - wantC), tol)
                            << kNames[mode] << " ab " << ab << " as " << as << " cb " << cbByte << " cs " << cs
                            << " got " << int(got[1]) << " want " << wantC;
                    }
                }
            }
        }
    }
}

TEST(Blend, WorkedExamples)
{
    // Normal through mask 128; Multiply through mask 128 (a = 100).
    EXPECT_EQ(colourForm(4, {128, 50, 60, 70}, {255, 200, 100, 250}, 128, 0),
              (std::vector<unsigned char>{192, 125, 80, 160}));
    // A mask of 128 applied to colour alpha 200 gives an effective alpha of 100.
    EXPECT_EQ(colourForm(4, {128, 50, 60, 70}, {200, 10, 100, 250}, 128, 1),
              (std::vector<unsigned char>{178, 31, 64, 118}));
    // A fully transparent destination under a full mask takes the colour unchanged.
    EXPECT_EQ(colourForm(4, {0, 0, 0, 0}, {255, 200, 100, 250}, 255, 0),
              (std::vector<unsigned char>{255, 200, 100, 250}));
    // Overlay of an opaque source onto a half-covered destination, 4 and 2 channels.
    EXPECT_EQ(colourForm(4, {128, 100, 100, 100}, {255, 200, 200, 200}, 255, 3),
              (std::vector<unsigned char>{255, 216, 216, 216}));
    EXPECT_EQ(colourForm(2, {128, 100}, {255, 200}, 255, 3), (std::vector<unsigned char>{255, 216}));
    // Opaque single bytes: source over destination.
    struct Case {
        int mode, s, d, want;
    };
    // In Overlay {200, 100}, cb is 0.392 (at most 0.5), so the result is 2 × 0.784 × 0.392 =
    // 0.615, which scales to 157.
    const Case cases[] = {{3, 200, 100, 157}, {3, 200, 200, 232}, {6, 128, 100, 201},
                          {7, 128, 100, 0},   {9, 200, 100, 134}, {9, 50, 100, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(colourForm(2, {255, (unsigned char)c.d}, {255, (unsigned char)c.s}, 255, c.mode)[1], c.want)
            << kNames[c.mode] << " " << c.s << " over " << c.d;
    // Luminosity of opaque red onto opaque blue.
    EXPECT_EQ(colourForm(4, {255, 0, 0, 255}, {255, 255, 0, 0}, 255, 15),
              (std::vector<unsigned char>{255, 54, 54, 255}));
}

// A mask byte of 0 or a colour alpha of 0 leaves every mode's pixel alone;
// Luminosity included (its result is weighted by the effective alpha).
TEST(Blend, ZeroCoverageChangesNothingInAnyMode)
{
    // An opaque blue destination, so any accidental write would show.
    const std::vector<unsigned char> dst = {255, 0, 0, 255};
    for (int mode = 0; mode < 16; ++mode) {
        EXPECT_EQ(colourForm(4, dst, {255, 255, 0, 0}, 0, mode), dst) << kNames[mode];
        // Here coverage is zero through the colour's own alpha byte, not through the mask.
        EXPECT_EQ(colourForm(4, dst, {0, 255, 0, 0}, 255, mode), dst) << kNames[mode];
        EXPECT_EQ(colourForm(2, {200, 100}, {255, 30}, 0, mode), (std::vector<unsigned char>{200, 100}));
    }
}

TEST(Blend, TransparentDestinationTakesTheWeightedSource)
{
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15})
        for (int m : {1, 100, 200, 255}) {
            // (256m) >> 8 equals m, so the result alpha is just the mask byte.
            const unsigned a = (256u * m) >> 8;
            const auto got = colourForm(4, {0, 0, 0, 0}, {255, 10, 128, 250}, (unsigned char)m, mode);
            EXPECT_EQ(got[0], a) << kNames[mode];
            const unsigned char src[3] = {10, 128, 250};
            // For m 100 and source 250: (101 × 250) >> 8 = 98.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i + 1], ((a + 1) * src[i]) >> 8) << kNames[mode] << " m " << m;
        }
}

// Pseudo-random pixels, repeatable.
void fillNoise(Gf_Pixmap& p, unsigned seed, bool premultiplied)
{
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) {
        unsigned char* px = p.samples + i * p.n;
        for (int k = 0; k < p.n; ++k) {
            // A linear congruential step, so the same seed always gives the same pixels.
            seed = seed * 1103515245u + 12345u;
            px[k] = (unsigned char)(seed >> 16);
        }
        // Each colour byte is scaled by the pixel's alpha byte, so no colour byte exceeds its
        // alpha.
        if (premultiplied)
            for (int k = 1; k < p.n; ++k) px[k] = (unsigned char)(px[k] * px[0] / 255);
    }
}

// Hue, Saturation, Color and the out-of-range 20 must give Normal's exact bytes.
TEST(Blend, UnsupportedModesDrawAsNormalWithOneWarningPerCall)
{
    Gf_Pixmap base(Gf_IRect(0, 0, 40, 30), 4), src(Gf_IRect(0, 0, 40, 30), 4), mask(Gf_IRect(0, 0, 40, 30), 1);
    fillNoise(base, 1, true);
    fillNoise(src, 2, false);
    fillNoise(mask, 3, false);
    const unsigned char colour[4] = {200, 10, 20, 30};
    Gf_Pixmap normalP(base), normalC(base);
    {
        LogCapture log;
        normalP.blendAny(&src, &mask, Gf_Pixmap::BlendNormal);
        normalC.blendAny(nullptr, colour, &mask, Gf_IRect(1, 1, -1, -1), Gf_Pixmap::BlendNormal);
        // Normal itself must log nothing, so any lines below come from the unsupported modes.
        EXPECT_TRUE(log.lines.empty());
    }
    for (int mode : {12, 13, 14, 20}) {
        Gf_Pixmap p(base), c(base);
        LogCapture log;
        p.blendAny(&src, &mask, Mode(mode));
        c.blendAny(nullptr, colour, &mask, Gf_IRect(1, 1, -1, -1), Mode(mode));
        EXPECT_EQ(0, std::memcmp(p.samples, normalP.samples, p.byteCount())) << mode;
        EXPECT_EQ(0, std::memcmp(c.samples, normalC.samples, c.byteCount())) << mode;
        // Two lines per mode, one for each blendAny call.
        ASSERT_EQ(log.lines.size(), 2u) << mode;
        EXPECT_EQ(log.lines[0].text, "Unsupported bleding mode specified. Forcing to use normal mode.");
    }
}

TEST(Blend, BandsGiveTheSamePixelsAsRowByRow)
{
    Gf_Pixmap base(Gf_IRect(0, 0, 300, 300), 4), src(Gf_IRect(0, 0, 300, 300), 4), mask(Gf_IRect(0, 0, 300, 300), 1);
    fillNoise(base, 4, true);
    fillNoise(src, 5, false);
    fillNoise(mask, 6, false);
    for (int mode : {0, 3, 9, 15}) {
        Gf_Pixmap whole(base), rows(base);
        whole.blendAny(&src, &mask, Mode(mode));
        for (int y = 0; y < 300; ++y) {
            // A one-row mask at row y confines each call to that row of the destination.
            Gf_Pixmap strip(Gf_IRect(0, y, 300, y + 1), 1);
            std::memcpy(strip.samples, mask.pixel(0, y), 300);
            rows.blendAny(&src, &strip, Mode(mode));
        }
        // Blending one row at a time must match the single full-mask call byte for byte.
        EXPECT_EQ(0, std::memcmp(whole.samples, rows.samples, whole.byteCount())) << kNames[mode];
    }
}

TEST(Blend, OnlyTheCommonAreaIsWritten)
{
    // The source covers 10..30 and the destination 0..25, so only 10..24 on each axis overlap.
    Gf_Pixmap dst(Gf_IRect(0, 0, 25, 25), 4, 0), src(Gf_IRect(10, 10, 30, 30), 4, 255);
    dst.blendAny(&src, nullptr, Gf_Pixmap::BlendMultiply);
    int written = 0;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            const bool inside = x >= 10 && y >= 10;
            written += inside;
            EXPECT_EQ(dst.pixel(x, y)[0], inside ? 255 : 0) << x << "," << y;
        }
    // 15 × 15 pixels receive an alpha of 255; all the others keep their 0.
    EXPECT_EQ(written, 15 * 15);

    // Colour form: area limits the work; the all-zero area draws nothing.
    Gf_Pixmap d2(Gf_IRect(0, 0, 8, 8), 4, 0), m2(Gf_IRect(0, 0, 8, 8), 1, 255);
    const unsigned char colour[4] = {255, 1, 2, 3};
    d2.blendAny(nullptr, colour, &m2, Gf_IRect(), Gf_Pixmap::BlendNormal);
    EXPECT_EQ(*std::max_element(d2.samples, d2.samples + d2.byteCount()), 0);
    // This area covers x 2 and 3 on row 2 only, so exactly two pixels are set.
    d2.blendAny(nullptr, colour, &m2, Gf_IRect(2, 2, 4, 3), Gf_Pixmap::BlendNormal);
    int set = 0;
    for (int i = 0; i < 64; ++i) set += d2.samples[i * 4] == 255;
    EXPECT_EQ(set, 2);
}

// Channel counts that differ: a one-channel destination takes the source's
// alpha (groups inside alpha-only renderers); other mismatches do nothing.
TEST(Blend, MismatchedChannelCountsStayInBounds)
{
    // Each rgba pixel's alpha equals its index, and its first colour byte is 7.
    Gf_Pixmap alpha(Gf_IRect(0, 0, 16, 16), 1, 0), rgba(Gf_IRect(0, 0, 16, 16), 4, 0);
    for (int i = 0; i < 256; ++i) {
        rgba.samples[i * 4] = (unsigned char)i;
        rgba.samples[i * 4 + 1] = 7;
    }
    Gf_Pixmap mask(Gf_IRect(0, 0, 16, 16), 1, 255);
    alpha.blendAny(&rgba, &mask, Gf_Pixmap::BlendMultiply);
    // (256i) >> 8 equals i, so the empty one-channel destination takes the source alpha exactly.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(alpha.samples[i], (256 * i) >> 8);
    alpha.blendAny(&rgba, nullptr, Gf_Pixmap::BlendNormal);  // union again
    // 100 + 100 − ((101 × 100) >> 8) = 100 + 100 − 39 = 161.
    EXPECT_EQ(alpha.samples[100], 100 + 100 - ((101 * 100) >> 8));

    Gf_Pixmap grey(Gf_IRect(0, 0, 16, 16), 2, 9);
    grey.blendAny(&rgba, nullptr, Gf_Pixmap::BlendNormal);
    rgba.blendAny(&alpha, nullptr, Gf_Pixmap::BlendNormal);
    // A two-channel destination under a four-channel source keeps its bytes.
    EXPECT_EQ(grey.samples[0], 9);

    // Colour form on one channel: union with the mask, colour and area ignored.
    Gf_Pixmap a1(Gf_IRect(0, 0, 2, 1), 1, 100), m1(Gf_IRect(0, 0, 2, 1), 1, 255);
    const unsigned char colour[4] = {0, 0, 0, 0};
    a1.blendAny(nullptr, colour, &m1, Gf_IRect(), Gf_Pixmap::BlendDarken);
    // The empty area did not stop the one-channel union: 100 under a full mask becomes 255.
    EXPECT_EQ(a1.samples[1], 255);
}

TEST(Blend, SpanFunctionMatchesTheColourForm)
{
    const unsigned char src[4] = {180, 30, 140, 250};
    for (int mode = 0; mode < 12; ++mode) {
        Gf_Pixmap viaBlend(Gf_IRect(0, 0, 64, 1), 4), viaSpan(Gf_IRect(0, 0, 64, 1), 4);
        fillNoise(viaBlend, 9, true);
        std::memcpy(viaSpan.samples, viaBlend.samples, viaBlend.byteCount());
        Gf_Pixmap mask(Gf_IRect(0, 0, 64, 1), 1);
        // The mask ramps from 0 to 252 in steps of 4, covering partial coverage across the row.
        for (int i = 0; i < 64; ++i) mask.samples[i] = (unsigned char)(i * 4);
        viaBlend.blendAny(nullptr, src, &mask, Gf_IRect(1, 1, -1, -1), Mode(mode));
        // The span function gets the same destination bytes, colour and mask as the colour form,
        // and must produce identical bytes.
        gf_BlendSpanFunction(mode)(viaSpan.samples, src, mask.samples, 0, 64);
        EXPECT_EQ(0, std::memcmp(viaBlend.samples, viaSpan.samples, viaSpan.byteCount())) << kNames[mode];
    }
}

}  // namespace
