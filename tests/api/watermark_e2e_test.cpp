// docSeal's watermark lines end to end, through build/bin/docseal and the C
// host, checked by independent tools: pdffonts, pdftotext (-bbox), qpdf
// (--check, --json through watermark_check.py), fontTools (ttx, cmap, glyf),
// FreeType (advances, descender), pdftoppm and ImageMagick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "support/test_util.h"
#include "test_pdf.h"

namespace {

using test_support::haveTool;
using test_support::readFile;
using test_support::shellQuote;
using test_support::writeFile;

const std::string kBin = DOCSEAL_BINARY_DIR "/bin/";
const std::string kCheck = DOCSEAL_SOURCE_DIR "/tests/api/watermark_check.py";

// The lines of the example.
const std::string kTitle = "\xEB\xB3\xB4\xEC\x95\x88 \xEB\xAC\xB8\xEC\x84\x9C Confidential";  // 보안 문서 Confidential
const std::string kRow1 = "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99 2024-01-01";                  // 홍길동 2024-01-01
const std::string kRow2 = "ABC \xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x94 \xE2\x82\xAC";        // ABC ‘x’ — €

struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};

// Facts of watermark_check.py: every value of a key, in order.
using Facts = std::multimap<std::string, std::string>;

class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::string& path)
    {
        FT_Init_FreeType(&lib_);
        if (FT_New_Face(lib_, path.c_str(), 0, &face_)) face_ = nullptr;
    }
    ~FreeTypeFace()
    {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    bool ok() const { return face_ != nullptr; }
    // Advance x 1000 / unitsPerEm, rounded.
    long width(unsigned glyph) const
    {
        FT_Fixed advance = 0;
        FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance);
        return std::lround(double(advance) * 1000.0 / face_->units_per_EM);
    }
    double advance(unsigned long unicode) const
    {
        FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
        FT_Fixed advance = 0;
        FT_Get_Advance(face_, FT_Get_Char_Index(face_, unicode), FT_LOAD_NO_SCALE, &advance);
        return double(advance) / face_->units_per_EM;
    }
    double descender() const { return double(face_->descender) / face_->units_per_EM; }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

std::u32string utf32(const std::string& utf8)
{
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n; ++k) u = (u << 6) | (utf8[i + k] & 0x3F);
        out += u;
        i += n;
    }
    return out;
}

class WatermarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* t : {"qpdf", "pdffonts", "pdftotext", "pdftoppm", "compare", "ttx"})
            ASSERT_TRUE(haveTool(t)) << t << " is not installed";
        dir = test_support::makeTempDir("watermark");
        ASSERT_FALSE(dir.empty());
        TestPdfSpec spec;
        spec.pages = 2;
        writeFile(path("source.pdf"), makeTestPdf(spec));
        writeFile(path("attach.bin"), "attached bytes");
    }
    void TearDown() override { test_support::removeTree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    int run(const std::string& command, std::string* out = nullptr) const
    {
        return test_support::run("cd " + shellQuote(dir) + " && " + command, out, test_support::Stderr::Merge);
    }

    int seal(const std::string& options, const std::string& out = "sealed.pdf")
    {
        std::string log;
        int status = run(kBin + "docseal " + options + " source.pdf " + out + " attach.bin data", &log);
        EXPECT_EQ(status, 0) << log;
        return status;
    }

    Facts check(const std::string& pdf)
    {
        std::string out;
        int status = run("qpdf --json --json-stream-data=inline --decode-level=generalized --password= " + pdf +
                             " | " + test_support::python() + " " + kCheck + " " + shellQuote(dir),
                         &out);
        EXPECT_EQ(status, 0) << out;
        Facts facts;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            size_t sp = line.find(' ');
            facts.emplace(line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1));
        }
        return facts;
    }

    std::vector<Word> words(const std::string& pdf)
    {
        std::string html;
        run("pdftotext -f 1 -l 1 -bbox " + pdf + " -", &html);
        std::vector<Word> out;
        std::regex re("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
        for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
            out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]),
                           (*it)[5]});
        return out;
    }

    std::string dir;
};

std::string values(const Facts& f, const std::string& key)
{
    std::string out;
    auto range = f.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) out += it->second + "\n";
    return out;
}

TEST_F(WatermarkTest, KoreanLinesAreEmbeddedSubsetAndExtractable)
{
    ASSERT_EQ(seal("--title " + shellQuote(kTitle) + " --row1 " + shellQuote(kRow1) + " --row2 " + shellQuote(kRow2)),
              0);

    std::string out;
    EXPECT_EQ(run("qpdf --check --password= sealed.pdf", &out), 0) << out;

    // pdffonts: three fonts, each embedded, subset (tag + name) and with a
    // ToUnicode map.
    run("pdffonts sealed.pdf", &out);
    std::istringstream fonts(out);
    std::string row;
    int listed = 0;
    std::regex fontRow("^([A-Z]{6})\\+(.*?)\\s+(CID TrueType|TrueType)\\s+(\\S+)\\s+(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$");
    while (std::getline(fonts, row)) {
        std::smatch m;
        if (row.find('+') == std::string::npos) continue;
        ASSERT_TRUE(std::regex_match(row, m, fontRow)) << row;
        EXPECT_EQ(m[5], "yes") << row;  // embedded
        EXPECT_EQ(m[6], "yes") << row;  // subset
        EXPECT_EQ(m[7], "yes") << row;  // ToUnicode
        ++listed;
    }
    EXPECT_EQ(listed, 3) << out;

    // Every line appears whole in pdftotext, and the page's own text stays.
    run("pdftotext -f 1 -l 1 sealed.pdf -", &out);
    std::set<std::string> lines;
    std::istringstream text(out);
    while (std::getline(text, row)) lines.insert(row);
    for (const std::string& line : {kTitle, kRow1, kRow2, std::string("Sealed page 1")})
        EXPECT_TRUE(lines.count(line)) << line << "\n---\n" << out;

    Facts f = check("sealed.pdf");
    EXPECT_EQ(values(f, "ocg_watermark"), "3\n");
    EXPECT_EQ(values(f, "ocgs_listed"), "3\n");
    EXPECT_EQ(values(f, "as_view"), "3\n");
    EXPECT_EQ(values(f, "as_print"), "3\n");
    EXPECT_EQ(values(f, "missing"), "");
    EXPECT_NE(values(f, "used").find("F0"), std::string::npos);
    EXPECT_EQ(f.count("font"), 3u);
    std::set<std::string> shown;
    for (auto it = f.equal_range("line"); it.first != it.second; ++it.first)
        shown.insert(it.first->second.substr(it.first->second.find(' ') + 1));
    EXPECT_EQ(shown, (std::set<std::string>{kTitle, kRow1, kRow2}));

    // Each program passes ttx, keeps exactly its line's glyphs, and every
    // width the PDF gives is FreeType's advance.
    for (auto it = f.equal_range("glyphs"); it.first != it.second; ++it.first)
        EXPECT_NE(it.first->second.find(" ok "), std::string::npos) << it.first->second;
    for (auto it = f.equal_range("font"); it.first != it.second; ++it.first) {
        std::istringstream in(it.first->second);
        std::string num, subtype, base, file;
        in >> num >> subtype >> base >> file;
        EXPECT_EQ(subtype, "Type0") << it.first->second;  // Nanum faces cover far more than 2,500 characters
        EXPECT_EQ(run("ttx -q -o " + shellQuote(file + ".ttx") + " " + shellQuote(file), &out), 0) << out;
    }
    std::map<std::string, std::unique_ptr<FreeTypeFace>> faces;
    int widths = 0;
    for (auto it = f.equal_range("width"); it.first != it.second; ++it.first) {
        std::istringstream in(it.first->second);
        std::string file;
        unsigned glyph = 0;
        long width = 0;
        in >> file >> glyph >> width;
        auto& face = faces[file];
        if (!face) face.reset(new FreeTypeFace(file));
        ASSERT_TRUE(face->ok()) << file;
        ASSERT_EQ(width, face->width(glyph)) << file << " glyph " << glyph;
        ++widths;
    }
    EXPECT_GT(widths, 1000);
}

// Where the lines are: the left end and the baseline of each line's first
// word, computed here from the placement rules (anchor 0: the box
// (0, -size, w, 0.1 size) goes with its lower-left corner to (x, y); the
// baseline lies (descender + 0.5) size - 1.1 size below the form's origin),
// against pdftotext's word boxes; and the page looks the same outside the
// three lines' boxes.
TEST_F(WatermarkTest, LinesSitWhereThePlacementRulesPutThem)
{
    ASSERT_EQ(seal("--title " + shellQuote(kTitle) + " --row1 " + shellQuote(kRow1) + " --row2 " + shellQuote(kRow2)),
              0);
    Facts f = check("sealed.pdf");
    // The program of each line's font, by the line's first word.
    std::map<std::string, std::string> programOf;
    std::map<std::string, std::string> fontFile;
    for (auto it = f.equal_range("font"); it.first != it.second; ++it.first) {
        std::istringstream in(it.first->second);
        std::string num, subtype, base, file;
        in >> num >> subtype >> base >> file;
        fontFile[num] = file;
    }
    ASSERT_EQ(fontFile.size(), 3u);

    struct Line {
        std::string text;
        double x, y, size;
    } lines[] = {{kTitle, 155, 650, 18}, {kRow1, 42, 781, 12}, {kRow2, 42, 761, 12}};
    std::vector<Word> all = words("sealed.pdf");
    const double pageH = 792;
    std::string mask;
    for (const Line& line : lines) {
        std::string first = line.text.substr(0, line.text.find(' '));
        const Word* word = nullptr;
        for (const Word& w : all)
            if (w.text == first) word = &w;
        ASSERT_NE(word, nullptr) << first;
        // Any of the three programs holds the line's glyphs with the face's
        // own metrics; the title's is the one whose advances give its width.
        double best = 1e9, baseline = 0, width = 0;
        for (const auto& ff : fontFile) {
            FreeTypeFace face(ff.second);
            ASSERT_TRUE(face.ok());
            double d = face.descender();
            double base = line.y + line.size + (d + 0.5) * line.size - 1.1 * line.size;
            // pdftotext's box reaches from the ascent to the descent line
            // of the font descriptor; its bottom lies d x size below the baseline.
            double bottom = pageH - word->yMax;
            double err = std::fabs(bottom - (base + d * line.size));
            if (err < best) {
                best = err;
                baseline = base;
                width = 0;
                for (char32_t c : utf32(line.text)) width += face.advance(c) * line.size;
            }
        }
        EXPECT_NEAR(word->xMin, line.x, 1.0) << line.text;
        EXPECT_LT(best, 1.0) << line.text << " baseline " << baseline;
        // The region the line may change, in pixels at 72 dpi (top-left origin).
        double top = pageH - (line.y + 1.1 * line.size) - 2, bottom = pageH - (line.y - 0.3 * line.size) + 2;
        mask += " -draw " + shellQuote("rectangle " + std::to_string(int(line.x - 2)) + "," + std::to_string(int(top)) +
                                       " " + std::to_string(int(line.x + width * 1.05 + 3)) + "," +
                                       std::to_string(int(bottom)));
    }

    std::string out;
    ASSERT_EQ(run("pdftoppm -r 72 -f 1 -l 1 -hide-annotations -png source.pdf in", &out), 0) << out;
    ASSERT_EQ(run("qpdf --password= --decrypt sealed.pdf plain.pdf", &out), 0) << out;
    ASSERT_EQ(run("pdftoppm -r 72 -f 1 -l 1 -hide-annotations -png plain.pdf out", &out), 0) << out;
    // The renders differ (the lines are drawn) ...
    run("compare -metric AE in-1.png out-1.png null: 2>&1", &out);
    EXPECT_GT(std::stol(out), 100) << out;
    // ... but only inside the lines' boxes.
    ASSERT_EQ(run("convert in-1.png -fill black" + mask + " in-masked.png", &out), 0) << out;
    ASSERT_EQ(run("convert out-1.png -fill black" + mask + " out-masked.png", &out), 0) << out;
    run("compare -metric AE in-masked.png out-masked.png null: 2>&1", &out);
    EXPECT_EQ(out, "0") << mask;
}

TEST_F(WatermarkTest, SmallFaceGivesASimpleWinAnsiFont)
{
    const std::string line = "Caf\xC3\xA9 \xE2\x82\xAC";  // Café €
    ASSERT_EQ(seal("--row1 " + shellQuote(line) + " --row1-font 'DejaVu Sans Light'"), 0);
    std::string out;
    run("pdffonts sealed.pdf", &out);
    EXPECT_TRUE(std::regex_search(out, std::regex("[A-Z]{6}\\+DejaVu.*\\s+TrueType\\s+WinAnsi\\s+yes\\s+yes\\s+yes")))
        << out;
    run("pdftotext -f 1 -l 1 sealed.pdf -", &out);
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;

    Facts f = check("sealed.pdf");
    EXPECT_EQ(values(f, "missing"), "");
    for (auto it = f.equal_range("glyphs"); it.first != it.second; ++it.first)
        EXPECT_NE(it.first->second.find(" ok "), std::string::npos) << it.first->second;
    int widths = 0;
    for (auto it = f.equal_range("width"); it.first != it.second; ++it.first) {
        std::istringstream in(it.first->second);
        std::string file;
        unsigned glyph = 0;
        long width = 0;
        in >> file >> glyph >> width;
        FreeTypeFace face(file);
        ASSERT_TRUE(face.ok());
        EXPECT_EQ(width, face.width(glyph)) << glyph;
        ++widths;
    }
    EXPECT_GT(widths, 150);

    // A character WinAnsi lacks sends the same face down the Type0 road.
    ASSERT_EQ(seal("--row1 " + shellQuote(line + " \xE2\x86\x92") + " --row1-font 'DejaVu Sans Light'", "arrow.pdf"), 0);
    run("pdffonts arrow.pdf", &out);
    EXPECT_NE(out.find("CID TrueType"), std::string::npos) << out;
    run("pdftotext -f 1 -l 1 arrow.pdf -", &out);
    EXPECT_NE(out.find(line + " \xE2\x86\x92\n"), std::string::npos) << out;
}

TEST_F(WatermarkTest, BeyondTheBasicPlaneAndFlatOverManyCalls)
{
    // A character beyond the BMP (U+10300 OLD ITALIC LETTER A, in DejaVu
    // Sans) travels as one glyph, not two lone surrogates.
    const std::string line = "A \xF0\x90\x8C\x80 B";
    ASSERT_EQ(seal("--row1 " + shellQuote(line) + " --row1-font 'DejaVu Sans'"), 0);
    std::string out;
    std::vector<Word> all = words("sealed.pdf");
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].text + " " + all[1].text + " " + all[2].text, line);
    Facts f = check("sealed.pdf");
    for (auto it = f.equal_range("glyphs"); it.first != it.second; ++it.first)
        EXPECT_NE(it.first->second.find(" ok "), std::string::npos) << it.first->second;

    // 100 calls in one process, half of them failing at the save: memory and
    // open files stay flat.
    ::mkdir(path("a-directory").c_str(), 0755);
    // (A sanitizer build keeps freed memory in quarantine: keep that small.)
    ASSERT_EQ(run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1 " + kBin +
                      "docseal_c_host loop 100 source.pdf loop.pdf a-directory attach.bin",
                  &out),
              0)
        << out;
    std::regex re("after (\\d+) rss (\\d+) files (\\d+)");
    std::vector<long> rss, files;
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) {
        rss.push_back(std::stol((*it)[2]));
        files.push_back(std::stol((*it)[3]));
    }
    ASSERT_EQ(rss.size(), 2u) << out;
    EXPECT_NE(out.find("ok 50 failed 50"), std::string::npos) << out;
    EXPECT_EQ(files[0], files[1]) << out;
    EXPECT_LT(rss[1] - rss[0], 8 * 1024) << out;  // KiB
}

} // namespace
