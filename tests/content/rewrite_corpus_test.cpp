// Pages written back from their display trees over the corpus, through
// `pagetool rewrite` (many files per process): qpdf --check and pdftoppm of
// the original and the rewritten first page are the oracles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "content/time_limit.h"
#include "support/test_util.h"

namespace {

const std::string kPagetool = std::string(DOCSEAL_BINARY_DIR) + "/bin/pagetool";
const std::string kScript = std::string(DOCSEAL_SOURCE_DIR) + "/tests/content/rewrite_corpus.py";
const std::string kExceptions = std::string(DOCSEAL_SOURCE_DIR) + "/tests/content/rewrite_exceptions.txt";

std::vector<std::string> corpusDirs()
{
    std::vector<std::string> dirs;
    for (const test_support::Corpus& corpus : test_support::corpora())
        if (!test_support::listFiles(corpus.dir, ".pdf").empty()) dirs.push_back(corpus.dir);
    return dirs;
}

}  // namespace

// qpdf accepts every rewritten file and pdftoppm renders it like the
// original (PSNR >= 45 dB), apart from the listed exceptions. The script
// runs one pagetool process for the whole corpus and each outside tool once
// per file, only where its answer counts.
TEST(ContentRewriteCorpus, FirstPagesRoundTrip)
{
#ifdef CONTENT_TEST_SANITIZED
    GTEST_SKIP() << "rendered in the ordinary tree; the sanitizer tree writes every page below";
#endif
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    std::vector<std::string> dirs = corpusDirs();
    ASSERT_EQ(dirs.size(), 2u) << "a corpus folder holds no PDF files";
    for (const char* tool : {"qpdf", "pdftoppm"}) ASSERT_TRUE(test_support::haveTool(tool));
    ASSERT_EQ(test_support::run(test_support::python() + " -c 'import numpy'"), 0) << "python3-numpy is missing";
    test_support::TempDir dir("content-rewrite");
    test_support::corpusReferenceFolder();  // pdftoppm's pages of the originals, shared
    std::string command = test_support::python() + " " + test_support::shellQuote(kScript) + " " +
                          test_support::shellQuote(kPagetool) + " " + test_support::shellQuote(dir.path()) + " " +
                          test_support::shellQuote(kExceptions);
    for (const std::string& d : dirs) command += " " + test_support::shellQuote(d);
    std::string out;
    int status = test_support::run(command, &out, test_support::Stderr::Merge);
    EXPECT_EQ(status, 0) << out;
    size_t at = out.rfind("pages rendered by pdftoppm: ");
    ASSERT_NE(at, std::string::npos) << out;
    int rendered = 0, passed = 0;
    std::sscanf(out.c_str() + at, "pages rendered by pdftoppm: %d, passed: %d", &rendered, &passed);
    std::printf("%s", out.c_str());
    EXPECT_GE(rendered, 700);
    EXPECT_GE(passed, 700);
}

// Every first page is written back and saved in one process without a
// sanitizer finding.
TEST(ContentRewriteCorpus, EveryFirstPageIsWrittenWithoutFaults)
{
#ifndef CONTENT_TEST_SANITIZED
    GTEST_SKIP() << "the ordinary tree checks the same pages above";
#endif
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    std::vector<std::string> dirs = corpusDirs();
    ASSERT_EQ(dirs.size(), 2u) << "a corpus folder holds no PDF files";
    test_support::TempDir dir("content-rewrite-asan");
    std::string command = test_support::shellQuote(kPagetool) + " rewrite";
    int n = 0;
    for (const std::string& d : dirs)
        for (const std::string& name : test_support::listFiles(d, ".pdf"))
            command += " " + test_support::shellQuote(d + "/" + name) + " " +
                       test_support::shellQuote(dir.file(std::to_string(n++) + ".pdf"));
    std::string out;
    int status = test_support::run(command, &out);
    EXPECT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    int written = 0;
    for (size_t at = out.find("\twritten"); at != std::string::npos; at = out.find("\twritten", at + 1)) ++written;
    EXPECT_GE(written, 700);
}
