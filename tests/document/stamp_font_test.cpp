// Text written with fonts a document already has. The composer's choice of
// codes for each kind of font (a simple font, composite fonts with
// Identity-H and with a Unicode CMap, substitute faces with and without a
// CID -> Unicode map, no font) is read back by pdftotext. Watermark stamps
// on an existing font object (the standard Helvetica, an embedded simple
// TrueType font, a Type0 Identity-H font of a real document) must put their
// line where the placement rules say: pdftotext -bbox finds its left edge,
// right edge and baseline, pdftoppm its ink. The widths and descents the
// rules need are read independently: fontTools for TrueType programs, the
// AFM file and the program text for the Type 1 Helvetica.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "content/compose.h"
#include "document/doc_test_util.h"
#include "document/pdf_stamp.h"
#include "resources/cmap/cmap.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"

namespace {

using test_support::kSanitized;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// A signed form whose fonts are Type0 fonts with Identity-H, embedded
// subset TrueType programs (object 31 uses the program in stream 34).
const std::string kSignedForm = std::string(DOCSEAL_CORPUS_DIR) + "/minimal-signed-restricted.pdf";

// ---- what the fonts say, read without the engine

struct FontFacts {
    double descent = 0;                // em, negative below the baseline
    std::vector<int> widths;           // thousandths of an em, by glyph
    std::map<int, int> glyphs;         // Unicode value -> glyph
    int glyph(char c) const { auto it = glyphs.find((unsigned char)c); return it == glyphs.end() ? 0 : it->second; }
    int width(char c) const { return widths.at(size_t(glyph(c))); }
};

// fontTools' reading of a TrueType program (tests/document/font_facts.py).
FontFacts trueTypeFacts(const std::string& path)
{
    std::string out;
    const std::string script = std::string(DOCSEAL_SOURCE_DIR) + "/tests/document/font_facts.py";
    EXPECT_EQ(test_support::run(test_support::python() + " " + shellQuote(script) + " " + shellQuote(path), &out), 0);
    FontFacts facts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "descent") {
            in >> facts.descent;
        } else if (key == "widths") {
            for (int w; in >> w;) facts.widths.push_back(w);
        } else if (key == "gid") {
            int u = 0, g = 0;
            in >> u >> g;
            facts.glyphs[u] = g;
        }
    }
    EXPECT_FALSE(facts.widths.empty()) << out;
    return facts;
}

// The standard Helvetica as the engine draws it (the built-in Type 1
// program): widths by character code from the AFM file beside the program,
// and the bottom of the program's /FontBBox, which FreeType reports as the
// descender of a Type 1 face.
FontFacts helveticaFacts()
{
    FontFacts facts;
    const std::string program = builtInFontPath("Helvetica");
    EXPECT_FALSE(program.empty());
    const std::string afm = program.substr(0, program.rfind('.')) + ".afm";
    facts.widths.assign(256, 0);
    std::istringstream lines(readFile(afm));
    std::regex metric("^C (\\d+) ; WX (\\d+) ;");
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, metric)) {
            const int code = std::stoi(m[1]);
            facts.widths[size_t(code)] = std::stoi(m[2]);
            facts.glyphs[code] = code;
        }
    }
    std::smatch box;
    const std::string text = readFile(program);
    EXPECT_TRUE(std::regex_search(text, box, std::regex("/FontBBox \\{(-?\\d+) (-?\\d+)"))) << program;
    if (!box.empty()) facts.descent = std::stoi(box[2]) / 1000.0;
    return facts;
}

// A simple TrueType font of the printable ASCII glyphs of DejaVu Sans
// (made with fontTools' subsetter), once per test program.
const std::string& dejaVuSubset()
{
    static TempDir dir;
    static std::string path;
    if (path.empty()) {
        path = dir.file("dejavu-ascii.ttf");
        std::string log;
        EXPECT_EQ(test_support::run(test_support::python() + " -m fontTools.subset " + shellQuote(kDejaVu) +
                                        " --unicodes=U+0020-007E --output-file=" + shellQuote(path),
                                    &log, test_support::Stderr::Merge),
                  0)
            << log;
    }
    return path;
}

// ---- reading the saved page back

struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// pdftotext -bbox of the first page, and the page's height.
std::vector<Word> wordsOf(const std::string& pdf, double* pageHeight = nullptr)
{
    std::string out;
    EXPECT_EQ(test_support::run("pdftotext -f 1 -l 1 -bbox " + shellQuote(pdf) + " -", &out), 0);
    std::vector<Word> words;
    std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(out.begin(), out.end(), word), end; it != end; ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    std::smatch page;
    if (pageHeight && std::regex_search(out, page, std::regex("<page width=\"[0-9.]+\" height=\"([0-9.]+)\""))) {
        *pageHeight = std::stod(page[1]);
    }
    return words;
}

const Word* findWord(const std::vector<Word>& words, const std::string& text)
{
    for (const Word& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

// pdftotext's plain text of the first page, blanks and line ends collapsed.
std::string textOf(const std::string& pdf)
{
    std::string out;
    EXPECT_EQ(test_support::run("pdftotext -f 1 -l 1 " + shellQuote(pdf) + " -", &out), 0);
    std::string text;
    for (char c : out) {
        if (c == '\f') continue;
        if (c == ' ' || c == '\n') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct Gray {
    int w = 0, h = 0;
    std::string px;
    int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 255 : (unsigned char)px[size_t(y) * w + x]; }
};

// pdftoppm's grey rendering of the first page at 72 dpi.
Gray grayOf(const std::string& pdf, const std::string& dir)
{
    Gray g;
    const std::string prefix = dir + "/gray";
    if (test_support::run("pdftoppm -r 72 -gray -singlefile -f 1 " + shellQuote(pdf) + " " + shellQuote(prefix)) != 0)
        return g;
    const std::string bytes = readFile(prefix + ".pgm");
    int maxv = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &g.w, &g.h, &maxv, &used) != 3) return g;
    g.px = bytes.substr(size_t(used) + 1);
    if (g.px.size() < size_t(g.w) * g.h) g = Gray();
    return g;
}

// Dark pixels in the device rectangle [x0, x1) x [y0, y1).
int inkIn(const Gray& g, double x0, double y0, double x1, double y1)
{
    int count = 0;
    for (int y = int(y0); y < int(y1); ++y)
        for (int x = int(x0); x < int(x1); ++x) count += g.at(x, y) < 128;
    return count;
}

// ---- documents

struct Doc {
    TempDir dir;
    std::unique_ptr<Pdf_Document> doc;
    Pdf_Page* page = nullptr;
    Pdf_File* file = nullptr;

    // Saves to name in dir; the path.
    std::string save(const std::string& name)
    {
        const std::string out = dir.file(name);
        EXPECT_EQ(errorText(doc->saveW(widen(out))), "");
        return out;
    }
};

// A page of 612 x 792 without content; the font objects follow from
// object 4.
std::unique_ptr<Doc> pageWithFonts(const std::vector<std::string>& fontObjects)
{
    auto d = std::make_unique<Doc>();
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    objects.insert(objects.end(), fontObjects.begin(), fontObjects.end());
    d->doc = openObjects(d->dir, "fonts.pdf", objects);
    EXPECT_EQ(errorText(d->doc->loadPageList()), "");
    d->page = d->doc->loadPage();
    d->file = d->doc->getFile();
    return d;
}

// A copy of the signed form, opened.
std::unique_ptr<Doc> signedForm()
{
    auto d = std::make_unique<Doc>();
    const std::string copy = d->dir.file("signed.pdf");
    writeFile(copy, readFile(kSignedForm));
    d->doc = std::make_unique<Pdf_Document>();
    EXPECT_EQ(errorText(d->doc->loadW(widen(copy), "")), "");
    EXPECT_EQ(errorText(d->doc->loadPageList()), "");
    d->page = d->doc->loadPage();
    d->file = d->doc->getFile();
    return d;
}

// The hexadecimal string of glyph ids (two bytes each).
std::string glyphString(const FontFacts& facts, const std::string& text)
{
    std::string hex = "<";
    char buf[8];
    for (char c : text) {
        std::snprintf(buf, sizeof buf, "%04X", facts.glyph(c));
        hex += buf;
    }
    return hex + ">";
}

// A ToUnicode CMap of glyph id -> Unicode value for the printable ASCII.
std::string glyphToUnicode(const FontFacts& facts)
{
    std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /G2U def "
                      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n95 beginbfchar\n";
    char line[32];
    for (int u = 0x20; u <= 0x7E; ++u) {
        std::snprintf(line, sizeof line, "<%04X> <%04X>\n", facts.glyphs.count(u) ? facts.glyphs.at(u) : 0, u);
        map += line;
    }
    return map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

// The /W array giving every glyph its width.
std::string allWidths(const FontFacts& facts)
{
    std::string w = "[0 [";
    for (int width : facts.widths) w += std::to_string(width) + " ";
    return w + "]]";
}

// The objects of DejaVu Sans (the ASCII subset) as a simple TrueType font
// with WinAnsiEncoding: font 4, descriptor 5, program 6.
std::vector<std::string> simpleTrueType(const FontFacts& facts)
{
    std::string widths = "[";
    for (int c = 32; c <= 126; ++c) widths += std::to_string(facts.width(char(c))) + " ";
    widths += "]";
    return {"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Widths " + widths +
                " /Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>",
            "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 "
            "/Ascent 760 /Descent -240 /CapHeight 729 /StemV 80 /FontFile2 6 0 R >>",
            streamObject(readFile(dejaVuSubset()))};
}

// The objects of a Type0 font over DejaVu Sans (the ASCII subset): font 4
// with encoding, descendant 5 with the collection, descriptor 6, program 7
// when embedded, ToUnicode 8 when given.
std::vector<std::string> compositeFont(const FontFacts& facts, const std::string& encoding,
                                       const std::string& collection, bool embedded, bool toUnicode)
{
    const std::string registry = collection.substr(0, collection.find('-'));
    const std::string ordering = collection.substr(collection.find('-') + 1);
    std::vector<std::string> objects{
        "<< /Type /Font /Subtype /Type0 /BaseFont /" + std::string(embedded ? "DejaVuSans" : "MS-Mincho") +
            " /Encoding /" + encoding + " /DescendantFonts [5 0 R]" + (toUnicode ? " /ToUnicode 8 0 R" : "") + " >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + std::string(embedded ? "DejaVuSans" : "MS-Mincho") +
            " /CIDSystemInfo << /Registry (" + registry + ") /Ordering (" + ordering + ") /Supplement 0 >>" +
            " /CIDToGIDMap /Identity /DW 1000 /W " + allWidths(facts) + " /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /" + std::string(embedded ? "DejaVuSans" : "MS-Mincho") +
            " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 760 /Descent -240 /CapHeight 729 "
            "/StemV 80" + (embedded ? " /FontFile2 7 0 R" : "") + " >>",
        streamObject(embedded ? readFile(dejaVuSubset()) : std::string()),
    };
    if (toUnicode) objects.push_back(streamObject(glyphToUnicode(facts)));
    return objects;
}

// ---- the composer's codes

std::string hexCodes(const std::vector<long>& codes, bool oneByte)
{
    std::string hex;
    char buf[8];
    for (long c : codes) {
        std::snprintf(buf, sizeof buf, oneByte ? "%02lX" : "%04lX", c);
        hex += buf;
    }
    return hex;
}

TEST(ComposerCodes, ChosenByTheFontsKindEncodingAndFace)
{
    initEngine();
    const FontFacts dejaVu = trueTypeFacts(dejaVuSubset());
    const std::string text = "Hello";
    // CIDs of Adobe-Japan1's ASCII block, as UniJIS-UCS2-H reaches them.
    auto japanCid = [](char c) { return long(c - 0x20 + 1); };
    enum class Codes { Unicode, OwnGlyphs, FaceGlyphsOfCids, FaceGlyphs };
    struct Row {
        const char* label;
        std::vector<std::string> objects;  // from object 4, the font; none: no font
        bool oneByte;
        Codes codes;
        bool readBack;  // pdftotext can tell right codes from wrong ones
    } rows[] = {
        {"simple font", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, true, Codes::Unicode, true},
        {"composite, Identity-H", compositeFont(dejaVu, "Identity-H", "Adobe-Identity", true, true), false,
         Codes::OwnGlyphs, true},
        {"composite, Identity-H, no ToUnicode", compositeFont(dejaVu, "Identity-H", "Adobe-Identity", true, false),
         false, Codes::OwnGlyphs, false},
        {"composite, another CMap", compositeFont(dejaVu, "UniJIS-UCS2-H", "Adobe-Japan1", true, false), false,
         Codes::Unicode, true},
        {"substitute with CID -> Unicode map", compositeFont(dejaVu, "UniJIS-UCS2-H", "Adobe-Japan1", false, false),
         false, Codes::Unicode, true},
        {"substitute without CID -> Unicode map",
         compositeFont(dejaVu, "UniJIS-UCS2-H", "Adobe-Identity", false, false), false, Codes::FaceGlyphsOfCids, false},
        {"substitute with Identity-H", compositeFont(dejaVu, "Identity-H", "Adobe-Identity", false, false), false,
         Codes::FaceGlyphs, false},
        {"no font", {}, false, Codes::Unicode, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto d = pageWithFonts(row.objects);
        Pdf_FontR font;
        if (!row.objects.empty()) {
            font = d->file->resourceManager->takeFont(d->file, Gf_RefR(4, 0), true);
            ASSERT_TRUE(font);
        }
        // The glyph of a value in the font's face through its current map.
        auto faceGlyph = [&](long value) -> long {
            FT_Face face = font->face;
            if (!face || !face->charmap) return 0;
            FT_UInt g = FT_Get_Char_Index(face, FT_ULong(value));
            return g < FT_UInt(face->num_glyphs) ? long(g) : 0;
        };
        std::vector<long> codes;
        for (char c : text) {
            switch (row.codes) {
            case Codes::Unicode: codes.push_back((unsigned char)c); break;
            case Codes::OwnGlyphs: codes.push_back(dejaVu.glyph(c)); break;
            case Codes::FaceGlyphsOfCids: codes.push_back(faceGlyph(japanCid(c))); break;
            case Codes::FaceGlyphs: codes.push_back(faceGlyph((unsigned char)c)); break;
            }
        }
        for (long code : codes) EXPECT_GT(code, 0) << "a glyph for every character";
        Pdf_CSComposer c;
        c.setFont("F0", font, nullptr, 24);
        c.showText(widen(text));
        EXPECT_EQ(c.content, "/F0 24 Tf\n [<" + hexCodes(codes, row.oneByte) + ">] TJ\n");
        if (row.codes == Codes::OwnGlyphs) {
            // Glyph -> Unicode in the font's own ToUnicode map, whether the
            // file gave one or not.
            ASSERT_TRUE(font->toUnicode);
            for (char ch : text) EXPECT_EQ(font->toUnicode->lookup(dejaVu.glyph(ch)), (unsigned char)ch) << ch;
        }
        if (kSanitized || !row.readBack) continue;

        ASSERT_EQ(pdf_AddNamedResource(d->file, d->page->getDict(), "Font", "F", Gf_RefR(4, 0)), "F0");
        const std::string content = "BT 1 0 0 1 72 400 Tm " + c.content + "ET\n";
        d->page->appendContent(content, int(content.size()));
        EXPECT_EQ(textOf(d->save("codes.pdf")), text);
    }
}

// ---- stamps on an existing font

constexpr double kSize = 24;
const std::string kLine = "Stamped by Dante";
const std::string kReference = "banded";
constexpr double kReferenceBaseline = 400;

// Stamps kLine with font (anchor 9, bottom right, moved 100 to the left and
// 120 up) and checks it from outside. referenceOperand shows kReference with
// the same font: drawn at a known baseline, it tells where pdftotext puts the
// top of a word of this font relative to its baseline.
void checkStamp(Doc& d, Gf_ObjectR font, const std::string& referenceOperand, const FontFacts& facts)
{
    const std::string name = pdf_AddNamedResource(d.file, d.page->getDict(), "Font", "R", font);
    const std::string reference = "BT /" + name + " " + std::to_string(int(kSize)) + " Tf 1 0 0 1 72 " +
                                  std::to_string(int(kReferenceBaseline)) + " Tm " + referenceOperand + " Tj ET\n";
    d.page->appendContent(reference, int(reference.size()));

    WatermarkTextStyle style;
    style.text = widen(kLine);
    style.fontSize = kSize;
    style.anchor = 9;
    style.x = -100;
    style.y = 120;
    style.fontObject = font;
    Pdf_PageStamper stamper(d.page);
    Gf_ObjectR form = stamper.addTextStamp(style, Gf_ObjectR());

    // Where the placement rules put the line.
    double w = 0;
    for (char c : kLine) w += facts.width(c) * kSize / 1000;
    const double left = style.x + 612 - w;
    const double baseline = style.y + (facts.descent + 0.4) * kSize;

    // The form's box spans the whole line.
    Gf_ArrayR box = d.file->resolve(form).asDict().getItem("BBox").asArray();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box.getItem(2).toReal(), w, 1e-6);
    EXPECT_NEAR(box.getItem(1).toReal(), -1.3 * kSize, 1e-6);

    const std::string out = d.save("stamped.pdf");
    if (kSanitized) return;
    double height = 0;
    const std::vector<Word> words = wordsOf(out, &height);
    ASSERT_EQ(height, 792);
    const Word* first = findWord(words, "Stamped");
    const Word* by = findWord(words, "by");
    const Word* last = findWord(words, "Dante");
    const Word* ref = findWord(words, kReference);
    ASSERT_TRUE(first && by && last && ref) << textOf(out);
    EXPECT_EQ(first->yMax, last->yMax);
    EXPECT_NEAR(first->xMin, left, 1);
    EXPECT_NEAR(last->xMax, left + w, 1);
    const double topOverBaseline = (height - kReferenceBaseline) - ref->yMax;
    EXPECT_NEAR(height - (first->yMax + topOverBaseline), baseline, 1);

    // Ink at both ends of the line (the form's box clips nothing away).
    const Gray g = grayOf(out, d.dir.path());
    ASSERT_GT(g.w, 0);
    const double top = height - (baseline + 0.5 * kSize), bottom = height - baseline;
    EXPECT_GT(inkIn(g, left, top, left + facts.width('S') * kSize / 1000, bottom), 5);
    EXPECT_GT(inkIn(g, left + w - facts.width('e') * kSize / 1000, top, left + w, bottom), 5);
}

TEST(StampOnExistingFont, StandardHelvetica)
{
    initEngine();
    auto d = pageWithFonts({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    checkStamp(*d, Gf_RefR(4, 0), "(" + kReference + ")", helveticaFacts());
}

TEST(StampOnExistingFont, EmbeddedSimpleTrueType)
{
    initEngine();
    const FontFacts facts = trueTypeFacts(dejaVuSubset());
    auto d = pageWithFonts(simpleTrueType(facts));
    checkStamp(*d, Gf_RefR(4, 0), "(" + kReference + ")", facts);
}

TEST(StampOnExistingFontCorpus, Type0IdentityHOfARealDocument)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR);
    initEngine();
    auto d = signedForm();
    // The font's own program, as qpdf decodes it.
    const std::string program = d->dir.file("program.ttf");
    ASSERT_EQ(test_support::run("qpdf --show-object=34 --filtered-stream-data " + shellQuote(kSignedForm) + " > " +
                                shellQuote(program)),
              0);
    const FontFacts facts = trueTypeFacts(program);
    checkStamp(*d, Gf_RefR(31, 0), glyphString(facts, kReference), facts);
}

} // namespace
