// The resource cache: every take operation of the resources built so far,
// keys, failures, purge, replaced objects and the loading set.
#include <functional>

#include "res_fixture.h"
#include "resources/extgstate.h"
#include "resources/image.h"
#include "resources/properties.h"
#include "resources/xobject.h"
#include "support/log_capture.h"

using res_test::MemPdf;
using res_test::streamObject;

namespace {

// Objects 1..11: a catalog, one loadable resource of each class (2..6) and
// one that fails to load (7..11).
std::vector<std::string> tableObjects()
{
    return {
        "<< /Type /Catalog >>",
        "/DeviceRGB",
        "<< /Type /ExtGState /CA 0.5 >>",
        "<< /Type /OCG /Name (Layer) >>",
        streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                     std::string("\x00\xff", 2)),
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 m 10 10 l S"),
        "/NoSuchSpace",
        "<< /D [[3 2]] >>",
        "<< /Type /OCMD /OCGs [5] >>",
        streamObject("/Subtype /Image /Width 2 /Height 1 /ColorSpace /Bogus /BitsPerComponent 8", "ab"),
        streamObject("/Subtype /Form /Resources 99 0 R", ""),
    };
}

struct TakeRow {
    const char* label;
    Pdf_ResourceKind kind;
    int good;
    int bad;
    std::function<Pdf_ResourceR(Pdf_ResourceManager*, Pdf_File*, Gf_RefR)> take;
};

const TakeRow kTakeRows[] = {
    {"colour space", Pdf_ResourceKind::ColorSpace, 2, 7,
     [](Pdf_ResourceManager* m, Pdf_File* f, Gf_RefR r) { return Pdf_ResourceR(m->takeColorSpace(f, r)); }},
    {"graphics-state dictionary", Pdf_ResourceKind::ExtGState, 3, 8,
     [](Pdf_ResourceManager* m, Pdf_File* f, Gf_RefR r) { return Pdf_ResourceR(m->takeExtGState(f, r, "GS0")); }},
    {"optional-content properties", Pdf_ResourceKind::Properties, 4, 9,
     [](Pdf_ResourceManager* m, Pdf_File* f, Gf_RefR r) { return Pdf_ResourceR(m->takeProperties(f, r, "MC0")); }},
    {"image", Pdf_ResourceKind::Image, 5, 10,
     [](Pdf_ResourceManager* m, Pdf_File* f, Gf_RefR r) { return Pdf_ResourceR(m->takeImage(f, r, "Im0")); }},
    {"form", Pdf_ResourceKind::XObject, 6, 11,
     [](Pdf_ResourceManager* m, Pdf_File* f, Gf_RefR r) { return Pdf_ResourceR(m->takeXObject(f, r, "Fm0")); }},
};

}  // namespace

TEST(ResourceCache, EveryTakeSharesCachesAndForgetsFailures)
{
    for (const TakeRow& row : kTakeRows) {
        SCOPED_TRACE(row.label);
        MemPdf pdf(tableObjects());
        Pdf_ResourceManager* m = pdf.rm();
        Gf_RefR good(row.good, 0);

        Pdf_ResourceR first = row.take(m, pdf.file(), good);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, row.kind);
        int before = first->refCount;
        Pdf_ResourceR second = row.take(m, pdf.file(), good);
        EXPECT_EQ(second, first);
        EXPECT_EQ(first->refCount, before + 1);
        EXPECT_EQ(m->findByRef(good), first);

        // A failed load leaves nothing, so the next take tries again.
        Gf_RefR bad(row.bad, 0);
        {
            LogCapture log;
            EXPECT_FALSE(row.take(m, pdf.file(), bad));
            EXPECT_FALSE(row.take(m, pdf.file(), bad));
        }
        EXPECT_FALSE(m->findByRef(bad));
        EXPECT_EQ(m->loadingDepth(), 0u);

        // Purge keeps what a caller holds and drops the rest.
        m->purgeUnused();
        EXPECT_EQ(m->findByRef(good), first);
        second.reset();
        first.reset();
        // The shared device spaces are also held by their static handles.
        bool heldElsewhere = m->findByRef(good)->refCount > 2;  // the cache, the temporary handle, and more
        EXPECT_EQ(heldElsewhere, row.kind == Pdf_ResourceKind::ColorSpace);
        m->purgeUnused();
        EXPECT_EQ(bool(m->findByRef(good)), heldElsewhere);
        Pdf_ResourceR again = row.take(m, pdf.file(), good);
        EXPECT_TRUE(again);
    }
}

TEST(ResourceCache, ReplacedObjectLoadsAgain)
{
    MemPdf pdf(tableObjects());
    Pdf_ResourceManager* m = pdf.rm();
    Gf_RefR ref(3, 0);
    Pdf_ExtGStateR before = m->takeExtGState(pdf.file(), ref, "GS0");
    ASSERT_TRUE(before);
    EXPECT_DOUBLE_EQ(before->strokeAlpha, 0.5);

    Gf_DictR replacement(true);
    replacement.putReal("CA", 0.25);
    pdf.file()->updateObject(ref, replacement);
    EXPECT_FALSE(m->findByRef(ref));
    Pdf_ExtGStateR after = m->takeExtGState(pdf.file(), ref, "GS0");
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_DOUBLE_EQ(after->strokeAlpha, 0.25);
    EXPECT_DOUBLE_EQ(before->strokeAlpha, 0.5);  // the old holder keeps its resource

    // A failed colour space loads once its object is mended.
    Gf_RefR space(7, 0);
    {
        LogCapture log;
        EXPECT_FALSE(m->takeColorSpace(pdf.file(), space));
        EXPECT_TRUE(log.contains("getColorSpace failed.", Gf_LogLevel::Error));
    }
    pdf.file()->updateObject(space, Gf_NameR("DeviceCMYK"));
    EXPECT_EQ(m->takeColorSpace(pdf.file(), space), Pdf_ColorSpace::deviceCmyk);
}

TEST(ResourceCache, KeysByReferenceGenerationNameAndObject)
{
    Pdf_ResourceManager m;
    Pdf_ResourceR a(new Pdf_Resource(Pdf_ResourceKind::Other));
    m.insertResource(Gf_RefR(3, 0), a);
    EXPECT_EQ(m.findResource(Gf_RefR(3, 0)), a);
    EXPECT_FALSE(m.findResource(Gf_RefR(3, 1)));  // the generation is part of the key
    EXPECT_THROW(m.findByRef(Gf_NameR("X")), PdfException);
    EXPECT_THROW(m.findByRef(Gf_ObjectR()), PdfException);
    EXPECT_THROW(m.insertByRef(Gf_NameR("X"), a), PdfException);

    // The same dictionary object is one key; an equal copy is another.
    MemPdf pdf({"<< >>"});
    Gf_DictR direct(true);
    direct.putReal("CA", 0.5);
    Gf_DictR copy(true);
    copy.putReal("CA", 0.5);
    Pdf_ExtGStateR s1 = pdf.rm()->takeExtGState(pdf.file(), direct, "A");
    Pdf_ExtGStateR s2 = pdf.rm()->takeExtGState(pdf.file(), direct, "B");
    Pdf_ExtGStateR s3 = pdf.rm()->takeExtGState(pdf.file(), copy, "A");
    EXPECT_EQ(s1, s2);
    EXPECT_NE(s1, s3);
    EXPECT_EQ(pdf.rm()->byObject.size(), 2u);

    // Removing a key without an entry changes nothing.
    pdf.rm()->removeResource(Gf_NameR("Nothing"));
    pdf.rm()->removeResource(Gf_RefR(40, 0));
    EXPECT_EQ(pdf.rm()->byObject.size(), 2u);

    // A colour space taken by name lives in the by-name map.
    EXPECT_EQ(pdf.rm()->takeColorSpace(pdf.file(), Gf_NameR("DeviceRGB")), Pdf_ColorSpace::deviceRgb);
    EXPECT_EQ(pdf.rm()->byName.count("DeviceRGB"), 1u);
}

TEST(ResourceCache, SlotOfAnotherClassIsAMissAndIsReplaced)
{
    MemPdf pdf(tableObjects());
    Pdf_ResourceManager* m = pdf.rm();
    Gf_RefR ref(3, 0);
    Pdf_ExtGStateR state = m->takeExtGState(pdf.file(), ref, "GS0");
    ASSERT_TRUE(state);
    EXPECT_FALSE(Pdf_XObjectR(m->findByRef(ref)));  // the typed view of another class is null
    // Object 3 has no stream: as a form it loads with empty content.
    Pdf_XObjectR form = m->takeXObject(pdf.file(), ref, "");
    ASSERT_TRUE(form);
    EXPECT_EQ(Pdf_XObjectR(m->findByRef(ref)), form);
    EXPECT_DOUBLE_EQ(state->strokeAlpha, 0.5);
}

// A graphics-state dictionary taken as a font, a function or a shading, and
// a CMap name that is not built in: each loader refuses, nothing is cached.
TEST(ResourceCache, ObjectsOfAnotherKindGiveNull)
{
    MemPdf pdf(tableObjects());
    Pdf_ResourceManager* m = pdf.rm();
    LogCapture log;
    EXPECT_FALSE(m->takeFont(pdf.file(), Gf_RefR(3, 0), true));
    EXPECT_FALSE(m->takeFunction(pdf.file(), Gf_RefR(3, 0), 1, 3));
    EXPECT_FALSE(m->takeShade(pdf.file(), Gf_RefR(3, 0), "Sh0"));
    EXPECT_FALSE(m->takeSystemCMap("No-Such-CMap"));
    EXPECT_TRUE(m->byRef.empty());
    EXPECT_EQ(m->loadingDepth(), 0u);
}

TEST(ResourceCache, ResourceThatTakesItselfFails)
{
    const std::string gray = "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    std::vector<std::string> objects = {
        "<< /Type /Catalog >>",
        streamObject(gray + " /SMask 2 0 R", "a"),  // 2: its own soft mask
        streamObject(gray + " /Mask 3 0 R", "a"),   // 3: its own mask
        streamObject(gray + " /SMask 5 0 R", "a"),  // 4 -> 5 -> 4
        streamObject(gray + " /SMask 4 0 R", "a"),
    };
    // 6 .. 45: a chain of forty soft masks, deeper than the nesting cap.
    for (int i = 6; i <= 45; ++i) {
        std::string next = i < 45 ? " /SMask " + std::to_string(i + 1) + " 0 R" : "";
        objects.push_back(streamObject(gray + next, "a"));
    }
    MemPdf pdf(objects);
    Pdf_ResourceManager* m = pdf.rm();
    for (int num : {2, 3, 4}) {
        LogCapture log;
        EXPECT_FALSE(m->takeImage(pdf.file(), Gf_RefR(num, 0), "Im")) << num;
        EXPECT_TRUE(log.contains("refers to itself")) << num;
        EXPECT_EQ(m->loadingDepth(), 0u);
    }
    {
        LogCapture log;
        EXPECT_FALSE(m->takeImage(pdf.file(), Gf_RefR(6, 0), "Im"));
        EXPECT_TRUE(log.contains("nested deeper than 32"));
    }
    EXPECT_FALSE(m->findByRef(Gf_RefR(2, 0)));
    EXPECT_FALSE(m->findByRef(Gf_RefR(6, 0)));
    // The end of the chain alone is within the cap.
    Pdf_ImageR tail = m->takeImage(pdf.file(), Gf_RefR(30, 0), "Im");
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->maskImage);
}

TEST(ResourceCache, ManagerOutlivedByAHandle)
{
    Pdf_ExtGStateR kept;
    {
        MemPdf pdf(tableObjects());
        kept = pdf.rm()->takeExtGState(pdf.file(), Gf_RefR(3, 0), "GS0");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->refCount, 2);
    }
    EXPECT_EQ(kept->refCount, 1);
    EXPECT_DOUBLE_EQ(kept->strokeAlpha, 0.5);
}
