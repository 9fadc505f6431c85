// Every file of both corpora, and the small files of seal_fixtures.py, sealed
// through the library by one C host process: a sealed document draws its
// first page as the source does (poppler is the oracle, qpdf's plain rewrite
// the judge of damaged files), and every file a peer opens seals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

using test_support::shellQuote;

const std::string kHost = std::string(DOCSEAL_BINARY_DIR) + "/bin/docseal_c_host";
const std::string kApiDir = std::string(DOCSEAL_SOURCE_DIR) + "/tests/api/";

std::vector<std::string> corpusDirs()
{
    std::vector<std::string> dirs;
    for (const test_support::Corpus& c : test_support::corpora())
        if (!test_support::listFilesBelow(c.dir, ".pdf").empty()) dirs.push_back(c.dir);
    return dirs;
}

}  // namespace

// pdftoppm -r 36 of the first page of source and sealed copy agree at
// PSNR >= 40 dB, apart from the files listed in seal_exceptions.txt (qpdf's
// rewrite differs from the source too). The script seals in one process and
// runs each outside tool once per file, only where its answer counts.
TEST(SealCorpus, SealedFirstPagesDrawAsTheSources)
{
    if (test_support::kSanitized) GTEST_SKIP() << "compared in the ordinary tree; the sanitizer tree seals below";
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    std::vector<std::string> dirs = corpusDirs();
    ASSERT_EQ(dirs.size(), 2u) << "a corpus folder holds no PDF files";
    for (const char* tool : {"qpdf", "pdftoppm", "prlimit"}) ASSERT_TRUE(test_support::haveTool(tool)) << tool;
    ASSERT_EQ(test_support::run(test_support::python() + " -c 'import numpy'"), 0) << "python3-numpy is missing";
    test_support::TempDir dir("seal-corpus");
    const std::string fixtures = dir.file("seal-fixtures");
    ASSERT_EQ(test_support::run(test_support::python() + " " + shellQuote(kApiDir + "seal_fixtures.py") + " " +
                                shellQuote(fixtures)),
              0);
    test_support::corpusReferenceFolder();  // pdftoppm's pages of the sources, shared
    std::string command = test_support::python() + " " + shellQuote(kApiDir + "seal_corpus.py") + " " +
                          shellQuote(kHost) + " " + shellQuote(dir.file("work")) + " " +
                          shellQuote(kApiDir + "seal_exceptions.txt");
    for (const std::string& d : dirs) command += " " + shellQuote(d);
    command += " " + shellQuote(fixtures);
    std::string out;
    int status = test_support::run(command, &out, test_support::Stderr::Merge);
    std::printf("%s", out.c_str());
    EXPECT_EQ(status, 0) << out;
    size_t at = out.rfind("files: ");
    ASSERT_NE(at, std::string::npos) << out;
    int files = 0, sealed = 0, refused = 0, compared = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "files: %d, sealed: %d, refused: %d, pages compared: %d", &files, &sealed,
                          &refused, &compared),
              4);
    EXPECT_GE(files, 1100);
    EXPECT_GE(compared, 1000);
}

// The same files sealed in one process without a sanitizer finding: each
// call ends with a result code.
TEST(SealCorpus, EveryFileSealsOrIsRefusedWithItsCode)
{
    if (!test_support::kSanitized) GTEST_SKIP() << "the ordinary tree seals the same files above";
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    std::vector<std::string> dirs = corpusDirs();
    ASSERT_EQ(dirs.size(), 2u) << "a corpus folder holds no PDF files";
    test_support::TempDir dir("seal-corpus-asan");
    test_support::writeFile(dir.file("attachment.txt"), "sealed by the corpus test\n");
    // The library logs into logs/ below the current folder.
    std::string pairs;
    int n = 0;
    for (const std::string& d : dirs)
        for (const std::string& path : test_support::listFilesBelow(d, ".pdf"))
            pairs += path + "\t" + std::to_string(n++) + ".pdf\n";
    test_support::writeFile(dir.file("pairs"), pairs);
    std::string command =
        "cd " + shellQuote(dir.path()) + " && " + shellQuote(kHost) + " each attachment.txt corpus < pairs";
    std::string out;
    int status = test_support::run(command, &out);
    EXPECT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    int results = 0, sealed = 0;
    for (size_t at = out.find("\tresult "); at != std::string::npos; at = out.find("\tresult ", at + 1)) {
        ++results;
        if (out.compare(at, 10, "\tresult 0\n") == 0) ++sealed;
    }
    EXPECT_EQ(results, n);
    EXPECT_GE(sealed, 1000);
}
