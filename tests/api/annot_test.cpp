// The file-attachment annotation, appearance states, picture appearances and
// the image writer, on a small document the test writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "annots/annot.h"
#include "annots/png.h"
#include "content/compose.h"
#include "content/cs_interpreter.h"
#include "document/pdf_doc.h"
#include "document/pdfpage.h"
#include "file/file.h"
#include "png_writer.h"
#include "support/test_util.h"
#include "test_pdf.h"

namespace {

// Before each test, the fixture creates a fresh temporary directory holding a two-page test PDF
// and a small file to attach, and loads the PDF into doc. file is the document's file object,
// which the tests use to add and resolve objects.
class AnnotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Appearances are interpreted into display lists.
        pdf_InstallContentInterpreter();
        // mkdtemp replaces the trailing XXXXXX in place, so each test gets its own directory,
        // which TearDown removes.
        char tmpl[] = "/tmp/docseal-annot-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        TestPdfSpec spec;
        spec.pages = 2;
        test_support::writeFile(dir + "/in.pdf", makeTestPdf(spec));
        test_support::writeFile(dir + "/attach.txt", "attached bytes\n");
        // loadW and loadPageList return an error pointer that is null on success.
        ASSERT_EQ(doc.loadW(gf_Utf8ToUString(dir + "/in.pdf"), ""), nullptr);
        ASSERT_EQ(doc.loadPageList(), nullptr);
        file = doc.getFile();
    }
    void TearDown() override { test_support::removeTree(dir); }

    // Returns the decoded contents of a stream object as text, for comparing the content streams
    // that were written.
    std::string streamText(Gf_ObjectR ref)
    {
        std::vector<unsigned char> out;
        file->loadStream(ref.asRef(), out);
        return std::string(out.begin(), out.end());
    }

    // Adds a Flate-compressed Form XObject with the given content and returns its reference; the
    // tests use such forms as appearance states.
    Gf_RefR newForm(const std::string& content)
    {
        Gf_DictR d(true);
        d.putName("Type", "XObject");
        d.putName("Subtype", "Form");
        return file->addFlateStreamString(content, d);
    }

    std::string dir;
    Pdf_Document doc;
    Pdf_File* file = nullptr;
};

// The created annotation has Type, Subtype, a Rect of four reals, a /P reference to the first
// loaded page, and subtype code 18.
TEST_F(AnnotTest, CreateWritesTheFileAttachmentDictionary)
{
    Pdf_AnnotFileAttachment annot;
    annot.create(&doc, Gf_Rect(282, 406, 312, 436));
    Gf_DictR d = annot.getDict();
    EXPECT_STREQ(d.getItem("Type").asName().toName(), "Annot");
    EXPECT_STREQ(d.getItem("Subtype").asName().toName(), "FileAttachment");
    Gf_ArrayR rect = d.getItem("Rect").asArray();
    ASSERT_EQ(rect.size(), 4);
    EXPECT_TRUE(rect.getItem(0).asNumeric().isReal());
    EXPECT_EQ(rect.getItem(2).toReal(), 312.0);
    Pdf_Page* page = doc.loadPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(d.getItem("P").asRef().getNum(), page->getRef().asRef().getNum());
    EXPECT_EQ(annot.getSubtype(), 18);
    // The file holds the very dictionary object.
    EXPECT_EQ(annot.getObjNum(), unsigned(annot.getRef().getNum()));
    EXPECT_TRUE(file->resolve(annot.getRef()).isSame(d));
}

// A null document makes create throw with the message checked here.
TEST_F(AnnotTest, CreateWithoutDocumentOrPageThrows)
{
    Pdf_AnnotFileAttachment annot;
    try {
        annot.create(nullptr, Gf_Rect(0, 0, 1, 1));
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "No document is open.");
    }
}

// setSubtype writes the table's name for each code. Code 20 and codes outside the table write
// Comment, and getSubtype then reads back 0 for them.
TEST_F(AnnotTest, SubtypeNamesFollowTheTable)
{
    struct Case {
        int code;
        const char* name;
    } cases[] = {{1, "Text"},    {2, "Link"},     {12, "StrikeOut"},      {15, "Ink"},     {16, "AdvInk"},
                 {17, "Popup"},  {18, "FileAttachment"}, {19, "Sound"}, {21, "Widget"},  {22, "Screen"},
                 {27, "Redact"}, {28, "TextEdit"}, {29, "RichMedia"},   {20, "Comment"}, {0, "Comment"},
                 {99, "Comment"}};
    Pdf_AnnotFileAttachment annot;
    annot.create(&doc, Gf_Rect(0, 0, 1, 1));
    for (const Case& c : cases) {
        annot.setSubtype(c.code);
        EXPECT_STREQ(annot.getDict().getItem("Subtype").asName().toName(), c.name) << c.code;
        EXPECT_EQ(annot.getSubtype(), std::string(c.name) == "Comment" ? 0 : c.code) << c.code;
    }
}

// Each case builds an /AP whose /N is an indirect dictionary of states and whose /D is the same
// dictionary given directly, and checks that both give the same result. /AS picks its state, and a
// missing or unmatched /AS falls back to Off. Loading fails when there is no Off to fall back to,
// or when the states are names instead of stream references.
TEST_F(AnnotTest, AppearanceStatesAreChosenByAS)
{
    Gf_RefR on = newForm("0 0 m"), off = newForm("1 1 m");
    struct Case {
        const char* name;
        const char* as;     // null: no /AS
        bool withOff;
        bool direct;        // sub-state values direct instead of references
        int expect;         // 1 on, 2 off, 0 "No appearance stream found."
    } cases[] = {
        {"AS selects On", "On", true, false, 1},
        {"no AS takes Off", nullptr, true, false, 2},
        {"unknown AS takes Off", "Other", true, false, 2},
        {"no match and no Off", "Other", false, false, 0},
        {"direct sub-state value", "On", true, true, 0},
    };
    for (const Case& c : cases) {
        // annot is loaded from the dictionary that maker created, so it sees the /AP and /AS put
        // there.
        Pdf_Annot annot;
        Pdf_AnnotFileAttachment maker;
        maker.create(&doc, Gf_Rect(0, 0, 1, 1));
        Gf_DictR states(true);
        states.putItem("On", c.direct ? Gf_ObjectR(Gf_NameR("X")) : Gf_ObjectR(on));
        if (c.withOff) states.putItem("Off", c.direct ? Gf_ObjectR(Gf_NameR("Y")) : Gf_ObjectR(off));
        Gf_DictR ap(true);
        ap.putItem("N", file->addObject(states)); // an indirect dictionary of states
        ap.putItem("D", states);                  // a direct one works the same
        maker.getDict().putItem("AP", ap);
        if (c.as) maker.getDict().putName("AS", c.as);
        annot.load(&doc, maker.getRef());
        for (char state : {'N', 'D'}) {
            Gf_Error* err = annot.loadAppearanceItem(ap, state);
            Gf_RefR form = annot.getAppearanceForm(state);
            if (c.expect == 0) {
                ASSERT_NE(err, nullptr) << c.name;
                EXPECT_STREQ(err->message, "No appearance stream found.") << c.name;
                EXPECT_STREQ(err->function, "Pdf_Annot::loadAppearanceItem");
                // The error records the function and source line that raised it.
                EXPECT_EQ(err->line, 455);
            } else {
                EXPECT_EQ(err, nullptr) << c.name;
                EXPECT_EQ(form.getNum(), (c.expect == 1 ? on : off).getNum()) << c.name;
            }
        }
    }
}

// A missing /AP is an error unless the subtype is Popup. Changes made through maker are seen by
// the loaded annot. A numeric /AS throws, and an /AS reference (0 0) reads as an empty state.
TEST_F(AnnotTest, AppearanceErrorsAndPopups)
{
    Pdf_AnnotFileAttachment maker;
    maker.create(&doc, Gf_Rect(0, 0, 1, 1));
    Pdf_Annot annot;
    annot.load(&doc, maker.getRef());
    Gf_Error* err = annot.loadAppearance();
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "No AP Dict found.");
    EXPECT_EQ(err->line, 471);

    maker.setSubtype(17); // a Popup never looks at /AP
    EXPECT_EQ(annot.loadAppearance(), nullptr);

    maker.getDict().putInt("AS", 3);
    EXPECT_THROW(annot.getAppearanceState(), PdfException);
    maker.getDict().putItem("AS", Gf_RefR(0, 0));
    EXPECT_EQ(annot.getAppearanceState(), "");
}

// A 2x2 RGB image becomes the normal appearance through two forms. The outer form sets graphics
// state /R0 and draws /F. The inner form scales the image to the given width and height and draws
// it under a generated 12-character name.
TEST_F(AnnotTest, ImageAppearanceWritesTwoForms)
{
    unsigned char rgb[3 * 4] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    Gf_RefR image = pdf_CreateImageXObject(file, rgb, sizeof rgb, 2, 2, 3, nullptr);

    Pdf_AnnotFileAttachment annot;
    annot.create(&doc, Gf_Rect(0, 0, 100, 50));
    annot.getDict().putInt("F", 2);
    annot.setImageAppearance(image, 100, 50, 1.0);
    Gf_DictR d = annot.getDict();
    EXPECT_EQ(d.getItem("F").toInt(), 2); // an existing /F stays
    EXPECT_EQ(d.getItem("CA").toReal(), 1.0);
    EXPECT_EQ(d.getItem("C").asArray().size(), 4);

    // /N is a reference to the outer form, and the annotation reports that same form; no /D form
    // is made.
    Gf_RefR outer = d.getResolvedDict(file, "AP").getItem("N").asRef();
    ASSERT_FALSE(outer.isEmpty());
    EXPECT_EQ(annot.getAppearanceForm('N').getNum(), outer.getNum());
    EXPECT_EQ(annot.getAppearanceForm('D').isEmpty(), true);
    EXPECT_EQ(streamText(outer), "/R0 gs\n/F Do\n");
    Gf_DictR outerDict = file->resolve(outer).asDict();
    Gf_DictR gs = outerDict.getResolvedDict(file, "Resources").getResolvedDict(file, "ExtGState").getResolvedDict(file, "R0");
    EXPECT_EQ(gs.getItem("CA").toReal(), 1.0);
    EXPECT_FALSE(gf_ToBool(gs.getItem("AIS")));

    Gf_RefR inner = outerDict.getResolvedDict(file, "Resources").getResolvedDict(file, "XObject").getItem("F").asRef();
    Gf_DictR innerDict = file->resolve(inner).asDict();
    Gf_DictR innerRes = innerDict.getResolvedDict(file, "Resources");
    EXPECT_EQ(innerRes.size(), 1); // only /XObject: the template's /ProcSet is gone
    Gf_DictR xobjects = innerRes.getResolvedDict(file, "XObject");
    ASSERT_EQ(xobjects.size(), 1);
    std::string name = xobjects.getKeyAt(0).toName();
    ASSERT_EQ(name.size(), 12u);
    // Every character of the generated name comes from randomNameAlphabet.
    for (char ch : name) EXPECT_NE(std::string(randomNameAlphabet).find(ch), std::string::npos);
    EXPECT_EQ(xobjects.getItem(name).asRef().getNum(), image.getNum());
    // The cm matrix is width 0 0 height 0 0, each printed with six decimals and wrapped in three
    // q/Q pairs.
    EXPECT_EQ(streamText(inner), "q\nq\nq\n100.000000 0.000000 0.000000 50.000000 0.000000 0.000000 cm\n/" + name +
                                     " Do\nQ\nQ\nQ\n");
    Gf_ArrayR bbox = innerDict.getItem("BBox").asArray();
    EXPECT_EQ(bbox.getItem(2).toReal(), 100.0);
    EXPECT_EQ(bbox.getItem(3).toReal(), 50.0);

    // After the picture, the down state has no appearance.
    Gf_Error* err = annot.loadAppearanceItem(d.getResolvedDict(file, "AP"), 'D');
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "No appearance stream found.");
}

// With no /F set beforehand, setImageAppearance writes /F 4. A negative width gives -30 in the
// matrix, and the expected text keeps negative zeros in the third and fifth places, as the writer
// prints them.
TEST_F(AnnotTest, NegativeWidthWritesSignedZeros)
{
    unsigned char rgb[3] = {1, 2, 3};
    Gf_RefR image = pdf_CreateImageXObject(file, rgb, 3, 1, 1, 3, nullptr);
    Pdf_AnnotFileAttachment annot;
    annot.create(&doc, Gf_Rect(0, 0, 1, 1));
    annot.setImageAppearance(image, -30, 30, 0.5);
    EXPECT_EQ(annot.getDict().getItem("F").toInt(), 4);
    Gf_DictR outer = file->resolve(annot.getAppearanceForm('N')).asDict();
    Gf_RefR inner = outer.getResolvedDict(file, "Resources").getResolvedDict(file, "XObject").getItem("F").asRef();
    EXPECT_NE(streamText(inner).find("-30.000000 0.000000 -0.000000 30.000000 -0.000000 0.000000 cm"),
              std::string::npos)
        << streamText(inner);
}

// setAttachedFile adds an indirect Filespec. Its /UF is the file's last path component, and its
// /EF /F is an EmbeddedFile stream holding the file's bytes.
TEST_F(AnnotTest, AttachedFileIsEmbeddedAndNamed)
{
    Pdf_AnnotFileAttachment annot;
    annot.create(&doc, Gf_Rect(0, 0, 1, 1));
    annot.setAttachedFile(gf_Utf8ToUString(dir + "/attach.txt"));
    Gf_DictR fs = annot.getDict().getResolvedDict(file, "FS");
    ASSERT_FALSE(fs.isEmpty());
    EXPECT_TRUE(annot.getDict().getItem("FS").getType() == OBJ_REF);
    EXPECT_STREQ(fs.getItem("Type").asName().toName(), "Filespec");
    EXPECT_EQ(fs.getItem("UF").asString().getBytes(), "attach.txt");
    Gf_RefR embedded = fs.getResolvedDict(file, "EF").getItem("F").asRef();
    EXPECT_STREQ(file->resolve(embedded).asDict().getItem("Type").asName().toName(), "EmbeddedFile");
    EXPECT_EQ(streamText(embedded), "attached bytes\n");
}

// The name is what follows the last slash, backslash or drive colon, and is empty when the path
// ends in a separator. A 304-unit name is cut to 255 UTF-16 units that still end in .pdf.
TEST(AttachmentFileName, LastComponentAtMost255Units)
{
    struct Case {
        UString path, name;
    } cases[] = {
        {u"C:\\dir\\report.final.pdf", u"report.final.pdf"},
        {u"report", u"report"},
        {u"/home/user/data/a.tar.gz", u"a.tar.gz"},
        {u"D:name.txt", u"name.txt"},
        {u"dir/", u""},
        {u"/tmp/\uD55C\uAE00.txt", u"\uD55C\uAE00.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(pdf_AttachmentFileName(c.path), c.name);
    UString longName(300, u'a');
    UString cut = pdf_AttachmentFileName(u"/x/" + longName + u".pdf");
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), u".pdf");
    // A Gf_StringR built from non-ASCII UTF-16 text starts with the big-endian byte order mark FE
    // FF.
    EXPECT_EQ(Gf_StringR(UString(u"\uD55C.txt")).getBytes().substr(0, 2), "\xFE\xFF");
}

// An alpha plane of all 255 adds no /SMask. Any smaller alpha value adds a DeviceGray soft mask,
// created before the image, that holds the alpha bytes.
TEST_F(AnnotTest, ImageWriterAddsASoftMaskOnlyForTransparency)
{
    unsigned char rgb[2 * 2 * 3] = {};
    unsigned char opaque[4] = {255, 255, 255, 255};
    unsigned char oneClear[4] = {255, 0, 255, 255};
    Gf_DictR a = file->resolve(pdf_CreateImageXObject(file, rgb, 12, 2, 2, 3, opaque)).asDict();
    EXPECT_FALSE(a.hasItem("SMask"));
    EXPECT_STREQ(a.getItem("ColorSpace").asName().toName(), "DeviceRGB");
    EXPECT_STREQ(a.getItem("Filter").asName().toName(), "FlateDecode");
    EXPECT_EQ(a.getItem("BitsPerComponent").toInt(), 8);

    Gf_RefR withMask = pdf_CreateImageXObject(file, rgb, 12, 2, 2, 3, oneClear);
    Gf_DictR b = file->resolve(withMask).asDict();
    Gf_RefR maskRef = b.getItem("SMask").asRef();
    ASSERT_FALSE(maskRef.isEmpty());
    EXPECT_LT(maskRef.getNum(), withMask.getNum()); // the mask is made first
    Gf_DictR mask = file->resolve(maskRef).asDict();
    EXPECT_STREQ(mask.getItem("ColorSpace").asName().toName(), "DeviceGray");
    EXPECT_EQ(mask.getItem("Width").toInt(), 2);
    EXPECT_EQ(streamText(maskRef), std::string("\xFF\x00\xFF\xFF", 4));

    unsigned char two[2 * 2] = {};
    // Two components per pixel get no /ColorSpace entry.
    EXPECT_FALSE(file->resolve(pdf_CreateImageXObject(file, two, 4, 2, 1, 2, nullptr)).asDict().hasItem("ColorSpace"));
    // For a CMYK dictionary with the flag set, the Decode array has eight numbers and Interpolate
    // is true.
    Gf_DictR cmyk = pdf_WriteImageObject(3, 4, "DeviceCMYK", "FlateDecode", true);
    EXPECT_EQ(cmyk.getItem("Decode").asArray().size(), 8);
    EXPECT_TRUE(gf_ToBool(cmyk.getItem("Interpolate")));
}

// A 3x2 RGBA PNG is split into an 18-byte colour stream and a 6-byte alpha /SMask, both in pixel
// order. Data that is not a PNG throws.
TEST_F(AnnotTest, ImportPngSplitsColourAndAlpha)
{
    TestPng p;
    p.width = 3;
    p.height = 2;
    p.colorType = 6;
    p.samples = {10, 20, 30, 255, 40, 50, 60, 0, 1, 2, 3, 128, 4, 5, 6, 255, 7, 8, 9, 255, 11, 12, 13, 255};
    auto png = makePng(p);
    Gf_RefR image = importPngImage(file, png.data(), png.size());
    Gf_DictR d = file->resolve(image).asDict();
    EXPECT_EQ(d.getItem("Width").toInt(), 3);
    EXPECT_EQ(d.getItem("Height").toInt(), 2);
    EXPECT_EQ(streamText(image), std::string("\x0a\x14\x1e\x28\x32\x3c\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\x0c\x0d", 18));
    EXPECT_EQ(streamText(d.getItem("SMask")), std::string("\xFF\x00\x80\xFF\xFF\xFF", 6));

    const unsigned char junk[] = "not a png at all, not even close to one";
    try {
        importPngImage(file, junk, sizeof junk);
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Failed to load PNG image");
    }
}

} // namespace
