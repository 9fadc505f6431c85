// Every document of the corpus of real and damaged files opens (or fails)
// cleanly: load or repair, page list, first page, its boxes and annotations,
// and the outline trees.
#include <gtest/gtest.h>

#include "annots/annot_outline_tree.h"
#include "document/doc_test_util.h"
#include "support/log_capture.h"

namespace {

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    for (const std::string& name : test_support::listFiles(DOCSEAL_CORPUS_DIR, ".pdf"))
        files.push_back(std::string(DOCSEAL_CORPUS_DIR) + "/" + name);
    return files;
}

TEST(Corpus, EveryDocumentOpensOrFailsCleanly)
{
    std::vector<std::string> files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << DOCSEAL_CORPUS_DIR;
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
    // Most of the corpus is made of ordinary documents.
    EXPECT_GT(firstPages, static_cast<int>(files.size()) / 2);
}

}  // namespace
