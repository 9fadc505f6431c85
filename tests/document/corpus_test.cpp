// Every document of the corpus of real and damaged files opens (or fails)
// cleanly: load or repair, page list, first page, its boxes and annotations,
// and the outline trees.
#include <gtest/gtest.h>

#include "annots/annot_outline_tree.h"
#include "document/doc_test_util.h"
#include "support/log_capture.h"

namespace {

// Every document of one corpus, in this one process.
void openCorpus(const test_support::Corpus& corpus, double expectedShare)
{
    DS_NEED_CORPUS(corpus.dir);
    std::vector<std::string> files = test_support::listFilesBelow(corpus.dir, ".pdf");
    ASSERT_FALSE(files.empty()) << "no PDF files in " << corpus.dir;
    LogCapture quiet;  // the damaged files log plenty
    int firstPages = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        Pdf_Document doc;
        if (doc.loadW(widen(path), "") && doc.repairW(widen(path), "")) continue;
        if (doc.loadPageList()) continue;
        EXPECT_GT(doc.getPageCount(), 0);
        Pdf_Page* page = nullptr;
        try {
            page = doc.loadPage();
        } catch (const PdfException&) {
            continue;  // an /Annots that is not an array
        }
        if (!page) continue;
        ++firstPages;
        Gf_Rect box = page->getVisibleBox();
        EXPECT_LE(box.x0, box.x1);
        int rotate = page->getRotate();
        EXPECT_TRUE(rotate >= 0 && rotate < 360);
        for (int i = 0; i < page->getAnnotCount(); ++i) page->getAnnotSubtype(i);
        doc.getOutlines()->load(&doc);
        doc.getBookmarks()->load(&doc);
    }
    std::printf("%s: %zu files, first page of %d\n", corpus.name, files.size(), firstPages);
    EXPECT_GT(firstPages, static_cast<int>(files.size() * expectedShare));
}

TEST(Corpus, EveryDocumentOpensOrFailsCleanly)
{
    // Most of the corpus is made of ordinary documents.
    openCorpus(test_support::corpora()[0], 0.5);
}

TEST(Corpus, EveryPdfiumTestDocumentOpensOrFailsCleanly)
{
    openCorpus(test_support::corpora()[1], 0.5);
}

}  // namespace
