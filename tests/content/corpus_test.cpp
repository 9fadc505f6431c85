// The interpreter over the corpus, through pagetool (one process for all the
// files), against independent oracles: a tokenizer of our own over qpdf's
// decoded content, and pdftoppm's rendering.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "content/time_limit.h"
#include "support/pdf_builder.h"
#include "support/test_util.h"

namespace {

const std::string kPagetool = std::string(DOCSEAL_BINARY_DIR) + "/bin/pagetool";
const std::string kOracle = std::string(DOCSEAL_SOURCE_DIR) + "/tests/content/page_oracle.py";

// The files at the top of both corpora.
std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    for (const test_support::Corpus& corpus : test_support::corpora())
        for (const std::string& name : test_support::listFiles(corpus.dir, ".pdf"))
            files.push_back(std::string(corpus.dir) + "/" + name);
    return files;
}

std::string quoted(const std::vector<std::string>& files)
{
    std::string out;
    for (const std::string& f : files) out += " " + test_support::shellQuote(f);
    return out;
}

// Runs the oracle in a mode over files; returns the pages it compared by
// operator counts and by ink.
std::pair<int, int> runOracle(const std::string& mode, const std::vector<std::string>& files)
{
    for (const char* tool : {"qpdf", "pdftoppm", "convert"}) EXPECT_TRUE(test_support::haveTool(tool)) << tool;
    test_support::TempDir dir("content-oracle");
    test_support::corpusReferences(files);  // pdftoppm's pages, shared with the other corpus tests
    std::string out;
    int status = test_support::run(test_support::python() + " " + test_support::shellQuote(kOracle) + " " + mode +
                                       " " + test_support::shellQuote(kPagetool) + " " +
                                       test_support::shellQuote(dir.path()) + quoted(files),
                                   &out, test_support::Stderr::Merge);
    EXPECT_EQ(status, 0) << out;
    size_t at = out.rfind("compared ");
    if (at == std::string::npos) {
        ADD_FAILURE() << out;
        return {0, 0};
    }
    int counted = 0, inked = 0;
    std::sscanf(out.c_str() + at, "compared %d pages by counts, %d by ink", &counted, &inked);
    std::printf("%s", out.substr(at).c_str());
    return {counted, inked};
}

}  // namespace

// Tree counts against a tokenizer over qpdf's decoded content, and the
// root's bounds against pdftoppm's ink, over every first page qpdf accepts.
TEST(ContentCorpus, FirstPagesAgreeWithIndependentOracles)
{
#ifdef CONTENT_TEST_SANITIZED
    GTEST_SKIP() << "compared in the ordinary tree; the sanitizer tree runs every page below";
#endif
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty());
    auto [counted, inked] = runOracle("all", files);
    EXPECT_GE(counted, 400);
    EXPECT_GE(inked, 10);
}

// Generated vector pages: matrices, saves and restores, rectangles, the
// curve shorthands and mitered strokes all stay inside the bounds.
TEST(ContentOracles, GeneratedVectorPagesStayInsideTheirBounds)
{
    const char* contents[] = {
        "q 2 0 0 2 10 10 cm 0 0 50 40 re f Q 100 100 30 30 re f",
        "q 1 0 0 1 50 50 cm q 0.7071 0.7071 -0.7071 0.7071 0 0 cm 0 0 60 20 re f Q Q",
        "20 20 m 60 150 100 10 v 180 180 l 150 30 40 170 y 10 w S",
        "q 0 0 1 rg 30 30 m 170 40 l 40 60 l 25 w 50 M 0 j S Q",
        "30 100 m 170 110 l 30 120 l 8 w 10 M 0 j 2 J S",
        "1 0 0 -1 0 200 cm 10 10 m 190 20 l 100 190 l h 3 w 1 j B",
        "0.1 w 10 10 m 190 190 l S 50 150 m 150 150 l S",
        "q 1 0 0.5 1 0 0 cm 20 20 100 100 re 6 w S Q",
    };
    test_support::TempDir dir("content-generated");
    std::vector<std::string> files;
    int n = 0;
    for (const char* c : contents) {
        std::string data = c;
        std::string pdf = test_support::classicPdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << >> /Contents 4 0 R >>",
             "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"},
            "/Root 1 0 R");
        files.push_back(dir.file("generated" + std::to_string(n++) + ".pdf"));
        test_support::writeFile(files.back(), pdf);
    }
    auto [counted, inked] = runOracle("all", files);
    EXPECT_EQ(counted, n);
    EXPECT_EQ(inked, n);
}

TEST(ContentCorpus, EveryFirstPageAndAppearanceInterprets)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty());
    std::string out;
    int status = test_support::run(test_support::shellQuote(kPagetool) + " interpret --annots" + quoted(files), &out);
    // Damaged files that do not load are reported on their line; a crash or
    // a sanitizer finding ends the process with another status.
    EXPECT_EQ(status, 0);
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_GE(lines, files.size());
}

namespace {

// text_oracle.py's verdict over files.
struct GlyphVerdict {
    int pages = 0, words = 0, mismatched = 0;
};

GlyphVerdict glyphOracle(const std::vector<std::string>& files)
{
    GlyphVerdict v;
    const std::string oracle = std::string(DOCSEAL_SOURCE_DIR) + "/tests/content/text_oracle.py";
    std::string out;
    int status = test_support::run(test_support::python() + " " + test_support::shellQuote(oracle) + " " +
                                       test_support::shellQuote(kPagetool) + quoted(files),
                                   &out, test_support::Stderr::Merge);
    EXPECT_EQ(status, 0) << out;
    size_t at = out.rfind("compared ");
    if (at == std::string::npos) {
        ADD_FAILURE() << out;
        return v;
    }
    std::sscanf(out.c_str() + at, "compared %d pages, %d words, %d mismatched", &v.pages, &v.words, &v.mismatched);
    std::printf("%s", out.substr(at).c_str());
    return v;
}

}  // namespace

// Glyph placement: every word box of pdftotext -bbox starts within 1 pt of
// a laid-out glyph origin, on generated pages that show an embedded font
// under every text-state and positioning operator (simple and composite
// fonts, forms, render modes, size 0 with word spacing).
TEST(ContentOracles, GlyphOriginsMeetPdftotextWordBoxes)
{
    for (const char* tool : {"pdftotext", "pdffonts"}) ASSERT_TRUE(test_support::haveTool(tool)) << tool;
    const std::string oracle = std::string(DOCSEAL_SOURCE_DIR) + "/tests/content/text_oracle.py";
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";  // fonts-dejavu-core
    test_support::TempDir dir("text-oracle");
    std::string listing;
    ASSERT_EQ(test_support::run(test_support::python() + " " + test_support::shellQuote(oracle) + " generate " +
                                    test_support::shellQuote(font) + " " + test_support::shellQuote(dir.path()),
                                &listing, test_support::Stderr::Merge),
              0)
        << listing;
    std::vector<std::string> files;
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
        files.push_back(listing.substr(start, end - start));
    const size_t generated = files.size();
    ASSERT_GE(generated, 8u);
    const GlyphVerdict v = glyphOracle(files);
    EXPECT_EQ(v.mismatched, 0);
    EXPECT_GE(v.pages, int(generated));
    EXPECT_GE(v.words, 100);
}

// The same over the corpus first pages that are unrotated, upright and in
// embedded fonts.
TEST(ContentCorpus, GlyphOriginsMeetPdftotextWordBoxes)
{
#ifdef CONTENT_TEST_SANITIZED
    GTEST_SKIP() << "compared in the ordinary tree; the sanitizer tree checks the generated pages";
#endif
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    for (const char* tool : {"pdftotext", "pdffonts"}) ASSERT_TRUE(test_support::haveTool(tool)) << tool;
    std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty());
    const GlyphVerdict v = glyphOracle(files);
    EXPECT_EQ(v.mismatched, 0);
    // Few corpus pages qualify: four, which hold four words.
    EXPECT_GE(v.pages, 4);
    EXPECT_GE(v.words, 4);
}

// pagetool over every page of a file and over one chosen page: page k shows
// k runs inside BT ... ET (by Tj, TJ, ' and ") and one outside, not counted.
TEST(ContentOracles, PagetoolCountsTextRunsOnEveryPage)
{
    const char* shows[] = {"(a) Tj ", "[(b) -20 (c)] TJ ", "(d) ' ", "1 2 (e) \" "};
    const int pages = 4;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int k = 1; k <= pages; ++k) {
        std::string data = "/F1 10 Tf (outside) Tj BT /F1 10 Tf ";
        for (int i = 0; i < k; ++i) data += shows[i % 4];
        data += "ET";
        int page = int(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 << "
                          "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents " +
                          std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    test_support::TempDir dir("pagetool-pages");
    std::string path = dir.file("pages.pdf");
    test_support::writeFile(path, test_support::classicPdf(objects, "/Root 1 0 R"));

    std::string out;
    ASSERT_EQ(test_support::run(test_support::shellQuote(kPagetool) + " interpret --all-pages " +
                                    test_support::shellQuote(path),
                                &out),
              0);
    std::string expected;
    for (int k = 1; k <= pages; ++k)
        expected += "page " + std::to_string(k) + "\tgroups=1 transforms=0 paths=0 textruns=" + std::to_string(k) +
                    " images=0 shadings=0 errors=0\n";
    EXPECT_EQ(out, expected);
    ASSERT_EQ(test_support::run(
                  test_support::shellQuote(kPagetool) + " interpret --page 3 " + test_support::shellQuote(path), &out),
              0);
    EXPECT_EQ(out, "groups=1 transforms=0 paths=0 textruns=3 images=0 shadings=0 errors=0\n");
    EXPECT_NE(test_support::run(
                  test_support::shellQuote(kPagetool) + " interpret --page 5 " + test_support::shellQuote(path), &out),
              0);
}
