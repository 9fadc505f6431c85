// Font resources loaded from font dictionaries through the resource cache:
// simple fonts against the URW metrics files, composite fonts' metrics and
// glyph tables, widths against a separate FreeType program, hostile fonts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/error.h"
#include "base/font_lookup.h"
#include "font_fixture.h"
#include "resources/fonts/font.h"
#include "support/log_capture.h"
#include "support/test_util.h"

namespace {

using font_test::OpenPdf;
using font_test::streamObject;

Pdf_FontR takeFont(const OpenPdf& pdf, int num)
{
    // Loads object num, generation 0, through the cache of the fixture's file, with the same third
    // argument the corpus test passes.
    return pdf.file()->resourceManager->takeFont(pdf.file(), Gf_RefR(num, 0), true);
}

// "C code ; WX width ; N name ;" lines of an AFM file, by code.
std::map<int, int> afmWidths(const std::string& path)
{
    std::map<int, int> widths;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        int code = 0, wx = 0;
        // Only lines starting "C code ; WX width ;" match; unencoded glyphs, listed with code -1,
        // are dropped by code >= 0, so the map holds encoded codes only.
        if (std::sscanf(line.c_str(), "C %d ; WX %d ;", &code, &wx) == 2 && code >= 0) widths[code] = wx;
    }
    return widths;
}

std::string afmPathOf(const char* builtIn)
{
    std::string path = builtInFontPath(builtIn);
    // Drops the last three characters and appends ".afm", so a program named F.t1 maps to F.afm in
    // the same directory.
    return path.substr(0, path.size() - 3) + ".afm";
}

TEST(SimpleFont, StandardFontsWithoutWidthsTakeTheAfmWidths)
{
    const char* names[] = {"Helvetica", "Times-Bold", "Courier-Oblique", "Symbol", "ZapfDingbats"};
    std::vector<std::string> objects = {"<< /Type /Catalog >>"};
    // Object 1 is the catalog, so the fonts are objects 2 to 6, hence i + 2 below.
    for (const char* n : names) objects.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + n + " >>");
    OpenPdf pdf(objects);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        Pdf_FontR font = takeFont(pdf, i + 2);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->kind, Pdf_Font::FONT_TYPE1);
        EXPECT_EQ(font->fontName, names[i]);
        std::map<int, int> afm = afmWidths(afmPathOf(names[i]));
        // More than 90 entries rules out a missing or misread AFM file making the width loop below
        // check nothing.
        ASSERT_GT(afm.size(), 90u);
        // Every encoded AFM code must give the AFM width, since these dictionaries carry no
        // /Widths.
        for (const auto& [code, wx] : afm) EXPECT_EQ(font->lookupHMetric(code), wx) << "code " << code;
    }
}

TEST(SimpleFont, KindsAliasesAndSubstitutes)
{
    OpenPdf pdf({
        "<< /Type /Catalog >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>",
        "<< /Type /Font /Subtype /MMType1 /BaseFont /Arial >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFont-BoldItalic >>",  // no descriptor, unknown
        "<< /Type /Font /Subtype /Type1 >>",                                   // no /BaseFont: unloaded
        "<< /Type /Font /Subtype /Type1C /BaseFont /X >>",
        "<< /Type /Font /BaseFont /X >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 300 /Widths [111 222] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 67 /Widths [500 (x)] >>",
    });
    Pdf_FontR arialBold = takeFont(pdf, 2);
    ASSERT_TRUE(arialBold);
    // The kind follows /Subtype, while the ",Bold" name is resolved to the bold built-in face.
    EXPECT_EQ(arialBold->kind, Pdf_Font::FONT_TRUETYPE);
    EXPECT_EQ(arialBold->fontName, "Helvetica-Bold");
    EXPECT_STREQ(arialBold->face->style_name, "Bold");
    Pdf_FontR mm = takeFont(pdf, 3);
    ASSERT_TRUE(mm);
    // MMType1 is loaded as a plain Type 1 font.
    EXPECT_EQ(mm->kind, Pdf_Font::FONT_TYPE1);
    EXPECT_EQ(mm->fontName, "Helvetica");

    Pdf_FontR unknown = takeFont(pdf, 4);  // the built-in face its name suggests
    ASSERT_TRUE(unknown);
    ASSERT_NE(unknown->face, nullptr);
    EXPECT_STREQ(unknown->face->family_name, "Nimbus Sans");
    EXPECT_STREQ(unknown->face->style_name, "Bold Italic");
    // A simple font has 256 codes.
    EXPECT_EQ(unknown->codeCount, 256);

    Pdf_FontR bare = takeFont(pdf, 5);
    ASSERT_TRUE(bare);
    // Without /BaseFont a font is still made, but it has no face and no kind; widths come out 0
    // and CIDs map to themselves, as 77 to 77.
    EXPECT_EQ(bare->face, nullptr);
    EXPECT_EQ(bare->kind, Pdf_Font::FONT_UNSET);
    EXPECT_EQ(bare->textWidth(u"AB", 12), 0);
    EXPECT_EQ(bare->cidToGid(77), 77);

    Gf_DictR type1c = pdf.file()->resolve(Gf_RefR(6, 0)).asDict();
    try {
        // Loading directly throws for Type1C, while takeFont below turns the same dictionary into
        // an empty font instead of passing the exception on.
        delete Pdf_Font::loadFont(pdf.file(), pdf.file()->resourceManager, type1c, true);
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Type1C fonts are not supported.");
    }
    EXPECT_FALSE(takeFont(pdf, 6));
    // A font dictionary with no /Subtype gives no font.
    EXPECT_FALSE(takeFont(pdf, 7));

    Pdf_FontR bad = takeFont(pdf, 8);  // first/last out of range: only /Widths[0], for code 0
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->hMetrics.size(), 1u);
    EXPECT_EQ(bad->lookupHMetric(0), 111);
    EXPECT_EQ(bad->lookupHMetric(32), 0);
    // The capture starts here so that it holds the warning from reading object 9's widths.
    LogCapture log;
    Pdf_FontR shortWidths = takeFont(pdf, 9);
    ASSERT_TRUE(shortWidths);
    EXPECT_EQ(shortWidths->lookupHMetric('A'), 500);
    // B's entry is a string and C has none; both read as 0, with the warning checked below.
    EXPECT_EQ(shortWidths->lookupHMetric('B'), 0);
    EXPECT_EQ(shortWidths->lookupHMetric('C'), 0);
    EXPECT_TRUE(log.contains("Wrong toInt() call for null object."));
    // "AAB" at size 10: 500 + 500 + 0 = 1000 thousandths of an em, times 10 / 1000, gives 10.0.
    EXPECT_DOUBLE_EQ(shortWidths->textWidth(u"AAB", 10), 10.0);
}

TEST(SimpleFont, DifferencesClampTheirCodes)
{
    std::vector<std::string> names(256);
    Gf_DictR encoding(true);
    Gf_ArrayR diffs(0);
    // The array is [0 /a 300 /b /c]: a run from code 0, then a run from code 300, past the table.
    for (const char* item : {"0", "/a", "300", "/b", "/c"}) {
        if (item[0] == '/')
            diffs.pushItem(Gf_NameR(item + 1));
        else
            diffs.pushInt(std::atoi(item));
    }
    encoding.putItem("Differences", diffs);
    loadEncodingDictionary(encoding, names);
    EXPECT_EQ(names[0], "a");
    // The run starting at 300 is clamped into the 256 entries, which leaves "c" in the last slot.
    EXPECT_EQ(names[255], "c");
    std::vector<std::string> negative(256);
    Gf_ArrayR d2(0);
    d2.pushInt(-5);
    d2.pushItem(Gf_NameR("x"));
    Gf_DictR e2(true);
    e2.putItem("Differences", d2);
    loadEncodingDictionary(e2, negative);
    // A negative start code is raised to 0, so "x" lands on code 0.
    EXPECT_EQ(negative[0], "x");
}

// A Type0 font over an installed face (no program), the way the stamp writer
// sees the fonts the library embeds: Identity-H, widths by glyph id in /W.
std::string type0Dict(const std::string& baseFont, const std::string& cidExtra, int descriptorNum)
{
    (void)descriptorNum;
    // One CIDFontType2 descendant with the Adobe-Identity collection, its descriptor referenced as
    // an indirect object, and cidExtra spliced into the descendant's dictionary.
    return "<< /Type /Font /Subtype /Type0 /BaseFont /" + baseFont +
           " /Encoding /Identity-H /DescendantFonts [ << /Type /Font /Subtype /CIDFontType2 /BaseFont /" + baseFont +
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
           std::to_string(descriptorNum) + " 0 R " + cidExtra + " >> ] >>";
}

TEST(CompositeFont, WidthsAndVerticalMetrics)
{
    OpenPdf pdf({
        "<< /Type /Catalog >>",
        "<< /Type /FontDescriptor /FontName /NanumGothic /Flags 4 /FontBBox [0 0 1000 1000] >>",
        type0Dict("NanumGothic", "/W [1 [500 600] 10 20 700]", 2),
        type0Dict("NanumGothic", "/W [1 2 3] /DW 0", 2),
        "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [ << /Subtype "
        "/CIDFontType2 /BaseFont /NanumGothic /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
        "/FontDescriptor 2 0 R /W2 [5 [1000 500 880] 7 9 -1000 500 880] /W [0 100 600] >> ] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [ << /Subtype "
        "/CIDFontType2 /BaseFont /NanumGothic /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
        "/FontDescriptor 2 0 R /W2 5 >> ] >>",
        type0Dict("NanumGothic", "/W [30 [900] 10 20 700 1 [500 600]]", 2),
    });
    // /W [1 [500 600] 10 20 700] gives CID 1 width 500, CID 2 width 600 and CIDs 10 to 20 width
    // 700, three entries; CID 21 falls to the default 1000.
    Pdf_FontR f = takeFont(pdf, 3);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, Pdf_Font::FONT_UNSET);
    EXPECT_EQ(f->collection, "Adobe-Identity");
    ASSERT_EQ(f->hMetrics.size(), 3u);
    EXPECT_EQ(f->lookupHMetric(1), 500);
    EXPECT_EQ(f->lookupHMetric(2), 600);
    EXPECT_EQ(f->lookupHMetric(15), 700);
    EXPECT_EQ(f->lookupHMetric(21), 1000);
    // The descriptor has no program, so the installed family is substituted.
    EXPECT_TRUE(f->descriptor->isSubstitute);
    EXPECT_STREQ(f->face->family_name, "NanumGothic");
    // /W [1 2 3] is a range, CIDs 1 to 2 with width 3; CID 9 falls to /DW, here 0.
    Pdf_FontR dw0 = takeFont(pdf, 4);
    ASSERT_TRUE(dw0);
    EXPECT_EQ(dw0->lookupHMetric(9), 0);

    Pdf_FontR v = takeFont(pdf, 5);
    ASSERT_TRUE(v);
    // Identity-V sets vertical writing mode.
    EXPECT_EQ(v->wmode, 1);
    // /W2 lists the vertical advance first, then the origin's x and y: for CID 5 they are 1000,
    // 500 and 880; CIDs 7 to 9 share -1000, 500 and 880.
    Pdf_VMetric m5 = v->lookupVMetric(5);
    EXPECT_EQ(m5.x, 500);
    EXPECT_EQ(m5.y, 880);
    EXPECT_EQ(m5.w, 1000);
    Pdf_VMetric m8 = v->lookupVMetric(8);
    EXPECT_EQ(m8.w, -1000);
    // CID 50 has no /W2 entry: the default gives y 880 and advance -1000, and x is half its
    // horizontal width, 600 / 2 = 300.
    Pdf_VMetric none = v->lookupVMetric(50);  // width 600 by /W 0 100 600
    EXPECT_EQ(none.x, 300);
    EXPECT_EQ(none.y, 880);
    EXPECT_EQ(none.w, -1000);
    EXPECT_FALSE(takeFont(pdf, 6));  // /W2 not an array

    // Groups listed out of order are found all the same.
    Pdf_FontR unordered = takeFont(pdf, 7);
    ASSERT_TRUE(unordered);
    // Four entries: [900] for 30, the 10 to 20 range, and 500 and 600 for CIDs 1 and 2; CID 25
    // lies in no group and gets 1000.
    ASSERT_EQ(unordered->hMetrics.size(), 4u);
    EXPECT_EQ(unordered->lookupHMetric(1), 500);
    EXPECT_EQ(unordered->lookupHMetric(2), 600);
    EXPECT_EQ(unordered->lookupHMetric(15), 700);
    EXPECT_EQ(unordered->lookupHMetric(25), 1000);
    EXPECT_EQ(unordered->lookupHMetric(30), 900);
}

TEST(CompositeFont, TextWidthMatchesFreeTypesAdvances)
{
    const std::string text = "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4 ABC";  // 가나다 ABC
    Gf_FontFace installed;
    // The installed file is measured by both the fontTools script and the separate FreeType
    // program, so both sides use the same glyphs.
    ASSERT_TRUE(gf_FontLookup().findFace("NanumGothic", false, false, &installed));
    // The widths the embedder would write, by glyph id, from fontTools.
    std::string script =
        "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\ncmap = f.getBestCmap()\n"
        "upem = f['head'].unitsPerEm\nfor ch in sys.argv[2]:\n    g = cmap[ord(ch)]\n"
        "    print(f.getGlyphID(g), int(f['hmtx'][g][0] * 1000 / upem + 0.5))\n";
    test_support::TempDir dir("fontwidth");
    test_support::writeFile(dir.file("w.py"), script);
    std::string out;
    ASSERT_EQ(test_support::run(test_support::python() + " " + test_support::shellQuote(dir.file("w.py")) + " " +
                                    test_support::shellQuote(installed.path) + " " + test_support::shellQuote(text),
                                &out),
              0);
    std::istringstream lines(out);
    std::map<int, int> byGlyph;
    int g = 0, w = 0;
    while (lines >> g >> w) byGlyph[g] = w;
    // Seven distinct glyphs: three Hangul syllables, the space, and A, B and C.
    ASSERT_EQ(byGlyph.size(), 7u);
    std::string wArray = "/W [";
    // The map walks glyph ids in ascending order, each written as its own "gid [width]" group.
    for (const auto& [glyph, width] : byGlyph)
        wArray += " " + std::to_string(glyph) + " [" + std::to_string(width) + "]";
    wArray += " ]";

    // A descriptor with no program, so the font uses the installed face and the /W built above.
    OpenPdf pdf({"<< /Type /Catalog >>", "<< /Type /FontDescriptor /FontName /NanumGothic /Flags 32 >>",
                 type0Dict("NanumGothic", wArray, 2)});
    Pdf_FontR font = takeFont(pdf, 3);
    ASSERT_TRUE(font);

    std::string expected;
    // The separate program prints the text's advance at size 12 for the same file.
    ASSERT_EQ(test_support::run(std::string(DOCSEAL_BINARY_DIR) + "/bin/ft_advances " +
                                    test_support::shellQuote(installed.path) + " 12 " + test_support::shellQuote(text),
                                &expected),
              0);
    const double width = font->textWidth(gf_Utf8ToUString(text), 12);
    // Each width is rounded to a thousandth of an em.
    EXPECT_NEAR(width, std::stod(expected), 7 * 0.0005 * 12 + 1e-9);
    // Guards against both sides agreeing only because both measured nothing.
    EXPECT_GT(width, 50);
}

// An embedded TrueType program with a /CIDToGIDMap stream.
std::string embeddedCid(const std::string& mapRef, int programNum, const std::string& extra = "")
{
    // mapRef is either a stream reference or /Identity, and extra is appended to the descendant's
    // dictionary.
    return "<< /Type /Font /Subtype /Type0 /BaseFont /E /Encoding /Identity-H /DescendantFonts [ << /Subtype "
           "/CIDFontType2 /BaseFont /E /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> /FontDescriptor "
           "<< /Type /FontDescriptor /FontName /E /Flags 4 /FontFile2 " +
           std::to_string(programNum) + " 0 R >> /CIDToGIDMap " + mapRef + " " + extra + " >> ] >>";
}

TEST(CompositeFont, HostileFontsFailOrSubstitute)
{
    Gf_FontFace dejavu;
    ASSERT_TRUE(gf_FontLookup().findFace("DejaVu Sans Mono", false, false, &dejavu));
    std::string ttf = test_support::readFile(dejavu.path);
    // One mebibyte of 0x01 bytes reads as 524288 two-byte entries, each 0x0101.
    std::string bigMap(1 << 20, '\x01');
    // One group from CID 0 holding a million widths of 7.
    std::string hugeW = "/W [0 [";
    for (int i = 0; i < 1000000; ++i) hugeW += "7 ";
    hugeW += "]]";
    OpenPdf pdf({
        "<< /Type /Catalog >>",
        streamObject("", ttf),
        streamObject("", std::string("\x00\x05\x00\x07\x09", 5)),
        embeddedCid("3 0 R", 2),                                                  // 4: 5-byte map
        streamObject("", bigMap),
        embeddedCid("5 0 R", 2),                                                  // 6: 1 MB map
        streamObject("", ""),
        embeddedCid("/Identity", 7),                                              // 8: empty program
        embeddedCid("/Identity", 2, hugeW),                                       // 9: 10^6 widths
        "<< /Type /Font /Subtype /TrueType /BaseFont /Unheard-Of >>",            // 10
        "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /FontFile2 7 0 R >> >>",  // 11
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 12 0 R >>",       // 12: loop
        "<< /Type /Font /Subtype /Type0 /Encoding /NoSuchCMap /DescendantFonts [ << /Subtype /CIDFontType0 "
        "/BaseFont /Q /CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) >> /FontDescriptor << /Flags 4 >> "
        ">> ] >>",                                                               // 13
    });
    Pdf_FontR five = takeFont(pdf, 4);
    ASSERT_TRUE(five);
    // Five bytes give two big-endian entries, 0x0005 and 0x0007, so there are two codes.
    EXPECT_EQ(five->codeCount, 2);
    EXPECT_EQ(five->cidToGid(0), 5);
    EXPECT_EQ(five->cidToGid(1), 7);  // the odd last byte is ignored
    // CID 2 lies past the map and maps to itself.
    EXPECT_EQ(five->cidToGid(2), 2);
    EXPECT_EQ(five->hMetrics.size(), 2u);  // measured from the face

    Pdf_FontR big = takeFont(pdf, 6);
    ASSERT_TRUE(big);
    // The million-byte map is cut to 65536 codes; CID 65535 still reads 0x0101, and CID 65536 maps
    // to itself.
    EXPECT_EQ(big->codeCount, 65536);
    EXPECT_EQ(big->cidToGid(65535), 0x0101);
    EXPECT_EQ(big->cidToGid(65536), 65536);

    // An empty program stream gives no font.
    EXPECT_FALSE(takeFont(pdf, 8));
    Pdf_FontR wide = takeFont(pdf, 9);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->hMetrics.size(), 1000000u);
    // All million widths are kept, so CID 65535 finds width 7.
    EXPECT_EQ(wide->lookupHMetric(65535), 7);

    Pdf_FontR unheard = takeFont(pdf, 10);
    ASSERT_TRUE(unheard);
    // An unknown TrueType name still gets some face.
    EXPECT_NE(unheard->face, nullptr);
    // A Type 1 font whose /FontFile2 is the empty stream gives no font.
    EXPECT_FALSE(takeFont(pdf, 11));
    // /DescendantFonts refers back to its own font dictionary, and loading fails.
    EXPECT_FALSE(takeFont(pdf, 12));
    // An unknown CMap name gives no font.
    EXPECT_FALSE(takeFont(pdf, 13));
}

}  // namespace

namespace {

// Font files the process holds open: FreeType maps each face's file.
int openFontFiles()
{
    // Each mapping line naming the font directory counts, so a file mapped in several segments
    // counts more than once; only growth is compared.
    std::istringstream maps(test_support::readFile("/proc/self/maps"));
    std::string line;
    int count = 0;
    while (std::getline(maps, line)) count += line.find("urw-base35") != std::string::npos;
    return count;
}

// Built-in faces of fonts without a descriptor belong to their font: they
// close with it (no open files pile up), and never after their library is
// gone.
TEST(SimpleFont, BuiltInFacesCloseWithTheirFont)
{
    initEngine();
    // The baseline includes any built-in faces already mapped by earlier tests.
    const int before = openFontFiles();
    // Each round makes a new file with two fonts; when the file goes out of scope its fonts and
    // faces are dropped.
    for (int round = 0; round < 20; ++round) {
        OpenPdf pdf({"<< /Type /Catalog >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
        ASSERT_TRUE(takeFont(pdf, 2));
        ASSERT_TRUE(takeFont(pdf, 3));
    }
    // Allows two mappings more than the baseline; faces left open would add more with every round.
    EXPECT_LE(openFontFiles(), before + 2);

    Pdf_FontR kept;
    {
        OpenPdf pdf({"<< /Type /Catalog >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"});
        // The font is held past the file that loaded it.
        kept = takeFont(pdf, 2);
        ASSERT_TRUE(kept);
    }
    releaseEngine();  // the font outlives the library: it must not close its face
    // Dropping the last reference after the release must leave the stale face alone.
    kept = Pdf_FontR();
    // Later tests in the process expect a live library.
    initEngine();
}

}  // namespace
