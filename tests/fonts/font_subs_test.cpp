// Font search, substitution and the descriptor's lookup chain.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/error.h"
#include "base/font_lookup.h"
#include "font_fixture.h"
#include "resources/fonts/font_base14.h"
#include "resources/fonts/font_descriptor.h"
#include "resources/fonts/font_subs.h"
#include "support/log_capture.h"
#include "support/test_util.h"

namespace {

// Keeps what follows the last slash; with no slash, rfind returns npos, npos + 1 wraps to 0, and
// the whole string comes back.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A machine without installed fonts (as the lookup sees it).
class NoFonts : public Gf_FontLookup {
public:
    // Each override reports nothing: no family, no face, zero characters and an empty path. Any
    // search through this lookup fails, so the descriptor chain has to fall through to its
    // built-in end.
    bool familyExists(const std::string&) override { return false; }
    bool findFace(const std::string&, bool, bool, Gf_FontFace*) override { return false; }
    int charCount(const std::string&, int) override { return 0; }
    std::string findFileByName(const std::string&) override { return std::string(); }
};

// Each test using this fixture runs with none_ as the global font lookup. TearDown resets the
// lookup to null so later tests see the normal lookup again.
class WithoutFonts : public ::testing::Test {
protected:
    void SetUp() override { gf_SetFontLookup(&none_); }
    void TearDown() override { gf_SetFontLookup(nullptr); }
    // A member, so it outlives the test body while the global lookup points at it.
    NoFonts none_;
};

TEST(FontSubst, NamesNormalise)
{
    // Case is folded and commas, spaces and hyphens are dropped in any mix, so all four spellings
    // collapse to one key.
    for (const char* name : {"Arial,Bold", "arial bold", "ARIAL-BOLD", "Arial - ,Bold"})
        EXPECT_EQ(normalizeFontName(name), "arialbold") << name;
    // Bytes at or above 0x80 pass through unchanged, while the ASCII letter after them is
    // lowercased and the space is removed.
    EXPECT_EQ(normalizeFontName("\xB1\xBC\xB8\xB2 A"), "\xB1\xBC\xB8\xB2" "a");
    std::string s = "a--b-";
    // The return value counts replacements: the two hyphens in the run and the trailing one. The
    // inserted "--" is not searched again, so the result has exactly twice as many hyphens.
    EXPECT_EQ(replaceAll(s, "-", "--"), 3);
    EXPECT_EQ(s, "a----b--");
}

TEST(FontSubst, TableRows)
{
    // An empty file name marks a name with no table row.
    struct Row {
        const char* name;
        const char* file;
        int face;
    } rows[] = {
        {"ArialNarrow-Bold", "ARIALNB.TTF", 0},
        {"HYGoThicMedium", "gulim.ttc", 3},
        {"Times New Roman", "times.ttf", 0},
        {"\xB5\xB8\xBF\xF2\xC3\xBC", "GULIM.ttc", 3},  // Dotumche in CP949
        {"\x82l\x82r\x83S\x83V\x83" "b\x83N,Bold", "msgothic.ttc", 0},
        {"Droid Sans Fallback", "DroidSansFallback.ttf", 0},
        {"NoSuchFont", "", 0},
    };
    // A nonzero scriptClass must go with a nonempty file, so the unknown name yields an entry with
    // no file and script class 0.
    for (const Row& row : rows) {
        Pdf_FontSubstEntry e = lookupFontSubst(row.name);
        EXPECT_STREQ(e.fileName, row.file) << row.name;
        EXPECT_EQ(e.faceIndex, row.face) << row.name;
        EXPECT_EQ(e.scriptClass != 0, *row.file != 0) << row.name;
    }
    // Pins the table size, so adding or removing a row is noticed here.
    EXPECT_EQ(kFontSubstRowCount, 221);
}

TEST(FontSubst, StyleFlagsAndCollections)
{
    EXPECT_EQ(fontNameStyleFlags(0, "Times-BoldItalic"), 0x40000u | 0x40u | 0x2u);
    // Flags passed in are kept and OR'ed with the bits the name adds.
    EXPECT_EQ(fontNameStyleFlags(0x20, "Arial Black"), 0x20u | 0x40000u);
    EXPECT_EQ(fontNameStyleFlags(0, "bold italic"), 0u);  // case-sensitive
    // Each registered collection maps to its own index, and Identity maps to 1.
    EXPECT_EQ(csiFromCollection("Adobe-CNS1"), 2);
    EXPECT_EQ(csiFromCollection("Adobe-GB1"), 3);
    EXPECT_EQ(csiFromCollection("Adobe-Japan2"), 4);
    EXPECT_EQ(csiFromCollection("Adobe-Korea1"), 5);
    EXPECT_EQ(csiFromCollection("Adobe-Identity"), 1);
    LogCapture log;
    // The lowercase spelling is not recognised: it returns 0 and logs the name exactly as given.
    EXPECT_EQ(csiFromCollection("adobe-korea1"), 0);
    EXPECT_TRUE(log.contains("unknown cid collection: adobe-korea1"));
}

TEST(FontSubst, BuiltInSubstituteNames)
{
    // The flags and the name's style suffix choose the standard face. Serif with "-Bold" gives
    // Times-Bold, no flags with BoldItalic gives Helvetica-BoldOblique, and 0x1|0x40 gives
    // Courier-Oblique.
    EXPECT_EQ(builtInSubstituteName(0x2, "MyFont-Bold"), "Times-Bold");
    EXPECT_EQ(builtInSubstituteName(0, "Foo-BoldItalic"), "Helvetica-BoldOblique");
    EXPECT_EQ(builtInSubstituteName(0x1 | 0x40, "Foo"), "Courier-Oblique");
    // With these bits set the name's suffix no longer matters: 0x4 gives Symbol even for
    // "Foo-Bold".
    EXPECT_EQ(builtInSubstituteName(0x8 | 0x4, "Foo"), "Chancery");
    EXPECT_EQ(builtInSubstituteName(0x4, "Foo-Bold"), "Symbol");
    EXPECT_STREQ(canonicalBase14Name("Arial,Bold"), "Helvetica-Bold");
    const char* other = "Arial Bold";
    // For an unknown spelling the same pointer comes back; EXPECT_EQ on const char* compares
    // addresses.
    EXPECT_EQ(canonicalBase14Name(other), other);
}

TEST(FontSubst, DefaultTypefaceBatangIsNanumMyeongjo)
{
    // Starts at -2 so that each call has to write it: 0 for a found file, -1 for an unknown name.
    int face = -2;
    EXPECT_EQ(baseName(findSubstituteFontFile("Batang", &face)), "NanumMyeongjo.ttf");
    EXPECT_EQ(face, 0);
    EXPECT_EQ(findSubstituteFontFile("NoSuchFont", &face), "");
    EXPECT_EQ(face, -1);
    // A null face pointer is accepted.
    EXPECT_EQ(findSubstituteFontFile("Verdana", nullptr), "");  // a row, but no file here
}

// A simple font whose name no table knows: the chain ends with the default
// typeface, found here as its Korean alias.
TEST(FontSubst, UnknownSimpleFontEndsWithTheDefaultTypeface)
{
    initEngine();
    Pdf_FontDescriptor d;
    LogCapture log;
    // A null collection still produces the unknown-collection message, with an empty name, as
    // checked below.
    d.loadSystemFont("NoSuchFont", "NoSuchFont", nullptr);
    ASSERT_NE(d.face, nullptr);
    EXPECT_STREQ(d.face->family_name, "NanumMyeongjo");
    EXPECT_TRUE(d.isSubstitute);
    EXPECT_TRUE(d.isSystemFont);
    EXPECT_TRUE(log.contains("unknown cid collection: "));
}

TEST(FontSubst, InstalledFamilyIsProvided)
{
    initEngine();
    Pdf_FontDescriptor d;
    // The family comes from before the comma and the style from after it, and both are found
    // installed.
    d.loadSystemFont("X", "DejaVu Sans,Bold", nullptr);
    ASSERT_NE(d.face, nullptr);
    EXPECT_STREQ(d.face->family_name, "DejaVu Sans");
    EXPECT_STREQ(d.face->style_name, "Bold");
}

TEST(FontSubst, KoreanCollectionFallsBackToDroidSans)
{
    initEngine();
    Pdf_FontDescriptor d;
    d.flags = 0x2;  // serif: batang.ttc, then AppleMyungjo.dfont, then the fallback
    d.loadSystemFont("NoSuchFont", "NoSuchFont", "Adobe-Korea1");
    ASSERT_NE(d.face, nullptr);
    EXPECT_STREQ(d.face->family_name, "Droid Sans Fallback");
}

TEST_F(WithoutFonts, LastResortIsABuiltInFace)
{
    initEngine();
    Pdf_FontDescriptor d;
    d.flags = 0x2;
    // NoFonts makes every system search fail. The serif flag and the "-Bold" suffix pick
    // Times-Bold, whose built-in face is Nimbus Roman Bold. isSystemFont stays false, unlike the
    // substitutes above.
    d.loadSystemFont("MyFont-Bold", "MyFont-Bold", nullptr);
    ASSERT_NE(d.face, nullptr);
    EXPECT_STREQ(d.face->family_name, "Nimbus Roman");
    EXPECT_STREQ(d.face->style_name, "Bold");
    EXPECT_TRUE(d.isSubstitute);
    EXPECT_FALSE(d.isSystemFont);
}

// Descriptor dictionaries: which program, which values.
TEST(FontDescriptorLoad, EntriesAndProgramChoice)
{
    // The built-in Courier program serves as a valid embedded program in object 5.
    std::string font = test_support::readFile(builtInFontPath("Courier"));
    // Objects are numbered from 1 in list order: catalog 1, descriptor X 2, the integer 3 that
    // /Ascent refers to, garbage 4, Courier 5, descriptor Y 6, empty stream 7, descriptor Z 8.
    font_test::OpenPdf pdf({
        "<< /Type /Catalog >>",
        "<< /Type /FontDescriptor /FontName /X /Flags 34 /FontBBox [1000 800 0 -200] /FontWeight 399.6 "
        "/Ascent 3 0 R /Descent -210.5 /MissingWidth 250 /FontFamily (Fam) /FontFile2 4 0 R /FontFile 5 0 R >>",
        "712",
        font_test::streamObject("", "garbage"),
        font_test::streamObject("", font),
        "<< /Type /FontDescriptor /FontName /Y /Flags 4 /FontFile2 7 0 R >>",
        font_test::streamObject("", ""),
        "<< /Type /FontDescriptor /FontName /Z /FontFile 0 0 R /FontFile2 5 0 R >>",
    });
    Pdf_FontDescriptor d;
    d.load(pdf.file(), Gf_RefR(2, 0), "X", nullptr, true, false);
    ASSERT_NE(d.face, nullptr);
    EXPECT_STREQ(d.face->family_name, "Nimbus Mono PS");  // object 5, not 4
    EXPECT_FALSE(d.isSubstitute);
    EXPECT_EQ(d.flags, 34);
    // FontWeight 399.6 is rounded to the integer 400.
    EXPECT_EQ(d.fontWeight, 400);
    EXPECT_EQ(d.ascent, 0);  // references are not followed
    EXPECT_DOUBLE_EQ(d.descent, -210.5);
    EXPECT_DOUBLE_EQ(d.missingWidth, 250);
    // The box [1000 800 0 -200] is reordered so that x0 < x1 and y0 < y1, then scaled by 1/1000: x
    // 0..1, y -0.2..0.8.
    EXPECT_DOUBLE_EQ(d.fontBBox.x0, 0);
    EXPECT_DOUBLE_EQ(d.fontBBox.y0, -0.2);
    EXPECT_DOUBLE_EQ(d.fontBBox.x1, 1);
    EXPECT_DOUBLE_EQ(d.fontBBox.y1, 0.8);
    // The text string is stored as UTF-16.
    EXPECT_EQ(d.familyName, u"Fam");

    Pdf_FontDescriptor empty;
    try {
        // Y's only program is the empty stream 7, so loading throws, and the exact message is
        // pinned.
        empty.load(pdf.file(), Gf_RefR(6, 0), "Y", nullptr, true, false);
        ADD_FAILURE() << "an empty program loaded";
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "freetype could not load embedded font: 0x6");
    }

    Pdf_FontDescriptor zero;  // /FontFile 0 0 R counts as absent
    zero.load(pdf.file(), Gf_RefR(8, 0), "Z", nullptr, true, false);
    ASSERT_NE(zero.face, nullptr);
    // FontFile2 then names object 5, the Courier program.
    EXPECT_STREQ(zero.face->family_name, "Nimbus Mono PS");
    EXPECT_DOUBLE_EQ(zero.fontBBox.x1, 1.0);  // the fallback box

    Pdf_FontDescriptor ignored;  // a CID font loaded without metrics ignores the program
    ignored.load(pdf.file(), Gf_RefR(2, 0), "NanumGothic", "Adobe-Identity", false, true);
    ASSERT_NE(ignored.face, nullptr);
    // Descriptor 2 carries a valid program, yet the face is still marked a substitute.
    EXPECT_TRUE(ignored.isSubstitute);
}

TEST(FontDescriptorLoad, StandardAliasesTakeTheBuiltInFace)
{
    font_test::OpenPdf pdf({"<< /Type /Catalog >>", "<< /Type /FontDescriptor /Flags 32 >>", "<< /Flags 32 >>"});
    Pdf_FontDescriptor d;
    // The alias resolves to Helvetica-Bold and takes its built-in face, which does not count as a
    // substitute.
    d.load(pdf.file(), Gf_RefR(2, 0), "Arial,Bold", nullptr, true, false);
    ASSERT_NE(d.face, nullptr);
    EXPECT_STREQ(d.face->family_name, "Nimbus Sans");
    EXPECT_STREQ(d.face->style_name, "Bold");
    EXPECT_FALSE(d.isSubstitute);
    Pdf_FontDescriptor direct;
    direct.load(pdf.file(), Gf_RefR(3, 0), "Helvetica-Bold", nullptr, true, false);
    EXPECT_TRUE(direct.isSubstitute);  // the standard name itself goes through the chain
    Pdf_FontDescriptor missing;
    // Object 9 does not exist, so load throws.
    EXPECT_THROW(missing.load(pdf.file(), Gf_RefR(9, 0), "X", nullptr, true, false), PdfException);
}

}  // namespace
