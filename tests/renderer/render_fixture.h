// Shared pieces of the renderer tests: one-page PDF files built in the test,
// rendering them in-process as pagetool does, pdftoppm as the oracle, and
// the comparison metric.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "content/cs_interpreter.h"
#include "resources/colour/colorspace.h"
#include "resources/fonts/font_engine.h"
#include "support/pdf_builder.h"
#include "support/test_util.h"
#include "tools/page_render.h"

namespace render_test {

using page_render::RgbImage;

// A stream object body.
inline std::string stream(const std::string& dict, const std::string& data)
{
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page file: objects 1 to 4 are the catalog, the page tree, the page
// and its content stream; extra objects follow from number 5.
inline std::string onePage(const std::string& content, const std::string& resources = "",
                           const std::vector<std::string>& extra = {}, const std::string& mediaBox = "0 0 200 200",
                           const std::string& pageExtra = "")
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Contents 4 0 R /Resources << " + resources +
            " >> " + pageExtra + " >>",
        stream("", content),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return test_support::classicPdf(objects, "/Root 1 0 R");
}

inline void setUpEngine()
{
    initEngine();
    pdf_InstallContentInterpreter();
    pdf_InitContentResources();
}

// Renders page 1 of the file in-process.
inline page_render::PageRenderResult renderFile(const std::string& path, double dpi, int page = 1,
                                                int64_t maxPixels = 0)
{
    setUpEngine();
    Pdf_Document doc;
    UString wide = gf_Utf8ToUString(path);
    page_render::PageRenderResult r;
    if (doc.loadW(wide, "") && doc.repairW(wide, "")) {
        r.error = "not loaded";
        return r;
    }
    if (doc.loadPageList()) {
        r.error = "no pages";
        return r;
    }
    return page_render::renderPage(doc, page, dpi, maxPixels);
}

// pdftoppm's rendering of one page; false when it made none.
inline bool popplerRender(const std::string& pdf, double dpi, RgbImage& out, const std::string& dir, int page = 1)
{
    const std::string prefix = dir + "/ref";
    const std::string cmd = "pdftoppm -hide-annotations -r " + std::to_string(dpi) + " -f " + std::to_string(page) +
                            " -l " + std::to_string(page) + " -singlefile " + test_support::shellQuote(pdf) + " " +
                            test_support::shellQuote(prefix);
    if (test_support::run(cmd) != 0) return false;
    const bool ok = page_render::readPpm(prefix + ".ppm", out);
    std::remove((prefix + ".ppm").c_str());
    return ok;
}

struct Agreement {
    double psnr = 0;       // dB over all channels; 99 for identical images
    double badShare = 0;   // pixels off by more than 48 with no match nearby
    bool sameSize = false;
};

inline int maxDiff(const unsigned char* a, const unsigned char* b)
{
    int m = 0;
    for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(int(a[c]) - int(b[c])));
    return m;
}

// The comparison metric: PSNR, and the share of pixels that differ by more
// than 48 in a channel and find no pixel within 48 in the other image's 3x3
// neighbourhood (either way round).
inline Agreement compare(const RgbImage& a, const RgbImage& b)
{
    Agreement r;
    r.sameSize = a.width == b.width && a.height == b.height;
    if (!r.sameSize || a.width == 0) return r;
    const int w = a.width, h = a.height;
    double sq = 0;
    long bad = 0;
    auto px = [w](const RgbImage& im, int x, int y) { return &im.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; };
    auto matched = [&](const RgbImage& p, const RgbImage& q, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                if (maxDiff(px(p, x, y), px(q, nx, ny)) <= 48) return true;
            }
        return false;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* pa = px(a, x, y);
            const unsigned char* pb = px(b, x, y);
            for (int c = 0; c < 3; ++c) {
                const double d = double(pa[c]) - double(pb[c]);
                sq += d * d;
            }
            if (maxDiff(pa, pb) > 48 && (!matched(a, b, x, y) || !matched(b, a, x, y))) ++bad;
        }
    const double mse = sq / (double(w) * h * 3);
    r.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    r.badShare = double(bad) / (double(w) * h);
    return r;
}

// The mean of each channel over a device box of an image.
inline void meanColor(const RgbImage& im, int x0, int y0, int x1, int y1, double* mean)
{
    double s[3] = {0, 0, 0};
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = &im.rgb[(size_t(y) * size_t(im.width) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) s[c] += p[c];
            ++n;
        }
    for (int c = 0; c < 3; ++c) mean[c] = n ? s[c] / n : 0;
}

// Renders the one-page file at 72 and 150 dpi here and with pdftoppm and
// checks the comparison metric, unless the page is a known divergence (its
// reason given), which only has to render. Calls back with both images at
// each resolution for further checks.
inline void checkAgainstPdftoppm(
    const std::string& name, const std::string& pdfBytes, const char* divergence,
    const std::function<void(double dpi, const RgbImage& mine, const RgbImage& ref)>& more = nullptr)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    test_support::TempDir dir("render-compare");
    const std::string pdf = dir.file(name + ".pdf");
    test_support::writeFile(pdf, pdfBytes);
    for (double dpi : {72.0, 150.0}) {
        SCOPED_TRACE(name + " at " + std::to_string(int(dpi)) + " dpi");
        page_render::PageRenderResult mine = renderFile(pdf, dpi);
        ASSERT_TRUE(mine.error.empty()) << mine.error;
        EXPECT_TRUE(mine.warning.empty()) << mine.warning;
        RgbImage ref;
        ASSERT_TRUE(popplerRender(pdf, dpi, ref, dir.path()));
        Agreement a = compare(mine.image, ref);
        ASSERT_TRUE(a.sameSize) << mine.image.width << "x" << mine.image.height << " vs " << ref.width << "x"
                                << ref.height;
        std::printf("%-32s %3d dpi  PSNR %6.2f dB  off %.3f%%%s\n", name.c_str(), int(dpi), a.psnr,
                    a.badShare * 100, divergence ? "  (known divergence)" : "");
        if (std::getenv("DOCSEAL_KEEP_TEST_FILES")) {
            page_render::writePpm(dir.file(name + "-" + std::to_string(int(dpi)) + "-mine.ppm"), mine.image);
            page_render::writePpm(dir.file(name + "-" + std::to_string(int(dpi)) + "-ref.ppm"), ref);
        }
        if (more) more(dpi, mine.image, ref);
        if (divergence) continue;
        EXPECT_GE(a.psnr, 30.0);
        EXPECT_LE(a.badShare, 0.005);
    }
}

}  // namespace render_test
