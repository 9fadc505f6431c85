// A sealed document holds the values of its source: build/bin/docseal seals
// small files whose syntax is odd but common (a bare word inside a
// dictionary, names with a "#" that is no escape, reals with many digits),
// and qpdf, pdffonts, pdftoppm and Python judge the sealed copy against the
// source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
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

TEST_F(SealedValues, IntegersBeyondThirtyTwoBitsKeepTheirDigits)
{
    // In an array, as a dictionary's value, as an indirect object, and as
    // the page tree's /Count, which qpdf reads as the number of pages.
    writeFile(dir.file("in.pdf"),
              classicPdf({"<< /Type /Catalog /Pages 2 0 R /Big [4294967296 -4294967297 9007199254740993] "
                          "/BigD 4294967296 /Ind 5 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 9999999999 >>",
                          page("[0 0 100 100]", "<< >>"), streamObject("0 0 1 rg 10 10 80 80 re f", ""),
                          "4294967296"},
                         "/Root 1 0 R"));
    seal("in.pdf", "out.pdf");
    const std::string catalog = tool("qpdf --password= --show-object=1 out.pdf");
    for (const char* entry : {"/Big [ 4294967296 -4294967297 9007199254740993 ]", "/BigD 4294967296 "})
        EXPECT_NE(catalog.find(entry), std::string::npos) << entry << " missing in " << catalog;
    EXPECT_EQ(tool("qpdf --password= --show-object=5 out.pdf"), "4294967296\n");
    EXPECT_NE(tool("qpdf --password= --show-object=2 out.pdf").find("/Count 9999999999 "), std::string::npos);
    std::string pages;
    run("qpdf --show-npages " + shellQuote(dir.file("in.pdf")), &pages);
    EXPECT_EQ(pages, "9999999999\n");
    EXPECT_EQ(tool("qpdf --password= --show-npages out.pdf"), pages);
}

TEST_F(SealedValues, StreamDataWhoseLengthIsRightKeepsItsBytes)
{
    // The data ends where /Length says: white space and comments of any
    // length before "endstream" are no part of it, and neither is binary
    // data that holds the keyword. qpdf reads each stream of the source so;
    // the sealed copy must hold the same bytes.
    const std::string text = "0123456789abcdefg";
    const std::string binary = std::string("\x00\x01\x02" "endstream\r\n\xff\xfe", 16) + "endobj\n7 0 obj";
    const std::vector<std::pair<std::string, std::string>> streams = {
        {text, std::string(70, ' ') + "\n"},
        {text, "\n% a comment\n"},
        {text, "\r\n%" + std::string(200, 'c') + "\r\n  % and another\r"},
        {text, "\r\r\n \n\t\r\n\f\n"},
        {binary, "\n" + std::string(100, ' ') + "\n"},
    };
    std::vector<std::string> objects = {"", kPages, page("[0 0 100 100]", "<< >>"),
                                        streamObject("0 0 1 rg 10 10 80 80 re f", "")};
    std::string list;
    for (const auto& [data, gap] : streams) {
        list += " " + std::to_string(objects.size() + 1) + " 0 R";
        objects.push_back("<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                          gap + "endstream");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Data [" + list + " ] >>";
    writeFile(dir.file("in.pdf"), classicPdf(objects, "/Root 1 0 R"));
    seal("in.pdf", "out.pdf");
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string n = std::to_string(i + 5);
        std::string source;
        run("qpdf --show-object=" + n + " --raw-stream-data " + shellQuote(dir.file("in.pdf")), &source);
        EXPECT_EQ(source, streams[i].first) << "qpdf's reading of the source, object " << n;
        EXPECT_EQ(tool("qpdf --password= --show-object=" + n + " --raw-stream-data out.pdf"), streams[i].first)
            << "object " << n;
    }
}

// Two renders of one page: the same size and near-identical pixels.
void expectSamePicture(const Picture& expected, const Picture& actual)
{
    ASSERT_GT(expected.width, 0);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_GE(psnr(expected, actual), 40.0);
}

TEST_F(SealedValues, DictionaryLeftOpenKeepsTheNextObject)
{
    // An information dictionary without ">>" and "endobj" right before the
    // catalog or after it, with a cross-reference table and without one:
    // the sealed copy has the page qpdf reads in the source.
    for (const char* broken : {"<< /Producer (x) junk", "<< /Producer (x)"}) {
        for (bool before : {true, false}) {
            for (bool withTable : {true, false}) {
                SCOPED_TRACE(std::string(broken) + (before ? ", before" : ", after") + " the catalog" +
                             (withTable ? ", with a table" : ", without a table"));
                std::vector<std::pair<int, std::string>> objects = {
                    {1, kCatalog + " endobj"},
                    {2, kPages + " endobj"},
                    {3, page("[0 0 100 100]", "<< >>") + " endobj"},
                    {4, streamObject("0 0 1 rg 10 10 80 80 re f", "") + " endobj"},
                };
                objects.insert(before ? objects.begin() : objects.begin() + 1, {5, broken});
                writeFile(dir.file("in.pdf"),
                          test_support::pdfOfObjectsAsWritten(objects, "/Root 1 0 R /Info 5 0 R", withTable));
                seal("in.pdf", "out.pdf");
                // qpdf's rewrite of the source is what the sealed copy is judged by.
                const int rewritten = run("qpdf " + shellQuote(dir.file("in.pdf")) + " " + shellQuote(dir.file("qpdf.pdf")));
                ASSERT_TRUE(rewritten == 0 || rewritten == 3) << rewritten;
                EXPECT_EQ(tool("qpdf --password= --show-npages out.pdf"), "1\n");
                expectSamePicture(render(dir, "qpdf.pdf", 36), render(dir, "out.pdf", 36));
            }
        }
    }
}

TEST_F(SealedValues, ObjectRedefinedAfterItsObjectStreamIsTheLaterOneAfterARepair)
{
    // qpdf puts the page into an object stream; an update writes it again as
    // a plain object with another media box and contents. With the update's
    // startxref broken the file is opened by a scan, which must still take
    // the update's page, as qpdf does in the undamaged file.
    writeFile(dir.file("plain.pdf"),
              classicPdf({kCatalog, kPages, page("[0 0 100 100]", "<< >>"),
                          streamObject("0 0 1 rg 10 10 80 80 re f", "")},
                         "/Root 1 0 R"));
    ASSERT_EQ(run("cd " + shellQuote(dir.path()) +
                  " && qpdf --object-streams=generate --compress-streams=n plain.pdf streams.pdf"),
              0);
    const std::string base = readFile(dir.file("streams.pdf"));
    std::smatch m;
    const std::string shown = tool("qpdf --show-pages streams.pdf");
    ASSERT_TRUE(std::regex_search(shown, m, std::regex("page 1: ([0-9]+) 0 R"))) << shown;
    const int pageNumber = std::stoi(m[1]);
    const std::string pageObject = tool("qpdf --show-object=" + std::to_string(pageNumber) + " streams.pdf");
    ASSERT_TRUE(std::regex_search(pageObject, m, std::regex("/Parent ([0-9]+) 0 R"))) << pageObject;
    const std::string parent = m[1];
    const std::string trailer = tool("qpdf --show-object=trailer streams.pdf");
    ASSERT_TRUE(std::regex_search(trailer, m, std::regex("/Root ([0-9]+) 0 R"))) << trailer;
    const std::string root = m[1];
    ASSERT_TRUE(std::regex_search(trailer, m, std::regex("/Size ([0-9]+)"))) << trailer;
    const int size = std::stoi(m[1]);
    const std::size_t startxref = base.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    const long previous = std::atol(base.c_str() + startxref + 10);
    // The page is one of the object stream's members.
    ASSERT_NE(tool("qpdf --show-xref streams.pdf").find(std::to_string(pageNumber) + "/0: compressed"),
              std::string::npos);

    std::string update = base;
    const std::size_t pageAt = update.size();
    update += std::to_string(pageNumber) + " 0 obj\n<< /Type /Page /Parent " + parent +
              " 0 R /MediaBox [0 0 200 150] /Contents " + std::to_string(size) + " 0 R >>\nendobj\n";
    const std::size_t contentAt = update.size();
    update += std::to_string(size) + " 0 obj\n" + streamObject("1 0 0 rg 20 20 160 100 re f", "") + "\nendobj\n";
    const std::size_t xref = update.size();
    char line[64];
    update += "xref\n0 1\n0000000000 65535 f \n";
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", pageNumber, pageAt);
    update += line;
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", size, contentAt);
    update += line;
    update += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root " + root + " 0 R /Prev " +
              std::to_string(previous) + " >>\n";
    writeFile(dir.file("updated.pdf"), update + "startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    writeFile(dir.file("damaged.pdf"), update + "startxref\n999999\n%%EOF\n");

    ASSERT_EQ(run("cd " + shellQuote(dir.path()) + " && qpdf updated.pdf qpdf.pdf"), 0);
    seal("damaged.pdf", "out.pdf");
    const Picture expected = render(dir, "qpdf.pdf", 36);
    EXPECT_EQ(expected.width, 100);  // 200 points at 36 dpi: the update's page
    expectSamePicture(expected, render(dir, "out.pdf", 36));
}


}  // namespace
