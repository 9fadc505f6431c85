// Graphics-state dictionaries, optional-content properties, forms and
// images as their loaders read them, with the hostile cases.
#include <zlib.h>

#include "file/parse.h"
#include "res_fixture.h"
#include "resources/extgstate.h"
#include "resources/image.h"
#include "resources/properties.h"
#include "resources/xobject.h"
#include "streams/filter_image.h"
#include "support/log_capture.h"

using res_test::MemPdf;
using res_test::streamObject;

namespace {

// Object 1 is the catalog; body becomes object 2 and extra the objects after it.
MemPdf onePdf(const std::string& body, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> objects = {"<< /Type /Catalog >>", body};
    objects.insert(objects.end(), extra.begin(), extra.end());
    return MemPdf(objects);
}

std::string deflated(const std::string& data)
{
    // compressBound gives the worst-case zlib output size for this input, so one compress2 call
    // into a buffer of that size has room for the whole stream.
    uLongf n = compressBound(uLong(data.size()));
    std::string out(n, '\0');
    // compress2 writes the real compressed length back into n, which the resize below uses to trim
    // the unused tail; level 6 is zlib's usual middle setting.
    compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()),
              6);
    out.resize(n);
    return out;
}

}  // namespace

// ---- graphics-state dictionaries

TEST(ExtGState, ValuesFlagsAndTheirEdges)
{
    // Each row pairs one ExtGState dictionary with a check of the fields that dictionary should
    // leave behind, so every case shares the same load and name checks.
    struct Row {
        const char* dict;
        std::function<void(const Pdf_ExtGState&)> check;
    } rows[] = {
        {"<< /CA 1.5 /ca -0.2 >>",
         [](const Pdf_ExtGState& s) {
             // Out-of-range alphas are clamped to 0..1, not refused: 1.5 gives 1.0 and -0.2 gives
             // 0.0, and both presence flags are still set.
             EXPECT_EQ(s.strokeAlpha, 1.0);
             EXPECT_EQ(s.fillAlpha, 0.0);
             EXPECT_TRUE(s.hasStrokeAlpha && s.hasFillAlpha);
         }},
        {"<< /LW /Thick >>", [](const Pdf_ExtGState& s) { EXPECT_TRUE(s.hasLineWidth); EXPECT_EQ(s.lineStyle.width, 0); }},
        {"<< /D [[3 2 1 2 3 2 1 2 3 2] 0] >>",
         [](const Pdf_ExtGState& s) {
             // Ten dash lengths are given but only eight are kept; dashes[7] is the eighth value,
             // 2.
             EXPECT_EQ(s.lineStyle.dashCount, 8);
             EXPECT_EQ(s.lineStyle.dashes[7], 2.0f);
         }},
        {"<< /D [[] 4] >>",
         [](const Pdf_ExtGState& s) {
             EXPECT_TRUE(s.hasDash);
             EXPECT_EQ(s.lineStyle.dashCount, 0);
             EXPECT_EQ(s.lineStyle.dashPhase, 4);
         }},
        {"<< /BM /Normal >>", [](const Pdf_ExtGState& s) { EXPECT_TRUE(s.hasBlendMode); EXPECT_EQ(s.blendMode, 0); }},
        {"<< /BM [/Multiply /Normal] >>", [](const Pdf_ExtGState& s) { EXPECT_TRUE(s.hasBlendMode); EXPECT_EQ(s.blendMode, 0); }},
        {"<< /BM /Luminosity /OP true /op false /OPM 1 /LC 2 /LJ 1 /ML 4 >>",
         [](const Pdf_ExtGState& s) {
             // The later checks use 4 for Darken and 2 for Screen, set by the same path as this 15
             // for Luminosity; /OP and /op set the stroke and fill overprint flags on their own.
             EXPECT_EQ(s.blendMode, 15);
             EXPECT_TRUE(s.overprintStroke);
             EXPECT_FALSE(s.overprintFill);
             EXPECT_EQ(s.overprintMode, 1);
             EXPECT_EQ(s.lineStyle.cap, 2);
             EXPECT_EQ(s.lineStyle.join, 1);
             EXPECT_EQ(s.lineStyle.miterLimit, 4);
         }},
        {"<< /SMask /None >>", [](const Pdf_ExtGState& s) { EXPECT_EQ(s.softMaskType, 1); EXPECT_FALSE(s.softMask); }},
        {"<< /SMask << /S /Luminosity /G 3 0 R /BC [0 0 0] >> >>",
         [](const Pdf_ExtGState& s) {
             // A Luminosity mask dictionary sets type 3, keeps the form named by /G (object 3) and
             // copies /BC as the backdrop.
             EXPECT_EQ(s.softMaskType, 3);
             EXPECT_TRUE(s.softMask);
             EXPECT_EQ(s.softMaskBackdrop, std::vector<double>({0, 0, 0}));
         }},
        // Indirect values are read like direct ones.
        {"<< /CA 4 0 R /LW 4 0 R /D 5 0 R /BM 6 0 R >>",
         [](const Pdf_ExtGState& s) {
             // Through the extras, 4 0 R is 0.25, 5 0 R is the dash [[3 2] 1] with two lengths,
             // and 6 0 R is /Screen, blend mode 2.
             EXPECT_DOUBLE_EQ(s.strokeAlpha, 0.25);
             EXPECT_DOUBLE_EQ(s.lineStyle.width, 0.25);
             EXPECT_EQ(s.lineStyle.dashCount, 2);
             EXPECT_EQ(s.blendMode, 2);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dict);
        // The extras are fixed for every row: object 3 is a transparency-group form for /SMask /G,
        // and objects 4 to 6 hold the values read through indirect references.
        MemPdf pdf = onePdf(row.dict, {streamObject("/Subtype /Form /Group << /S /Transparency >>", "0 g"), "0.25",
                                       "[[3 2] 1]", "/Screen"});
        // The resource is loaded from object 2 under the name GS1; the name is checked through the
        // Pdf_Resource base.
        Pdf_ExtGStateR s = pdf.rm()->takeExtGState(pdf.file(), Gf_RefR(2, 0), "GS1");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Pdf_Resource::name, "GS1");
        row.check(*s);
    }
}

// Splits failures into two kinds: some dictionaries make the loader return null and leave nothing
// cached under the reference, while others throw PdfException.
TEST(ExtGState, Failures)
{
    // Each case here returns null: a dash array without a phase, a font entry given a font
    // dictionary instead of a reference or an array of font and size, a font entry given a number,
    // and a soft mask whose /G form has an unresolvable /Resources.
    const char* errors[] = {"<< /D [[3 2]] >>", "<< /Font [3 0 R 12] >>", "<< /Font 7 >>",
                            "<< /SMask << /G 4 0 R >> >>"};
    for (const char* dict : errors) {
        SCOPED_TRACE(dict);
        MemPdf pdf = onePdf(dict, {"<< /Type /Font >>", streamObject("/Subtype /Form /Resources 99 0 R", "")});
        EXPECT_FALSE(pdf.rm()->takeExtGState(pdf.file(), Gf_RefR(2, 0), "GS"));
        EXPECT_FALSE(pdf.rm()->findByRef(Gf_RefR(2, 0)));
    }
    // These throw, because an entry has the wrong type (a bare dash array, a number for /OP or
    // /SMask) or the object is no dictionary at all.
    const char* thrown[] = {"<< /D [3 2] >>", "<< /OP 1 >>", "<< /SMask 3 >>", "7"};
    for (const char* dict : thrown) {
        SCOPED_TRACE(dict);
        MemPdf pdf = onePdf(dict);
        EXPECT_THROW(pdf.rm()->takeExtGState(pdf.file(), Gf_RefR(2, 0), "GS"), PdfException);
        // The loading depth must be back to zero after each throw, so a failed load does not leave
        // the manager in a half-entered state.
        EXPECT_EQ(pdf.rm()->loadingDepth(), 0u);
    }
    // Entries before the failing one stay applied (BM sorts before D).
    MemPdf pdf = onePdf("<< /BM /Darken /D [1] >>");
    Pdf_ExtGState state;
    // Calling load directly returns the error rather than throwing, which lets the test read the
    // message and the state left behind.
    Gf_Error* err = state.load(pdf.file(), pdf.rm(), Gf_RefR(2, 0), "GS");
    ASSERT_TRUE(err);
    EXPECT_STREQ(err->message, "Syntax Error: in ExtGState/D");
    // 4 is Darken, so the /BM entry was applied before /D failed.
    EXPECT_EQ(state.blendMode, 4);
}

// ---- optional-content properties

TEST(Properties, GroupsAndMembership)
{
    // view, print and exp are the visibility flags expected after loading; loads says whether
    // takeProperties returns an object at all.
    struct Row {
        const char* dict;
        bool view, print, exp, loads;
    } rows[] = {
        {"<< /Type /OCG /Name (Layer) /Usage << /View << /ViewState /OFF >> >> >>", false, true, true, true},
        {"<< /Type /OCG /Usage << /Print << /PrintState /ON >> /Export << /ExportState /OFF >> >> >>", true, true, false,
         true},
        {"<< /Type /OCMD /OCGs [3 0 R 4 0 R] >>", true, true, true, true},
        {"<< /Type /OCMD /OCGs 4 0 R >>", true, false, true, true},
        {"<< /Type /OCMD /OCGs [5] >>", true, true, true, false},
        {"<< /Type /OCMD /OCGs null >>", true, true, true, true},
        {"<< /Type 5 >>", true, true, true, false},
        {"42", true, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dict);
        // Object 3 is a plain group; object 4 turns printing off through its usage dictionary.
        MemPdf pdf = onePdf(row.dict, {"<< /Type /OCG /Name (One) >>",
                                       "<< /Type /OCG /Name (Two) /Usage << /Print << /PrintState /OFF >> >> >>"});
        Pdf_PropertiesR p = pdf.rm()->takeProperties(pdf.file(), Gf_RefR(2, 0), "MC0");
        // The membership dictionary with both groups keeps print true although object 4 alone
        // gives false; a bare number in /OCGs or a non-name /Type is refused, while /OCGs null and
        // a plain number 42 as the whole object load with every flag true.
        ASSERT_EQ(bool(p), row.loads);
        if (!p) continue;
        EXPECT_EQ(p->view, row.view);
        EXPECT_EQ(p->print, row.print);
        EXPECT_EQ(p->exportFlag, row.exp);
    }
}

TEST(Properties, DisplayNameIsText)
{
    // /Name is given as a hex string; it must come out as decoded Unicode text rather than raw
    // bytes.
    MemPdf pdf = onePdf("<< /Type /OCG /Name <FEFF00570061D55C> >>");
    Pdf_PropertiesR p = pdf.rm()->takeProperties(pdf.file(), Gf_RefR(2, 0), "MC0");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->displayName, UString(u"Wa\uD55C"));
}

// ---- form XObjects

TEST(Form, BoxMatrixResourcesGroupAndContent)
{
    // The content is stored deflated in object 3, so the contents check below proves the
    // FlateDecode filter is applied at load time.
    const std::string content = "q 1 0 0 RG 0 0 m 10 10 l S Q";
    MemPdf pdf = MemPdf({
        "<< /Type /Catalog >>",
        streamObject("/Subtype /Form", ""),
        streamObject("/Subtype /Form /BBox [100 50 0 0] /Matrix [2 0 0 2 5 6] /Resources << /Font << >> >> "
                     "/Group << /S /Other /I true >> /OC 5 0 R /Filter /FlateDecode",
                     deflated(content)),
        streamObject("/Subtype /Form /Resources 99 0 R", "x"),
        "<< /Type /OCG >>",
        streamObject("/Subtype /Form /Group << /I 1 >>", "x"),
        streamObject("/Subtype /Form /Filter /FlateDecode", "not deflate data"),
        streamObject("/Subtype /Form /BBox 7", "x"),
    });
    Pdf_ResourceManager* m = pdf.rm();
    Pdf_XObjectR plain = m->takeXObject(pdf.file(), Gf_RefR(2, 0), "Fm0");
    ASSERT_TRUE(plain);
    // With no /BBox or /Matrix the form gets a bounding box whose x1 is 1 and a matrix whose a is
    // 1; an empty stream leaves contents empty.
    EXPECT_EQ(plain->bbox.x1, 1);
    EXPECT_EQ(plain->matrix.a, 1);
    EXPECT_FALSE(plain->resources);
    EXPECT_TRUE(plain->contents.empty());
    EXPECT_FALSE(plain->isGroup);

    Pdf_XObjectR form = m->takeXObject(pdf.file(), Gf_RefR(3, 0), "Fm1");
    ASSERT_TRUE(form);
    // The box [100 50 0 0] is stored with its corners ordered: x0 0, x1 100, y1 50.
    EXPECT_EQ(form->bbox.x0, 0);
    EXPECT_EQ(form->bbox.y1, 50);
    EXPECT_EQ(form->bbox.x1, 100);
    EXPECT_EQ(form->matrix.e, 5);
    EXPECT_TRUE(form->resources);
    EXPECT_EQ(std::string(form->contents.begin(), form->contents.end()), content);
    // A /Group dictionary makes the form a group even though its /S is not /Transparency; /I true
    // sets isolated and knockout stays false.
    EXPECT_TRUE(form->isGroup);
    EXPECT_TRUE(form->isolated);
    EXPECT_FALSE(form->knockout);
    EXPECT_TRUE(form->optionalContent.asDict());

    EXPECT_FALSE(m->takeXObject(pdf.file(), Gf_RefR(4, 0), "Fm2"));  // "Cannot resolve PDF Object."
    // Object 6 has a number for /I and object 8 a number for /BBox; both throw rather than return
    // null.
    EXPECT_THROW(m->takeXObject(pdf.file(), Gf_RefR(6, 0), "Fm3"), PdfException);
    EXPECT_THROW(m->takeXObject(pdf.file(), Gf_RefR(8, 0), "Fm5"), PdfException);
    // Only the two forms that loaded are cached by reference; the null and thrown loads leave no
    // entry.
    EXPECT_EQ(m->byRef.size(), 2u);
    EXPECT_EQ(m->loadingDepth(), 0u);
}

// ---- images

namespace {

// Shared start of image dictionaries, with one component per sample.
const char* const kGray = "/Subtype /Image /ColorSpace /DeviceGray ";

Pdf_ImageR takeImage2(MemPdf& pdf) { return pdf.rm()->takeImage(pdf.file(), Gf_RefR(2, 0), "Im0"); }

}  // namespace

TEST(Image, ParametersOfImageXObjects)
{
    {
        // Width 0 makes the loader stop after the size, so the unknown colour space name is never
        // looked at and the colour space stays null.
        MemPdf pdf = onePdf(streamObject("/Subtype /Image /Width 0 /Height 5 /ColorSpace /Nope", ""));
        Pdf_ImageR im = takeImage2(pdf);
        ASSERT_TRUE(im);  // nothing read after the empty size
        EXPECT_EQ(im->width, 0);
        EXPECT_FALSE(im->colorSpace);
    }
    {
        MemPdf pdf = onePdf(streamObject("/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8", std::string(24, 'x')));
        Pdf_ImageR im = takeImage2(pdf);
        ASSERT_TRUE(im);
        // With no /ColorSpace the image falls back to RGB: 3 components times 4 pixels at 8 bits
        // gives stride 12, and 2 rows give the 24 raw bytes.
        EXPECT_EQ(im->colorSpace, Pdf_ColorSpace::deviceRgb);
        EXPECT_EQ(im->components, 3);
        EXPECT_EQ(im->stride, 12);
        EXPECT_EQ(im->maxReduction, 8);
        EXPECT_EQ(im->rawData.size(), 24u);
        // decode holds one min/max pair per component, so decode[5] is the maximum of the third
        // component.
        EXPECT_EQ(im->decode[5], 1);
        EXPECT_FALSE(im->isMask());
    }
    {
        MemPdf pdf = onePdf(streamObject("/Subtype /Image /Width 9 /Height 2 /ImageMask true", "abcd"));
        Pdf_ImageR im = takeImage2(pdf);
        ASSERT_TRUE(im);
        EXPECT_EQ(im->colorSpace, Pdf_ColorSpace::deviceRgb);
        EXPECT_EQ(im->components, 1);
        EXPECT_EQ(im->bitsPerComponent, 1);
        // A mask is one bit per pixel whatever else is set: 9 pixels need 2 bytes per row.
        EXPECT_EQ(im->stride, 2);
        EXPECT_TRUE(im->isMask());
    }
    // Maps each /Filter entry to the compression kind and maximum reduction the loader picks; only
    // a full DCTDecode name keeps 8, the abbreviation /DCT is not taken as DCT, while /Fl is taken
    // as Flate.
    struct Filter {
        const char* entry;
        int compression;
        int maxReduction;
    } filters[] = {{"/Filter [/DCTDecode]", CompressionDct, 8},
                   {"/Filter /DCT", CompressionOther, 4},
                   {"/Filter /FlateDecode", CompressionFlate, 4},
                   {"/Filter /Fl", CompressionFlate, 4},
                   {"/Filter [/JBIG2Decode]", CompressionJbig2, 4},
                   {"/Filter /JPXDecode", CompressionJpx, 4}};
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.entry);
        MemPdf pdf = onePdf(streamObject(std::string(kGray) + "/Width 2 /Height 2 /BitsPerComponent 4 " + f.entry, "ab"));
        Pdf_ImageR im = takeImage2(pdf);
        ASSERT_TRUE(im);
        EXPECT_EQ(im->compression, f.compression);
        EXPECT_EQ(im->maxReduction, f.maxReduction);
    }
}

TEST(Image, MasksAndColourKeys)
{
    const std::string gray1 = std::string(kGray) + "/Width 2 /Height 2 /BitsPerComponent 1 ";
    MemPdf pdf = MemPdf({
        "<< /Type /Catalog >>",
        streamObject(gray1 + "/Mask [1 1]", "ab"),
        streamObject(std::string(kGray) + "/Width 2 /Height 2 /BitsPerComponent 4 /Mask [3 5]", "ab"),
        streamObject(gray1 + "/SMask 6 0 R /Mask 7 0 R", "ab"),
        streamObject(gray1 + "/SMask 8 0 R", "ab"),
        streamObject(gray1, "ab"),
        streamObject("/Subtype /Image /Width 2 /Height 2 /ImageMask true", "ab"),
        streamObject("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abc"),
        // 9: a colour key far longer than the table, 10: /Mask naming no image
        streamObject(gray1 + "/Mask [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1]",
                     "ab"),
        streamObject(gray1 + "/Mask 1 0 R", "ab"),
    });
    Pdf_ResourceManager* m = pdf.rm();
    // A key of [1 1] on 1-bit samples is scaled to 8 bits, so 1 becomes 255.
    Pdf_ImageR keyed = m->takeImage(pdf.file(), Gf_RefR(2, 0), "");
    ASSERT_TRUE(keyed);
    EXPECT_TRUE(keyed->colorKeyEnabled);
    EXPECT_EQ(keyed->colorKey[0], 255);
    EXPECT_EQ(keyed->colorKey[1], 255);
    Pdf_ImageR four = m->takeImage(pdf.file(), Gf_RefR(3, 0), "");
    ASSERT_TRUE(four);
    // At 4 bits each value is scaled by 255/15 = 17: 3 gives 51 and 5 gives 85.
    EXPECT_EQ(four->colorKey[0], 51);
    EXPECT_EQ(four->colorKey[1], 85);

    Pdf_ImageR both = m->takeImage(pdf.file(), Gf_RefR(4, 0), "");
    ASSERT_TRUE(both);
    // The /Mask image (object 7) is cached and shared; the pointer held by the loaded image is the
    // same one findByRef returns.
    EXPECT_EQ(both->maskImage, Pdf_ImageR(m->findByRef(Gf_RefR(7, 0))));
    Pdf_ImageR softMask(m->findByRef(Gf_RefR(6, 0)));
    ASSERT_TRUE(softMask);
    EXPECT_TRUE(softMask->isSoftMask);

    {
        // The refusal of an RGB soft mask is logged; the capture keeps that message within this
        // block.
        LogCapture log(true);
        EXPECT_FALSE(m->takeImage(pdf.file(), Gf_RefR(5, 0), "Rgb"));  // "Syntax Error: SMask must be DeviceGray"
    }
    Pdf_ImageR longKey = m->takeImage(pdf.file(), Gf_RefR(9, 0), "");
    ASSERT_TRUE(longKey);
    // The long key is cut to one pair, so colorKey[1] comes from its second value 1 scaled to 255
    // and colorKey[2] stays 0.
    EXPECT_EQ(longKey->colorKey[1], 255);
    EXPECT_EQ(longKey->colorKey[2], 0);  // only one component's pair is read
    // Object 10's /Mask names object 1, the catalog.
    EXPECT_FALSE(m->takeImage(pdf.file(), Gf_RefR(10, 0), ""));  // the catalog is no image
    // A stream that is not an image is refused before anything is built.
    EXPECT_FALSE(m->takeImage(pdf.file(), Gf_RefR(1, 0), ""));
}

TEST(Image, HostileSizesAndIndirectValuesAtLoad)
{
    // Each row is appended to the gray prefix; loaded rows must all end with 8 bits per component.
    struct Row {
        const char* entries;
        bool loads;
    } rows[] = {
        {"/Width 65536 /Height 65536 /BitsPerComponent 8", false},  // 4 GiB, beyond the budget
        {"/Width -5 /Height 4 /BitsPerComponent 8", false},
        {"/Width 4 /Height -1 /BitsPerComponent 8", false},
        {"/Width 2147483647 /Height 2147483647 /BitsPerComponent 16", false},
        {"/Width 4 /Height 4 /BitsPerComponent 3", false},
        {"/Width 4 /Height 4 /BitsPerComponent 32", false},
        {"/Width 4 /Height 4 /BitsPerComponent 0", false},
        {"/Width 4 /Height 4 /BitsPerComponent 3 0 R", true},  // indirect 8
        {"/Width 4 0 R /Height 4 /BitsPerComponent 8", true},
        {"/Width 4 /Height 4 /JPXDecode true", true},  // absent bits keep 8
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entries);
        // The extra object 3 holds the number 8, so /BitsPerComponent 3 0 R resolves to 8.
        MemPdf pdf = onePdf(streamObject(std::string(kGray) + row.entries, std::string(16, 'x')), {"8"});
        Pdf_ImageR im = takeImage2(pdf);
        EXPECT_EQ(bool(im), row.loads);
        if (im) {
            EXPECT_EQ(im->bitsPerComponent, 8);
        }
    }
    // Objects 3 and 4 supply /ImageMask and /Decode indirectly; the decode array is kept as [1 0]
    // as written.
    MemPdf pdf = onePdf(streamObject("/Subtype /Image /Width 8 /Height 1 /ImageMask 3 0 R /Decode 4 0 R", "a"),
                        {"true", "[1 0]"});
    Pdf_ImageR mask = takeImage2(pdf);
    ASSERT_TRUE(mask);
    EXPECT_TRUE(mask->imageMask);
    EXPECT_EQ(mask->decode[0], 1);
    EXPECT_EQ(mask->decode[1], 0);
}

// ---- inline images

namespace {

// One instance per load: it owns a file with only a catalog and an image that loadInline fills, so
// no state carries between cases.
struct Inline {
    MemPdf pdf = MemPdf({"<< /Type /Catalog >>"});
    Pdf_Image image;

    // dict text between BI and ID; data after the single white-space byte.
    void load(const std::string& dictText, const std::string& data, Gf_DictR resources = Gf_DictR())
    {
        std::string text = "<< " + dictText + " >>";
        streams::MemoryInputStream dictIn(text.data(), text.size());
        Pdf_LexBuf buf;
        // The dictionary text is parsed as a direct object, the way an inline image dictionary
        // sits in a content stream.
        Gf_DictR dict = pdf_ParseDirectObject(&dictIn, &buf).asDict();
        streams::MemoryInputStream in(data.data(), data.size());
        image.loadInline(pdf.file(), pdf.rm(), resources, dict, &in);
    }
};

}  // namespace

// With the default decode the mask bytes are inverted when stored (0x0F becomes 0xF0), while with
// /D [1 0] they are kept; both report decode [0 1].
TEST(InlineImage, MasksAreStoredWithDecode01)
{
    Inline plain;
    plain.load("/W 8 /H 2 /BPC 1 /IM true", std::string("\x0F\xF0", 2));
    EXPECT_TRUE(plain.image.imageMask);
    EXPECT_FALSE(plain.image.colorSpace);
    EXPECT_EQ(plain.image.decode[0], 0);
    EXPECT_EQ(plain.image.decode[1], 1);
    EXPECT_EQ(plain.image.inlineData, std::vector<unsigned char>({0xF0, 0x0F}));

    Inline flipped;
    flipped.load("/W 8 /H 2 /BPC 1 /IM true /D [1 0]", std::string("\x0F\xF0", 2));
    EXPECT_EQ(flipped.image.decode[0], 0);
    EXPECT_EQ(flipped.image.decode[1], 1);
    EXPECT_EQ(flipped.image.inlineData, std::vector<unsigned char>({0x0F, 0xF0}));
}

TEST(InlineImage, ColourSpacesFiltersAndShortData)
{
    Inline gray;
    // /G and /AHx are inline abbreviations; the four hex pairs give four bytes and > ends the hex
    // data.
    gray.load("/W 4 /H 1 /BPC 8 /CS /G /F /AHx", "00112233>");
    EXPECT_EQ(gray.image.colorSpace, Pdf_ColorSpace::deviceGray);
    EXPECT_EQ(gray.image.inlineData, std::vector<unsigned char>({0x00, 0x11, 0x22, 0x33}));

    Inline named;
    // The named colour space is looked up in the passed resources' ColorSpace dictionary; CS0 maps
    // to DeviceCMYK, so one pixel takes four bytes.
    Gf_DictR spaces(true);
    spaces.putItem("CS0", Gf_NameR("DeviceCMYK"));
    Gf_DictR resources(true);
    resources.putItem("ColorSpace", spaces);
    named.load("/W 1 /H 1 /BPC 8 /CS /CS0", "abcd", resources);
    EXPECT_EQ(named.image.colorSpace, Pdf_ColorSpace::deviceCmyk);
    EXPECT_EQ(named.image.components, 4);

    Inline missing;
    try {
        // A name not present in that dictionary throws with the message checked below.
        missing.load("/W 1 /H 1 /BPC 8 /CS /CS9", "abcd", resources);
        ADD_FAILURE() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Syntax Error: Missing colorspace resource");
    }

    Inline shortData;
    LogCapture log;
    // 4 by 2 at 8 bits needs 8 bytes; only 3 come, so a warning is logged and the rest is filled
    // with zeros.
    shortData.load("/W 4 /H 2 /BPC 8 /CS /G", "abc");
    EXPECT_TRUE(log.contains("Insufficient inline image data"));
    ASSERT_EQ(shortData.image.inlineData.size(), 8u);
    EXPECT_EQ(shortData.image.inlineData[2], 'c');
    EXPECT_EQ(shortData.image.inlineData[7], 0);
}

TEST(InlineImage, HostileSizesAreRefusedBeforeAnyData)
{
    // Each dictionary is refused before any data is read: sizes past the budget or that overflow,
    // a negative width, 3 bits, or a colour image without /BPC.
    const char* dicts[] = {"/W 65536 /H 65536 /BPC 8 /CS /G", "/W -1 /H 4 /BPC 8 /CS /G", "/W 4 /H 4 /BPC 3 /CS /G",
                           "/W 4 /H 4 /CS /G", "/W 2147483647 /H 2 /BPC 16 /CS /RGB"};
    for (const char* d : dicts) {
        SCOPED_TRACE(d);
        Inline im;
        EXPECT_THROW(im.load(d, "abcd"), PdfException);
        EXPECT_TRUE(im.image.inlineData.empty());
    }
    // A size within the budget but far beyond the data grows only as the
    // data comes, then pads to the declared size.
    const int64_t saved = streams::imageByteLimit();
    // The byte limit is global, so it is saved and restored to keep other tests unaffected.
    streams::setImageByteLimit(1 << 20);
    Inline big;
    big.load("/W 1024 /H 1024 /BPC 8 /CS /G", "xyz");
    // 1024 by 1024 at one byte is exactly 1 << 20 bytes, equal to the limit, so it loads and the 3
    // data bytes are padded to the full size.
    EXPECT_EQ(big.image.inlineData.size(), size_t(1) << 20);
    Inline over;
    // 1025 rows of 1024 bytes is 1049600, past the limit, so it throws.
    EXPECT_THROW(over.load("/W 1025 /H 1024 /BPC 8 /CS /G", "xyz"), PdfException);
    streams::setImageByteLimit(saved);
}
