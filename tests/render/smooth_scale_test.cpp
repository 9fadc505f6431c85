// Smooth scaling: the tap tables, placement and clipping, and the resampled
// pixels against ImageMagick's Hermite filter (the same cubic kernel).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/pixmap.h"
#include "render/smooth_scale.h"
#include "support/test_util.h"

namespace {

// Lets unique_ptr release pixmaps through gf_DropPixmap, so an ASSERT that leaves a test early
// still frees every pixmap made so far.
struct PixmapDeleter {
    void operator()(Gf_Pixmap* p) const { gf_DropPixmap(p); }
};
using PixmapPtr = std::unique_ptr<Gf_Pixmap, PixmapDeleter>;

// A weight record holds the first source index, then the tap count, then that many weights; this
// returns the weights and stores the first index in *first.
std::vector<int> recordTaps(const Gf_Weights& w, int k, int* first)
{
    const int* rec = w.record(k);
    *first = rec[0];
    return std::vector<int>(rec + 2, rec + 2 + rec[1]);
}

// A smooth gray test picture with some detail.
PixmapPtr makeGray(int w, int h)
{
    // One sample per pixel, row by row, so pixel (x, y) is sample y * w + x.
    PixmapPtr p(new Gf_Pixmap(0, 0, w, h, 1));
    // 128 plus or minus 100 plus or minus 20 stays within 8 to 248, so the cast never wraps.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->samples[y * w + x] = static_cast<unsigned char>(
                128 + 100 * std::sin(x * 0.21) * std::cos(y * 0.17) + 20 * std::sin((x + y) * 0.05));
    return p;
}

}  // namespace

TEST(SmoothScale, HalvingFourSamplesGivesTheKnownTaps)
{
    // Four samples halved to two: maxTaps allows four, but each record holds three weights, and
    // the second record starts one sample later and lists them in reverse.
    Gf_WeightsPtr w = buildWeightTable(4, 0, 2, 2, 0, 2, 1, false, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->maxTaps, 4);
    EXPECT_EQ(w->entryCount, 2);
    int first = -1;
    EXPECT_EQ(recordTaps(*w, 0, &first), (std::vector<int>{108, 108, 20}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(recordTaps(*w, 1, &first), (std::vector<int>{20, 108, 108}));
    EXPECT_EQ(first, 1);
    // Doubling four samples to eight needs at most two taps per output; outputs 0 and 7 sit at the
    // borders and are left out of the sum check.
    Gf_WeightsPtr up = buildWeightTable(4, 0, 8, 8, 0, 8, 1, false, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->maxTaps, 2);
    // inner pixels sum to exactly 256
    for (int k = 1; k < 7; ++k) {
        int sum = 0;
        for (int t : recordTaps(*up, k, &first)) sum += t;
        EXPECT_EQ(sum, 256) << k;
    }
}

TEST(SmoothScale, PlacementClipAndDegenerateSources)
{
    PixmapPtr src = makeGray(7, 5);
    Gf_IRect patch;
    Gf_WeightsPtr v, h;
    // width -10 at x 20.5: start 10, count 11, written right to left
    PixmapPtr m(prepareSmoothScale(7, 5, 1, 20.5, 0, -10, 5, nullptr, patch, v, h));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->x, 10);
    EXPECT_EQ(m->w, 11);
    // The flip lives in the horizontal table; the returned pixmap still has a positive width of
    // 11.
    EXPECT_TRUE(h->mirrored);
    // a clip cutting 5 columns off the left
    Gf_IRect clip(5, -100, 100, 100);
    PixmapPtr c(smoothScalePixmap(src.get(), 0, 0, 20, 10, &clip));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->x, 5);
    EXPECT_EQ(c->w, 15);
    // This clip lies wholly outside the 20 x 10 placement, so the call returns null, not an empty
    // pixmap.
    Gf_IRect nothing(50, 50, 60, 60);
    EXPECT_EQ(smoothScalePixmap(src.get(), 0, 0, 20, 10, &nothing), nullptr);
    // non-finite and enormous placements give nothing
    EXPECT_EQ(smoothScalePixmap(src.get(), NAN, 0, 20, 10, nullptr), nullptr);
    EXPECT_EQ(smoothScalePixmap(src.get(), 0, 0, INFINITY, 10, nullptr), nullptr);
    EXPECT_EQ(smoothScalePixmap(src.get(), 0, 0, 1e12, 1e12, nullptr), nullptr);
    EXPECT_EQ(smoothScalePixmap(src.get(), 0, 0, 3e5, 3e5, nullptr), nullptr);  // beyond the budget
    // 1 x 1 source: copies of the pixel
    PixmapPtr one(new Gf_Pixmap(0, 0, 1, 1, 2));
    one->samples[0] = 200;
    one->samples[1] = 7;
    // Each of the two channels keeps its own value: 200 and 7 reappear in all six pixels of the 3
    // x 2 result.
    PixmapPtr six(smoothScalePixmap(one.get(), 0, 0, 3, 2, nullptr));
    ASSERT_TRUE(six);
    ASSERT_EQ(six->w * six->h, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(six->samples[2 * i], 200);
        EXPECT_EQ(six->samples[2 * i + 1], 7);
    }
    // one column mirrored vertically: the column upside down
    PixmapPtr col(new Gf_Pixmap(0, 0, 1, 5, 1));
    for (int i = 0; i < 5; ++i) col->samples[i] = static_cast<unsigned char>(i * 50);
    PixmapPtr up(smoothScalePixmap(col.get(), 0, 0, 1, 5, nullptr));
    // Height -5 from y 5 covers the same rows as height 5 from y 0; only the order differs.
    PixmapPtr down(smoothScalePixmap(col.get(), 0, 5, 1, -5, nullptr));
    ASSERT_TRUE(up && down);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(up->samples[i], down->samples[4 - i]) << i;
    // An unscaled column keeps its middle sample: 2 * 50 = 100.
    EXPECT_EQ(up->samples[2], 100);
}

TEST(SmoothScale, MirroredEqualsFlipped)
{
    PixmapPtr src = makeGray(40, 30);
    PixmapPtr plain(smoothScalePixmap(src.get(), 0, 0, 17, 13, nullptr));
    // A negative size anchors at the far edge, 17 or 13, so all three results cover the same box.
    PixmapPtr flipX(smoothScalePixmap(src.get(), 17, 0, -17, 13, nullptr));
    PixmapPtr flipY(smoothScalePixmap(src.get(), 0, 13, 17, -13, nullptr));
    ASSERT_TRUE(plain && flipX && flipY);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x) {
            EXPECT_EQ(plain->samples[y * 17 + x], flipX->samples[y * 17 + 16 - x]);
            // rows are read bottom up through the same table: ties in the
            // tap normalisation may land one unit apart
            EXPECT_LE(std::abs(plain->samples[y * 17 + x] - flipY->samples[(12 - y) * 17 + x]), 1);
        }
    // matrix paths: axis-aligned rewrites the matrix to the result's box
    Gf_Matrix m(17, 0, 0, -13, 3, 20);
    // The matrix maps the unit square from y 20 down to y 7; afterwards d is 13 and f is 20 - 13 =
    // 7, the upright box.
    PixmapPtr viaMatrix(smoothScaleForMatrix(src.get(), m, 0, 0, nullptr));
    ASSERT_TRUE(viaMatrix);
    EXPECT_EQ(m.a, 17);
    EXPECT_EQ(m.d, 13);
    EXPECT_EQ(m.e, 3);
    EXPECT_EQ(m.f, 7);
    Gf_Matrix bad(NAN, 0, 0, 1, 0, 0);
    // A NaN entry makes the call return null.
    EXPECT_EQ(smoothScaleForMatrix(src.get(), bad, 10, 10, nullptr), nullptr);
}

TEST(SmoothScale, AgreesWithImageMagickHermite)
{
    using namespace test_support;
    // Needs ImageMagick's convert on the PATH.
    ASSERT_TRUE(haveTool("convert"));
    const int W = 146, H = 110;
    PixmapPtr src = makeGray(W, H);
    const std::string dir = makeTempDir("smooth");
    // Binary PGM: width, height and maximum 255 in the header, then the one-byte samples row by
    // row.
    std::string pgm = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    pgm.append(reinterpret_cast<const char*>(src->samples), size_t(W * H));
    writeFile(dir + "/in.pgm", pgm);
    // Sizes round to the nearest pixel: 146 / 7.3 is 20 exactly, 110 / 7.3 is about 15.07 and
    // gives 15.
    for (double factor : {0.5, 1.0 / 3, 1 / 7.3, 2.0, 3.5}) {
        const int w = int(std::lround(W * factor)), h = int(std::lround(H * factor));
        PixmapPtr ours(smoothScalePixmap(src.get(), 0, 0, w, h, nullptr));
        ASSERT_TRUE(ours);
        ASSERT_EQ(ours->w, w);
        ASSERT_EQ(ours->h, h);
        // The ! makes convert ignore the aspect ratio, so its output size matches ours.
        const std::string cmd = "convert " + dir + "/in.pgm -filter Hermite -resize " + std::to_string(w) + "x" +
                                std::to_string(h) + "! -depth 8 " + dir + "/out.pgm";
        ASSERT_EQ(run(cmd), 0) << cmd;
        const std::string im = readFile(dir + "/out.pgm");
        ASSERT_GE(im.size(), size_t(w * h));
        // The pixels are read as the last w * h bytes, which skips the header convert wrote.
        const unsigned char* theirs = reinterpret_cast<const unsigned char*>(im.data() + im.size() - size_t(w * h));
        int worst = 0;
        // The outer ring of pixels is skipped; only interior pixels must agree within 2.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                worst = std::max(worst, std::abs(int(ours->samples[y * w + x]) - int(theirs[y * w + x])));
        EXPECT_LE(worst, 2) << "factor " << factor;
    }
    removeTree(dir);
}
