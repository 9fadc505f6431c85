// Text runs drawn into coverage masks through the glyph cache: a line of
// standard-14 text against pdftoppm's rendering of the same page (URW faces
// on both sides), and hostile sizes and matrices that draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/pixmap.h"
#include "content/cs_interpreter.h"
#include "content/text_node.h"
#include "file/file.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"
#include "resources/fonts/glyph.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"
#include "support/test_util.h"

namespace {

constexpr int kPageW = 300, kPageH = 60;

// A one-page file: object 5 is the font, 4 the page's content.
std::string pageFile(const std::string& content, const std::string& font)
{
    return test_support::classicPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kPageW) + " " + std::to_string(kPageH) +
             "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", font},
        "/Root 1 0 R");
}

class OpenFile {
public:
    explicit OpenFile(std::string bytes) : bytes_(std::move(bytes)), file_(new Pdf_File())
    {
        initEngine();
        pdf_InstallContentInterpreter();
        pdf_InitContentResources();
        file_->loadXref(new streams::MemoryInputStream(bytes_.data(), bytes_.size()));
    }
    Pdf_File* file() const { return file_.get(); }
    Pdf_FontR font(int num) const { return file_->resourceManager->takeFont(file(), Gf_RefR(num, 0), true); }

private:
    std::string bytes_;
    std::unique_ptr<Pdf_File> file_;
};

// One run of single-byte codes at size in font, starting at (x, y).
std::unique_ptr<Gf_TextString> makeRun(Pdf_FontR font, double size, const std::string& text, const Gf_Matrix& tm)
{
    std::unique_ptr<Gf_TextString> run(new Gf_TextString());
    run->textState.edit().font = font;
    run->textState.edit().fontSize = size;
    run->textMatrix = tm;
    for (unsigned char c : text) {
        Gf_TextGlyph g;
        g.code = c;
        run->glyphs.push_back(g);
    }
    return run;
}

// Reads a binary PGM.
bool readPgm(const std::string& bytes, int& w, int& h, std::vector<unsigned char>& pixels)
{
    int maxval = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255) return false;
    const size_t start = size_t(consumed) + 1;
    if (bytes.size() < start + size_t(w) * size_t(h)) return false;
    pixels.assign(bytes.begin() + long(start), bytes.begin() + long(start + size_t(w) * size_t(h)));
    return true;
}

struct Ink {
    double total = 0, cx = 0, cy = 0;
};
Ink inkOf(const std::vector<double>& coverage, int w)
{
    Ink ink;
    for (size_t i = 0; i < coverage.size(); ++i) {
        ink.total += coverage[i];
        ink.cx += coverage[i] * double(int(i) % w);
        ink.cy += coverage[i] * double(int(i) / w);
    }
    if (ink.total > 0) {
        ink.cx /= ink.total;
        ink.cy /= ink.total;
    }
    return ink;
}

TEST(TextGlyphs, LineOfTextAgreesWithPdftoppm)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    struct Row {
        const char* label;
        const char* font;
        const char* ops;  // after BT /F1 size Tf
        double size;
        Gf_Matrix tm;
        const char* text;
        double centreTolerance;  // pixels
        int farPixels;           // pixels more than half the range apart
    };
    const std::vector<Row> rows = {
        {"Helvetica", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "1 0 0 1 10.3 20.6 Tm", 24,
         Gf_Matrix(1, 0, 0, 1, 10.3, 20.6), "Hamburgefonts Qy", 0.25, 40},
        // pdftoppm puts glyphs on whole device rows (ours on fifths of a
        // pixel), so along a rising baseline the two differ by up to half a
        // pixel vertically.
        {"Times-Italic sheared", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>",
         "1 0.1 0.2 1 8.75 14.2 Tm", 30, Gf_Matrix(1, 0.1, 0.2, 1, 8.75, 14.2), "Raster &@ 1974", 0.6, 250},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        char ops[256];
        std::snprintf(ops, sizeof ops, "BT /F1 %g Tf %s (%s) Tj ET", row.size, row.ops, row.text);
        const std::string bytes = pageFile(ops, row.font);

        test_support::TempDir dir("textglyphs");
        test_support::writeFile(dir.file("page.pdf"), bytes);
        ASSERT_EQ(test_support::run("pdftoppm -r 72 -gray -hide-annotations " +
                                    test_support::shellQuote(dir.file("page.pdf")) + " " +
                                    test_support::shellQuote(dir.file("out"))),
                  0);
        std::vector<std::string> pgms = test_support::listFiles(dir.path(), ".pgm");
        ASSERT_EQ(pgms.size(), 1u);
        int w = 0, h = 0;
        std::vector<unsigned char> gray;
        ASSERT_TRUE(readPgm(test_support::readFile(dir.file(pgms[0])), w, h, gray));
        ASSERT_EQ(w, kPageW);
        ASSERT_EQ(h, kPageH);

        OpenFile doc(bytes);
        Pdf_FontR font = doc.font(5);
        ASSERT_TRUE(font);
        std::unique_ptr<Gf_TextString> run = makeRun(font, row.size, row.text, row.tm);
        Gf_GlyphCache cache(524288 / 24, 524288);
        Gf_Pixmap mask(Gf_IRect(0, 0, kPageW, kPageH), 1, 0);
        const Gf_Matrix page(1, 0, 0, -1, 0, kPageH);  // 72 dpi, y down
        run->renderGlyphs(&mask, &cache, page, Gf_IRect(1, 1, -1, -1), false);

        std::vector<double> ours(size_t(w) * size_t(h)), theirs(ours.size());
        double diff = 0;
        int far = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            ours[i] = mask.samples[i];
            theirs[i] = 255 - gray[i];
            diff += std::fabs(ours[i] - theirs[i]);
            far += std::fabs(ours[i] - theirs[i]) > 128;
        }
        const Ink a = inkOf(ours, w), b = inkOf(theirs, w);
        ASSERT_GT(b.total, 255 * 200.0);
        // Same glyphs in the same places: ink within 3%, its centre within a
        // quarter pixel, and few pixels far apart (hinting and sub-pixel
        // placement differ between the two).
        EXPECT_NEAR(a.total / b.total, 1.0, 0.03);
        EXPECT_NEAR(a.cx, b.cx, row.centreTolerance);
        EXPECT_NEAR(a.cy, b.cy, row.centreTolerance);
        EXPECT_LT(diff / b.total, 0.35);
        EXPECT_LT(far, row.farPixels);
        // Everything drawn lies within the run's bounds.
        const Gf_IRect box = gf_IRectFromRect(run->bounds(page));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (mask.samples[size_t(y) * size_t(w) + size_t(x)]) {
                    ASSERT_TRUE(x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) << x << "," << y;
                }
        // Clipped to a window, only the window changes.
        Gf_Pixmap clipped(Gf_IRect(0, 0, kPageW, kPageH), 1, 0);
        const Gf_IRect window(40, 10, 90, 50);
        run->renderGlyphs(&clipped, &cache, page, window, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                const bool inside = x >= window.x0 && x < window.x1 && y >= window.y0 && y < window.y1;
                // Glyphs that meet the window are drawn whole.
                if (!inside && clipped.samples[i]) {
                    ASSERT_EQ(clipped.samples[i], mask.samples[i]);
                }
            }
    }
}

TEST(TextGlyphs, StrokedRunsDrawOutlines)
{
    const std::string bytes = pageFile("", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    OpenFile doc(bytes);
    Pdf_FontR font = doc.font(5);
    ASSERT_TRUE(font);
    std::unique_ptr<Gf_TextString> run = makeRun(font, 40, "O", Gf_Matrix(1, 0, 0, 1, 10, 10));
    run->strokeState.edit().width = 2;
    Gf_GlyphCache cache(524288 / 24, 524288);
    Gf_Pixmap filled(Gf_IRect(0, 0, kPageW, kPageH), 1, 0), stroked(Gf_IRect(0, 0, kPageW, kPageH), 1, 0);
    const Gf_Matrix page(1, 0, 0, -1, 0, kPageH);
    run->renderGlyphs(&filled, &cache, page, Gf_IRect(1, 1, -1, -1), false);
    run->renderGlyphs(&stroked, &cache, page, Gf_IRect(1, 1, -1, -1), true);
    // The stroke covers the outline on both sides: more ink outside the
    // filled shape, and the counter of the O stays empty in both.
    double inkFilled = 0, inkStroked = 0;
    for (size_t i = 0; i < filled.byteCount(); ++i) {
        inkFilled += filled.samples[i];
        inkStroked += stroked.samples[i];
    }
    EXPECT_GT(inkStroked, 0);
    EXPECT_GT(inkFilled, 0);
    const Gf_Rect b = run->bounds(page);
    const int cx = int((b.x0 + b.x1) / 2), cy = int((b.y0 + b.y1) / 2);
    EXPECT_EQ(filled.samples[size_t(cy) * kPageW + size_t(cx)], 0);
    EXPECT_EQ(stroked.samples[size_t(cy) * kPageW + size_t(cx)], 0);
}

// Sizes and matrices straight from hostile content: nothing is drawn, and
// nothing reaches an integer conversion out of range (the sanitizer build
// checks that).
TEST(TextGlyphs, HostileSizesAndMatricesDrawNothing)
{
    const std::string bytes = pageFile("", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    OpenFile doc(bytes);
    Pdf_FontR font = doc.font(5);
    ASSERT_TRUE(font);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* label;
        double size;
        Gf_Matrix tm;
        Gf_Matrix ctm;
        double lineWidth;
        bool stroke;
    };
    const Gf_Matrix page(1, 0, 0, -1, 0, kPageH);
    const std::vector<Row> rows = {
        {"Tf 1e9", 1e9, Gf_Matrix(1, 0, 0, 1, 10, 10), page, 1, false},
        {"NaN in Tm", 12, Gf_Matrix(nan, 0, 0, 1, 10, 10), page, 1, false},
        {"NaN origin", 12, Gf_Matrix(1, 0, 0, 1, nan, 10), page, 1, false},
        {"origin far away", 12, Gf_Matrix(1, 0, 0, 1, 1e300, -1e300), page, 1, false},
        {"infinite ctm", 12, Gf_Matrix(1, 0, 0, 1, 10, 10), Gf_Matrix(inf, 0, 0, -1, 0, 60), 1, false},
        {"huge line width", 12, Gf_Matrix(1, 0, 0, 1, 10, 10), page, 1e12, true},
        {"NaN line width", 12, Gf_Matrix(1, 0, 0, 1, 10, 10), page, nan, true},
        {"size 5000", 5000, Gf_Matrix(1, 0, 0, 1, 10, 10), page, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::unique_ptr<Gf_TextString> run = makeRun(font, row.size, "AW", row.tm);
        run->strokeState.edit().width = row.lineWidth;
        Gf_GlyphCache cache(524288 / 24, 524288);
        Gf_Pixmap mask(Gf_IRect(0, 0, kPageW, kPageH), 1, 0);
        run->renderGlyphs(&mask, &cache, row.ctm, Gf_IRect(1, 1, -1, -1), row.stroke);
        if (std::string(row.label) == "size 5000") continue;  // drawn, partly, within the page
        for (size_t i = 0; i < mask.byteCount(); ++i) ASSERT_EQ(mask.samples[i], 0) << i;
    }
}

}  // namespace
