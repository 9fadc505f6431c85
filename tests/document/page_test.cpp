// Pages: inherited attributes, boxes, rotation, /UserUnit, annotations and
// the interpretation seam.
#include <gtest/gtest.h>

#include <unistd.h>

#include "content/interpreter.h"
#include "document/doc_test_util.h"
#include "file/parse.h"
#include "support/log_capture.h"

namespace {

// Checks page attributes and the content-loading path. Each test builds a small document from
// object strings, loads its page list and first page, and checks what the page reports: inherited
// attributes, the visible box from /MediaBox, /CropBox and /UserUnit, rotation brought into 0 to
// 359, the /Annots list after cleanup and additions, and additional actions read on demand. The
// last tests install an interpreter module through ModuleGuard, so loadContents hands the page's
// streams and resources to RecordingInterpreter, whose static counters record each run. The guard
// reinstalls an empty module afterwards.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// A one-page document whose page dictionary is pageDict (object 3, parent 2).
std::unique_ptr<Pdf_Document> onePage(const TempDir& dir, const std::string& pageDict,
                                      const std::string& rootExtra = "",
                                      std::vector<std::string> more = {})
{
    // rootExtra is written into the page-tree root (object 2) so tests can give attributes for the
    // page to inherit; extra objects are numbered from 4.
    std::vector<std::string> objects{kCatalog, "<< /Type /Pages /Count 1 /Kids [3 0 R] " + rootExtra + " >>",
                                     "<< /Type /Page /Parent 2 0 R " + pageDict + " >>"};
    for (auto& o : more) objects.push_back(o);
    Gf_Error* err = nullptr;
    auto doc = openObjects(dir, "page.pdf", objects, "", &err);
    EXPECT_EQ(errorText(err), "");
    EXPECT_EQ(errorText(doc->loadPageList()), "");
    return doc;
}

TEST(Page, InheritedAttributesComeFromTheNearestAncestor)
{
    // Three levels: the root holds /Resources and /MediaBox, the middle node
    // /CropBox and /Rotate; the page has its own /Rotate.
    TempDir dir;
    // Object 1 is the catalog, 2 the root node, 3 the middle node, 4 the page, and 5 the font that
    // the root's /Resources names.
    std::vector<std::string> objects{
        kCatalog,
        "<< /Type /Pages /Count 1 /Kids [3 0 R] /Resources << /Font << /F1 5 0 R >> >> /MediaBox [0 0 500 600] "
        "/CropBox [1 1 2 2] >>",
        "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [4 0 R] /CropBox [10 20 400 500] /Rotate 90 >>",
        "<< /Type /Page /Parent 3 0 R /Rotate 180 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    auto doc = openObjects(dir, "inherit.pdf", objects);
    ASSERT_EQ(errorText(doc->loadPageList()), "");
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    // After loading, inherited entries are read from the page dictionary itself.
    Gf_DictR dict = page->getDict();

    Gf_DictR resources = dict.getItem("Resources").asDict();
    ASSERT_TRUE(resources);
    EXPECT_TRUE(resources.getItem("Font").asDict());
    Gf_Rect media = pdf_ToRect(dict.getItem("MediaBox").asArray());
    EXPECT_EQ(media.x1, 500);
    EXPECT_EQ(media.y1, 600);
    // The nearest ancestor wins over the root.
    Gf_Rect crop = pdf_ToRect(dict.getItem("CropBox").asArray());
    EXPECT_EQ(crop.x0, 10);
    EXPECT_EQ(crop.y1, 500);
    // The page's own value stays.
    EXPECT_EQ(dict.getItem("Rotate").toInt(), 180);
    EXPECT_EQ(page->getRotate(), 180);
    // The visible box is the crop box clipped to the media box. Here the crop box lies inside the
    // 500 by 600 media box and is returned whole.
    Gf_Rect box = page->getVisibleBox();
    EXPECT_EQ(box.x0, 10);
    EXPECT_EQ(box.y0, 20);
    EXPECT_EQ(box.x1, 400);
    EXPECT_EQ(box.y1, 500);
}

TEST(PageCorpus, OwnRotationOfARealFileWinsOverTheInheritedOne)
{
    // The test needs the corpus file inherited-rotate.pdf to be readable.
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR);
    std::string path = std::string(DOCSEAL_CORPUS_DIR) + "/inherited-rotate.pdf";
    ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(widen(path), "")), "");
    ASSERT_EQ(errorText(doc.loadPageList()), "");
    Pdf_Page* page = doc.loadPage();
    ASSERT_NE(page, nullptr);
    // The expected values come from that file: rotation 90 and a 612 by 792 visible box.
    EXPECT_EQ(page->getRotate(), 90);
    Gf_Rect box = page->getVisibleBox();
    EXPECT_EQ(box.x1, 612);
    EXPECT_EQ(box.y1, 792);
}

TEST(Page, AttributesMissingEverywhereStayMissing)
{
    TempDir dir;
    // Only /MediaBox is set, and the parent and root add nothing, so no other entry appears.
    auto doc = onePage(dir, "/MediaBox [0 0 100 100]");
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->getDict().hasItem("Resources"));
    EXPECT_FALSE(page->getDict().hasItem("CropBox"));
    EXPECT_FALSE(page->getDict().hasItem("Rotate"));
}

TEST(Page, ParentChainThatComesBackEnds)
{
    // Page -> node 4 -> node 5 -> node 4 ...: no attribute anywhere.
    TempDir dir;
    std::vector<std::string> objects{kCatalog, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                     "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Pages /Parent 5 0 R >>",
                                     "<< /Type /Pages /Parent 4 0 R >>"};
    auto doc = openObjects(dir, "parents.pdf", objects);
    ASSERT_EQ(errorText(doc->loadPageList()), "");
    // The capture starts before loadPage, so warnings from both the load and getVisibleBox are
    // captured.
    LogCapture cap;
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->getDict().hasItem("MediaBox"));
    // With no /MediaBox found anywhere, the box defaults to Letter, 612 by 792.
    Gf_Rect box = page->getVisibleBox();
    EXPECT_EQ(box.x1, 612);
    EXPECT_EQ(box.y1, 792);
    EXPECT_TRUE(cap.contains("No parent item found to get BBox info. Defaulting to Letter."));
}

// Describes one visible-box case: the page and root dictionary text, the expected box, and whether
// the Letter warning should be logged.
struct BoxCase {
    const char* name;
    std::string pageDict;
    std::string rootExtra;
    Gf_Rect box;
    bool letterWarning;
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}


class PageBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(PageBoxes, VisibleBox)
{
    const BoxCase& c = GetParam();
    TempDir dir;
    auto doc = onePage(dir, c.pageDict, c.rootExtra);
    LogCapture cap;
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    Gf_Rect box = page->getVisibleBox();
    EXPECT_DOUBLE_EQ(box.x0, c.box.x0);
    EXPECT_DOUBLE_EQ(box.y0, c.box.y0);
    EXPECT_DOUBLE_EQ(box.x1, c.box.x1);
    EXPECT_DOUBLE_EQ(box.y1, c.box.y1);
    EXPECT_EQ(cap.contains("Defaulting to Letter."), c.letterWarning);
    double w = 0, h = 0;
    // getPageSize returns 0 and gives the box's width and height, e.g. 1224 by 1584 for the
    // /UserUnit 2 case.
    EXPECT_EQ(page->getPageSize(&w, &h), 0);
    EXPECT_DOUBLE_EQ(w, std::abs(c.box.x1 - c.box.x0));
    EXPECT_DOUBLE_EQ(h, std::abs(c.box.y1 - c.box.y0));
}

// crop_outside_media gives an all-zero box because the crop and media boxes do not overlap, and
// reversed corners are put in order. /UserUnit multiplies the box, with 1.5 scaling as 2 does, so
// 100 by 50 becomes 200 by 100. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Boxes, PageBoxes,
    ::testing::Values(
        BoxCase{"crop_within_media", "/MediaBox [0 0 612 792] /CropBox [10 10 600 780]", "", {10, 10, 600, 780}, false},
        BoxCase{"crop_outside_media", "/MediaBox [0 0 612 792] /CropBox [700 800 900 900]", "", {0, 0, 0, 0}, false},
        BoxCase{"media_from_parent", "", "/MediaBox [0 0 300 400]", {0, 0, 300, 400}, false},
        BoxCase{"no_media_anywhere", "", "", {0, 0, 612, 792}, true},
        BoxCase{"reversed_corners", "/MediaBox [612 792 0 0]", "", {0, 0, 612, 792}, false},
        BoxCase{"user_unit_2", "/MediaBox [0 0 612 792] /UserUnit 2", "", {0, 0, 1224, 1584}, false},
        BoxCase{"user_unit_1_5_counts_as_2", "/MediaBox [0 0 100 50] /UserUnit 1.5", "", {0, 0, 200, 100}, false}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST(Page, IndirectMediaBoxIsResolved)
{
    TempDir dir;
    // /MediaBox is a reference to array object 4, which is resolved before its corners are read.
    auto doc = onePage(dir, "/MediaBox 4 0 R", "", {"[0 0 144 288]"});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    Gf_Rect box = page->getVisibleBox();
    EXPECT_EQ(box.x1, 144);
    EXPECT_EQ(box.y1, 288);
}

TEST(Page, RotationIsReducedToAQuarterTurn)
{
    // Values are brought into 0 to 359: -90 gives 270, 450 gives 90, and a string gives 0. At the
    // extremes, 2147483647 leaves 127 after removing multiples of 360, and -2147483648 leaves
    // -128, which plus 360 gives 232.
    struct {
        const char* rotate;
        int expected;
    } cases[] = {{"0", 0}, {"90", 90}, {"-90", 270}, {"450", 90}, {"-450", 270}, {"(x)", 0},
                 {"2147483647", 127}, {"-2147483648", 232}};
    for (const auto& c : cases) {
        TempDir dir;
        auto doc = onePage(dir, std::string("/MediaBox [0 0 10 10] /Rotate ") + c.rotate);
        Pdf_Page* page = doc->loadPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->getRotate(), c.expected) << c.rotate;
        EXPECT_GE(page->getRotate(), 0);
        EXPECT_LT(page->getRotate(), 360);
    }
}

TEST(Page, AnnotsEntriesThatAreNoDictionariesAreRemoved)
{
    TempDir dir;
    // Only entries that resolve to dictionaries are kept, here the two references to annotation 4.
    // Null, the number object 5, the missing object 9 and the string are removed.
    auto doc = onePage(dir, "/MediaBox [0 0 10 10] /Annots [4 0 R null 5 0 R 9 0 R (x) 4 0 R]", "",
                       {"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>", "42"});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->getAnnotCount(), 2);
    EXPECT_EQ(page->getAnnot(0).asRef().getNum(), 4);
    EXPECT_EQ(page->getAnnot(1).asRef().getNum(), 4);
    EXPECT_TRUE(page->getAnnot(2).isEmpty());
    // Subtype code 1 is Text, as pdf_AnnotSubtypeFromName maps it below.
    EXPECT_EQ(page->getAnnotSubtype(0), 1);
    // The removal is made in the document itself.
    EXPECT_EQ(page->getDict().getItem("Annots").asArray().size(), 2);
}

TEST(Page, AnnotsThatIsNotAnArrayThrows)
{
    TempDir dir;
    auto doc = onePage(dir, "/MediaBox [0 0 10 10] /Annots 7");
    // /Annots is a number here, so loading the page itself throws.
    EXPECT_THROW(doc->loadPage(), PdfException);
}

TEST(Page, AddAnnotCreatesAnIndirectArray)
{
    TempDir dir;
    auto doc = onePage(dir, "/MediaBox [0 0 10 10]", "", {"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>"});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    Gf_RefR annot(4, 0);
    // addAnnot returns 0 when it adds. With no /Annots yet, it creates a new array object and
    // refers to it from the page.
    EXPECT_EQ(page->addAnnot(annot), 0);
    Gf_RefR arrayRef = page->getDict().getItem("Annots").asRef();
    ASSERT_TRUE(arrayRef);
    Gf_ArrayR stored = doc->getFile()->resolve(arrayRef).asArray();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.getItem(0).asRef().getNum(), 4);
    // A text annotation already listed is not added again.
    EXPECT_TRUE(page->hasAnnot(annot));
    EXPECT_EQ(page->addAnnot(annot), -1);
    // stored was resolved before the second call and still shows one entry, since nothing was
    // added.
    EXPECT_EQ(stored.size(), 1);
}

TEST(Page, FileAttachmentsAndWidgetsAlwaysCountAsNew)
{
    TempDir dir;
    auto doc = onePage(dir, "/MediaBox [0 0 10 10] /Annots [4 0 R]", "",
                       {"<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 1 1] >>",
                        "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>"});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    // Annotation 4 is already listed yet is added again. These subtypes skip the duplicate check,
    // leaving four entries: 4, 4, 5, 5.
    EXPECT_EQ(page->addAnnot(Gf_RefR(4, 0)), 0);
    EXPECT_EQ(page->addAnnot(Gf_RefR(5, 0)), 0);
    EXPECT_EQ(page->addAnnot(Gf_RefR(5, 0)), 0);
    ASSERT_EQ(page->getAnnotCount(), 4);
    EXPECT_EQ(page->getAnnotSubtype(0), 18);
    EXPECT_EQ(page->getAnnotSubtype(2), 21);
}

TEST(Page, AnnotSubtypeTable)
{
    // Lookup is exact and case-sensitive, and unknown names give 0. Code 20 has no name and gives
    // nullptr.
    EXPECT_EQ(pdf_AnnotSubtypeFromName("Text"), 1);
    EXPECT_EQ(pdf_AnnotSubtypeFromName("Popup"), 17);
    EXPECT_EQ(pdf_AnnotSubtypeFromName("AdvInk"), 16);
    EXPECT_EQ(pdf_AnnotSubtypeFromName("RichMedia"), 29);
    EXPECT_EQ(pdf_AnnotSubtypeFromName("text"), 0);
    EXPECT_EQ(pdf_AnnotSubtypeFromName("Comment"), 0);
    EXPECT_EQ(pdf_AnnotSubtypeName(18), std::string("FileAttachment"));
    EXPECT_EQ(pdf_AnnotSubtypeName(20), nullptr);
}

TEST(Page, AdditionalActions)
{
    TempDir dir;
    auto doc = onePage(dir, "/MediaBox [0 0 10 10] /AA 4 0 R", "", {"<< /O << /S /JavaScript /JS (x) >> >>"});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    // /AA is not read when the page loads; it stays empty until loadAdditionalActions resolves
    // object 4.
    EXPECT_TRUE(page->getAdditionalActions().isEmpty());
    page->loadAdditionalActions();
    ASSERT_TRUE(page->getAdditionalActions());
    EXPECT_TRUE(page->getAdditionalActions().getItem("O").asDict());
}

// A stand-in interpreter that records what it was asked to run.
struct RecordingInterpreter : Pdf_CSInterpreter {
    // The counters are static because the module's factory creates a new interpreter for each
    // call, and the tests read the counts afterwards.
    static int runs;
    static int lastCount;
    // Counts the call and the number of streams, and returns a syntax error when resources is
    // empty, so tests can see an interpreter error passed back through loadContents.
    Gf_Error* runStreamArray(Pdf_File*, Pdf_ResourceManager*, Gf_DictR resources, Gf_ArrayR streams,
                             bool) override
    {
        ++runs;
        lastCount = streams.size();
        if (!resources) return gf_Throw0("runStreamArray", "test", 1, "Syntax Error: Page missing Resources");
        return nullptr;
    }
    void runXObject(Pdf_File*, Pdf_ResourceManager*, Pdf_XObjectR, const std::string&, Gf_DictR) override {}
};
int RecordingInterpreter::runs = 0;
int RecordingInterpreter::lastCount = 0;

// Installs a module for one scope and reinstalls a default-constructed one on exit, so the
// interpreter does not stay installed for later tests.
class ModuleGuard {
public:
    explicit ModuleGuard(const Pdf_InterpreterModule& m) { pdf_InstallInterpreterModule(m); }
    ~ModuleGuard() { pdf_InstallInterpreterModule(Pdf_InterpreterModule()); }
};

TEST(PageContents, WithoutContentsTheListIsEmpty)
{
    TempDir dir;
    auto doc = onePage(dir, "/MediaBox [0 0 10 20] /Rotate -90");
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    // With no /Contents, loading succeeds without an interpreter and still leaves a display list
    // holding one reference.
    EXPECT_EQ(page->loadContents(false), nullptr);
    ASSERT_NE(page->getDisplayList(), nullptr);
    EXPECT_EQ(page->getDisplayList()->refs, 1);
    // getContentRotation gives -90 as written, whereas getRotate brings negative values into 0 to
    // 359.
    EXPECT_EQ(page->getContentRotation(), -90);
    EXPECT_EQ(page->getContentBox().y1, 20);
    // unloadContents drops the display list.
    page->unloadContents();
    EXPECT_EQ(page->getDisplayList(), nullptr);
}

TEST(PageContents, WithoutAnInterpreterContentsFailCleanly)
{
    TempDir dir;
    auto doc = onePage(dir, "/MediaBox [0 0 10 20] /Contents 4 0 R", "", {streamObject("0 0 m 1 1 l S")});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    // No interpreter module is installed in this test, so interpretation fails with a generic
    // message and no display list is kept.
    Gf_Error* err = page->loadContents(false);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "An error occured interpreting page content stream");
    EXPECT_EQ(page->getDisplayList(), nullptr);
}

TEST(PageContents, TheInstalledInterpreterRunsTheStreams)
{
    Pdf_InterpreterModule module;
    module.createInterpreter = []() -> Pdf_CSInterpreter* { return new RecordingInterpreter; };
    ModuleGuard guard(module);
    // The counters are static and shared across tests, so they are reset first.
    RecordingInterpreter::runs = 0;

    TempDir dir;
    // The same stream listed twice is passed as two streams in a single run.
    auto doc = onePage(dir, "/MediaBox [0 0 10 20] /Resources << >> /Contents [4 0 R 4 0 R]", "",
                       {streamObject("0 0 m 1 1 l S")});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->loadContents(false), nullptr);
    EXPECT_EQ(RecordingInterpreter::runs, 1);
    EXPECT_EQ(RecordingInterpreter::lastCount, 2);
    ASSERT_NE(page->getDisplayList(), nullptr);
    EXPECT_EQ(page->getDisplayList()->refs, 1);  // the interpreter let go of its own reference
    // Already loaded: not run again.
    EXPECT_EQ(page->loadContents(false), nullptr);
    EXPECT_EQ(RecordingInterpreter::runs, 1);
}

TEST(PageContents, ASingleStreamRunsAsAOneElementArrayAndErrorsComeBack)
{
    Pdf_InterpreterModule module;
    module.createInterpreter = []() -> Pdf_CSInterpreter* { return new RecordingInterpreter; };
    ModuleGuard guard(module);
    RecordingInterpreter::runs = 0;

    TempDir dir;
    // There is no /Resources here, so the interpreter's error comes back from loadContents
    // unchanged and the display list is still kept.
    auto doc = onePage(dir, "/MediaBox [0 0 10 20] /Contents 4 0 R", "", {streamObject("0 0 m 1 1 l S")});
    Pdf_Page* page = doc->loadPage();
    ASSERT_NE(page, nullptr);
    Gf_Error* err = page->loadContents(false);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "Syntax Error: Page missing Resources");
    // A single stream reference is passed as a one-element array.
    EXPECT_EQ(RecordingInterpreter::lastCount, 1);
    EXPECT_NE(page->getDisplayList(), nullptr);
}

}  // namespace
