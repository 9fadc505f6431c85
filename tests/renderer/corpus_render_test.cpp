// The first page of every corpus file the engine loads is rendered in this
// one process (under the sanitizers too). In the optimised tree pdftoppm
// renders the same pages at 72 dpi: every page it renders must come out
// here at its size, and the PSNR distribution against it is printed with
// the pages below 25 dB; agreement itself is reported, not asserted (real
// pages use fonts and features whose rendering differs by design). Files
// the document layer cannot load are listed apart: they are not the
// renderer's.
//
// With RENDER_CORPUS_DIFF_DIR set, every compared page below 25 dB is also
// written there as one PNG: this renderer's page, pdftoppm's and their
// difference side by side (white where they agree, darker where they
// differ, four times amplified), with index.txt listing PSNR and file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/time_limit.h"
#include "renderer/render_fixture.h"

using namespace render_test;

namespace {

struct PageScore {
    std::string path;
    double psnr;
};

// Ours, pdftoppm's and the amplified difference side by side.
RgbImage sideBySide(const RgbImage& mine, const RgbImage& ref)
{
    RgbImage out;
    const int w = mine.width, h = mine.height;
    out.width = 3 * w;
    out.height = h;
    out.rgb.resize(size_t(out.width) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 3;
            unsigned char* row = &out.rgb[size_t(y) * size_t(out.width) * 3];
            for (int c = 0; c < 3; ++c) {
                const int d = std::min(255, 4 * std::abs(int(mine.rgb[at + c]) - int(ref.rgb[at + c])));
                row[size_t(x) * 3 + size_t(c)] = mine.rgb[at + c];
                row[(size_t(w) + size_t(x)) * 3 + size_t(c)] = ref.rgb[at + c];
                row[(2 * size_t(w) + size_t(x)) * 3 + size_t(c)] = static_cast<unsigned char>(255 - d);
            }
        }
    return out;
}

// A file name for the diff image of a corpus file: its path below the
// corpora with the separators replaced.
std::string diffName(const std::string& path)
{
    std::string name = path;
    const size_t at = name.find("/corpus/");
    if (at != std::string::npos) name = name.substr(at + 8);
    for (char& c : name)
        if (c == '/' || c == ' ') c = '_';
    return name;
}

TEST(RenderCorpus, FirstPagesRenderAtPdftoppmSize)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    std::vector<std::string> files;
    for (const auto& corpus : test_support::corpora())
        for (const std::string& f : test_support::listFilesBelow(corpus.dir, ".pdf")) files.push_back(f);
    ASSERT_FALSE(files.empty());

#ifdef CONTENT_TEST_SANITIZED
    // Rendering alone: pdftoppm's run over the corpus is the optimised tree's.
    std::vector<std::string> refused;
    size_t rendered = 0;
    for (const std::string& f : files) {
        page_render::PageRenderResult mine = renderFile(f, 72);
        if (mine.error.empty())
            ++rendered;
        else if (mine.error != "not loaded" && mine.error != "no pages")
            refused.push_back(f + ": " + mine.error);
    }
    std::printf("corpus first pages rendered: %zu of %zu files\n", rendered, files.size());
    for (const std::string& f : refused) std::printf("  not rendered: %s\n", f.c_str());
    EXPECT_TRUE(refused.empty());
    return;
#endif
    // pdftoppm's pages, shared with the other corpus tests of this tree.
    const std::string refs = test_support::corpusReferences(files);

    const char* diffEnv = std::getenv("RENDER_CORPUS_DIFF_DIR");
    const std::string diffDir = diffEnv ? diffEnv : "";
    if (!diffDir.empty()) test_support::run("mkdir -p " + test_support::shellQuote(diffDir));
    std::string diffIndex;

    std::vector<PageScore> scores;
    std::vector<std::string> failures, sizeMismatches, notLoaded;
    for (size_t i = 0; i < files.size(); ++i) {
        RgbImage ref;
        const std::string refPath = test_support::corpusReference(refs, files[i]);
        if (refPath.empty() || !page_render::readPpm(refPath, ref)) continue;
        page_render::PageRenderResult mine = renderFile(files[i], 72);
        if (mine.error == "not loaded" || mine.error == "no pages") {
            notLoaded.push_back(files[i] + ": " + mine.error);
            continue;
        }
        if (!mine.error.empty()) {
            failures.push_back(files[i] + ": " + mine.error);
            continue;
        }
        Agreement a = compare(mine.image, ref);
        if (!a.sameSize) {
            sizeMismatches.push_back(files[i] + ": " + std::to_string(mine.image.width) + "x" +
                                     std::to_string(mine.image.height) + " vs " + std::to_string(ref.width) + "x" +
                                     std::to_string(ref.height));
            continue;
        }
        scores.push_back({files[i], a.psnr});
        if (!diffDir.empty() && a.psnr < 25) {
            const std::string name = diffName(files[i]);
            page_render::writePpm(diffDir + "/" + name + ".ppm", sideBySide(mine.image, ref));
            char line[64];
            std::snprintf(line, sizeof line, "%5.1f  ", a.psnr);
            diffIndex += line + name + ".png  " + files[i] + "\n";
        }
    }
    if (!diffDir.empty()) {
        test_support::writeFile(diffDir + "/index.txt", diffIndex);
        const std::string q = test_support::shellQuote(diffDir);
        test_support::run("cd " + q + " && ls *.ppm >/dev/null 2>&1 && mogrify -format png *.ppm && rm -f *.ppm");
    }

    std::sort(scores.begin(), scores.end(), [](const PageScore& a, const PageScore& b) { return a.psnr < b.psnr; });
    const size_t n = scores.size();
    ASSERT_GT(n, 0u);
    auto quantile = [&](double q) { return scores[std::min(n - 1, size_t(q * double(n - 1) + 0.5))].psnr; };
    size_t atLeast25 = 0, atLeast30 = 0, atLeast40 = 0;
    for (const PageScore& s : scores) {
        atLeast25 += s.psnr >= 25;
        atLeast30 += s.psnr >= 30;
        atLeast40 += s.psnr >= 40;
    }
    std::printf("corpus first pages rendered by pdftoppm and compared: %zu\n", n);
    std::printf("PSNR against pdftoppm at 72 dpi: min %.1f  p10 %.1f  p25 %.1f  median %.1f  p75 %.1f  p90 %.1f dB\n",
                quantile(0), quantile(0.1), quantile(0.25), quantile(0.5), quantile(0.75), quantile(0.9));
    std::printf("pages at >= 25 dB: %.1f%%  >= 30 dB: %.1f%%  >= 40 dB: %.1f%%\n", 100.0 * atLeast25 / n,
                100.0 * atLeast30 / n, 100.0 * atLeast40 / n);
    for (const PageScore& s : scores)
        if (s.psnr < 25) std::printf("  below 25 dB: %5.1f  %s\n", s.psnr, s.path.c_str());
    for (const std::string& f : failures) std::printf("  not rendered: %s\n", f.c_str());
    for (const std::string& f : notLoaded) std::printf("  document not loaded (not the renderer's): %s\n", f.c_str());
    for (const std::string& f : sizeMismatches) std::printf("  size differs: %s\n", f.c_str());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(sizeMismatches.empty());
}

}  // namespace
