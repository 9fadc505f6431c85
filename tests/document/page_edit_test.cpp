// Page content editing and the composer's operators: content streams added
// around a page's content, resource names, optional-content registration,
// and the numbers and names written into content.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "content/compose.h"
#include "document/doc_test_util.h"

namespace {

// Checks page content editing and the content composer. Each test builds a one-page document from
// object strings in a temporary directory, edits it through the page's append, prepend and set
// calls or its resource and optional-content helpers, and reads the result back by resolving
// /Contents, /Resources or the catalog's /OCProperties. contentsText joins the decoded streams
// with "|", so one string comparison covers the whole stream sequence, including the "q " and "Q "
// streams that wrapping adds. The composer tests check the exact operator text, the font names
// recorded alongside it, and that a refused operand leaves both untouched.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// Holds one test document. Members are destroyed in reverse order of declaration, so doc goes
// before dir removes its files. page and file point into doc and are usable only while it lives.
struct OnePage {
    TempDir dir;
    std::unique_ptr<Pdf_Document> doc;
    Pdf_Page* page = nullptr;
    Pdf_File* file = nullptr;
};

// A one-page document: catalog 1 (with catalogExtra), page tree 2, page 3
// holding pageDict, then the further objects from 4 on.
std::unique_ptr<OnePage> onePage(const std::string& pageDict, const std::vector<std::string>& more = {},
                                 const std::string& catalogExtra = "")
{
    auto p = std::make_unique<OnePage>();
    // Objects are numbered from 1 in vector order, so a caller's extra objects start at 4 and
    // pageDict can refer to them as 4 0 R, 5 0 R and so on.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                                     "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 612 792] >>",
                                     "<< /Type /Page /Parent 2 0 R " + pageDict + " >>"};
    objects.insert(objects.end(), more.begin(), more.end());
    Gf_Error* err = nullptr;
    p->doc = openObjects(p->dir, "page.pdf", objects, "", &err);
    EXPECT_EQ(errorText(err), "");
    EXPECT_EQ(errorText(p->doc->loadPageList()), "");
    p->page = p->doc->loadPage();
    p->file = p->doc->getFile();
    EXPECT_NE(p->page, nullptr);
    return p;
}

// The decoded bytes of every stream /Contents lists, each followed by "|".
std::string contentsText(Pdf_File* file, Gf_ObjectR contents)
{
    std::string text;
    // /Contents may be a direct array, a reference to an array, or a reference to one stream.
    // Resolving first lets an indirect array be read through its items, while a single stream
    // falls back to the unresolved reference for loadStream.
    Gf_ObjectR resolved = file->resolve(contents);
    std::vector<Gf_ObjectR> refs;
    if (Gf_ArrayR array = resolved.asArray())
        refs = array.items();
    else
        refs.push_back(contents);
    for (const Gf_ObjectR& r : refs) {
        std::vector<unsigned char> data;
        // Each item is loaded through its reference, so array items are read as references to
        // streams. The separator after each stream makes boundaries and empty streams visible, as
        // in "q |0 0 m|Q |".
        file->loadStream(r.asRef(), data);
        text.append(data.begin(), data.end());
        text += '|';
    }
    return text;
}

std::string stream(const std::string& data)
{
    // The /Length is the byte count of data, e.g. "0 0 m" gives /Length 5.
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// ---- numbers and names ----

TEST(ComposerNumbers, FixedNotationTrimmed)
{
    struct Row {
        double value;
        const char* text;
    } rows[] = {
        {12, "12"},          {10.5, "10.5"},       {-8.4, "-8.4"},        {0, "0"},
        {-0.0, "0"},         {1234567, "1234567"}, {1e-5, "0.00001"},     {1e-7, "0"},
        {-1e-7, "0"},        {0.1 + 0.2, "0.3"},   {0.0286 * 18, "0.5148"}, {1e20, "100000000000000000000"},
        {-612.25, "-612.25"}, {2.0 / 3.0, "0.666667"},
    };
    // The rows show fixed notation with at most six decimals and trailing zeros dropped. For
    // example, 2/3 prints 0.666667, 0.1 + 0.2 prints 0.3, and 1e-7 rounds away to 0, with -0.0 and
    // -1e-7 printing 0 without a sign.
    for (const Row& r : rows) EXPECT_EQ(pdf_FormatNumber(r.value), r.text) << r.value;
    // Very large values still come out as plain digits.
    std::string big = pdf_FormatNumber(1e300);
    // 1e300 has 301 digits before the point, so a length of 301 made only of digits means no
    // exponent, sign or point was written.
    EXPECT_EQ(big.size(), 301u);
    EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
}

TEST(ComposerNumbers, NonFiniteValuesAreRefused)
{
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        EXPECT_THROW(pdf_FormatNumber(v), PdfException);
    // Operands are checked before anything is written: concat with a NaN translation and
    // addFontResource with an infinite size must both throw.
    Pdf_CSComposer c;
    EXPECT_THROW(c.concat(1, 0, 0, 1, std::nan(""), 0), PdfException);
    EXPECT_THROW(c.addFontResource("F0", std::numeric_limits<double>::infinity()), PdfException);
    // A refused operator leaves nothing behind, not even its font name.
    EXPECT_EQ(c.content, "");
    EXPECT_TRUE(c.fontResourceNames.empty());
}

TEST(ComposerNames, EscapedBytes)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"F0", "F0"},   {"a b", "a#20b"},   {"x#y", "x#23y"},        {"(a)/<b>", "#28a#29#2F#3Cb#3E"},
        {"[{%}]", "#5B#7B#25#7D#5D"}, {"\\", "#5C"}, {"\x7f\x80\xff", "#7F#80#FF"}, {"~!", "~!"},
        {"", ""},
    };
    // Delimiters, whitespace, '#' and bytes outside the printable range become '#' plus two
    // uppercase hex digits; '~' and '!' are kept as they are, and an empty name stays empty.
    for (const Row& r : rows) EXPECT_EQ(pdf_EscapeName(r.in), r.out) << r.in;
}

TEST(ComposerOperators, WriteTheirOperands)
{
    Pdf_CSComposer c;
    // Each call writes its operands through pdf_FormatNumber and its operator on one line, so
    // 0.0286 * 18 appears as 0.5148 and the second font name is escaped to /a#20b.
    c.concat(1, 0, 0.2697, 1, 0, -15.6);
    const double red[3] = {1, 0, 0.5};
    c.setFillColorRGB(red);
    c.setStrokeColorRGB(red);
    c.setLineWidth(0.0286 * 18);
    c.addFontResource("F0", 12);
    c.addFontResource("a b", 10.5);
    c.moveText(0, -8.4);
    EXPECT_EQ(c.content,
              "1 0 0.2697 1 0 -15.6 cm\n"
              "1 0 0.5 rg\n"
              "1 0 0.5 RG\n"
              "0.5148 w\n"
              "/F0 12 Tf\n"
              "/a#20b 10.5 Tf\n"
              "0 -8.4 Td\n");
    // fontResourceNames keeps names as given, before escaping, so "a b" is stored rather than
    // "a#20b".
    EXPECT_EQ(c.fontResourceNames, (std::set<std::string>{"F0", "a b"}));
}

// ---- content streams ----

TEST(PageContent, AppendWrapsASingleStream)
{
    // Object 4 is the page's only stream. After appending, /Contents becomes a direct array [q, 4
    // 0 R, Q, new], so graphics state left by the old content is restored before the stamp runs.
    auto p = onePage("/Contents 4 0 R", {stream("0 0 m")});
    p->page->appendContent("stamp one", 9);
    Gf_ArrayR contents = p->page->getDict().getItem("Contents").asArray();
    ASSERT_TRUE(contents);  // a direct array now
    EXPECT_EQ(contents.size(), 4);
    EXPECT_EQ(contents.getItem(1).asRef().getNum(), 4);
    EXPECT_EQ(contentsText(p->file, contents), "q |0 0 m|Q |stamp one|");

    // A second and third stamp: each wraps once more.
    p->page->appendContent("stamp two", 9);
    // The length argument bounds what is written: 11 bytes of "stamp three and more" give "stamp
    // three".
    p->page->appendContent("stamp three and more", 11);
    EXPECT_EQ(contentsText(p->file, p->page->getDict().getItem("Contents")),
              "q |q |q |0 0 m|Q |stamp one|Q |stamp two|Q |stamp three|");
}

TEST(PageContent, AppendWithoutContentsAddsNoSaveRestore)
{
    // A missing /Contents and a reference to object 0 both count as no content, so only the new
    // stream is listed and no q/Q pair is added.
    for (const char* dict : {"", "/Contents 0 0 R"}) {
        auto p = onePage(dict);
        p->page->appendContent("new", 3);
        Gf_ArrayR contents = p->page->getDict().getItem("Contents").asArray();
        ASSERT_TRUE(contents) << dict;
        EXPECT_EQ(contentsText(p->file, contents), "new|") << dict;
    }
}

TEST(PageContent, IndirectArrayGrowsInPlace)
{
    // /Contents refers to array object 4, which holds stream 5. The array is extended where it
    // stands rather than replaced, so the page still refers to object 4.
    auto p = onePage("/Contents 4 0 R", {"[5 0 R]", stream("old")});
    p->page->appendContent("new", 3);
    Gf_RefR held = p->page->getDict().getItem("Contents").asRef();
    ASSERT_TRUE(held);
    EXPECT_EQ(held.getNum(), 4);
    EXPECT_EQ(p->file->resolve(held).asArray().size(), 4);
    EXPECT_EQ(contentsText(p->file, held), "q |old|Q |new|");
}

TEST(PageContent, ReferenceToANonStreamIsDropped)
{
    // Object 4 is a dictionary, not a stream: it is left out of the new list, yet the q and Q
    // streams are still added around where it stood.
    auto p = onePage("/Contents 4 0 R", {"<< /Not /AStream >>"});
    p->page->appendContent("new", 3);
    EXPECT_EQ(contentsText(p->file, p->page->getDict().getItem("Contents")), "q |Q |new|");
}

TEST(PageContent, PrependPutsTheStreamFirstWithoutWrapping)
{
    auto p = onePage("/Contents 4 0 R", {stream("old")});
    // Prepended content runs before the old stream with no q/Q pair, so any state it sets carries
    // into the old content.
    p->page->prependContent("under", 5);
    EXPECT_EQ(contentsText(p->file, p->page->getDict().getItem("Contents")), "under|old|");
}

TEST(PageContent, SetContentsReplacesEverything)
{
    // The duplicate reference shows that every existing entry goes; afterwards /Contents is a
    // single reference to a new stream.
    auto p = onePage("/Contents [4 0 R 4 0 R]", {stream("old")});
    // The array holds nine bytes including the terminating zero; only the eight characters are
    // passed.
    const unsigned char bytes[] = "0 0 1 rg";
    p->page->setContents(bytes, 8);
    EXPECT_TRUE(p->page->getDict().getItem("Contents").asRef());
    EXPECT_EQ(contentsText(p->file, p->page->getDict().getItem("Contents")), "0 0 1 rg|");
}

// ---- resource names ----

TEST(PageResources, FirstFreeNameAndCreatedCategories)
{
    // GS0 a reference to object 0 counts as free; GS2 is taken.
    auto p = onePage("/Resources << /ExtGState << /GS0 0 0 R /GS2 5 0 R /GS3 5 0 R >> >>",
                     {"<< >>", "<< /Type /ExtGState >>"});
    // Each call takes the lowest free index and claims it. Three calls therefore give GS0, then
    // GS1, then GS4, passing over the taken GS2 and GS3.
    EXPECT_EQ(p->page->addExtGStateResource(Gf_RefR(4, 0)), "GS0");
    EXPECT_EQ(p->page->addExtGStateResource(Gf_RefR(4, 0)), "GS1");
    EXPECT_EQ(p->page->addExtGStateResource(Gf_RefR(4, 0)), "GS4");

    // No /XObject yet: the category is created, and /ProcSet with it.
    EXPECT_EQ(p->page->addXObject(Gf_RefR(4, 0)), "Im0");
    Gf_DictR res = p->page->getDict().getItem("Resources").asDict();
    ASSERT_TRUE(res.getItem("XObject").asDict());
    Gf_ArrayR procSet = res.getItem("ProcSet").asArray();
    ASSERT_TRUE(procSet);
    // The created /ProcSet holds three names and ends with ImageC once an image is added.
    ASSERT_EQ(procSet.size(), 3);
    EXPECT_STREQ(procSet.getItem(2).asName().toName(), "ImageC");
}

TEST(PageResources, ExistingProcSetAndIndirectResourcesStay)
{
    // Object 4 is the resource dictionary, object 5 its /XObject dictionary already holding Im0,
    // and object 6 the object being added.
    auto p = onePage("/Resources 4 0 R", {"<< /ProcSet [/PDF] /XObject 5 0 R >>", "<< /Im0 6 0 R >>", "<< >>"});
    EXPECT_EQ(p->page->addXObject(Gf_RefR(6, 0)), "Im1");
    // Both stay indirect: the page still refers to object 4, the new name lands in object 5, and
    // the existing /ProcSet [/PDF] keeps its single entry.
    EXPECT_TRUE(p->page->getDict().getItem("Resources").asRef());
    Gf_DictR res = p->file->resolve(Gf_RefR(4, 0)).asDict();
    EXPECT_EQ(res.getItem("ProcSet").asArray().size(), 1);
    EXPECT_TRUE(p->file->resolve(Gf_RefR(5, 0)).asDict().hasItem("Im1"));
}

TEST(PageResources, FormDictionaryGetsItsOwnResources)
{
    // form starts with no /Resources; the first pdf_AddNamedResource call creates /Resources and
    // its /Font category.
    Gf_DictR form(true);
    auto p = onePage("");
    EXPECT_EQ(pdf_AddNamedResource(p->file, form, "Font", "F", Gf_RefR(3, 0)), "F0");
    EXPECT_EQ(pdf_AddNamedResource(p->file, form, "Font", "F", Gf_RefR(3, 0)), "F1");
    EXPECT_EQ(form.getItem("Resources").asDict().getItem("Font").asDict().size(), 2);
    // A category that is no dictionary is replaced.
    form.getItem("Resources").asDict().putItem("Font", Gf_NumericR(3));
    // The replacement category starts empty, so numbering begins again at F0.
    EXPECT_EQ(pdf_AddNamedResource(p->file, form, "Font", "F", Gf_RefR(3, 0)), "F0");
}

// ---- optional-content groups ----

// The catalog's /OCProperties after the edits.
Gf_DictR ocProperties(OnePage& p)
{
    // /OCProperties may be direct or a reference, so it is resolved before use.
    return p.file->resolve(p.doc->getCatalog().getItem("OCProperties")).asDict();
}

// Object numbers listed in an array, as "4 4 ".
std::string numbers(Pdf_File* file, Gf_ObjectR array)
{
    std::string out;
    Gf_ArrayR a = file->resolve(array).asArray();
    // A missing or non-array entry prints as "none", which lets tests tell an absent /ON from an
    // empty one.
    if (!a) return "none";
    for (const Gf_ObjectR& item : a.items()) out += std::to_string(item.asRef().getNum()) + " ";
    return out;
}

TEST(PageOCG, NewPropertiesGetGroupsAndUsage)
{
    // The catalog has no /OCProperties yet; the first addOCG creates it.
    auto p = onePage("", {"<< /Type /OCG /Name (Watermark) >>"});
    // Names count up as Prop0, Prop1. The same group added twice is listed twice, both in /OCGs
    // and in each usage entry.
    EXPECT_EQ(p->page->addOCG(Gf_RefR(4, 0)), "Prop0");
    EXPECT_EQ(p->page->addOCG(Gf_RefR(4, 0)), "Prop1");
    Gf_DictR ocp = ocProperties(*p);
    ASSERT_TRUE(ocp);
    EXPECT_EQ(numbers(p->file, ocp.getItem("OCGs")), "4 4 ");
    Gf_DictR d = ocp.getItem("D").asDict();
    Gf_ArrayR as = d.getItem("AS").asArray();
    ASSERT_EQ(as.size(), 2);
    EXPECT_STREQ(as.getItem(0).asDict().getItem("Event").asName().toName(), "View");
    EXPECT_STREQ(as.getItem(1).asDict().getItem("Event").asName().toName(), "Print");
    EXPECT_EQ(numbers(p->file, as.getItem(0).asDict().getItem("OCGs")), "4 4 ");
    EXPECT_EQ(numbers(p->file, as.getItem(1).asDict().getItem("OCGs")), "4 4 ");
    // With no /BaseState in /D, no /ON array is written.
    EXPECT_FALSE(d.hasItem("ON"));
}

TEST(PageOCG, ViewEntryWithoutGroupsGetsASecondOne)
{
    // The existing View usage entry has no /OCGs, so it is not reused and a third, View entry is
    // appended. The Print entry's empty /OCGs receives the group.
    auto p = onePage("", {"<< /Type /OCG >>"},
                     "/OCProperties << /OCGs 5 0 R /D << /AS [<< /Event /View /Category [/View] >> "
                     "<< /Event /Print /OCGs [] >>] >> >>");
    // Object 5 does not exist: /OCGs is replaced by a new array.
    p->page->addOCG(Gf_RefR(4, 0));
    Gf_DictR ocp = ocProperties(*p);
    EXPECT_EQ(numbers(p->file, ocp.getItem("OCGs")), "4 ");
    Gf_ArrayR as = ocp.getItem("D").asDict().getItem("AS").asArray();
    ASSERT_EQ(as.size(), 3);
    EXPECT_STREQ(as.getItem(2).asDict().getItem("Event").asName().toName(), "View");
    EXPECT_EQ(numbers(p->file, as.getItem(1).asDict().getItem("OCGs")), "4 ");
}

TEST(PageOCG, UsageEntryWithoutEventThrows)
{
    // /Event is a string rather than a name, so reading it fails with "Type Invalid" after /OCGs
    // has already been updated.
    auto p = onePage("", {"<< /Type /OCG >>"}, "/OCProperties << /D << /AS [<< /Event (View) >>] >> >>");
    try {
        p->page->addOCG(Gf_RefR(4, 0));
        FAIL() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Type Invalid");
    }
    // What was done before stays.
    EXPECT_EQ(numbers(p->file, ocProperties(*p).getItem("OCGs")), "4 ");
}

TEST(PageOCG, BaseStateOffListsVisibleGroupsInOn)
{
    struct Row {
        const char* base;   // /BaseState of /D ("" none)
        const char* usage;  // the group's view state
        const char* on;     // /D /ON afterwards
    } rows[] = {
        {"", "/ON", "none"},
        {"/BaseState /ON", "/ON", "none"},
        {"/BaseState /OFF", "/ON", "4 "},
        {"/BaseState /OFF", "", "4 "},
        {"/BaseState /OFF /ON [9 0 R]", "/ON", "9 4 "},
        {"/BaseState /Unchanged", "/ON", "4 "},
        {"/BaseState /OFF", "/OFF", "none"},
    };
    // /ON gains the group when /BaseState is present and not /ON and the group's view state is not
    // /OFF. A group with no /Usage counts as visible, and an existing /ON list keeps its entries
    // ahead of the new one, as "9 4 " shows.
    for (const Row& r : rows) {
        std::string group = "<< /Type /OCG";
        // An empty usage writes no /Usage dictionary at all.
        if (*r.usage) group += std::string(" /Usage << /View << /ViewState ") + r.usage + " >> >>";
        group += " >>";
        auto p = onePage("", {group}, std::string("/OCProperties << /OCGs [] /D << ") + r.base + " >> >>");
        p->page->addOCG(Gf_RefR(4, 0));
        EXPECT_EQ(numbers(p->file, ocProperties(*p).getItem("D").asDict().getItem("ON")), r.on)
            << r.base << " " << r.usage;
    }
}

TEST(PageOCG, SavedFilePassesQpdf)
{
    // A missing qpdf fails the test rather than skipping it.
    if (!haveTool("qpdf")) FAIL() << "qpdf is not installed";
    auto p = onePage("/Contents 4 0 R /Resources << >>", {stream("0 0 m"), "<< /Type /OCG /Name (W) >>"},
                     "/OCProperties << /OCGs [] /D << /BaseState /OFF >> >>");
    std::string name = p->page->addOCG(Gf_RefR(5, 0));
    // The length counts "/OC /" (5 bytes), the name, and " BDC EMC" (8 bytes). So 9 + 4 covers the
    // 13 fixed bytes, and the name Prop0 gives 18.
    p->page->appendContent("/OC /" + name + " BDC EMC", int(9 + name.size() + 4));
    std::string out = p->dir.file("out.pdf");
    ASSERT_EQ(errorText(p->doc->saveW(widen(out))), "");
    int status = -1;
    // qpdf --check exits with status 0 when it finds neither errors nor warnings; its combined
    // output is printed if the status differs.
    std::string text = runCommand("qpdf --check " + shellQuote(out) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << text;
}

} // namespace
