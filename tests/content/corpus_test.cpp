// The interpreter over the corpus, through pagetool (one process for all the
// files), against independent oracles: a tokenizer of our own over qpdf's
// decoded content, and pdftoppm's rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

const std::string kPagetool = std::string(DOCSEAL_BINARY_DIR) + "/bin/pagetool";
const std::string kOracle = std::string(DOCSEAL_SOURCE_DIR) + "/tests/content/page_oracle.py";

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    std::string base = std::string(DOCSEAL_CORPUS_DIR) + "/..";
    for (const char* dir : {"qpdf-qtest", "pdfium-testing"})
        for (const std::string& name : test_support::listFiles(base + "/" + dir, ".pdf"))
            files.push_back(base + "/" + dir + "/" + name);
    return files;
}

std::string quoted(const std::vector<std::string>& files)
{
    std::string out;
    for (const std::string& f : files) out += " " + test_support::shellQuote(f);
    return out;
}

// Runs the oracle in a mode; returns its output and checks its status.
void runOracle(const std::string& mode, int minimumPages)
{
    for (const char* tool : {"qpdf", "pdftoppm", "convert"}) ASSERT_TRUE(test_support::haveTool(tool)) << tool;
    std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty()) << "corpus not found next to " << DOCSEAL_CORPUS_DIR;
    test_support::TempDir dir("content-oracle");
    std::string out;
    int status = test_support::run(test_support::python() + " " + test_support::shellQuote(kOracle) + " " + mode +
                                       " " + test_support::shellQuote(kPagetool) + " " +
                                       test_support::shellQuote(dir.path()) + quoted(files),
                                   &out, test_support::Stderr::Merge);
    EXPECT_EQ(status, 0) << out;
    size_t at = out.rfind("compared ");
    ASSERT_NE(at, std::string::npos) << out;
    int compared = std::atoi(out.c_str() + at + 9);
    EXPECT_GE(compared, minimumPages) << out;
    std::printf("%s", out.substr(at).c_str());
}

}  // namespace

TEST(ContentCorpus, TreeCountsEqualAnIndependentOperatorCount)
{
    runOracle("counts", 100);
}

TEST(ContentCorpus, BoundsContainTheInkOfVectorPages)
{
    runOracle("ink", 10);
}

TEST(ContentCorpus, EveryFirstPageAndAppearanceInterprets)
{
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
