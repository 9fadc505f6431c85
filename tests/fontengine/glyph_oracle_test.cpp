// Glyph coverage, stroked glyphs and glyph boxes of FreeType faces against a
// separate FreeType program (ft_glyph.c) that takes the same road: 1024
// pixels per em, the device matrix as the face's transform, unhinted.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"
#include "resources/fonts/glyph.h"
#include "support/test_util.h"

namespace {

struct FaceCase {
    const char* label;
    std::string path;
    const char* format;  // FreeType's format name
    const char* text;    // characters whose glyphs are drawn
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.label; }

std::vector<FaceCase> faceCases()
{
    return {
        {"TrueType", "/usr/share/fonts/truetype/nanum/NanumGothic.ttf", "TrueType", "Ag&@\xea\xb0\x80"},
        {"TrueTypeCJK", cjkFallbackFontPath(), "TrueType", "\xe4\xb8\xad\xe6\x96\x87\xe3\x81\x82"},
        {"CFF", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "CFF", "Ag&@"},
        {"Type1", builtInFontPath("Times-Italic"), "Type 1", "Ag&@"},
    };
}

// Decodes UTF-8 and expects well-formed input, since continuation bytes are not checked. The lead
// byte decides how many continuation bytes follow, and each of them adds six bits.
std::vector<unsigned long> codePoints(const char* utf8)
{
    std::vector<unsigned long> out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        unsigned long c = *p++;
        // Example: lead byte 0xC3 gives more = 1 and the mask 0x3F >> 1 = 0x1F, which keeps 0x03;
        // the continuation byte 0xA9 then makes 0x03 << 6 | 0x29 = 0xE9.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3Fu >> more;
        while (more-- > 0) c = c << 6 | (*p++ & 0x3F);
        out.push_back(c);
    }
    return out;
}

// One face opened in the engine's library, drawn through a font that uses
// CIDs as glyph ids (no code table, no descriptor).
class FaceFont {
public:
    // initEngine must run first so that gFreeTypeLibrary exists. If the face fails to open, face_
    // stays null and font_ gets no face, which the tests detect through face().
    explicit FaceFont(const std::string& path)
    {
        initEngine();
        if (FT_New_Face(gFreeTypeLibrary, path.c_str(), 0, &face_) == 0) font_.face = face_;
    }
    // The face is detached from font_ before it is freed, so font_ never holds a pointer to a
    // freed face.
    ~FaceFont()
    {
        font_.face = nullptr;
        if (face_) FT_Done_Face(face_);
    }
    Pdf_Font& font() { return font_; }
    FT_Face face() const { return face_; }

private:
    FT_Face face_ = nullptr;
    Pdf_Font font_;
};

// What the oracle printed for one request.
struct OracleGlyph {
    bool error = false;
    int left = 0, top = 0, width = 0, rows = 0;
    // One byte per pixel, width times rows bytes, read from the hex word.
    std::vector<unsigned char> topFirst;  // rows top first
    // BX, BY, W and H from a bbox request, in 26.6 units at 1024 pixels per em.
    long metrics[4] = {};
};

// Requests collected, then run through ft_glyph in one process.
class Oracle {
public:
    // Requests are gathered as text and sent in one batch. Output lines come back in request
    // order, one per request, which lets callers index results by request.
    explicit Oracle(std::string font) : font_(std::move(font)) {}
    void fill(int gid, int width, const Gf_Matrix& m) { add("fill", gid, width, m); }
    void stroke(int gid, int radius, const Gf_Matrix& m) { add("stroke", gid, radius, m); }
    void bbox(int gid) { requests_ += "bbox " + std::to_string(gid) + "\n"; }

    // Writes the requests to a temporary file, runs the built ft_glyph with that file on standard
    // input, and parses its standard output line by line.
    std::vector<OracleGlyph> run()
    {
        test_support::TempDir dir("ftglyph");
        const std::string input = dir.path() + "/requests.txt";
        test_support::writeFile(input, requests_);
        std::string out;
        const int status = test_support::run(std::string(DOCSEAL_BINARY_DIR) + "/bin/ft_glyph " +
                                                 test_support::shellQuote(font_) + " < " +
                                                 test_support::shellQuote(input),
                                             &out);
        // A nonzero status means ft_glyph could not open the font (1) or hit a malformed request
        // (2).
        EXPECT_EQ(status, 0);
        std::vector<OracleGlyph> glyphs;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream in(line);
            OracleGlyph g;
            std::vector<std::string> words;
            for (std::string w; in >> w;) words.push_back(w);
            if (!words.empty() && words[0] == "error") {
                g.error = true;
            } else if (words.size() == 4) {
                for (int i = 0; i < 4; ++i) g.metrics[i] = std::stol(words[size_t(i)]);
            } else if (words.size() >= 4) {
                g.left = std::stoi(words[0]);
                g.top = std::stoi(words[1]);
                g.width = std::stoi(words[2]);
                g.rows = std::stoi(words[3]);
                const std::string hex = words.size() > 4 ? words[4] : std::string();
                // Takes two hex digits per byte, with rows joined top first as printBitmap writes
                // them.
                for (size_t i = 0; i + 1 < hex.size(); i += 2)
                    g.topFirst.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            // Every line, error lines included, adds one entry, so the result stays aligned with
            // the requests.
            glyphs.push_back(std::move(g));
        }
        return glyphs;
    }

private:
    // %.17g prints each double with enough digits to read back the same value, so ft_glyph scales
    // exactly the matrix the engine draws with.
    void add(const char* mode, int gid, int width, const Gf_Matrix& m)
    {
        char line[256];
        std::snprintf(line, sizeof line, "%s %d %d %.17g %.17g %.17g %.17g %.17g %.17g\n", mode, gid, width, m.a, m.b,
                      m.c, m.d, m.e, m.f);
        requests_ += line;
    }
    std::string font_;
    std::string requests_;
};

// The engine's glyph equals the oracle's bitmap once its rows are flipped.
void expectSameGlyph(const Gf_Glyph& glyph, const OracleGlyph& want, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(want.error);
    EXPECT_EQ(glyph.x, want.left);
    // FreeType gives the top edge, while the engine's y is the bottom edge. For example, top 15
    // with 20 rows gives y = -5.
    EXPECT_EQ(glyph.y, want.top - want.rows);
    ASSERT_EQ(glyph.width, want.width);
    ASSERT_EQ(glyph.height, want.rows);
    // This must hold before the loop indexes topFirst.
    ASSERT_EQ(want.topFirst.size(), size_t(want.width) * size_t(want.rows));
    // An empty bitmap has nothing to compare, and its coverage may be null.
    if (want.topFirst.empty()) return;
    ASSERT_NE(glyph.coverage, nullptr);
    size_t differing = 0;
    // Row r counted from the top matches the engine's row rows - 1 - r, because engine rows run
    // bottom first.
    for (int r = 0; r < want.rows; ++r)
        for (int x = 0; x < want.width; ++x)
            differing += glyph.coverage[size_t(want.rows - 1 - r) * size_t(want.width) + size_t(x)] !=
                         want.topFirst[size_t(r) * size_t(want.width) + size_t(x)];
    EXPECT_EQ(differing, 0u);
}

// A character the face lacks is reported as a failure but skipped, so the remaining glyphs are
// still checked.
std::vector<int> glyphIds(FT_Face face, const char* text)
{
    std::vector<int> gids;
    for (unsigned long c : codePoints(text)) {
        const FT_UInt gid = FT_Get_Char_Index(face, c);
        EXPECT_NE(gid, 0u) << "U+" << std::hex << c;
        if (gid) gids.push_back(int(gid));
    }
    return gids;
}

// The matrices drawn: 12x identity at every fifth of a pixel (quantised as
// the glyph cache places them), y flipped as on a page, sheared, rotated and
// large.
std::vector<Gf_Matrix> matrices()
{
    // Entry i * 5 + j holds offset (i, j). Offsets are truncated to 1/256: for example, 0.2 * 256
    // = 51.2 becomes 51/256. Entry 25 is flipped, 26 sheared, 27 rotated and 28 large.
    std::vector<Gf_Matrix> ms;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            ms.emplace_back(12, 0, 0, 12, int(i * 0.2 * 256) / 256.0, int(j * 0.2 * 256) / 256.0);
    ms.emplace_back(12, 0, 0, -12, 0.4, 0.6);
    ms.emplace_back(12, 0, 3, 12, 0, 0);
    ms.emplace_back(8.5, 8.5, -8.5, 8.5, 0.2, 0);
    ms.emplace_back(150, 0, 0, -150, 0.8, 0.8);
    return ms;
}

class GlyphOracle : public ::testing::TestWithParam<FaceCase> {};

TEST_P(GlyphOracle, FilledThickenedAndStrokedGlyphsEqualFreeType)
{
    const FaceCase& fc = GetParam();
    FaceFont ff(fc.path);
    ASSERT_NE(ff.face(), nullptr) << fc.path;
    ASSERT_STREQ(FT_Get_Font_Format(ff.face()), fc.format);
    const std::vector<int> gids = glyphIds(ff.face(), fc.text);
    const std::vector<Gf_Matrix> ms = matrices();

    struct Request {
        int gid, width;
        bool stroke;
        Gf_Matrix m;
    };
    std::vector<Request> requests;
    for (int gid : gids) {
        for (const Gf_Matrix& m : ms) requests.push_back({gid, 0, false, m});
        // Width 16 lies in the doubling range handled below, and ms[7] is offset (0.2, 0.4)
        // truncated.
        requests.push_back({gid, 16, false, ms[7]});   // thickened and doubled
        requests.push_back({gid, 32, false, ms[12]});  // thickened only
        requests.push_back({gid, 40, true, ms[0]});
        // Stroke radii are passed straight through to FT_Stroker_Set, in 26.6 units.
        requests.push_back({gid, 100, true, ms[25]});
        requests.push_back({gid, 64, true, ms[27]});
    }
    Oracle oracle(fc.path);
    for (const Request& r : requests) {
        if (r.stroke)
            oracle.stroke(r.gid, r.width, r.m);
        else
            oracle.fill(r.gid, r.width, r.m);
    }
    const std::vector<OracleGlyph> want = oracle.run();
    ASSERT_EQ(want.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        Gf_Glyph glyph;
        // Renders directly through the font with depth 0, bypassing the cache.
        ff.font().render(&glyph, r.gid, r.m, r.width, r.stroke, 0);
        // Works on a copy, so want is unchanged. Doubled values saturate: 100 becomes 200, and 130
        // becomes 255.
        OracleGlyph expected = want[i];
        // Thickening by less than half a pixel also doubles the coverage.
        if (!r.stroke && r.width >= 1 && r.width <= 31)
            for (unsigned char& v : expected.topFirst) v = v < 127 ? static_cast<unsigned char>(2 * v) : 255;
        expectSameGlyph(glyph, expected,
                        std::string(fc.label) + " gid " + std::to_string(r.gid) + " request " + std::to_string(i));
        // Every request must draw something, so a render that draws nothing cannot pass by
        // matching an empty oracle bitmap.
        EXPECT_GT(glyph.width * glyph.height, 0);
    }
}

TEST_P(GlyphOracle, GlyphBoxesEqualFreeTypeMetricsAt1024Ppem)
{
    const FaceCase& fc = GetParam();
    FaceFont ff(fc.path);
    ASSERT_NE(ff.face(), nullptr);
    const std::vector<int> gids = glyphIds(ff.face(), fc.text);
    Oracle oracle(fc.path);
    for (int gid : gids) oracle.bbox(gid);
    const std::vector<OracleGlyph> want = oracle.run();
    ASSERT_EQ(want.size(), gids.size());
    for (size_t i = 0; i < gids.size(); ++i) {
        // At 1024 pixels per em, one em is 1024 * 64 = 65536 units in 26.6, so dividing by 65536
        // gives em units. The bottom edge is by - h.
        const long bx = want[i].metrics[0], by = want[i].metrics[1], w = want[i].metrics[2], h = want[i].metrics[3];
        // Rendering in between leaves a transform on the face; boxes ignore it.
        Gf_Glyph scratch;
        ff.font().render(&scratch, gids[i], Gf_Matrix(30, 5, 0, -30, 0, 0), 0, false, 0);
        const Gf_Rect box = ff.font().glyphBBox(gids[i]);
        EXPECT_EQ(box.x0, bx / 65536.0);
        EXPECT_EQ(box.y0, (by - h) / 65536.0);
        EXPECT_EQ(box.x1, (bx + w) / 65536.0);
        EXPECT_EQ(box.y1, by / 65536.0);
        EXPECT_LT(box.x0, box.x1);
    }
}

// Through the cache: 12x identity at the five sub-pixel offsets a text run
// uses; the cache draws each at its quantised offset.
TEST_P(GlyphOracle, CachedGlyphsAtSubPixelOffsetsEqualFreeType)
{
    const FaceCase& fc = GetParam();
    FaceFont ff(fc.path);
    ASSERT_NE(ff.face(), nullptr);
    const std::vector<int> gids = glyphIds(ff.face(), fc.text);
    // With 524288 / 24 slots and a 524288-byte pool, no table or pool clear occurs during the
    // test, which the final used() check relies on.
    Gf_GlyphCache cache(524288 / 24, 524288);
    Oracle oracle(fc.path);
    struct Request {
        int gid;
        double fx, fy;
    };
    std::vector<Request> requests;
    for (int gid : gids)
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                // The oracle gets each offset truncated to 1/256 the way the cache keys it. For
                // example, 3/5 gives 153.6, which becomes 153/256.
                const double fx = i / 5.0, fy = j / 5.0;
                requests.push_back({gid, fx, fy});
                oracle.fill(gid, 0, Gf_Matrix(12, 0, 0, 12, int(fx * 256) / 256.0, int(fy * 256) / 256.0));
            }
    const std::vector<OracleGlyph> want = oracle.run();
    ASSERT_EQ(want.size(), requests.size());
    // The first round fills the cache, and the second must return the same stored bytes.
    for (int round = 0; round < 2; ++round)  // misses, then hits
        for (size_t i = 0; i < requests.size(); ++i) {
            Gf_Glyph glyph;
            cache.getGlyph(&glyph, &ff.font(), requests[i].gid, 0, false, 12, 0, 0, 12, requests[i].fx,
                           requests[i].fy);
            expectSameGlyph(glyph, want[i], "cached request " + std::to_string(i) + " round " + std::to_string(round));
            EXPECT_EQ(glyph.owned, nullptr);  // the pool holds it
        }
    // Each glyph id at each of the 25 offsets is a distinct key, so every request holds its own
    // record.
    EXPECT_EQ(cache.used(), int(requests.size()));
}

// Test names come from the labels, so each label must be a valid gtest name, made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faces, GlyphOracle, ::testing::ValuesIn(faceCases()),
                         [](const ::testing::TestParamInfo<FaceCase>& info) { return std::string(info.param.label); });

}  // namespace
