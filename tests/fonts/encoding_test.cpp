// Glyph names and base encodings against independent sources: fontTools' copy
// of the Adobe Glyph List, Python's cp1252 and mac_roman codecs, and the AFM
// files of the URW base-35 fonts for Symbol and ZapfDingbats.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/fonts/base_encodings.h"
#include "resources/fonts/glyph_list.h"
#include "support/test_util.h"

namespace {

std::vector<int> toUnicode(const std::string& name)
{
    int values[256];
    int n = glyphNameToUnicode(name, values);
    return std::vector<int>(values, values + n);
}

std::string runPython(const std::string& script)
{
    std::string py = test_support::python();
    EXPECT_FALSE(py.empty()) << "python3 is missing";
    test_support::TempDir dir("fonts-py");
    test_support::writeFile(dir.file("s.py"), script);
    std::string out;
    int rc = test_support::run(py + " " + test_support::shellQuote(dir.file("s.py")), &out, test_support::Stderr::Keep);
    EXPECT_EQ(rc, 0) << "python failed (python3-fonttools installed?)";
    return out;
}

std::vector<std::string> encoding(const char* key)
{
    std::vector<std::string> names(256);
    EXPECT_TRUE(loadBaseEncoding(key, names));
    return names;
}

int namedCount(const std::vector<std::string>& names)
{
    int n = 0;
    for (const std::string& s : names) n += !s.empty();
    return n;
}

}  // namespace

TEST(GlyphList, EveryNameAgreesWithFontToolsAgl)
{
    // One line per glyph-list name: the name and agl.toUnicode's code points.
    std::string out = runPython(
        "from fontTools import agl\n"
        "for n in sorted(agl.LEGACY_AGL2UV):\n"
        "    print(n, ' '.join('%x' % ord(c) for c in agl.toUnicode(n)))\n");
    std::istringstream lines(out);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string name;
        f >> name;
        std::vector<int> want;
        std::string hex;
        while (f >> hex) want.push_back(std::stoi(hex, nullptr, 16));
        EXPECT_EQ(toUnicode(name), want) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 4281);
    EXPECT_EQ(gf_glyphListCount, 4281);
    for (int i = 1; i < gf_glyphListCount; ++i)
        ASSERT_LT(std::string(gf_glyphList[i - 1].name), std::string(gf_glyphList[i].name));
}

TEST(GlyphList, NamingConventions)
{
    struct Case {
        const char* name;
        std::vector<int> values;
    } cases[] = {
        {"A", {0x41}},
        {"f_f_i", {0x66, 0x66, 0x69}},
        {"dalethatafpatah", {0x5D3, 0x5B2}},
        {"rehyehaleflamarabic", {0x631, 0xFEF3, 0xFE8E, 0x644}},
        {"uni0041", {0x41}},
        {"uni00410042", {0x41, 0x42}},
        {"uni004", {0x4}},
        {"uni", {}},
        {"u1F600", {0x1F600}},
        {"uz", {0}},
        {"u", {0x75}},
        {"A.sc", {0x41}},
        {".notdef", {}},
        {"xyz", {}},
        {"A_uni0042_xyz_u43", {0x41, 0x42, 0x43}},
        {"_", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(toUnicode(c.name), c.values) << c.name;

    // Only the first 255 characters count: the 256th cannot add a value.
    std::string longName(254, 'x');
    EXPECT_EQ(toUnicode(longName + "_A"), std::vector<int>{});
    EXPECT_EQ(toUnicode(std::string(253, 'x') + "_A"), std::vector<int>{0x41});
    // Of 200 two-value components only those within 255 characters count.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "uni00410042_";
    EXPECT_EQ(toUnicode(many).size(), 42u);  // 21 whole components, then "uni"
}

TEST(BaseEncodings, KeysCountsAndParticulars)
{
    std::vector<std::string> names(256, "keep");
    EXPECT_FALSE(loadBaseEncoding("StandardEncoding", names));
    EXPECT_FALSE(loadBaseEncoding("winansiencoding", names));
    EXPECT_EQ(names, std::vector<std::string>(256, "keep"));

    struct Count {
        const char* key;
        int named;
    } counts[] = {{"WinAnsiEncoding", 224}, {"MacRomanEncoding", 208}, {"MacExpertEncoding", 165},
                  {"Symbol", 188},          {"ZapfDingbats", 188}};
    for (const Count& c : counts) {
        std::vector<std::string> t = encoding(c.key);
        EXPECT_EQ(namedCount(t), c.named) << c.key;
        for (int code = 0; code < 32; ++code) EXPECT_TRUE(t[size_t(code)].empty()) << c.key << " " << code;
        // Every name is a glyph-list name or one of the font's own names.
        for (int code = 0; code < 256; ++code) {
            const std::string& n = t[size_t(code)];
            if (n.empty() || std::string(c.key) == "ZapfDingbats" || std::string(c.key) == "MacExpertEncoding")
                continue;
            EXPECT_FALSE(toUnicode(n).empty()) << c.key << " " << code << " " << n;
        }
    }
    std::vector<std::string> win = encoding("WinAnsiEncoding");
    EXPECT_EQ(win[0x80], "Euro");
    EXPECT_EQ(win[0x41], "A");
    for (int code : {127, 129, 141, 143, 144, 157}) EXPECT_EQ(win[size_t(code)], "bullet");
    EXPECT_EQ(win[160], "space");
    EXPECT_EQ(win[173], "hyphen");
    std::vector<std::string> mac = encoding("MacRomanEncoding");
    EXPECT_EQ(mac[202], "space");
    EXPECT_EQ(mac[219], "currency");
}

// WinAnsi and MacRoman against Python's codecs, through the glyph list. The
// rules where they part: cp1252 leaves 129, 141, 143, 144 and 157 undefined
// and has DEL at 127 where the PDF table repeats bullet; both codecs have the
// no-break space (160 resp. 202) and cp1252 the soft hyphen (173) where PDF
// names space and hyphen; mac_roman has the euro sign at 219 where PDF keeps
// the older currency sign; and the Macintosh symbols outside the Latin text
// set (the mathematical signs, Omega, lozenge and apple) have no PDF code.
TEST(BaseEncodings, WinAnsiAndMacRomanAgreeWithCodecs)
{
    std::string out = runPython(
        "for enc in ('cp1252', 'mac_roman'):\n"
        "    for c in range(32, 256):\n"
        "        try:\n"
        "            print(enc, c, '%x' % ord(bytes([c]).decode(enc)))\n"
        "        except UnicodeDecodeError:\n"
        "            print(enc, c, '-')\n");
    std::map<std::string, std::vector<std::string>> tables = {{"cp1252", encoding("WinAnsiEncoding")},
                                                              {"mac_roman", encoding("MacRomanEncoding")}};
    const std::set<int> winExceptions = {127, 129, 141, 143, 144, 157, 160, 173};
    const std::set<int> macExceptions = {202, 219};
    const std::set<int> macSymbols = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xF0};
    std::istringstream lines(out);
    std::string enc, hex;
    int code, compared = 0;
    while (lines >> enc >> code >> hex) {
        const std::string& name = tables[enc][size_t(code)];
        bool mac = enc == "mac_roman";
        if ((mac ? macExceptions : winExceptions).count(code)) continue;
        if (mac && macSymbols.count(code)) {
            EXPECT_TRUE(name.empty()) << code;
            continue;
        }
        if (mac && code == 127) {
            EXPECT_TRUE(name.empty());
            continue;
        }
        ASSERT_NE(hex, "-") << enc << " " << code;
        std::vector<int> v = toUnicode(name);
        ASSERT_EQ(v.size(), 1u) << enc << " " << code << " " << name;
        EXPECT_EQ(v[0], std::stoi(hex, nullptr, 16)) << enc << " " << code << " " << name;
        ++compared;
    }
    EXPECT_EQ(compared, 224 - 8 + 208 - 2);
}

// Symbol and ZapfDingbats against the encodings in the URW fonts' AFM files
// ("C code ; WX w ; N name ;"). The URW Symbol also encodes the euro sign at
// 160, which the PDF table leaves empty, and the URW Dingbats encode the
// fourteen ornamental parentheses at 128 to 141 (a89 to a96), which PDF's
// table leaves empty too.
TEST(BaseEncodings, SymbolAndDingbatsAgreeWithAfm)
{
    struct Font {
        const char* key;
        const char* afm;
        std::set<int> extra;
    } fonts[] = {
        {"Symbol", "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.afm", {128, 160}},
        {"ZapfDingbats", "/usr/share/fonts/type1/urw-base35/D050000L.afm",
         {128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141}},
    };
    for (const Font& f : fonts) {
        std::ifstream in(f.afm);
        ASSERT_TRUE(in.good()) << f.afm << " missing (fonts-urw-base35)";
        std::vector<std::string> afm(256);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("C ", 0) != 0) continue;
            int code = std::stoi(line.substr(2));
            size_t n = line.find("; N ");
            if (code < 0 || code > 255 || n == std::string::npos) continue;
            std::istringstream rest(line.substr(n + 4));
            rest >> afm[size_t(code)];
        }
        std::vector<std::string> t = encoding(f.key);
        for (int code = 0; code < 256; ++code) {
            if (f.extra.count(code)) {
                EXPECT_FALSE(afm[size_t(code)].empty()) << f.key << " " << code;
                EXPECT_TRUE(t[size_t(code)].empty()) << f.key << " " << code;
                continue;
            }
            EXPECT_EQ(t[size_t(code)], afm[size_t(code)]) << f.key << " " << code;
        }
    }
}
