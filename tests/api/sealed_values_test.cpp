// A sealed document holds the values of its source: build/bin/docseal seals
// small files whose syntax is odd but common (a bare word inside a
// dictionary, names with a "#" that is no escape, reals with many digits),
// and qpdf, pdffonts, pdftoppm and Python judge the sealed copy against the
// source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/pdf_builder.h"
#include "support/test_util.h"

namespace {

using test_support::classicPdf;
using test_support::haveTool;
using test_support::python;
using test_support::readFile;
using test_support::run;
using test_support::shellQuote;
using test_support::Stderr;
using test_support::streamObject;
using test_support::TempDir;
using test_support::writeFile;

const std::string kDocseal = DOCSEAL_BINARY_DIR "/bin/docseal";

class SealedValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"qpdf", "pdffonts", "pdftoppm", "python3"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_FALSE(dir.path().empty());
        writeFile(dir.file("note.txt"), "attached note\n");
    }

    // Seals `in` into `out` (both in the folder).
    void seal(const std::string& in, const std::string& out)
    {
        std::string log;
        ASSERT_EQ(run(shellQuote(kDocseal) + " " + shellQuote(dir.file(in)) + " " + shellQuote(dir.file(out)) + " " +
                          shellQuote(dir.file("note.txt")) + " order-29",
                      &log, Stderr::Merge),
                  0)
            << log;
    }

    std::string tool(const std::string& command)
    {
        std::string out;
        EXPECT_EQ(run("cd " + shellQuote(dir.path()) + " && " + command, &out), 0) << command;
        return out;
    }

    TempDir dir{"sealed-values"};
};

// The same for a file of the corpus.
class SealedValuesCorpus : public SealedValues {};

// A picture as pdftoppm writes it (P6, 8 bits per sample).
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    const unsigned char* at(int x, int y) const
    {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (std::size_t(y) * width + x);
    }
};

Picture readPpm(const std::string& bytes)
{
    Picture p;
    int maxval = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &consumed) != 3 || maxval != 255)
        return Picture();
    std::size_t start = std::size_t(consumed) + 1;  // one white-space byte after the header
    std::size_t size = std::size_t(p.width) * p.height * 3;
    if (bytes.size() < start + size) return Picture();
    p.rgb = bytes.substr(start, size);
    return p;
}

// pdftoppm's first page, annotations hidden (the seal's own annotation is
// no part of the source).
Picture render(const TempDir& dir, const std::string& pdf, int dpi)
{
    std::string out;
    run("pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 -hide-annotations " + shellQuote(dir.file(pdf)), &out);
    return readPpm(out);
}

double psnr(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        double d = double(static_cast<unsigned char>(a.rgb[i])) - static_cast<unsigned char>(b.rgb[i]);
        sum += d * d;
    }
    double mse = sum / double(a.rgb.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string page(const std::string& mediaBox, const std::string& resources)
{
    return "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Contents 4 0 R /Resources " + resources + " >>";
}

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

TEST_F(SealedValues, FontDictionaryKeepsTheEntriesAfterABareWord)
{
    // /BaseFont with an unescaped blank: "MS" stands where a key should be.
    writeFile(dir.file("in.pdf"),
              classicPdf({kCatalog, kPages, page("[0 0 612 792]", "<< /Font << /F1 5 0 R >> >>"),
                          streamObject("BT /F1 24 Tf 72 700 Td <00410042> Tj ET", ""),
                          "<< /Type /Font /BaseFont /AASGAA+Arial,Unicode MS /DescendantFonts [6 0 R] "
                          "/Encoding /Identity-H /Subtype /Type0 >>",
                          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AASGAA+Arial,Unicode MS "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                          "/FontDescriptor 7 0 R /DW 1000 /CIDToGIDMap /Identity >>",
                          "<< /Type /FontDescriptor /FontName /AASGAA+Arial,Unicode MS /Flags 32 "
                          "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                          "/CapHeight 700 /StemV 80 >>"},
                         "/Root 1 0 R"));
    seal("in.pdf", "out.pdf");
    std::string font = tool("qpdf --password= --show-object=5 out.pdf");
    for (const char* entry : {"/DescendantFonts [ 6 0 R ]", "/Encoding /Identity-H", "/Subtype /Type0"})
        EXPECT_NE(font.find(entry), std::string::npos) << entry << " missing in " << font;
    std::string descendant = tool("qpdf --password= --show-object=6 out.pdf");
    for (const char* entry : {"/CIDSystemInfo", "/FontDescriptor 7 0 R", "/Subtype /CIDFontType2"})
        EXPECT_NE(descendant.find(entry), std::string::npos) << entry << " missing in " << descendant;

    // poppler sees the same fonts in both.
    std::string source = tool("pdffonts in.pdf");
    EXPECT_NE(source.find("CID TrueType      Identity-H"), std::string::npos) << source;
    EXPECT_EQ(tool("pdffonts out.pdf"), source);
}

TEST_F(SealedValuesCorpus, NamesWithAStrayNumberSignResolveAsInTheSource)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR);
    // Resource keys /Im#1, /Im#22 and /Im#, each named so by the content.
    std::string source = std::string(DOCSEAL_CORPUS_DIR) + "/name-pound-images.pdf";
    ASSERT_FALSE(readFile(source).empty()) << source;
    writeFile(dir.file("in.pdf"), readFile(source));
    seal("in.pdf", "out.pdf");
    Picture a = render(dir, "in.pdf", 36), b = render(dir, "out.pdf", 36);
    ASSERT_GT(a.width, 0);
    EXPECT_GE(psnr(a, b), 40.0);
}

TEST_F(SealedValues, EveryNameResolvesAsInTheSource)
{
    // One image of its own colour per name, the content naming each as the
    // resource dictionary spells it: every byte value raw (where a name may
    // hold it) and escaped, and names whose "#" is no escape. poppler must
    // draw every cell of the sealed copy in the colour of the source's.
    std::vector<std::string> names;
    for (int b = 1; b < 256; ++b) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "/A#%02Xe", b);
        names.push_back(escaped);
        bool regular = std::string(" \t\r\n\f/()<>[]{}%#").find(char(b)) == std::string::npos;
        if (regular) names.push_back(std::string("/A") + char(b) + "r");
    }
    for (const char* n : {"/Im#", "/Im#G", "/##", "/#", "/#41#", "/x#y", "/A#23B", "/A#231x", "/Im#22", "/"})
        names.push_back(n);

    const int columns = 24, cell = 6;
    int rows = int(names.size() + columns - 1) / columns;
    auto colour = [](std::size_t i) {
        return std::vector<int>{40 + int(i % 8) * 25, 40 + int(i / 8 % 8) * 25, 40 + int(i / 64) * 25};
    };
    std::string xobjects, content;
    std::vector<std::string> objects = {kCatalog, kPages, "", ""};
    for (std::size_t i = 0; i < names.size(); ++i) {
        int number = int(objects.size()) + 1;
        xobjects += names[i] + " " + std::to_string(number) + " 0 R\n";
        int x = int(i % columns) * cell + 1, y = (rows - 1 - int(i / columns)) * cell + 1;
        content += "q 4 0 0 4 " + std::to_string(x) + " " + std::to_string(y) + " cm " + names[i] + " Do Q\n";
        std::vector<int> c = colour(i);
        objects.push_back(streamObject(std::string{char(c[0]), char(c[1]), char(c[2])},
                                       "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                       "/ColorSpace /DeviceRGB /BitsPerComponent 8"));
    }
    objects[2] = page("[0 0 " + std::to_string(columns * cell) + " " + std::to_string(rows * cell) + "]",
                      "<< /XObject <<\n" + xobjects + ">> >>");
    objects[3] = streamObject(content, "");
    writeFile(dir.file("in.pdf"), classicPdf(objects, "/Root 1 0 R"));
    seal("in.pdf", "out.pdf");

    Picture a = render(dir, "in.pdf", 72), b = render(dir, "out.pdf", 72);
    ASSERT_EQ(a.width, columns * cell);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    for (std::size_t i = 0; i < names.size(); ++i) {
        int x = int(i % columns) * cell + 3, y = int(i / columns) * cell + 3;
        std::vector<int> want = colour(i);
        const unsigned char* s = a.at(x, y);
        const unsigned char* t = b.at(x, y);
        EXPECT_EQ((std::vector<int>{s[0], s[1], s[2]}), want) << "the source itself, name " << names[i];
        EXPECT_EQ((std::vector<int>{t[0], t[1], t[2]}), want) << "sealed copy, name " << names[i];
    }
}

TEST_F(SealedValues, RealsKeepEveryDigit)
{
    // A page of 595.275591 by 841.889764 points (A4 in millimetres), a Type 3
    // font of 2048 units to the em, and a table of reals.
    const std::vector<std::string> reals = {
        "595.275591", "841.889764", "0.00048828125", "0.1234567891", "3.141592653589793", "0.30000000000000004",
        "-1234567.25", "0.0000000015", "123456789.123", "0.5", "612", "-0.75", "0.500000", "1.10",
        "000.25", "99999999999999991611392.0", "0.00001000",
    };
    std::string table = "[";
    for (const std::string& r : reals) table += " " + r;
    table += " ]";
    const std::string glyph = "1000 0 d0 0 1 0 rg 100 100 1500 1500 re f";
    writeFile(dir.file("in.pdf"),
              classicPdf({"<< /Type /Catalog /Pages 2 0 R /Table 7 0 R >>", kPages,
                          page("[0 0 595.275591 841.889764]", "<< /Font << /T3 5 0 R >> >>"),
                          streamObject("BT 0 0 1 rg /T3 48 Tf 20 700 Td (AA) Tj ET", ""),
                          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 2048 2048] "
                          "/FontMatrix [0.00048828125 0 0 0.00048828125 0 0] /CharProcs << /a 6 0 R >> "
                          "/Encoding << /Type /Encoding /Differences [65 /a] >> /FirstChar 65 /LastChar 65 "
                          "/Widths [1000] /Resources << >> >>",
                          streamObject(glyph, ""), table},
                         "/Root 1 0 R"));
    seal("in.pdf", "out.pdf");

    // Digit for digit where the source wrote them in the shortest form.
    EXPECT_NE(tool("qpdf --password= --show-object=3 out.pdf").find("/MediaBox [ 0 0 595.275591 841.889764 ]"),
              std::string::npos);
    EXPECT_NE(tool("qpdf --password= --show-object=5 out.pdf")
                  .find("/FontMatrix [ 0.00048828125 0 0 0.00048828125 0 0 ]"),
              std::string::npos);

    // Every real of the table reads (in Python) as the source's double.
    writeFile(dir.file("compare.py"),
              "import math, subprocess\n"
              "def table(f):\n"
              "    out = subprocess.run(['qpdf', '--password=', '--show-object=7', f],\n"
              "                         capture_output=True, text=True).stdout\n"
              "    return out.split()[1:-1]\n"
              "src, dst = table('in.pdf'), table('out.pdf')\n"
              "print(len(src), len(dst))\n"
              "for s, d in zip(src, dst):\n"
              "    a, b = float(s), float(d)\n"
              "    if a != b or math.copysign(1, a) != math.copysign(1, b) or 'e' in d:\n"
              "        print('source', s, 'sealed', d)\n");
    std::string verdict = tool(python() + " compare.py");
    EXPECT_EQ(verdict, std::to_string(reals.size()) + " " + std::to_string(reals.size()) + "\n");

    // poppler draws the Type 3 text as in the source.
    Picture a = render(dir, "in.pdf", 36), b = render(dir, "out.pdf", 36);
    ASSERT_GT(a.width, 0);
    EXPECT_GE(psnr(a, b), 50.0);
}

}  // namespace
