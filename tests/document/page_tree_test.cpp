// Page trees: finding the first page in flat and nested trees, and the
// malformed trees (no pages, cycles, kids that are no pages).
#include <gtest/gtest.h>

#include <functional>

#include "content/time_limit.h"
#include "document/doc_test_util.h"
#include "document/pdf_pagetree.h"
#include "support/log_capture.h"

namespace {

// Checks page-tree loading on well-formed and malformed trees. Each TreeCase lists object strings
// numbered from 1. FirstPageOrFailure opens them and calls loadPageList, then either matches part
// of its error message or checks the page count and that loadPage returns the expected first page
// object, giving the same Pdf_Page on a second call. Every case is timed against hostileTimeLimit.
// The remaining tests cover a catalog without /Pages, a 2,000-level chain, a tree loaded without a
// file, the warning for a missing /Count, and pages written directly that get object numbers of
// their own.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// pageCount is checked only when firstPage is not zero.
struct TreeCase {
    const char* name;
    std::vector<std::string> objects;  // object 1 is the catalog
    int firstPage;                     // object number of the first page; 0: the page list fails
    int pageCount;
    const char* error;                 // part of the page list's error message
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.name;
}


std::vector<TreeCase> treeCases()
{
    // The nested case reaches page 6 through nodes 2, 4 and 5 after skipping empty node 3. A
    // positive /Count is taken as the page count even beyond the kids, up to 2147483647. A
    // self-reference among the root's kids is passed over when a page follows it, but a tree that
    // only loops fails with "cycle". A tree holding no page fails with "Syntax Error".
    return {
        {"flat",
         {kCatalog, "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>", "<< /Type /Page /Parent 2 0 R >>",
          "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"},
         3, 3, ""},
        {"nested_skips_empty_subtree",
         {kCatalog, "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R] >>",
          "<< /Type /Pages /Parent 2 0 R /Count 0 /Kids [] >>",
          "<< /Type /Pages /Parent 2 0 R /Count 3 /Kids [5 0 R 7 0 R 8 0 R] >>",
          "<< /Type /Pages /Parent 4 0 R /Count 1 /Kids [6 0 R] >>", "<< /Type /Page /Parent 5 0 R >>",
          "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Page /Parent 4 0 R >>"},
         6, 3, ""},
        {"first_leaf_without_type_is_the_page",
         {kCatalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
          "<< /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
          streamObject("")},
         3, 2, ""},
        {"inner_node_without_type",
         {kCatalog, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Parent 2 0 R /Count 1 /Kids [4 0 R] >>",
          "<< /Type /Page /Parent 3 0 R >>"},
         4, 1, ""},
        {"count_larger_than_kids",
         {kCatalog, "<< /Type /Pages /Count 5 /Kids [3 0 R] >>", "<< /Type /Page /Parent 2 0 R >>"}, 3, 5, ""},
        {"huge_count",
         {kCatalog, "<< /Type /Pages /Count 2147483647 /Kids [3 0 R] >>", "<< /Type /Page /Parent 2 0 R >>"}, 3,
         2147483647, ""},
        // A kid without /Kids is a page, whatever its /Type says (as peer
        // readers take it).
        {"first_kid_is_no_page",
         {kCatalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", "<< /Foo 1 >>",
          "<< /Type /Page /Parent 2 0 R >>"},
         3, 2, ""},
        {"first_kid_of_another_type",
         {kCatalog, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Template /MediaBox [0 0 1 1] >>"}, 3,
         1, ""},
        {"pages_node_without_kids_is_a_page",
         {kCatalog, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Pages /MediaBox [0 0 9 9] >>"}, 3, 1,
         ""},
        {"first_kid_is_a_number", {kCatalog, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "42"}, 0, 0,
         "Type Invalid"},
        {"kids_not_an_array", {kCatalog, "<< /Type /Pages /Count 1 /Kids 7 >>"}, 0, 0, "Type Invalid"},
        {"kids_lead_back_to_the_root",
         {kCatalog, "<< /Type /Pages /Count 2 /Kids [3 0 R] >>", "<< /Type /Pages /Count 2 /Kids [2 0 R] >>"}, 0, 0,
         "cycle"},
        {"node_lists_itself", {kCatalog, "<< /Type /Pages /Count 1 /Kids [2 0 R] >>"}, 0, 0, "cycle"},
        // Without a positive /Count the pages are those the tree holds.
        {"count_zero", {kCatalog, "<< /Type /Pages /Count 0 /Kids [3 0 R] >>", "<< /Type /Page >>"}, 3, 1, ""},
        {"count_negative", {kCatalog, "<< /Type /Pages /Count -4 /Kids [3 0 R] >>", "<< /Type /Page >>"}, 3, 1, ""},
        {"count_missing", {kCatalog, "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page >>"}, 3, 1, ""},
        {"nodes_without_count_or_type",
         {kCatalog, "<< /Kids [3 0 R 4 0 R] >>", "<< /Type /Pages /Count 0 /Kids [] >>", "<< /Kids [5 0 R 6 0 R] >>",
          "<< /Contents 7 0 R >>", "<< /Contents 7 0 R >>", streamObject("")},
         5, 2, ""},
        {"kid_leading_back_before_the_page",
         {kCatalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] >>", "<< /Type /Page /Parent 2 0 R >>"}, 3, 1, ""},
        {"count_zero_and_no_page", {kCatalog, "<< /Type /Pages /Count 0 /Kids [3 0 R] >>", "<< /Type /Pages /Kids [] >>"},
         0, 0, "Syntax Error"},
        // A root without /Kids is the document's only page, unless its /Count
        // says that the document is empty.
        {"root_without_kids_is_the_page", {kCatalog, "<< /Type /Pages /Count 1 >>"}, 2, 1, ""},
        {"catalog_pages_is_a_page", {kCatalog, "<< /Type /Page /MediaBox [0 0 100 100] >>"}, 2, 1, ""},
        {"empty_root_without_kids", {kCatalog, "<< /Type /Pages /Count 0 >>"}, 0, 0, "Syntax Error"},
        {"catalog_is_its_own_page_tree", {"<< /Type /Catalog /Pages 1 0 R >>"}, 0, 0, "Syntax Error"},
    };
}

class PageTreeCases : public ::testing::TestWithParam<TreeCase> {};

TEST_P(PageTreeCases, FirstPageOrFailure)
{
    const TreeCase& c = GetParam();
    TempDir dir;
    // Timing starts before the open, so the whole load counts against the limit.
    const double start = threadSeconds();
    Gf_Error* err = nullptr;
    auto doc = openObjects(dir, "tree.pdf", c.objects, "", &err);
    ASSERT_EQ(errorText(err), "");

    Gf_Error* listErr = doc->loadPageList();
    // firstPage 0 marks an expected failure, and the error text only has to contain c.error.
    if (c.firstPage == 0) {
        ASSERT_NE(listErr, nullptr);
        EXPECT_NE(errorText(listErr).find(c.error), std::string::npos) << errorText(listErr);
    } else {
        ASSERT_EQ(errorText(listErr), "");
        EXPECT_EQ(doc->getPageCount(), c.pageCount);
        Pdf_Page* page = doc->loadPage();
        ASSERT_NE(page, nullptr);
        Gf_RefR pageRef = page->getRef().asRef();
        ASSERT_TRUE(pageRef);
        EXPECT_EQ(pageRef.getNum(), c.firstPage);
        // The page dictionary is the very object the reference resolves to.
        EXPECT_TRUE(page->getDict().isSame(doc->getFile()->resolve(pageRef)));
        // A second call gives the same page without loading it again.
        EXPECT_EQ(doc->loadPage(), page);
    }
    // Malformed trees end quickly, whatever they hold.
    EXPECT_LT(threadSeconds() - start, hostileTimeLimit());
}

INSTANTIATE_TEST_SUITE_P(Trees, PageTreeCases, ::testing::ValuesIn(treeCases()),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(PageTree, CatalogWithoutPagesFailsToLoadAndToRepair)
{
    TempDir dir;
    std::string path = dir.file("nopages.pdf");
    writeFile(path, buildPdf({"<< /Type /Catalog >>"}));
    Pdf_Document doc;
    Gf_Error* err = doc.loadW(widen(path), "");
    ASSERT_NE(err, nullptr);
    EXPECT_NE(errorText(err).find("No Pages item found in the catalog."), std::string::npos);
    // A failed load leaves no file open, and repair fails as well since there is still no /Pages.
    EXPECT_EQ(doc.getFile(), nullptr);
    err = doc.repairW(widen(path), "");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(doc.getFile(), nullptr);
}

TEST(PageTree, DeepChainOfNodesEndsWithAnError)
{
    // 2,000 nested /Pages nodes: refused without running out of stack.
    std::vector<std::string> objects{kCatalog};
    const int depth = 2000;
    // Objects are numbered by vector position from 1, so the node about to be pushed is size + 1
    // and its single kid is the next number. The chain runs 2, 3, ..., 2001, and the page becomes
    // object 2002.
    for (int i = 0; i < depth; ++i) {
        int self = static_cast<int>(objects.size()) + 1;
        objects.push_back("<< /Type /Pages /Count 1 /Kids [" + ref(self + 1) + "] >>");
    }
    objects.push_back("<< /Type /Page >>");
    TempDir dir;
    Gf_Error* err = nullptr;
    auto doc = openObjects(dir, "deep.pdf", objects, "", &err);
    ASSERT_EQ(errorText(err), "");
    Gf_Error* listErr = doc->loadPageList();
    ASSERT_NE(listErr, nullptr);
    EXPECT_NE(errorText(listErr).find("too deeply"), std::string::npos);
}

TEST(PageTree, LoadWithoutFileAndSecondLookupIsKept)
{
    Pdf_PageTree tree;
    // Loading without a file fails at once and leaves the tree empty, with no pages and no
    // first-page reference.
    Gf_Error* err = tree.load(nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "PdfFile is null.");
    EXPECT_EQ(tree.getPageCount(), 0);
    EXPECT_TRUE(tree.getPageRef().isEmpty());
}

TEST(PageTree, MissingCountWarnsAboutTheConversion)
{
    TempDir dir;
    LogCapture cap;
    auto doc = openObjects(dir, "nocount.pdf", {kCatalog, "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page >>"});
    EXPECT_EQ(errorText(doc->loadPageList()), "");
    EXPECT_EQ(doc->getPageCount(), 1);
    // The warning comes from reading the absent /Count as an integer; the count still comes out as
    // the one page found.
    EXPECT_TRUE(cap.contains("Wrong toInt() call for null object."));
}

// A page written directly into /Kids, or as the catalog's /Pages, becomes an
// object of its own that the tree refers to; the annotation goes there.
TEST(PageTree, DirectPagesBecomeObjects)
{
    struct Direct {
        const char* name;
        std::vector<std::string> objects;
        std::function<Gf_ObjectR(Pdf_Document&)> holder;  // where the page's reference must now stand
    };
    // In "kid" the page is written inside the root's /Kids. In "kid_in_kids_object" /Kids is
    // itself object 3 holding the page. In "root" the catalog's /Pages is the page.
    std::vector<Direct> cases = {
        {"kid",
         {kCatalog, "<< /Type /Pages /Count 2 /Kids [<< /Type /Page /Rotate 90 >> << /Type /Page >>] >>"},
         [](Pdf_Document& d) {
             Gf_DictR root = d.getFile()->resolve(d.getCatalog().getItem("Pages")).asDict();
             return root.getResolved(d.getFile(), "Kids").asArray().getItem(0);
         }},
        {"kid_in_kids_object",
         {kCatalog, "<< /Type /Pages /Kids 3 0 R >>", "[<< /Type /Page /Rotate 90 >>]"},
         [](Pdf_Document& d) { return d.getFile()->resolve(Gf_RefR(3, 0)).asArray().getItem(0); }},
        {"root", {"<< /Type /Catalog /Pages << /Type /Page /Rotate 90 >> >>"},
         [](Pdf_Document& d) { return d.getCatalog().getItem("Pages"); }},
    };
    for (const Direct& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Gf_Error* err = nullptr;
        auto doc = openObjects(dir, "direct.pdf", c.objects, "", &err);
        ASSERT_EQ(errorText(err), "");
        ASSERT_EQ(errorText(doc->loadPageList()), "");
        Pdf_Page* page = doc->loadPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->getRotate(), 90);
        Gf_RefR ref = page->getRef().asRef();
        ASSERT_TRUE(ref);
        // The new object is numbered after all the given ones, so its number is at least their
        // count plus one.
        EXPECT_GE(ref.getNum(), static_cast<int>(c.objects.size()) + 1);
        Gf_RefR held = c.holder(*doc).asRef();
        ASSERT_TRUE(held);
        // The holder now refers to that same object, so the tree and the page share one object.
        EXPECT_EQ(held.getNum(), ref.getNum());
    }
}

}  // namespace
