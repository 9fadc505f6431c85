// The TrueType reader and subset writer against fontTools (ttx, pyftsubset)
// and FreeType, and on hostile programs.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <ctime>
#include <functional>
#include <cstring>
#include <set>
#include <sstream>

#include "base/error.h"
#include "fonts/truetype_test_util.h"
#include "objects/obj.h"
#include "resources/fonts/truetype.h"
#include "support/test_util.h"

using namespace ttf_test;
namespace ts = test_support;

namespace {

// CPU time of this thread: a busy machine does not make it fail.
inline double threadSeconds()
{
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread's CPU time; seconds and nanoseconds
    // are summed into one double.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// DOCSEAL_SOURCE_DIR is set at build time, and the helper scripts live under tests/fonts.
std::string script(const char* name) { return std::string(DOCSEAL_SOURCE_DIR) + "/tests/fonts/" + name; }

// Stderr is kept for diagnosis. A nonzero exit is recorded as a failure, but the output is still
// returned so the caller can go on.
std::string python(const std::string& args)
{
    std::string out;
    int rc = ts::run(ts::python() + " " + args, &out, ts::Stderr::Keep);
    EXPECT_EQ(rc, 0) << args;
    return out;
}

// Reads whitespace-separated integers and stops at the first token that is not one.
std::vector<int> ints(const std::string& text)
{
    std::vector<int> v;
    std::istringstream in(text);
    int x;
    while (in >> x) v.push_back(x);
    return v;
}

// Names are compared as lowercase hex, two digits per byte, so spaces in them cannot split the
// dump's token stream. An empty name becomes "-" so it still takes one token.
std::string hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

// Compares the reader with ttf_dump.py over one face.
void expectAgreesWithFontTools(const std::string& path, int face)
{
    // Labels every failure below with the file and face.
    SCOPED_TRACE(path + " face " + std::to_string(face));
    Gf_TrueTypeFont font;
    font.loadFromFile(path, face);
    std::istringstream dump(python(script("ttf_dump.py") + " " + ts::shellQuote(path) + " " + std::to_string(face)));
    std::string key;
    int mapped = 0, mismatches = 0;
    // One slot per BMP code point. Codes the dump never lists are expected to map to glyph 0.
    std::vector<int> expected(0x10000, 0);
    // The dump is a stream of keys, each followed by its values; a "map" key brings one code and
    // glyph pair.
    while (dump >> key) {
        if (key == "glyphs") {
            int n;
            dump >> n;
            EXPECT_EQ(font.numGlyphs, n);
        } else if (key == "upem") {
            int n;
            dump >> n;
            EXPECT_EQ(font.unitsPerEm, n);
        } else if (key == "family" || key == "fontname") {
            std::string h;
            dump >> h;
            EXPECT_EQ(hex(key == "family" ? font.familyName : font.fontName), h) << key;
        } else if (key == "ascent" || key == "descent") {
            int n;
            dump >> n;
            EXPECT_EQ(key == "ascent" ? font.ascent : font.descent, n) << key;
        } else if (key == "bbox") {
            for (int i = 0; i < 4; ++i) {
                int n;
                dump >> n;
                EXPECT_EQ(font.bbox1000[i], n) << "bbox " << i;
            }
        } else if (key == "adv") {
            for (int g = 0; g < font.numGlyphs; ++g) {
                int w;
                dump >> w;
                // One shared counter caps how many failures are printed; the final check counts
                // every mismatch.
                if (font.advanceWidth(g) != w && ++mismatches < 5) ADD_FAILURE() << "advance of " << g;
            }
        } else if (key == "map") {
            int code, gid;
            dump >> code >> gid;
            expected[size_t(code)] = gid;
            ++mapped;
        }
    }
    // Guards against a dump that produced no character map, which would make the loop below pass
    // trivially.
    EXPECT_GT(mapped, 200);
    // Every BMP code point is compared, including the unlisted ones expected at 0.
    for (int code = 0; code < 0x10000; ++code)
        if (font.charToGlyph(code) != expected[size_t(code)] && ++mismatches < 10)
            ADD_FAILURE() << "U+" << std::hex << code << ": " << std::dec << font.charToGlyph(code) << " vs "
                          << expected[size_t(code)];
    EXPECT_EQ(mismatches, 0);
}

// subset is set before marking because markGlyphUsed records nothing otherwise. When gids is
// given, it receives each character's glyph plus glyph 0, which is also marked.
std::string subsetOf(const char* path, const std::vector<int>& chars, std::vector<int>* gids = nullptr)
{
    Gf_TrueTypeFont font;
    font.loadFromFile(path, 0);
    font.subset = true;
    for (int c : chars) {
        int g = font.charToGlyph(c);
        if (gids) gids->push_back(g);
        font.markGlyphUsed(g);
    }
    if (gids) font.markGlyphUsed(0), gids->push_back(0);
    std::ostringstream out;
    font.writeSubset(out);
    // totalLength must equal the bytes actually written.
    EXPECT_EQ(font.totalLength, out.str().size());
    return out.str();
}

}  // namespace

TEST(TrueTypeReader, AgreesWithFontToolsOnNamesMetricsAndTheCharacterMap)
{
    for (const char* path : {kDejaVuSans, kNanumGothic, kDroidFallback}) expectAgreesWithFontTools(path, 0);
}

TEST(TrueTypeReader, CollectionsByFaceIndex)
{
    ts::TempDir dir("ttc");
    std::string ttc = dir.file("two.ttc");
    // fontTools builds a two-face collection in the temp directory, so both faces can be checked
    // by index.
    python("-c " + ts::shellQuote(std::string("from fontTools.ttLib import TTFont, TTCollection\n"
                                              "c = TTCollection()\n"
                                              "c.fonts = [TTFont('") + kDejaVuSans + "'), TTFont('" + kDejaVuSerif +
                                  "')]\nc.save('" + ttc + "')\n"));
    expectAgreesWithFontTools(ttc, 0);
    expectAgreesWithFontTools(ttc, 1);
    Gf_TrueTypeFont font;
    try {
        // A collection of two faces rejects index 2.
        font.loadFromFile(ttc, 2);
        ADD_FAILURE() << "face 2 of 2";
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Invalid TTC index");
    }
    Gf_TrueTypeFont plain;
    plain.loadFromFile(kDejaVuSans, 7);  // a single font ignores the index
    EXPECT_EQ(plain.familyName, "DejaVu Sans");
    EXPECT_EQ(plain.fontName, "DejaVu Sans,Book");
    // A five-letter tag is ignored; six letters are prefixed with '+'.
    plain.setSubsetTag("ABCDE");
    EXPECT_EQ(plain.fontName, "DejaVu Sans,Book");
    plain.setSubsetTag("ABCDEF");
    EXPECT_EQ(plain.fontName, "ABCDEF+DejaVu Sans,Book");
    Gf_TrueTypeFont regular;
    regular.loadFromFile(kNanumGothic, 0);
    // For the Regular style the font name is the bare family, with no ",Regular" suffix.
    EXPECT_EQ(regular.fontName, regular.familyName);
    Gf_TrueTypeFont bold;
    bold.loadFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf", 0);
    EXPECT_EQ(bold.fontName, "DejaVu Sans,BoldOblique");
}

TEST(TrueTypeSubset, NestedCompositesKeepEveryPart)
{
    ts::TempDir dir("ttf-nested");
    std::vector<int> gids;
    std::string sub = subsetOf(kDejaVuSans, {0x01C4, 0x01D5}, &gids);
    ts::writeFile(dir.file("sub.ttf"), sub);
    std::string args;
    for (int g : gids) args += " " + std::to_string(g);
    // fontTools computes the composite closure of the requested glyph ids, with glyph 0 appended
    // by subsetOf.
    std::vector<int> closure = ints(python(script("glyph_sets.py") + " closure " + kDejaVuSans + args));
    EXPECT_GT(closure.size(), 6u);  // DŽ: D, Ž (Z, caron); Ǖ: Ü (U, dieresis), macron
    std::vector<int> kept = ints(python(script("glyph_sets.py") + " nonempty " + dir.file("sub.ttf")));
    // The subset keeps outlines for exactly the closure, and every other glyph is left empty.
    EXPECT_EQ(kept, closure);
    // The "same" mode prints only a newline when all listed outlines match the source.
    EXPECT_EQ(python(script("glyph_sets.py") + " same " + kDejaVuSans + " " + dir.file("sub.ttf") + args), "\n");
}

TEST(TrueTypeSubset, NanumGothicSubsetMatchesPyftsubsetAndLoadsInFreeType)
{
    ts::TempDir dir("ttf-nanum");
    std::vector<int> chars;
    // Sixteen Hangul code points, with two repeated so that a glyph is marked twice.
    for (int c : {0xD55C, 0xAE00, 0xB300, 0xD55C, 0xBBFC, 0xAD6D, 0xC11C, 0xC6B8, 0xC2DC, 0xCCAD, 0xBB38, 0xC11C, 0xC778,
                  0xC99D, 0xAC00, 0xB098})
        chars.push_back(c);
    // The 14 ASCII characters of the string bring the total to 16 + 14 = 30.
    for (char c : std::string("DocSeal 2026!?"))
        chars.push_back(c);
    ASSERT_EQ(chars.size(), 30u);
    std::vector<int> gids;
    std::string sub = subsetOf(kNanumGothic, chars, &gids);
    ts::writeFile(dir.file("sub.ttf"), sub);

    // The program: a checksum adjustment that makes the whole sum 0xB1B0AFBA,
    // tables at multiples of 4 with their checksums, and the binary-search
    // fields of ten tables.
    EXPECT_EQ(wordSum(sub, 0, sub.size()), 0xB1B0AFBAu);
    // 10 tables give searchRange 16 * 8 = 128 (8 is the largest power of two not above 10),
    // entrySelector log2(8) = 3, and rangeShift 10 * 16 - 128 = 32.
    EXPECT_EQ(be16(sub, 4), 10);
    EXPECT_EQ(be16(sub, 6), 128);
    EXPECT_EQ(be16(sub, 8), 3);
    EXPECT_EQ(be16(sub, 10), 32);
    for (auto& [tag, t] : directory(sub)) {
        EXPECT_EQ(t.offset % 4, 0u) << tag;
        // The head checksum is computed with checkSumAdjustment as zero, so a plain word sum would
        // not match it.
        if (tag != "head") {
            EXPECT_EQ(wordSum(sub, t.offset, t.length), t.checkSum) << tag;
        }
    }
    // ttx must parse the whole subset without error.
    EXPECT_EQ(ts::run("ttx -q -o " + ts::shellQuote(dir.file("sub.ttx")) + " " + ts::shellQuote(dir.file("sub.ttf")),
                      nullptr, ts::Stderr::Keep),
              0);

    // The same glyphs as pyftsubset keeps for those glyph ids.
    std::string list;
    for (int g : gids) list += (list.empty() ? "" : ",") + std::to_string(g);
    // --retain-gids keeps glyph ids, so both sets compare directly. --notdef-outline keeps glyph 0
    // as subsetOf does, and no layout features means no extra glyphs from substitution closure.
    ASSERT_EQ(ts::run("pyftsubset " + std::string(kNanumGothic) + " --gids=" + list +
                          " --retain-gids --notdef-outline --layout-features='' --output-file=" +
                          ts::shellQuote(dir.file("ref.ttf")),
                      nullptr, ts::Stderr::Keep),
              0);
    std::vector<int> ours = ints(python(script("glyph_sets.py") + " nonempty " + dir.file("sub.ttf")));
    std::vector<int> ref = ints(python(script("glyph_sets.py") + " nonempty " + dir.file("ref.ttf")));
    EXPECT_EQ(ours, ref);
    std::string all;
    for (int g : ours) all += " " + std::to_string(g);
    // Every kept outline must be identical to the source's.
    EXPECT_EQ(python(script("glyph_sets.py") + " same " + kNanumGothic + " " + dir.file("sub.ttf") + all), "\n");

    // FreeType loads it, with the source's advances.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face source, subset;
    ASSERT_EQ(FT_New_Face(lib, kNanumGothic, 0, &source), 0);
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(sub.data()), FT_Long(sub.size()), 0, &subset), 0);
    // Glyph ids are retained, so the glyph count matches the source.
    EXPECT_EQ(subset->num_glyphs, source->num_glyphs);
    for (int c : chars) {
        FT_UInt g = FT_Get_Char_Index(subset, FT_ULong(c));
        EXPECT_EQ(g, FT_Get_Char_Index(source, FT_ULong(c)));
        // FT_LOAD_NO_SCALE gives advances in font units, directly comparable between the two
        // faces.
        ASSERT_EQ(FT_Load_Glyph(subset, g, FT_LOAD_NO_SCALE), 0);
        FT_Pos a = subset->glyph->metrics.horiAdvance;
        ASSERT_EQ(FT_Load_Glyph(source, g, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(a, source->glyph->metrics.horiAdvance) << c;
    }
    FT_Done_Face(subset);
    FT_Done_Face(source);
    FT_Done_FreeType(lib);
}

TEST(TrueTypeSubset, OnlyMarkedGlyphsAndMissingTablesListedEmpty)
{
    // DejaVu Sans has glyph 36 ('A'); a subset of it alone keeps one glyph.
    Gf_TrueTypeFont font;
    font.loadFromFile(kDejaVuSans, 0);
    font.markGlyphUsed(36);  // not subsetting yet: nothing recorded
    EXPECT_EQ(font.glyphKept[36], 0);
    font.subset = true;
    font.markGlyphUsed(36);
    // Ids below zero and past numGlyphs are ignored.
    font.markGlyphUsed(-1);
    font.markGlyphUsed(100000);
    std::ostringstream out;
    font.writeSubset(out);
    std::string sub = out.str();
    auto dir = directory(sub);
    // Ten directory entries, as in the NanumGothic subset.
    ASSERT_EQ(dir.size(), 10u);
    const Table& loca = dir["loca"];
    uint32_t prev = 0;
    // loca has numGlyphs + 1 entries, and glyph 0 is not marked here. Entries 0 to 36 are 0, entry
    // 37 ends glyph 36 and is positive, and every later entry repeats it (zero-length glyphs).
    for (int g = 0; g <= font.numGlyphs; ++g) {
        uint32_t v = be32(sub, loca.offset + 4 * size_t(g));
        if (g <= 36)
            EXPECT_EQ(v, 0u) << g;
        else if (g == 37)
            EXPECT_GT(v, 0u);
        else
            EXPECT_EQ(v, prev) << g;
        prev = v;
    }
}

namespace {

// A small valid program to damage: DejaVu Sans cut to a few glyphs.
std::string baseFont()
{
    // Built once, then returned by value, so each case damages its own copy.
    static std::string base = subsetOf(kDejaVuSans, {0x41, 0x01C4, 0x01D5});
    return base;
}

// Both writers store big-endian, matching be16 and be32.
void put16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}
void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, uint16_t(v >> 16));
    put16(s, at + 2, uint16_t(v));
}

size_t tableAt(const std::string& s, const char* tag) { return directory(s)[tag].offset; }
// Directory records are 16 bytes each after a 12-byte header; returns 0 when no record has the
// tag.
size_t dirEntry(const std::string& s, const char* tag)
{
    for (size_t i = 0; i < be16(s, 4); ++i)
        if (s.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
    return 0;
}

// The first composite glyph of a long-loca program: its data offset.
size_t firstComposite(const std::string& s, int* gid)
{
    // Assumes 4-byte loca entries. numGlyphs is at maxp + 4.
    size_t loca = tableAt(s, "loca"), glyf = tableAt(s, "glyf");
    int n = be16(s, tableAt(s, "maxp") + 4);
    for (int g = 0; g < n; ++g) {
        uint32_t a = be32(s, loca + 4 * size_t(g)), b = be32(s, loca + 4 * size_t(g) + 4);
        // A glyph with data whose numberOfContours is -1 is a composite.
        if (b > a && int16_t(be16(s, glyf + a)) == -1) {
            *gid = g;
            return glyf + a;
        }
    }
    return 0;
}

}  // namespace

// Damaged programs end as an error, or load and subset normally where the
// damage can be lived with, each quickly.
TEST(TrueTypeReader, HostileProgramsEndCleanly)
{
    struct Case {
        const char* label;
        std::function<void(std::string&)> damage;
        const char* error;  // null: loads and subsets
    };
    // Offsets used: numberOfHMetrics at hhea + 34, unitsPerEm at head + 18; directory records hold
    // the checksum at +4, offset at +8 and length at +12. With 626 tables the directory alone
    // would need 12 + 16 * 626 = 10028 bytes.
    std::vector<Case> cases = {
        {"hmetrics above glyphs", [](std::string& s) { put16(s, tableAt(s, "hhea") + 34, 60000); }, nullptr},
        {"hmetrics zero", [](std::string& s) { put16(s, tableAt(s, "hhea") + 34, 0); }, "Failed load TrueType Font table"},
        {"unitsPerEm zero", [](std::string& s) { put16(s, tableAt(s, "head") + 18, 0); }, "Invalid unitsPerEm in TrueType Font"},
        {"unitsPerEm huge", [](std::string& s) { put16(s, tableAt(s, "head") + 18, 20000); }, "Invalid unitsPerEm in TrueType Font"},
        {"no head", [](std::string& s) { s.replace(dirEntry(s, "head"), 4, "xead"); }, "Missing head table in TrueType Font"},
        {"no hhea", [](std::string& s) { s.replace(dirEntry(s, "hhea"), 4, "xhea"); }, "Missing hhea table in TrueType Font"},
        {"no maxp", [](std::string& s) { s.replace(dirEntry(s, "maxp"), 4, "xaxp"); }, "Missing maxp table in TrueType Font"},
        {"no hmtx", [](std::string& s) { s.replace(dirEntry(s, "hmtx"), 4, "xmtx"); }, "Missing hmtx table in TrueType Font"},
        {"no loca", [](std::string& s) { s.replace(dirEntry(s, "loca"), 4, "xoca"); }, "Missing loca table in TrueType Font"},
        {"no glyf", [](std::string& s) { s.replace(dirEntry(s, "glyf"), 4, "xlyf"); }, "Missing glyf table in TrueType Font"},
        {"no cmap", [](std::string& s) { s.replace(dirEntry(s, "cmap"), 4, "xmap"); }, nullptr},
        {"table past the end", [](std::string& s) { put32(s, dirEntry(s, "glyf") + 12, 0x7FFFFFF0); }, "Failed load TrueType Font table"},
        {"offset past the end", [](std::string& s) { put32(s, dirEntry(s, "prep") + 8, 0xFFFFFFF0); }, "Failed load TrueType Font table"},
        {"626 tables", [](std::string& s) { put16(s, 4, 626); }, "Failed load TrueType Font table"},
        {"short loca", [](std::string& s) { put32(s, dirEntry(s, "loca") + 12, 8); }, "Failed load TrueType Font table"},
        {"huge loca entries",
         [](std::string& s) {
             // Alternating small and huge offsets give glyphs that start inside glyf and end far
             // past it.
             size_t loca = tableAt(s, "loca");
             for (size_t i = 0; i < 8; ++i) put32(s, loca + 4 * i, i % 2 ? 0xFFFFFFF0u : 0x10u);
         },
         nullptr},
        {"huge cmap subtable",
         [](std::string& s) {
             // The cmap record count is at +2 and the records are 8 bytes from +4, with the
             // subtable offset at +4 within each. Format 4 subtables get a huge length and segment
             // count.
             size_t cmap = tableAt(s, "cmap");
             for (uint16_t i = 0; i < be16(s, cmap + 2); ++i) {
                 size_t sub = cmap + be32(s, cmap + 4 + 8 * i + 4);
                 if (be16(s, sub) == 4) put16(s, sub + 2, 0xFFFF), put16(s, sub + 6, 0xFFFE);
             }
         },
         nullptr},
        {"cmap record past the table", [](std::string& s) { put32(s, tableAt(s, "cmap") + 8, 0x7FFFFFFF); }, nullptr},
        {"composite of itself",
         [](std::string& s) {
             int g = 0;
             size_t at = firstComposite(s, &g);
             // The composite header is 10 bytes, then flags at +10 and the first component's glyph
             // index at +12, which now names the glyph itself.
             put16(s, at + 12, uint16_t(g));
         },
         nullptr},
        {"composite running off its data",
         [](std::string& s) {
             int g = 0;
             size_t at = firstComposite(s, &g);
             put16(s, at + 10, 0x0020 | 0x0001);  // more components, word arguments, forever
         },
         nullptr},
        {"truncated in the directory", [](std::string& s) { s.resize(40); }, "Failed load TrueType Font table"},
        {"truncated in glyf", [](std::string& s) { s.resize(tableAt(s, "glyf") + 20); }, "Failed load TrueType Font table"},
        {"collection index past the file",
         [](std::string& s) { s = std::string("ttcf\0\1\0\0\0\0\0\1\x7f\0\0\0", 16) + s; }, "Failed load TrueType Font table"},
        {"collection without faces", [](std::string& s) { s = std::string("ttcf\0\1\0\0\0\0\0\0", 12); }, "Invalid TTC index"},
        {"empty", [](std::string& s) { s.clear(); }, "Failed load TrueType Font table"},
    };
    // Each case loads, marks, measures and subsets its own damaged copy. Success needs a null
    // error and a whole-file sum of 0xB1B0AFBA; a failure must match the expected message.
    for (const Case& c : cases) {
        std::string bytes = baseFont();
        c.damage(bytes);
        double start = threadSeconds();
        std::istringstream in(bytes);
        Gf_TrueTypeFont font;
        try {
            font.load(&in, 0);
            font.subset = true;
            for (int code : {0x41, 0x01C4, 0x01D5, 0x48}) font.markGlyphUsed(font.charToGlyph(code));
            // Marking every glyph sends the writer through all of them, the damaged composites
            // included.
            for (int g = 0; g < font.numGlyphs; ++g) font.markGlyphUsed(g);
            int box[4];
            font.glyphBBox('A', box);
            std::ostringstream out;
            font.writeSubset(out);
            EXPECT_EQ(c.error, nullptr) << c.label << " loaded";
            EXPECT_EQ(wordSum(out.str(), 0, out.str().size()), 0xB1B0AFBAu) << c.label;
        } catch (const PdfException& e) {
            EXPECT_NE(c.error, nullptr) << c.label << ": " << e.what();
            if (c.error) {
                EXPECT_STREQ(e.what(), c.error) << c.label;
            }
        }
        // Each case must end within one second of thread CPU time, whether it loaded or threw.
        EXPECT_LT(threadSeconds() - start, 1.0) << c.label;
    }
}

TEST(TrueTypeReader, WidthsForTheWArray)
{
    Gf_TrueTypeFont font;
    font.loadFromFile(kDroidFallback, 0);
    Gf_ArrayR w(4);
    int full = -1, other = -1;
    // Searches from glyph 1 for one glyph whose width scales to 1000 and one whose width does not.
    for (int g = 1; g < font.numGlyphs && (full < 0 || other < 0); ++g) {
        if (font.advanceWidth1000(g) == 1000 && full < 0) full = g;
        if (font.advanceWidth1000(g) != 1000 && other < 0) other = g;
    }
    ASSERT_GE(full, 0);
    ASSERT_GE(other, 0);
    // A glyph of width 1000 adds no entry to the array.
    font.addWidth(w, full, full);
    EXPECT_EQ(w.size(), 0);
    // Any other width adds two items, the first being the glyph id.
    font.addWidth(w, other, other);
    ASSERT_EQ(w.size(), 2);
    EXPECT_EQ(w.getItem(0).toInt(), other);
}
