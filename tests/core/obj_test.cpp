/*
 * Exercises the reference-counted object handles. The tests cover counts across copies, arrays and
 * casts, truth tests, and typed accessors that throw "Type Invalid" on empty handles or failed
 * casts. They check rounding and saturation in toInt, dictionary key order, fallback keys, replace
 * and remove, and array insert, put and remove. They also convert text strings between PDF bytes,
 * either UTF-16 with a byte order mark or single-byte PDFDocEncoding, and UString, and check raw
 * byte strings that carry a trailing zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/obj.h"
#include "support/log_capture.h"

namespace {

// Returns the PdfException text, or "(no exception)" so that a missing throw shows up as a string
// mismatch; other exception types propagate.
std::string what(void (*f)())
{
    try {
        f();
    } catch (const PdfException& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(Handles, CountsAndRelease)
{
    Gf_NameR n("x");
    Gf_Object* o = n.get();
    EXPECT_EQ(o->refCount, 1u);
    {
        Gf_ObjectR copy = n;
        Gf_ObjectR other;
        other = copy;
        other = other;  // self-assignment keeps the object
        // The holders are n, copy and other; assigning other to itself changes nothing, so the
        // count is 3.
        EXPECT_EQ(o->refCount, 3u);
        // The cast adds a fourth holder of the same object rather than a new object.
        Gf_NameR cast = copy.asName();
        EXPECT_EQ(o->refCount, 4u);
        EXPECT_TRUE(cast.isSame(n));
    }
    EXPECT_EQ(o->refCount, 1u);
    Gf_ArrayR a(0);
    a.pushItem(n);
    a.pushItem(n);
    // Pushing the same handle twice stores two references: 1 + 2 = 3. Removing one item drops one.
    EXPECT_EQ(o->refCount, 3u);
    a.removeItem(0);
    EXPECT_EQ(o->refCount, 2u);
}

TEST(Handles, CountIsWideEnoughForManyHolders)
{
    // 70,000 holders: a 16-bit count would wrap and free a live object.
    Gf_StringR s(std::string("shared"));
    Gf_ArrayR holders(70000);
    for (int i = 0; i < 70000; ++i) holders.pushItem(s);
    // 70000 array slots plus s itself give 70001.
    EXPECT_EQ(s.get()->refCount, 70001u);
    // Replacing the array handle releases the old array, and with it all 70000 references.
    holders = Gf_ArrayR();
    EXPECT_EQ(s.get()->refCount, 1u);
    EXPECT_EQ(s.getBytes(), "shared");
}

TEST(Handles, TruthTestAndCasts)
{
    Gf_ObjectR empty;
    Gf_ObjectR ref0 = Gf_RefR(0, 0);
    Gf_ObjectR ref5 = Gf_RefR(5, 0);
    Gf_ObjectR null = Gf_NullR();
    EXPECT_FALSE(static_cast<bool>(empty));
    // A reference to object 0 tests false like an empty handle, while a null object tests true.
    EXPECT_FALSE(static_cast<bool>(ref0));
    EXPECT_TRUE(static_cast<bool>(ref5));
    EXPECT_TRUE(static_cast<bool>(null));
    EXPECT_EQ(null.getType(), OBJ_NULL);
    EXPECT_FALSE(null.isEmpty());

    // A cast to the wrong type gives an empty handle instead of throwing.
    EXPECT_TRUE(null.asDict().isEmpty());
    EXPECT_TRUE(empty.asArray().isEmpty());
    EXPECT_FALSE(ref5.asRef().isEmpty());
    EXPECT_EQ(ref5.asRef().getNum(), 5);

    EXPECT_FALSE(gf_ToBool(empty));
    EXPECT_FALSE(gf_ToBool(ref0));
    EXPECT_TRUE(gf_ToBool(Gf_BoolR(true)));
    // gf_ToBool returns false for an empty handle or reference 0, but throws for a null object and
    // for any other reference.
    EXPECT_THROW(gf_ToBool(null), PdfException);
    EXPECT_THROW(gf_ToBool(ref5), PdfException);
}

TEST(Handles, TypedAccessorsThrowTypeInvalid)
{
    using F = void (*)();
    // Each captureless lambda converts to a plain function pointer for what(). Each one calls an
    // accessor on an empty handle or on the result of a failed cast.
    const F cases[] = {
        [] { Gf_BoolR().toBool(); },
        [] { Gf_ObjectR(Gf_NameR("x")).asBool().toBool(); },
        [] { Gf_NumericR().isReal(); },
        [] { Gf_NameR().toName(); },
        [] { Gf_RefR().getNum(); },
        [] { Gf_StringR().getLength(); },
        [] { Gf_DictR().size(); },
        [] { Gf_DictR(false).getItem("A"); },
        [] { Gf_ArrayR().size(); },
        [] { Gf_ArrayR().pushInt(1); },
    };
    for (F f : cases) EXPECT_EQ(what(f), "Type Invalid");
}

struct ToIntCase {
    double real;
    int expected;
};

TEST(Numbers, ToIntRoundsRealsAndSaturates)
{
    // The expected values follow adding 0.5 and cutting toward zero: -2.7 + 0.5 = -2.2 gives -2,
    // and 2.4999 + 0.5 gives 2. Results are held to the int limits.
    const ToIntCase cases[] = {
        {2.5, 3},          {2.4999, 2},       {-1.5, -1},        {-2.7, -2},        {-0.4, 0},
        {1e300, 2147483647}, {-1e300, -2147483647 - 1}, {2147483646.7, 2147483647}, {0.0, 0},
    };
    for (const ToIntCase& c : cases) {
        EXPECT_EQ(Gf_NumericR(c.real).toInt(), c.expected) << c.real;
        EXPECT_EQ(Gf_ObjectR(Gf_NumericR(c.real)).toInt(), c.expected) << c.real;
    }
    EXPECT_EQ(Gf_NumericR(0.0 / 0.0 + 0).toInt(), 0);  // NaN
    EXPECT_EQ(Gf_NumericR(42).toInt(), 42);
    // An integer argument makes a non-real number; 42.0 makes a real one.
    EXPECT_FALSE(Gf_NumericR(42).isReal());
    EXPECT_TRUE(Gf_NumericR(42.0).isReal());
    EXPECT_EQ(Gf_ObjectR(Gf_NumericR(7)).toReal(), 7.0);
}

TEST(Numbers, ToIntOfNonNumbersWarns)
{
    LogCapture cap;
    EXPECT_EQ(Gf_ObjectR().toInt(), 0);
    EXPECT_EQ(Gf_NumericR().toInt(), 0);
    EXPECT_EQ(Gf_ObjectR(Gf_NameR("n")).toInt(), 0);
    // Each of the three calls logs one line.
    EXPECT_EQ(cap.lines.size(), 3u);
    EXPECT_TRUE(cap.contains("Wrong toInt() call for null object."));
    cap.lines.clear();
    EXPECT_EQ(Gf_ObjectR().toReal(), 0.0);
    EXPECT_EQ(Gf_ObjectR(Gf_NameR("n")).toReal(), 0.0);
    // toReal on an empty handle or a name returns 0 without logging.
    EXPECT_TRUE(cap.lines.empty());
}

TEST(Dictionaries, KeysSortByUnsignedBytes)
{
    Gf_DictR d(true);
    for (const char* k : {"a", "B", "\xE9", "AB", "A"}) d.putInt(k, 1);
    std::vector<std::string> keys;
    for (unsigned i = 0; i < static_cast<unsigned>(d.size()); ++i) {
        keys.push_back(d.getKeyAt(i).toName());
        EXPECT_TRUE(d.getValueAt(i).isSame(d.getItem(keys.back())));
    }
    // Keys compare as unsigned bytes: 'A' 0x41 < "AB" < 'B' < 'a' 0x61 < 0xE9.
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "AB", "B", "a", "\xE9"}));
    // Index 5 is one past the five entries and gives empty handles.
    EXPECT_TRUE(d.getValueAt(5).isEmpty());
    EXPECT_TRUE(d.getKeyAt(5).isEmpty());
}

TEST(Dictionaries, ReferenceToObjectZeroAndNull)
{
    Gf_DictR d(true);
    d.putItem("Zero", Gf_RefR(0, 0));
    d.putItem("Alt", Gf_NameR("alt"));
    d.putItem("Null", Gf_NullR());
    Gf_ObjectR zero = d.getItem("Zero");
    EXPECT_FALSE(zero.isEmpty());
    // A reference to object 0 is stored and is non-empty, yet tests false and is not counted by
    // hasItem.
    EXPECT_FALSE(static_cast<bool>(zero));
    EXPECT_FALSE(d.hasItem("Zero"));
    // The fallback key is used when the first key is missing or holds reference 0, but not when it
    // holds null.
    EXPECT_STREQ(d.getItem("Zero", "Alt").asName().toName(), "alt");
    EXPECT_STREQ(d.getItem("Missing", "Alt").asName().toName(), "alt");
    EXPECT_TRUE(d.getItem("Null", "Alt").getType() == OBJ_NULL);
    EXPECT_TRUE(d.hasItem("Null"));
    EXPECT_FALSE(d.hasItem("Missing"));
}

TEST(Dictionaries, PutReplaceRemoveAndObjectKeys)
{
    Gf_DictR d("Type", Gf_NameR("Page"));
    Gf_NameR old("old");
    d.putItem("K", old);
    // Storing the name adds one reference; replacing it with putInt releases that reference.
    EXPECT_EQ(old.get()->refCount, 2u);
    d.putInt("K", 5);
    EXPECT_EQ(old.get()->refCount, 1u);
    EXPECT_EQ(d.size(), 2);
    EXPECT_EQ(d.getItem("K").toInt(), 5);

    // A string key is cut at its first zero byte, so "ab" finds it.
    d.putItem(Gf_StringR(std::string("ab\0cd", 5)), Gf_BoolR(true));
    EXPECT_TRUE(d.getItem("ab").asBool().toBool());
    EXPECT_TRUE(d.getItem(Gf_StringR(std::string("ab"))).asBool().toBool());
    d.putItem(Gf_NameR("N"), Gf_NumericR(1.5));
    EXPECT_EQ(d.getItem(Gf_NameR("N")).toReal(), 1.5);
    // Looking up a numeric key gives an empty handle, while putting one throws a typecheck.
    EXPECT_TRUE(d.getItem(Gf_NumericR(1)).isEmpty());
    try {
        d.putItem(Gf_NumericR(1), Gf_NullR());
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "typecheck in Dict::PutItem");
    }

    d.putItem("Empty", Gf_ObjectR());
    // The empty handle still adds its key: Type, K, ab, N and Empty make 5.
    EXPECT_EQ(d.size(), 5);
    EXPECT_TRUE(d.getItem("Empty").isEmpty());
    d.removeItem("Empty");
    d.removeItem("NotThere");
    EXPECT_EQ(d.size(), 4);

    d.putReal("R", 0.25);
    d.putBool("B", false);
    d.putName("Nm", "X");
    EXPECT_EQ(d.getItem("R").toReal(), 0.25);
    EXPECT_FALSE(d.getItem("B").asBool().toBool());
    EXPECT_STREQ(d.getItem("Nm").asName().toName(), "X");
    // The 4 entries left plus R, B and Nm make 7.
    EXPECT_EQ(d.entries().size(), 7u);
}

TEST(Arrays, Operations)
{
    Gf_ArrayR a(Gf_NumericR(1), Gf_NumericR(2));
    EXPECT_EQ(a.size(), 2);
    // An index past the end appends, giving 1,2,3; index 0 then prepends 0.
    a.insertItem(100, Gf_NumericR(3));
    a.insertItem(0, Gf_NumericR(0));
    EXPECT_EQ(a.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.getItem(i).toInt(), i);
    EXPECT_TRUE(a.getItem(4).isEmpty());
    try {
        Gf_ArrayR three(0);
        three.pushInt(1);
        three.pushInt(2);
        three.pushInt(3);
        // Putting at index 3 equals the size of 3 and throws.
        three.putItem(3, Gf_NullR());
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "RangeCheck in arrayput: 3 > 3");
    }
    a.putItem(0, Gf_NameR("first"));
    EXPECT_STREQ(a.getItem(0).asName().toName(), "first");
    a.removeItem(0);
    a.removeItem(99);  // ignored
    EXPECT_EQ(a.size(), 3);

    Gf_ArrayR r(1, 2, 3, 4);
    EXPECT_EQ(r.size(), 4);
    // The four-number constructor stores each value as a real.
    EXPECT_TRUE(r.getItem(0).asNumeric().isReal());
    Gf_ArrayR m(0);
    m.pushMatrix(Gf_Matrix(1, 2, 3, 4, 5, 6));
    m.pushRect(7, 8, 9, 10);
    ASSERT_EQ(m.size(), 10);
    // The six matrix values come first, then the four rectangle values, so the items read 1 to 10.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m.getItem(i).toReal(), i + 1);
    EXPECT_EQ(Gf_ArrayR(Gf_NullR()).size(), 1);
}

// Bytes of a literal, zero bytes included.
template <std::size_t N>
std::string B(const char (&s)[N])
{
    // N - 1 drops only the literal's terminating zero, so zero bytes inside the literal are kept.
    return std::string(s, N - 1);
}

struct TextCase {
    std::string bytes;
    UString text;
};

TEST(TextStrings, FromPdfBytes)
{
    // FE FF marks big-endian and FF FE little-endian UTF-16. Without a mark each byte maps through
    // PDFDocEncoding, so 0x80 gives U+2022 and 0x7F is dropped. A trailing zero unit is dropped. A
    // lone last byte becomes the high half in big-endian and the low half in little-endian.
    const TextCase cases[] = {
        {B("\xFE\xFF\x00\x41"), u"A"},
        {B("\xFF\xFE\x41\x00"), u"A"},
        {"\xFE\xFF", u""},
        {std::string("\xFE\xFF\x00\x41\x00\x00", 6), u"A"},
        {"\x80", u"\u2022"},
        {"\x41\x7F", u"A"},
        {std::string("\xFE\xFF\x00\x41\x41", 5), u"A\u4100"},
        {std::string("\xFF\xFE\x41\x00\x42", 5), u"AB"},
        {"\xFF\xFE", u"\u00FF\u00FE"},  // only two bytes: no BOM, PDFDocEncoding
        {"caf\xE9", u"caf\u00E9"},
        {"\x18\x9F\xA0", UString{0x02D8, 0, 0x20AC}},  // 0x9F: a zero unit inside
        {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), u"\U0001F600"},
        {"", u""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(Gf_StringR(c.bytes).toUString(), c.text) << c.bytes;
    }
    EXPECT_TRUE(Gf_StringR().toUString().empty());
}

TEST(TextStrings, ToPdfBytes)
{
    // Plain ASCII stays single bytes, but U+00E9 already takes the FE FF UTF-16BE form. Text is
    // cut at its first zero unit.
    const TextCase cases[] = {
        {"abc", u"abc"},
        {B("\xFE\xFF\x00\xE9"), u"\u00E9"},
        {std::string("\xFE\xFF\x00\x41\x20\xAC", 6), u"A\u20AC"},
        {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), u"\U0001F600"},
        {"", u""},
        {"ab", UString(u"ab\0cd", 5)},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Gf_StringR(c.text).getBytes(), c.bytes);
    // Round trip through both directions.
    UString mixed = u"Grüße \u20AC \U0001F600";
    EXPECT_EQ(Gf_StringR(mixed).toUString(), mixed);
}

TEST(Strings, BytesAreKeptWithATrailingZero)
{
    Gf_StringR s("a\0b", 3);
    EXPECT_EQ(s.getLength(), 3);
    EXPECT_EQ(s.getData()[1], 0);
    // A zero byte follows the 3 data bytes.
    EXPECT_EQ(s.getData()[3], 0);
    const unsigned char repl[] = {'x', 'y'};
    Gf_ObjectR other = s;
    // setData replaces the bytes of the object both handles hold. The new data also gets a
    // trailing zero, at index 2.
    s.setData(repl, 2);
    EXPECT_EQ(other.asString().getBytes(), "xy");  // shared, not copied
    EXPECT_EQ(s.getData()[2], 0);
    // A null pointer with length 0 makes an empty string.
    EXPECT_EQ(Gf_StringR(nullptr, 0).getLength(), 0);
}

} // namespace
