// The first page of every corpus file the engine loads is rendered in this
// one process (under the sanitizers too). In the optimised tree pdftoppm
// renders the same pages at 72 dpi: every page it renders must come out
// here at its size, and the PSNR distribution against it is printed with
// the pages below 25 dB; agreement itself is reported, not asserted (real
// pages use fonts and features whose rendering differs by design). Files
// the document layer cannot load are listed apart: they are not the
// renderer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

TEST(RenderCorpus, FirstPagesRenderAtPdftoppmSize)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    std::vector<std::string> files;
    for (const auto& corpus : test_support::corpora())
        for (const std::string& f : test_support::listFilesBelow(corpus.dir, ".pdf")) files.push_back(f);
    if (files.empty()) GTEST_SKIP() << "no corpus";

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
    // pdftoppm's pages, four at a time, each bounded in time.
    test_support::TempDir dir("render-corpus");
    std::string list;
    for (size_t i = 0; i < files.size(); ++i) list += std::to_string(i) + " " + files[i] + "\n";
    test_support::writeFile(dir.file("list"), list);
    const std::string cmd = "cd " + test_support::shellQuote(dir.path()) +
                            " && xargs -P 4 -L 1 sh -c 'timeout 20 pdftoppm -hide-annotations -r 72 -f 1 -l 1 "
                            "-singlefile \"$1\" ref-$0 >/dev/null 2>&1; exit 0' < list";
    test_support::run(cmd);

    std::vector<PageScore> scores;
    std::vector<std::string> failures, sizeMismatches, notLoaded;
    for (size_t i = 0; i < files.size(); ++i) {
        RgbImage ref;
        const std::string refPath = dir.file("ref-" + std::to_string(i) + ".ppm");
        if (!page_render::readPpm(refPath, ref)) continue;
        std::remove(refPath.c_str());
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
