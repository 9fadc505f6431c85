// The font lookup against fontconfig's own command-line tools.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "base/font_lookup.h"
#include "resources/fonts/font_subs.h"
#include "support/test_util.h"

namespace {

// Lowers ASCII letters only; every other byte, including those of UTF-8 sequences, is kept, so
// "NanumGothic" becomes "nanumgothic" while non-ASCII family names keep their bytes as map keys.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string comes back;
// "/a/B.ttf" gives "B.ttf".
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// fc-list's answer: every family name (in every language, lowered) with the
// files that carry it.
std::map<std::string, std::set<std::string>> fcListFamilies()
{
    std::string out;
    // EXPECT rather than ASSERT: a failing fc-list still has whatever it printed parsed, and an
    // empty result is caught by the callers.
    EXPECT_EQ(test_support::run("fc-list --format '%{file}\\t%{family}\\n'", &out), 0);
    std::map<std::string, std::set<std::string>> families;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        // Lines without a tab carry no file and are skipped.
        if (tab == std::string::npos) continue;
        std::string file = line.substr(0, tab), names = line.substr(tab + 1);
        std::istringstream parts(names);
        // Each comma-separated name becomes a lowered key; one file can sit under several names,
        // and one name can gather several files.
        std::string name;
        while (std::getline(parts, name, ',')) families[lowerAscii(name)].insert(file);
    }
    return families;
}

// Every family fc-list reports must be known to the lookup, and findFace with both flags false
// must return a file that fc-list lists under that same family.
TEST(FontLookup, EveryListedFamilyExistsAndFindsOneOfItsFiles)
{
    ASSERT_TRUE(test_support::haveTool("fc-list"));
    auto families = fcListFamilies();
    ASSERT_FALSE(families.empty());
    Gf_FontLookup& lookup = gf_FontLookup();
    for (const auto& [family, files] : families) {
        EXPECT_TRUE(lookup.familyExists(family)) << family;
        Gf_FontFace face;
        ASSERT_TRUE(lookup.findFace(family, false, false, &face)) << family;
        EXPECT_TRUE(files.count(face.path)) << family << " gave " << face.path;
    }
}

TEST(FontLookup, TypefaceTableAgreesWithFcList)
{
    auto families = fcListFamilies();
    // One row per typeface string: whether its family is installed under that exact name, and
    // which file findInstalledFont should give.
    struct Row {
        const char* typeface;
        bool installed;   // the family itself
        const char* file; // base name of the face taken (nullptr: none)
    } rows[] = {
        {"\xEB\x82\x98\xEB\x88\x94\xEA\xB3\xA0\xEB\x94\x95", true, "NanumGothic.ttf"},  // 나눔고딕
        {"NanumGothic", true, "NanumGothic.ttf"},
        {"nanumgothic", true, "NanumGothic.ttf"},
        {"NanumGothic,Bold", true, "NanumGothicBold.ttf"},
        {"NanumMyeongjo,Bold", true, "NanumMyeongjoBold.ttf"},
        {"\xEA\xB5\xB4\xEB\xA6\xBC", false, "NanumGothic.ttf"},                          // 굴림
        {"\xEA\xB5\xB4\xEB\xA6\xBC,Bold", false, "NanumGothicBold.ttf"},
        {"Gulim", false, "NanumGothic.ttf"},
        {"Dotum", false, "NanumGothic.ttf"},
        {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", false, "NanumGothic.ttf"},  // 맑은 고딕
        {"HY\xEA\xB2\xAC\xEA\xB3\xA0\xEB\x94\x95", false, "NanumGothicExtraBold.ttf"},     // HY견고딕
        {"\xEB\xB0\x94\xED\x83\x95", false, "NanumMyeongjo.ttf"},                          // 바탕
        {"Batang", false, "NanumMyeongjo.ttf"},
        {"\xEA\xB6\x81\xEC\x84\x9C", false, "NanumMyeongjo.ttf"},                          // 궁서
        {"Arial", false, nullptr},
        {"Nanum Gothic", false, nullptr},  // blanks count
        {"", false, nullptr},
        {"DejaVu Sans:bold", false, nullptr},  // pattern syntax is no syntax here
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeface);
        // The family is the text before the first comma: "NanumGothic,Bold" gives "NanumGothic";
        // with no comma, find gives npos and the whole string is kept.
        std::string family = std::string(row.typeface).substr(0, std::string(row.typeface).find(','));
        EXPECT_EQ(gf_FontLookup().familyExists(family), row.installed);
        // fc-list must agree with familyExists, so the table's installed column is checked against
        // both.
        EXPECT_EQ(families.count(lowerAscii(family)) > 0, row.installed) << "fc-list disagrees";
        Gf_FontFace face;
        // Starts true so that an installed family whose lookup never clears the flag fails the
        // check that it is not aliased.
        bool aliased = true;
        bool found = findInstalledFont(row.typeface, &face, &aliased);
        EXPECT_EQ(found, row.file != nullptr);
        // Rows expecting no file check only that nothing was found.
        if (!found || !row.file) continue;
        EXPECT_EQ(baseName(face.path), row.file);
        EXPECT_EQ(aliased, !row.installed);
        // fc-list names the file under the family (or the alias family).
        bool listed = false;
        // The face's file may be listed under the alias family rather than the requested one, so
        // any family counts.
        for (const auto& [name, files] : families) listed = listed || files.count(face.path);
        EXPECT_TRUE(listed);
    }
}

TEST(FontLookup, CharCountIsFontconfigsCharset)
{
    Gf_FontFace face;
    ASSERT_TRUE(gf_FontLookup().findFace("DejaVu Sans", false, false, &face));
    std::string out;
    // The charset prints as hexadecimal code points and ranges separated by blanks, which the loop
    // sums.
    ASSERT_EQ(test_support::run("fc-query --format '%{charset}' " + test_support::shellQuote(face.path), &out), 0);
    // Ranges "lo-hi" and single code points, in hexadecimal.
    int count = 0;
    std::istringstream ranges(out);
    std::string range;
    while (ranges >> range) {
        size_t dash = range.find('-');
        long lo = std::stol(range.substr(0, dash), nullptr, 16);
        long hi = dash == std::string::npos ? lo : std::stol(range.substr(dash + 1), nullptr, 16);
        // A range "20-7e" adds 0x7e - 0x20 + 1 = 95 code points, and a single "a0" adds 1.
        count += static_cast<int>(hi - lo + 1);
    }
    EXPECT_EQ(face.charCount, count);
    EXPECT_GT(face.charCount, 2500);
    Gf_FontFace light;
    ASSERT_TRUE(gf_FontLookup().findFace("DejaVu Sans Light", false, false, &light));
    // The light face covers fewer code points than the regular face, so charCount tells the two
    // apart rather than sharing one number.
    EXPECT_LT(light.charCount, 2500);
    // A file that does not exist counts zero characters instead of failing.
    EXPECT_EQ(gf_FontLookup().charCount("/nonexistent.ttf", 0), 0);
}

TEST(FontLookup, FileNamesMatchIgnoringCase)
{
    Gf_FontLookup& lookup = gf_FontLookup();
    // File names match their base name regardless of case.
    std::string path = lookup.findFileByName("nanumgothicBOLD.TTF");
    EXPECT_EQ(baseName(path), "NanumGothicBold.ttf");
    EXPECT_EQ(lookup.findFileByName("no-such-font.ttf"), "");
    EXPECT_EQ(lookup.findFileByName(""), "");
    EXPECT_EQ(baseName(findFontFile("DroidSansFallbackFull.TTF")), "DroidSansFallbackFull.ttf");
    // A relative path climbing out of the font directories gives no file.
    EXPECT_EQ(findFontFile("../../etc/passwd"), "");
}

}  // namespace
