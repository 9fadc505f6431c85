// What the catalog yields: identifier and information dictionary, outline
// trees with their actions, optional-content properties and article threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include "annots/annot_outline_tree.h"
#include "document/doc_test_util.h"
#include "document/pdf_ocgproperty.h"
#include "document/pdf_thread.h"

namespace {

const std::string kPages = "<< /Type /Pages /Count 1 /Kids [3 0 R] >>";
const std::string kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

// Builds a one-page document whose catalog is object 1, with the page tree as object 2 and the
// page as object 3. The strings in more become objects 4, 5, … in order, and trailer is passed on
// as extra trailer text. A load error only marks the test as failed, so the document is returned
// either way.
std::unique_ptr<Pdf_Document> withCatalog(const TempDir& dir, const std::string& catalogExtra,
                                          std::vector<std::string> more = {}, const std::string& trailer = "")
{
    // The catalog must come first so that the fixed references 2 0 R and 3 0 R in kPages and kPage
    // point at the page tree and the page.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>", kPages, kPage};
    for (auto& o : more) objects.push_back(o);
    Gf_Error* err = nullptr;
    auto doc = openObjects(dir, "catalog.pdf", objects, trailer, &err);
    EXPECT_EQ(errorText(err), "");
    return doc;
}

// ---- identifier and information dictionary ----

TEST(Catalog, MissingIdentifierIsMadeOfTwoEqualStrings)
{
    TempDir dir;
    auto doc = withCatalog(dir, "");
    // The trailer has no /ID here, so the document must supply one itself: two strings of 16 bytes
    // each with equal contents.
    Gf_ArrayR id = doc->getFileId().asArray();
    ASSERT_TRUE(id);
    ASSERT_EQ(id.size(), 2);
    Gf_StringR a = id.getItem(0).asString(), b = id.getItem(1).asString();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a.getLength(), 16);
    EXPECT_EQ(a.getBytes(), b.getBytes());
    // Two identifiers made in a row differ.
    Gf_ArrayR other = makeDocumentId();
    EXPECT_NE(other.getItem(0).asString().getBytes(), a.getBytes());
}

TEST(Catalog, IdentifierAndInfoAreTakenFromTheTrailer)
{
    TempDir dir;
    // Object 4 is the information dictionary. The trailer names it with /Info and gives /ID as two
    // hex strings, so the bytes 01 02 and 03 04 must come back unchanged.
    auto doc = withCatalog(dir, "", {"<< /Title (Report) >>"}, "/Info 4 0 R /ID [<0102> <0304>]");
    Gf_ArrayR id = doc->getFileId().asArray();
    ASSERT_TRUE(id);
    EXPECT_EQ(id.getItem(0).asString().getBytes(), std::string("\x01\x02"));
    EXPECT_EQ(id.getItem(1).asString().getBytes(), std::string("\x03\x04"));
    ASSERT_TRUE(doc->getInfo());
    EXPECT_EQ(doc->getInfo().getItem("Title").asString().getBytes(), "Report");
    // There is no /Encrypt entry, so the document reports no owner access, an empty password and
    // no read decryptor.
    EXPECT_FALSE(doc->hasOwnerAccess());
    EXPECT_EQ(doc->getPassword(), "");
    EXPECT_EQ(doc->getFile()->readCrypt, nullptr);
}

TEST(Catalog, NoCatalogFails)
{
    TempDir dir;
    std::string path = dir.file("nocat.pdf");
    // Object 1 is a page tree and object 2 is a bare integer, so nothing the loader can reach is a
    // catalog dictionary.
    writeFile(path, buildPdf({"<< /Type /Pages /Count 0 >>", "42"}, 2));
    Pdf_Document doc;
    Gf_Error* err = doc.loadW(widen(path), "");
    ASSERT_NE(err, nullptr);
    // After a failed load the document keeps no file.
    EXPECT_EQ(doc.getFile(), nullptr);
}

TEST(Catalog, MissingFileIsReportedWithItsName)
{
    TempDir dir;
    Pdf_Document doc;
    Gf_Error* err = doc.loadW(widen(dir.file("absent.pdf")), "");
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->function, "Pdf_Document::loadW");
    EXPECT_EQ(err->line, 455);
    // The message names the file that could not be opened, so a caller can report it.
    EXPECT_NE(std::string(err->message).find("absent.pdf"), std::string::npos);
    // Repair opens the file on its own and fails on its own, recording a different location than
    // loadW.
    err = doc.repairW(widen(dir.file("absent.pdf")), "");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->line, 575);
}

TEST(Catalog, BrokenCrossReferenceIsRepairedInsideLoad)
{
    TempDir dir;
    std::string bytes = buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", kPages, kPage});
    // Junk after the header moves every object away from its listed offset.
    bytes.insert(9, "% some junk that nobody accounted for\n");
    std::string path = dir.file("shifted.pdf");
    writeFile(path, bytes);
    Pdf_Document doc;
    // The inserted text shifts every object, yet loadW itself succeeds without a call to repairW,
    // and the page list still finds page object 3.
    ASSERT_EQ(errorText(doc.loadW(widen(path), "")), "");
    ASSERT_EQ(errorText(doc.loadPageList()), "");
    ASSERT_NE(doc.loadPage(), nullptr);
    EXPECT_EQ(doc.loadPage()->getRef().asRef().getNum(), 3);
}

// ---- outlines ----

TEST(Outlines, DocumentCreatesBothTreesEmpty)
{
    TempDir dir;
    // The catalog does list a root with one item, but both trees start empty until load is called,
    // and they count as unmodified.
    auto doc = withCatalog(dir, "/Outlines 4 0 R", {"<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
                                                    "<< /Title (One) /Parent 4 0 R >>"});
    ASSERT_NE(doc->getOutlines(), nullptr);
    ASSERT_NE(doc->getBookmarks(), nullptr);
    EXPECT_EQ(doc->getOutlines()->getKey(), "Outlines");
    EXPECT_EQ(doc->getBookmarks()->getKey(), "Bookmarks");
    EXPECT_EQ(doc->getOutlines()->getFirst(), nullptr);
    EXPECT_FALSE(doc->getOutlines()->isModified());
}

// Objects 4..: the outline root, three top-level items, the second with two
// children, and their actions.
std::vector<std::string> outlineObjects()
{
    // Object 6 has children and uses /Dest instead of /A. Object 8 has no /Title and a Launch
    // action. Object 7 reaches its URI action through the indirect object 10.
    return {
        "<< /Type /Outlines /First 5 0 R /Last 7 0 R /Count 5 >>",                                     // 4
        "<< /Title (Intro) /Parent 4 0 R /Next 6 0 R /A << /S /GoTo /D [3 0 R /Fit] >> >>",            // 5
        "<< /Title <FEFF00C4006E0068> /Parent 4 0 R /Prev 5 0 R /Next 7 0 R /First 8 0 R /Last 9 0 R "
        "/Dest [3 0 R /XYZ 0 792 0] >>",                                                                // 6
        "<< /Title (Links) /Parent 4 0 R /Prev 6 0 R /A 10 0 R >>",                                     // 7
        "<< /Parent 6 0 R /Next 9 0 R /A << /S /Launch /F (x.exe) >> >>",                               // 8
        "<< /Title (Remote) /Parent 6 0 R /Prev 8 0 R /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>", // 9
        "<< /S /URI /URI (https://example.org/) >>",                                                    // 10
    };
}

TEST(Outlines, ItemsTitlesDestinationsAndActions)
{
    TempDir dir;
    auto doc = withCatalog(dir, "/Outlines 4 0 R", outlineObjects());
    Pdf_OutlineTree* tree = doc->getOutlines();
    tree->load(doc.get());
    Pdf_OutlineItem* intro = tree->getFirst();
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->title, u"Intro");
    EXPECT_EQ(intro->ref.getNum(), 5);
    ASSERT_NE(intro->action, nullptr);
    EXPECT_EQ(intro->action->kind, PDF_ACTION_GOTO);
    Gf_ArrayR target = intro->action->destination.target.asArray();
    ASSERT_TRUE(target);
    EXPECT_EQ(target.getItem(0).asRef().getNum(), 3);
    EXPECT_STREQ(target.getItem(1).asName().toName(), "Fit");
    // An item with only /A keeps its target inside the action, so its own destination stays null.
    EXPECT_EQ(intro->destination, nullptr);

    Pdf_OutlineItem* annex = intro->next;
    ASSERT_NE(annex, nullptr);
    // The title of object 6 is a UTF-16 string with a byte-order mark, and the test expects it
    // converted to this UString.
    EXPECT_EQ(annex->title, u"\u00C4nh");
    ASSERT_NE(annex->destination, nullptr);
    EXPECT_TRUE(annex->destination->target.asArray());
    EXPECT_EQ(annex->action, nullptr);

    Pdf_OutlineItem* launch = annex->firstChild;
    ASSERT_NE(launch, nullptr);
    // A missing /Title gives the text "<unknown>". A Launch action loads with kind
    // PDF_ACTION_NONE, yet an action object is still made.
    EXPECT_EQ(launch->title, u"<unknown>");
    ASSERT_NE(launch->action, nullptr);
    EXPECT_EQ(launch->action->kind, PDF_ACTION_NONE);
    ASSERT_NE(launch->next, nullptr);
    EXPECT_EQ(launch->next->action->kind, PDF_ACTION_GOTOR);
    EXPECT_EQ(launch->next->next, nullptr);

    Pdf_OutlineItem* links = annex->next;
    ASSERT_NE(links, nullptr);
    ASSERT_NE(links->action, nullptr);
    EXPECT_EQ(links->action->kind, PDF_ACTION_URI);
    EXPECT_EQ(links->next, nullptr);
}

TEST(Outlines, MissingOrNullFirstGivesAnEmptyTree)
{
    TempDir dir;
    // /First is the null reference 0 0 R, which must give an empty tree instead of an error.
    auto doc = withCatalog(dir, "/Outlines << /First 0 0 R >>");
    doc->getOutlines()->load(doc.get());
    EXPECT_EQ(doc->getOutlines()->getFirst(), nullptr);
    // The catalog has no bookmark entry, so that tree also loads empty.
    doc->getBookmarks()->load(doc.get());
    EXPECT_EQ(doc->getBookmarks()->getFirst(), nullptr);
}

TEST(Outlines, NextChainThatComesBackStops)
{
    // 5 -> 6 -> 7 -> 5 ... and a child that lists its own parent.
    TempDir dir;
    // Object 6 lists itself as /First, and object 7 points back to object 5. Each item must be
    // taken once, so the walk ends after three items, and b's child, already taken, is dropped.
    auto doc = withCatalog(dir, "/Outlines 4 0 R",
                           {"<< /First 5 0 R >>", "<< /Title (a) /Next 6 0 R >>",
                            "<< /Title (b) /Next 7 0 R /First 6 0 R >>", "<< /Title (c) /Next 5 0 R >>"});
    doc->getOutlines()->load(doc.get());
    int count = 0;
    for (Pdf_OutlineItem* item = doc->getOutlines()->getFirst(); item; item = item->next) ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(doc->getOutlines()->getFirst()->next->firstChild, nullptr);
}

TEST(Outlines, LongSiblingChainLoadsAndFrees)
{
    std::vector<std::string> more{"<< /First 5 0 R >>"};
    // Objects 5 to 20004 form one /Next chain of twenty thousand siblings. The tree is loaded here
    // and destroyed with doc when the test ends.
    const int items = 20000;
    for (int i = 0; i < items; ++i) {
        int self = 5 + i;
        // Item i is object 5 + i and links to the next object. For example, i = 0 is object 5 with
        // "/Next 6 0 R". The last item has no /Next.
        more.push_back("<< /Title (i) " + (i + 1 < items ? "/Next " + ref(self + 1) : std::string()) + " >>");
    }
    TempDir dir;
    auto doc = withCatalog(dir, "/Outlines 4 0 R", more);
    doc->getOutlines()->load(doc.get());
    int count = 0;
    for (Pdf_OutlineItem* item = doc->getOutlines()->getFirst(); item; item = item->next) ++count;
    EXPECT_EQ(count, items);
}

TEST(Outlines, SavingAModifiedTreeWritesNewObjects)
{
    TempDir dir;
    auto doc = withCatalog(dir, "/Outlines 4 0 R", outlineObjects());
    Pdf_File* file = doc->getFile();
    Pdf_OutlineTree* tree = doc->getOutlines();
    tree->load(doc.get());

    // Unmodified: nothing changes.
    tree->save(doc.get());
    EXPECT_EQ(doc->getCatalog().getItem("Outlines").asRef().getNum(), 4);

    // Detaching drops /Outlines from the catalog and marks the tree modified. The next save must
    // then write a new root and point the catalog at it.
    tree->detachFromCatalog(file, file->getTrailer());
    EXPECT_TRUE(tree->isModified());
    EXPECT_FALSE(doc->getCatalog().hasItem("Outlines"));
    tree->save(doc.get());

    Gf_RefR rootRef = doc->getCatalog().getItem("Outlines").asRef();
    ASSERT_TRUE(rootRef);
    EXPECT_NE(rootRef.getNum(), 4);
    Gf_DictR root = file->resolve(rootRef).asDict();
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.getItem("Type").asName().toName(), "Outlines");
    // Five is the three top-level items plus the two children of object 6. The items themselves
    // keep their object numbers 5 to 9.
    EXPECT_EQ(root.getItem("Count").toInt(), 5);
    EXPECT_EQ(root.getItem("First").asRef().getNum(), 5);
    EXPECT_EQ(root.getItem("Last").asRef().getNum(), 7);

    Gf_DictR second = file->resolve(Gf_RefR(6, 0)).asDict();
    // Each rewritten item takes the new root as /Parent, while the links between items keep the
    // old numbers.
    EXPECT_EQ(second.getItem("Parent").asRef().getNum(), rootRef.getNum());
    EXPECT_EQ(second.getItem("Prev").asRef().getNum(), 5);
    EXPECT_EQ(second.getItem("Next").asRef().getNum(), 7);
    EXPECT_EQ(second.getItem("First").asRef().getNum(), 8);
    EXPECT_EQ(second.getItem("Last").asRef().getNum(), 9);
    // The saved second item gets /Count 0 even though it has two children, and the test expects
    // exactly that.
    EXPECT_EQ(second.getItem("Count").toInt(), 0);
    EXPECT_EQ(second.getItem("Title").asString().toUString(), u"\u00C4nh");
    EXPECT_TRUE(second.getItem("Dest").asArray());

    Gf_DictR child = file->resolve(Gf_RefR(9, 0)).asDict();
    EXPECT_EQ(child.getItem("Parent").asRef().getNum(), 6);
    EXPECT_EQ(child.getItem("Prev").asRef().getNum(), 8);
    EXPECT_FALSE(child.hasItem("Next"));
    Gf_DictR remote = child.getItem("A").asDict();
    ASSERT_TRUE(remote);
    EXPECT_STREQ(remote.getItem("S").asName().toName(), "GoToR");

    Gf_DictR first = file->resolve(Gf_RefR(5, 0)).asDict();
    Gf_DictR go = first.getItem("A").asDict();
    ASSERT_TRUE(go);
    EXPECT_STREQ(go.getItem("S").asName().toName(), "GoTo");
    EXPECT_TRUE(go.getItem("D").asArray());
    // The Launch action of kind 0 writes no /A.
    EXPECT_FALSE(file->resolve(Gf_RefR(8, 0)).asDict().hasItem("A"));
    // The URI action, which was read through object 10, is written back as a dictionary under /A.
    Gf_DictR uri = file->resolve(Gf_RefR(7, 0)).asDict().getItem("A").asDict();
    ASSERT_TRUE(uri);
    EXPECT_STREQ(uri.getItem("S").asName().toName(), "URI");
}

// Outlines of real files: one with actions of every kind, one whose /Next
// chain loops.
TEST(OutlinesCorpus, CorpusFiles)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR);
    struct {
        const char* name;
        bool needsGoTo;
    } files[] = {{"outlines-with-actions.pdf", true}, {"outlines-with-loop.pdf", false}};
    for (const auto& f : files) {
        std::string path = std::string(DOCSEAL_CORPUS_DIR) + "/" + f.name;
        ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
        SCOPED_TRACE(f.name);
        Pdf_Document doc;
        ASSERT_EQ(errorText(doc.loadW(widen(path), "")), "");
        doc.getOutlines()->load(&doc);
        ASSERT_NE(doc.getOutlines()->getFirst(), nullptr);
        // Walk the whole tree; a loop would never end.
        int items = 0, gotos = 0;
        std::vector<Pdf_OutlineItem*> pending{doc.getOutlines()->getFirst()};
        // The walk is depth-first with an explicit stack. Capping it at 100000 items lets a
        // looping tree fail the EXPECT_LT below instead of hanging.
        while (!pending.empty() && items < 100000) {
            Pdf_OutlineItem* item = pending.back();
            pending.pop_back();
            ++items;
            if (item->action && item->action->kind == PDF_ACTION_GOTO) ++gotos;
            if (item->next) pending.push_back(item->next);
            if (item->firstChild) pending.push_back(item->firstChild);
        }
        EXPECT_LT(items, 100000);
        // The looping file is only checked to terminate, so it need not contain any GoTo action.
        if (f.needsGoTo) {
            EXPECT_GT(gotos, 0);
        }
    }
}

// ---- optional-content properties ----

struct OcCase {
    const char* name;
    std::string catalogExtra;
    std::vector<std::string> more;  // objects 4..
    const char* error;              // "" for success, null when load is not called
    std::vector<UString> off;
    std::vector<UString> on;
    // True when the document is expected to store /D as an indirect reference instead of an inline
    // dictionary.
    bool dIsRef;
};

// gtest uses this to print a parameter, so a failing case is shown by its name.
void PrintTo(const OcCase& c, std::ostream* os)
{
    *os << c.name;
}


class OcProperties : public ::testing::TestWithParam<OcCase> {};

TEST_P(OcProperties, Load)
{
    const OcCase& c = GetParam();
    TempDir dir;
    auto doc = withCatalog(dir, c.catalogExtra, c.more);
    Pdf_OCProperties* oc = doc->getOCProperties();
    ASSERT_NE(oc, nullptr);
    EXPECT_EQ(oc->document, doc.get());
    if (c.error) {
        // Load again to see the result the document ignored.
        Pdf_OCProperties fresh(doc.get());
        Gf_Error* err = fresh.load(doc->getFile());
        EXPECT_EQ(errorText(err), c.error);
        if (!err) {
            // A successful load sets the default configuration.
            EXPECT_TRUE(fresh.defaultConfig);
        }
    } else {
        // Without /OCProperties the properties are never loaded, so no file is attached.
        EXPECT_EQ(oc->file, nullptr);  // not loaded
    }
    // The ON and OFF names come from the document's own instance, even in cases where loading
    // reported an error.
    EXPECT_EQ(oc->offNames, c.off);
    EXPECT_EQ(oc->onNames, c.on);
    EXPECT_EQ(oc->D.getType() == OBJ_REF, c.dIsRef);
}

// Each case becomes a test named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, OcProperties,
    ::testing::Values(
        OcCase{"no_properties", "", {}, nullptr, {}, {}, false},
        OcCase{"no_default_configuration", "/OCProperties << /OCGs [4 0 R] >>",
               {"<< /Type /OCG /Name (Layer1) >>"}, "OCProperties' D entry not found.", {}, {}, false},
        OcCase{"off_group", "/OCProperties << /OCGs [4 0 R] /D << /OFF [4 0 R] >> >>",
               {"<< /Type /OCG /Name (Layer1) >>"}, "", {u"Layer1"}, {}, false},
        OcCase{"on_and_off_with_skipped_elements",
               "/OCProperties << /OCGs [4 0 R 5 0 R 6 0 R] /D 7 0 R >>",
               {"<< /Type /OCG /Name (Base) >>", "<< /Type /OCG >>", "<< /Type /OCG /Name <FEFF004C0061> >>",
                "<< /ON [4 0 R 0 0 R 6 0 R (x)] /OFF [5 0 R 99 0 R] /Order [4 0 R] /ListMode /AllPages >>"},
               "", {}, {u"Base", u"La"}, true},
        OcCase{"no_groups", "/OCProperties << /D << /OFF [4 0 R] >> >>", {"<< /Type /OCG /Name (L) >>"},
               "OCProperties' OCGs entry not found.", {u"L"}, {}, false},
        OcCase{"default_configuration_not_a_dictionary", "/OCProperties << /OCGs [] /D 5 >>", {},
               "OCProperties' OCGs Dict not found.", {}, {}, false},
        OcCase{"properties_not_a_dictionary", "/OCProperties 4 0 R", {"[1 2]"}, "OCProperties Dict not found.", {},
               {}, false}),
    [](const ::testing::TestParamInfo<OcCase>& info) { return std::string(info.param.name); });

TEST(OcPropertiesFields, DefaultConfigurationEntriesAreKept)
{
    TempDir dir;
    // /D refers to object 5, which holds the entries the properties are expected to copy: /Order,
    // /ListMode and /AS.
    auto doc = withCatalog(dir, "/OCProperties << /OCGs [4 0 R] /D 5 0 R >>",
                           {"<< /Type /OCG /Name (Base) >>", "<< /Order [4 0 R] /ListMode /AllPages /AS [] >>"});
    Pdf_OCProperties* oc = doc->getOCProperties();
    // When /OCProperties is present, the document loads the properties itself and attaches its
    // file.
    EXPECT_EQ(oc->file, doc->getFile());
    EXPECT_EQ(oc->D.asRef().getNum(), 5);
    ASSERT_TRUE(oc->defaultConfig);
    EXPECT_TRUE(oc->Order.asArray());
    EXPECT_STREQ(oc->ListMode.asName().toName(), "AllPages");
    EXPECT_TRUE(oc->AS.asArray());
    EXPECT_TRUE(oc->OCGs.asArray());
}

// ---- article threads ----

TEST(Threads, FirstBeadOfEachThread)
{
    TempDir dir;
    // The fourth element of /Threads is the integer 9, not a reference, yet it still counts as a
    // thread. Bead 5 points to itself through /N and /V.
    auto doc = withCatalog(dir, "/Threads [4 0 R 6 0 R 7 0 R 9]",
                           {"<< /F 5 0 R >>",                                                      // 4
                            "<< /T 4 0 R /P 3 0 R /R [10 20 300 400] /N 5 0 R /V 5 0 R >>",        // 5
                            "<< /I << /Title (no beads) >> >>",                                    // 6
                            "<< /F 8 0 R >>",                                                      // 7
                            "<< /T 7 0 R /P << /Type /Page >> /R [1 2] >>"});                      // 8
    Pdf_ThreadList* list = doc->getThreads();
    ASSERT_NE(list, nullptr);
    // Four threads, one for each element of /Threads, including the integer.
    ASSERT_EQ(list->count, 4);
    const Pdf_Thread& first = list->threads[0];
    // Only the first bead, /F, is read, so the count is 1 even though /N leads back to bead 5.
    EXPECT_EQ(first.beadCount, 1);
    EXPECT_EQ(first.file, doc->getFile());
    EXPECT_EQ(first.beads[0].page.asRef().getNum(), 3);
    // The bead's /R array [10 20 300 400] fills x0, y0, x1 and y1 in order.
    EXPECT_EQ(first.beads[0].rect.x0, 10);
    EXPECT_EQ(first.beads[0].rect.y0, 20);
    EXPECT_EQ(first.beads[0].rect.x1, 300);
    EXPECT_EQ(first.beads[0].rect.y1, 400);

    const Pdf_Thread& noF = list->threads[1];
    // Thread 6 has no /F, yet it still gets one bead, with an empty page and an empty rectangle.
    EXPECT_EQ(noF.beadCount, 1);
    EXPECT_TRUE(noF.beads[0].page.isEmpty());
    EXPECT_TRUE(noF.beads[0].rect.isEmpty());

    const Pdf_Thread& shortRect = list->threads[2];
    // /R holds only two numbers, so x0 and y0 are set from them and x1 and y1 stay zero.
    EXPECT_TRUE(shortRect.beads[0].page.isEmpty());  // /P is no reference
    EXPECT_EQ(shortRect.beads[0].rect.x0, 1);
    EXPECT_EQ(shortRect.beads[0].rect.y0, 2);
    EXPECT_EQ(shortRect.beads[0].rect.x1, 0);
    EXPECT_EQ(shortRect.beads[0].rect.y1, 0);

    // An element that is not a thread dictionary still yields one bead.
    EXPECT_EQ(list->threads[3].beadCount, 1);  // not a dictionary
}

TEST(Threads, NoThreads)
{
    TempDir dir;
    // A catalog without /Threads still gives a thread list, and it is empty.
    auto doc = withCatalog(dir, "");
    ASSERT_NE(doc->getThreads(), nullptr);
    EXPECT_EQ(doc->getThreads()->count, 0);
    EXPECT_TRUE(doc->getThreads()->threads.empty());
}

}  // namespace
