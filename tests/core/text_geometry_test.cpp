/*
 * Tests the UTF-8/UTF-16 converters, their string wrappers and narrowing, and then the matrix and
 * rectangle types. Each conversion case gives its input, the units or bytes it must produce, and
 * the count reported in counting mode, where the output is null with capacity 0. A failed
 * conversion writes nothing and returns 0. The geometry tests check concatenation order, rotation,
 * inversion and expansion, then rectangle transforms, intersections and sizes.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/ustring.h"

namespace {

// ---- UTF-8 / UTF-16 ----

struct Utf8Case {
    std::string utf8;
    std::vector<unsigned short> units;  // empty: the conversion fails
    int counted;                        // units counted without writing
};

TEST(Unicode, Utf8ToUtf16)
{
    // For the encoded surrogate, counting mode reports 1 unit while writing fails, so counted and
    // written results differ there.
    const Utf8Case cases[] = {
        {"A", {0x41}, 1},
        {"\xC3\xA9", {0xE9}, 1},
        {"\xE2\x82\xAC", {0x20AC}, 1},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, 2},  // U+1F600 as a surrogate pair
        {"a\xF4\x8F\xBF\xBF", {0x61, 0xDBFF, 0xDFFF}, 3},
        {"\xE0\x80\x80", {0x0000}, 1},                // overlong forms other than C0/C1 pass
        {"\xED\xA0\x80", {}, 1},                      // a surrogate: counted, not written
        {"\xC3", {}, 0},                              // truncated
        {"\xC3\x41", {}, 0},                          // not a continuation byte
        {"\x80\x41", {}, 0},                          // continuation byte as lead
        {"\xC0\x80", {}, 0},
        {"\xF5\x80\x80\x80", {}, 0},
        {"\xFF", {}, 0},
        {"\xF8\x88\x80\x80\x80", {}, 0},  // beyond U+10FFFF
        {"", {}, 0},
    };
    for (const Utf8Case& c : cases) {
        const auto* in = reinterpret_cast<const unsigned char*>(c.utf8.data());
        unsigned len = static_cast<unsigned>(c.utf8.size());
        // A null output with capacity 0 asks only for the number of units needed.
        EXPECT_EQ(gf_Utf8ToUtf16(in, len, static_cast<unsigned short*>(nullptr), 0), c.counted) << c.utf8;
        unsigned short out[8] = {};
        // n is the number of units written; failing input returns 0, so the expected vector is
        // empty.
        int n = gf_Utf8ToUtf16(in, len, out, 8);
        EXPECT_EQ(std::vector<unsigned short>(out, out + n), c.units) << c.utf8;
    }
    const unsigned char pair[] = {0xF0, 0x9F, 0x98, 0x80};
    unsigned short one[1];
    // The pair needs two units, and with room for one the converter writes none and returns 0
    // rather than half a pair.
    EXPECT_EQ(gf_Utf8ToUtf16(pair, 4, one, 1), 0);  // no room for the pair
}

struct Utf16Case {
    std::vector<unsigned short> units;
    std::string utf8;  // empty: the conversion fails
};

TEST(Unicode, Utf16ToUtf8)
{
    const Utf16Case cases[] = {
        {{0x41}, "A"},
        {{0xE9}, "\xC3\xA9"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xD800}, ""},          // lone high surrogate
        {{0xDE00, 0x41}, ""},    // lone low surrogate
        {{0xD83D, 0x41}, ""},    // high surrogate without its pair
        {{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80"},
    };
    for (const Utf16Case& c : cases) {
        int len = static_cast<int>(c.units.size());
        // Counting gives the exact byte length, and 0 for every failing case, because their
        // expected string is empty.
        int counted = gf_Utf16ToUtf8(c.units.data(), len, nullptr, 0);
        EXPECT_EQ(counted, static_cast<int>(c.utf8.size()));
        char out[16];
        int n = gf_Utf16ToUtf8(c.units.data(), len, out, 16);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.utf8);
    }
    const unsigned short euro = 0x20AC;
    char two[2];
    // The euro sign needs three bytes, so a two-byte buffer yields 0 and not a partial sequence.
    EXPECT_EQ(gf_Utf16ToUtf8(&euro, 1, two, 2), 0);
}

TEST(Unicode, StringConversions)
{
    EXPECT_EQ(gf_Utf8ToUString("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"), u"Grüße \U0001F600");
    // Conversion stops at an embedded NUL: "ab\0cd" gives "ab".
    EXPECT_EQ(gf_Utf8ToUString(std::string("ab\0cd", 5)), u"ab");
    // Invalid input yields an empty string, not the part that converted before the error.
    EXPECT_EQ(gf_Utf8ToUString("\xED\xA0\x80"), u"");
    EXPECT_EQ(gf_Utf8ToUString("\xC3"), u"");
    EXPECT_EQ(gf_UStringToUtf8(u"Grüße \U0001F600"), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    EXPECT_EQ(gf_UStringToUtf8(UString(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(gf_UStringToUtf8(UString(1, char16_t(0xD800))), "");
}

TEST(Unicode, NarrowingLeavesTheProcessLocaleAlone)
{
    // The global C locale is saved so the test can show afterwards that narrowing did not change
    // it.
    std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(gf_UStringToString(u"plain ASCII"), "plain ASCII");
    EXPECT_EQ(gf_UStringToString(UString(u"ab\0cd", 5), std::locale::classic()), "ab");
    try {
        // é has no narrow form in the classic locale, so the conversion throws instead of
        // substituting a character.
        gf_UStringToString(u"caf\u00E9", std::locale::classic());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "can't convert UString to string");
    }
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
    // The global C++ locale is also still the classic one.
    EXPECT_EQ(std::locale().name(), std::locale::classic().name());
}

// ---- geometry ----

void expectMatrix(const Gf_Matrix& m, double a, double b, double c, double d, double e, double f)
{
    EXPECT_NEAR(m.a, a, 1e-12);
    EXPECT_NEAR(m.b, b, 1e-12);
    EXPECT_NEAR(m.c, c, 1e-12);
    EXPECT_NEAR(m.d, d, 1e-12);
    EXPECT_NEAR(m.e, e, 1e-12);
    EXPECT_NEAR(m.f, f, 1e-12);
}

void expectRect(const Gf_Rect& r, double x0, double y0, double x1, double y1)
{
    EXPECT_NEAR(r.x0, x0, 1e-9);
    EXPECT_NEAR(r.y0, y0, 1e-9);
    EXPECT_NEAR(r.x1, x1, 1e-9);
    EXPECT_NEAR(r.y1, y1, 1e-9);
}

TEST(Geometry, Matrices)
{
    Gf_Matrix t(1, 0, 0, 1, 10, 20), s(2, 0, 0, 2, 0, 0);
    // In t.concat(s), t applies first and s scales its translation, (10, 20) to (20, 40); in
    // s.concat(t), the translation stays (10, 20).
    expectMatrix(t.concat(s), 2, 0, 0, 2, 20, 40);
    expectMatrix(s.concat(t), 2, 0, 0, 2, 10, 20);

    Gf_Matrix r;
    r.rotate(90);
    expectMatrix(r, 0, 1, -1, 0, 0, 0);
    EXPECT_NE(r.a, 0.0);  // cos(90 degrees) is computed, not special-cased
    EXPECT_TRUE(r.isRectilinear());
    Gf_Matrix r45;
    r45.rotate(45);
    EXPECT_FALSE(r45.isRectilinear());
    EXPECT_TRUE(Gf_Matrix().isRectilinear());

    Gf_Matrix singular(0, 0, 0, 0, 5, 5);
    // A matrix with determinant 0 comes back unchanged from inverse.
    expectMatrix(singular.inverse(), 0, 0, 0, 0, 5, 5);
    // Scale 2 and 4 inverts to 0.5 and 0.25, and the translation becomes -6/2 = -3 and -8/4 = -2.
    expectMatrix(Gf_Matrix(2, 0, 0, 4, 6, 8).inverse(), 0.5, 0, 0, 0.25, -3, -2);
    Gf_Matrix m(1, 2, 3, 4, 5, 6);
    expectMatrix(m.concat(m.inverse()), 1, 0, 0, 1, 0, 0);

    // Both cases fit the square root of |ad - bc|: 2 * 8 = 16 gives 4, and a mirror with
    // determinant -1 gives 1.
    EXPECT_DOUBLE_EQ(Gf_Matrix(2, 0, 0, 8, 0, 0).expansion(), 4);
    EXPECT_DOUBLE_EQ(Gf_Matrix(-1, 0, 0, 1, 0, 0).expansion(), 1);
}

TEST(Geometry, Rectangles)
{
    Gf_Matrix r;
    r.rotate(90);
    // A 90-degree rotation maps (x, y) to (-y, x), so the corner (10, 20) goes to (-20, 10) and
    // the bounding box spans -20..0 by 0..10.
    expectRect(r.transformRect(Gf_Rect(0, 0, 10, 20)), -20, 0, 0, 10);
    // The corners map as (1, 1) to (3, 4) and (2, 2) to (5, 7).
    expectRect(Gf_Matrix(2, 0, 0, 3, 1, 1).transformRect(Gf_Rect(1, 1, 2, 2)), 3, 4, 5, 7);
    expectRect(r.transformRect(Gf_Rect(5, 0, 1, 1)), 5, 0, 1, 1);  // x0 > x1: unchanged

    struct Case {
        Gf_Rect a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},
    };
    for (const Case& c : cases) expectRect(c.a.intersect(c.b), c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1);
    EXPECT_TRUE(Gf_Rect(0, 0, 10, 10).intersect(Gf_Rect(20, 20, 30, 30)).isEmpty());
    // Width and height hold for rectangles whose corners are given in reverse order: x0 = 10 and
    // x1 = 0 still give width 10.
    EXPECT_EQ(Gf_Rect(10, 0, 0, 5).width(), 10);
    EXPECT_EQ(Gf_Rect(10, 0, 0, 5).height(), 5);
    EXPECT_TRUE(gf_EmptyRect.isEmpty());

    // The integer intersection keeps the larger of x0 and y0 and the smaller of x1 and y1, which
    // gives (5, 0, 10, 5).
    Gf_IRect i = Gf_IRect(0, 0, 10, 10).intersect(Gf_IRect(5, -5, 20, 5));
    EXPECT_EQ(i.x0, 5);
    EXPECT_EQ(i.y0, 0);
    EXPECT_EQ(i.x1, 10);
    EXPECT_EQ(i.y1, 5);
    EXPECT_TRUE(Gf_IRect(0, 0, 1, 1).intersect(Gf_IRect(2, 2, 3, 3)).isEmpty());
}

} // namespace
