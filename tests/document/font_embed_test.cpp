// The font embedder and the composer's text operators on fonts the test
// controls (a fake font lookup hands out the files): WinAnsi codes through
// glyph names against Python's cp1252 codec, the Type0 road for text WinAnsi
// cannot carry, surrogate pairs, and a face whose only Unicode map is
// (0, 3) keeping the outlines of the glyphs written (checked with FreeType).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/font_lookup.h"
#include "content/compose.h"
#include "document/doc_test_util.h"
#include "resources/cmap/cmap.h"
#include "resources/fonts/font_embed.h"
#include "resources/fonts/font_engine.h"

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kDejaVuLight = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";

// Every family is installed, as the file and character count given.
class FakeLookup : public Gf_FontLookup {
public:
    FakeLookup(std::string path, int count, int index = 0) : path_(std::move(path)), count_(count), index_(index) {}
    bool familyExists(const std::string& family) override { return !family.empty(); }
    bool findFace(const std::string& family, bool, bool, Gf_FontFace* out) override
    {
        if (family.empty()) return false;
        out->path = path_;
        out->index = index_;
        out->family = family;
        out->charCount = count_;
        return true;
    }
    int charCount(const std::string&, int) override { return count_; }
    std::string findFileByName(const std::string&) override { return path_; }

private:
    std::string path_;
    int count_;
    int index_;
};

class EmbedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initEngine();
        doc = openObjects(dir, "e.pdf",
                          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
        file = doc->getFile();
    }
    void TearDown() override { gf_SetFontLookup(nullptr); }

    // The FontFile2 program the descriptor of the embedder's font links.
    std::string program(Pdf_FontEmbedder& e)
    {
        std::vector<unsigned char> data;
        file->loadStream(e.fontFileRef, data);
        return std::string(data.begin(), data.end());
    }

    TempDir dir;
    std::unique_ptr<Pdf_Document> doc;
    Pdf_File* file = nullptr;
};

// Whether glyph of the program has contours (FreeType).
std::map<unsigned, bool> outlines(const std::string& program, const std::vector<unsigned>& glyphs)
{
    std::map<unsigned, bool> out;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(program.data()), FT_Long(program.size()), 0, &face) == 0) {
        for (unsigned g : glyphs)
            out[g] = FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE) == 0 && face->glyph->outline.n_contours > 0;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

TEST(WinAnsi, CodesAgreeWithCp1252)
{
    std::string table;
    ASSERT_EQ(test_support::run(test_support::python() +
                                    " -c \"import sys\nfor b in range(32, 256):\n try: print(b, ord(bytes([b]).decode('cp1252')))\n except UnicodeDecodeError: pass\"",
                                &table),
              0);
    std::istringstream in(table);
    int code = 0, unicode = 0, rows = 0;
    while (in >> code >> unicode) {
        ++rows;
        // WinAnsi names 160 "space" and 173 "hyphen" (reached through U+0020
        // and U+002D) and fills 127 with "bullet" (U+2022 is 149).
        if (code == 127 || code == 160 || code == 173) {
            EXPECT_EQ(pdf_WinAnsiCode(uint32_t(unicode)), -1) << code;
            continue;
        }
        EXPECT_EQ(pdf_WinAnsiCode(uint32_t(unicode)), code) << "U+" << std::hex << unicode;
    }
    EXPECT_EQ(rows, 219);
    EXPECT_EQ(pdf_WinAnsiCode(0xAC00), -1);
    EXPECT_EQ(pdf_WinAnsiCode(0x2192), -1);
}

TEST_F(EmbedTest, SmallFaceAndWinAnsiTextGiveASimpleFont)
{
    FakeLookup lookup(kDejaVuLight, 1986);
    gf_SetFontLookup(&lookup);
    Pdf_FontEmbedder e;
    e.createFont(file, u"DejaVu Sans Light", true, u"Caf\u00e9 \u20ac\u2014");
    ASSERT_TRUE(e.isSimple());
    EXPECT_STREQ(e.fontDict.getItem("Subtype").asName().toName(), "TrueType");
    EXPECT_STREQ(e.fontDict.getItem("Encoding").asName().toName(), "WinAnsiEncoding");
    // /Widths by code through the glyph names: 0x80 is the euro sign, 0x97
    // the em dash, whatever the code means as a Unicode value.
    Gf_ArrayR widths = e.fontDict.getItem("Widths").asArray();
    ASSERT_EQ(widths.size(), 256);
    EXPECT_EQ(widths.getItem(0x80).toInt(), int(e.codeWidth(e.codeOf(0x20AC))));
    EXPECT_EQ(widths.getItem(0x97).toInt(), int(e.codeWidth(e.codeOf(0x2014))));
    EXPECT_NE(widths.getItem(0x97).toInt(), widths.getItem(0x80).toInt());

    Pdf_CSComposer c;
    c.setFont("F0", Pdf_FontR(), &e, 12);
    c.showText(u"Caf\u00e9 \u20ac\u2014");
    EXPECT_EQ(c.content, "/F0 12 Tf\n [<436166E9208097>] TJ\n");
}

TEST_F(EmbedTest, TextWinAnsiCannotCarryTakesTheType0Road)
{
    FakeLookup lookup(kDejaVuLight, 1986);
    gf_SetFontLookup(&lookup);
    Pdf_FontEmbedder e;
    e.createFont(file, u"DejaVu Sans Light", true, u"A\u2192B");
    EXPECT_FALSE(e.isSimple());
    EXPECT_STREQ(e.fontDict.getItem("Subtype").asName().toName(), "Type0");
}

TEST_F(EmbedTest, SurrogatePairsMakeOneGlyph)
{
    FakeLookup lookup(kDejaVu, 6000);
    gf_SetFontLookup(&lookup);
    Pdf_FontEmbedder e;
    const UString text = u"A\U00010300B";
    e.createFont(file, u"DejaVu Sans", true, text);
    e.writeFontFile(file);
    Pdf_CSComposer c;
    c.setFont("F0", Pdf_FontR(), &e, 10);
    c.showText(text);
    const int bold = e.glyphOf(0x10300);
    ASSERT_GT(bold, 0);
    char expect[64];
    std::snprintf(expect, sizeof expect, "/F0 10 Tf\n [<%04X%04X%04X>] TJ\n", e.glyphOf('A'), bold, e.glyphOf('B'));
    EXPECT_EQ(c.content, expect);
    ASSERT_TRUE(e.toUnicode);
    e.writeToUnicode(file, e.toUnicode.get());
    e.writeFontFile(file);
    std::vector<unsigned char> cmap;
    file->loadStream(e.fontDict.getItem("ToUnicode").asRef(), cmap);
    std::string text8(cmap.begin(), cmap.end());
    EXPECT_NE(text8.find("<d800df00>"), std::string::npos) << text8;
    auto have = outlines(program(e), {unsigned(bold), unsigned(e.glyphOf('A'))});
    EXPECT_TRUE(have[unsigned(bold)]);
    EXPECT_TRUE(have[unsigned(e.glyphOf('A'))]);
}

TEST_F(EmbedTest, FaceWithOnlyAUnicodePlatformMapKeepsItsOutlines)
{
    // DejaVu Sans with its Windows and Macintosh maps taken out, leaving
    // the (0, 3) map (fontTools).
    const std::string path = dir.file("unicode-only.ttf");
    std::string out;
    ASSERT_EQ(test_support::run(test_support::python() + " -c \"from fontTools.ttLib import TTFont\nf = TTFont('" + kDejaVu +
                                    "')\nc = f['cmap']\nc.tables = [t for t in c.tables if t.platformID == 0 and t.format == 4]\n"
                                    "assert c.tables\nf.save('" + path + "')\"",
                                &out, test_support::Stderr::Merge),
              0)
        << out;
    FakeLookup lookup(path, 6000);
    gf_SetFontLookup(&lookup);
    Pdf_FontEmbedder e;
    e.createFont(file, u"DejaVu Sans", true, u"xyz");
    e.writeFontFile(file);
    Pdf_CSComposer c;
    c.setFont("F0", Pdf_FontR(), &e, 10);
    c.showText(u"xyz");
    e.writeFontFile(file);
    std::vector<unsigned> glyphs{unsigned(e.glyphOf('x')), unsigned(e.glyphOf('y')), unsigned(e.glyphOf('z'))};
    for (unsigned g : glyphs) ASSERT_GT(g, 0u);
    for (auto& g : outlines(program(e), glyphs)) EXPECT_TRUE(g.second) << "glyph " << g.first;
}

// A face of a TrueType collection is embedded as a program of its own: the
// face asked for (its glyph count as fontTools reads it), with outlines for
// the glyphs written.
TEST_F(EmbedTest, FaceOfACollectionIsEmbeddedAlone)
{
    const std::string ttc = dir.file("two.ttc");
    std::string counts;
    ASSERT_EQ(test_support::run(test_support::python() +
                                    " -c \"from fontTools.ttLib import TTFont, TTCollection\nc = TTCollection()\n"
                                    "c.fonts = [TTFont('" + kDejaVuLight + "'), TTFont('" + kDejaVu + "')]\n"
                                    "c.save('" + ttc + "')\nfor f in TTCollection('" + ttc +
                                    "').fonts: print(f['maxp'].numGlyphs)\"",
                                &counts, test_support::Stderr::Merge),
              0)
        << counts;
    std::istringstream in(counts);
    int glyphs[2] = {0, 0};
    in >> glyphs[0] >> glyphs[1];
    ASSERT_NE(glyphs[0], glyphs[1]);
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        FakeLookup lookup(ttc, 6000, index);
        gf_SetFontLookup(&lookup);
        Pdf_FontEmbedder e;
        e.createFont(file, u"DejaVu Sans", true, u"xyz");
        EXPECT_EQ(e.trueTypeFont.numGlyphs, glyphs[index]);
        e.writeFontFile(file, false);
        Pdf_CSComposer c;
        c.setFont("F0", Pdf_FontR(), &e, 10);
        c.showText(u"xyz");
        e.writeFontFile(file);
        std::vector<unsigned> used{unsigned(e.glyphOf('x')), unsigned(e.glyphOf('y')), unsigned(e.glyphOf('z'))};
        for (auto& g : outlines(program(e), used)) EXPECT_TRUE(g.second) << "glyph " << g.first;
    }
}

TEST_F(EmbedTest, NotInstalledTakesTheDefaultTypeface)
{
    // No family of that name: the default typeface's file (NanumMyeongjo here).
    Pdf_FontEmbedder e;
    e.createFont(file, u"No Such Face", true, u"abc");
    EXPECT_STREQ(e.fontDict.getItem("Subtype").asName().toName(), "Type0");
    std::string base = e.fontDict.getItem("BaseFont").asName().toName();
    EXPECT_EQ(base.size() > 7 ? base.substr(6, 1) : "", "+");
}

} // namespace
