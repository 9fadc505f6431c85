/*
 * Checks the object printer and the packobj template builder. Each printed value is produced both
 * by printObjectToBuffer, sized by a first call with no buffer, and by printObject into a memory
 * stream, in the tight and the indented layout. The results must match the expected texts exactly.
 * Further tests cover truncation into a short buffer, independence from a decimal-comma locale,
 * and round trips where printed objects and names are parsed back to the same value. The template
 * tests cover packobj's % specifiers, its literal syntax, its error texts and parseobj called
 * without arguments.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>
#include <vector>

#include <unistd.h>

#include "file/parse.h"
#include "objects/obj_print.h"
#include "objects/packobj.h"
#include "streams/stream.h"

namespace {

// Works like the sizing-then-filling helper, and also checks that the filling call returns the
// same length n as the sizing call and writes a zero at s[n].
std::string print(const Gf_ObjectR& o, bool tight)
{
    int n = printObjectToBuffer(o, tight, nullptr, 0);
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    EXPECT_EQ(printObjectToBuffer(o, tight, &s[0], n + 1), n);
    EXPECT_EQ(s[static_cast<std::size_t>(n)], '\0');
    s.resize(static_cast<std::size_t>(n));
    return s;
}

Gf_ObjectR str(const std::string& bytes) { return Gf_StringR(bytes); }
Gf_ObjectR real(double v) { return Gf_NumericR(v); }
Gf_ObjectR name(const std::string& t) { return Gf_NameR(t); }

Gf_ObjectR pageDict()
{
    Gf_DictR d(true);
    d.putName("Type", "Page");
    d.putInt("Count", 3);
    return d;
}

Gf_ObjectR pagesDict()
{
    Gf_DictR d(true);
    d.putName("Type", "Pages");
    d.putInt("Count", 3);
    d.putItem("Kids", Gf_ArrayR(Gf_RefR(4, 0), Gf_RefR(5, 0)));
    return d;
}

Gf_ObjectR ints(int n)
{
    Gf_ArrayR a(0);
    for (int i = 1; i <= n; ++i) a.pushInt(i);
    return a;
}

Gf_ObjectR nested()
{
    Gf_DictR inner(true);
    inner.putItem("Rect", Gf_ArrayR(0, 0, 612, 792.5));
    Gf_DictR outer(true);
    outer.putItem("Inner", inner);
    // An empty handle stored as a value prints as "<<>>", like an empty dictionary, while Gf_NullR
    // prints as null.
    outer.putItem("Empty", Gf_ObjectR());
    outer.putItem("Null", Gf_NullR());
    outer.putBool("On", true);
    return outer;
}

// A row holds a title for failure messages, a factory that builds a fresh object for each run, and
// the exact tight and indented texts.
struct PrintCase {
    const char* title;
    Gf_ObjectR (*make)();
    const char* tight;
    const char* indented;
};

class PrintCases : public ::testing::TestWithParam<PrintCase> {};

// The text printObject writes to a stream (printed in one pass into a
// growing buffer, numbers in one piece).
std::string printToStream(const Gf_ObjectR& o, bool tight)
{
    streams::MemoryOutputStream out;
    // printObject returns 1 on success, and the text is read from the memory stream afterwards.
    EXPECT_EQ(printObject(o, &out, tight), 1);
    return out.data();
}

TEST_P(PrintCases, BothLayouts)
{
    const PrintCase& c = GetParam();
    Gf_ObjectR o = c.make();
    EXPECT_EQ(print(o, true), c.tight) << c.title;
    EXPECT_EQ(print(o, false), c.indented) << c.title;
    // Stream and buffer output must each match the expected texts in both layouts.
    EXPECT_EQ(printToStream(o, true), c.tight) << c.title;
    EXPECT_EQ(printToStream(o, false), c.indented) << c.title;
}

// Numbers after every kind of token: a space only where the two would run
// together.
Gf_ObjectR numbersAfterTokens()
{
    Gf_ArrayR inner(1);
    inner.pushInt(3);
    Gf_ArrayR a(0);
    a.pushItem(name("A"));
    a.pushInt(1);
    a.pushInt(-2);
    a.pushItem(inner);
    a.pushInt(4);
    a.pushItem(str("s"));
    a.pushInt(5);
    a.pushItem(Gf_DictR(true));
    a.pushInt(6);
    a.pushItem(Gf_BoolR(true));
    a.pushInt(7);
    a.pushItem(real(1.5));
    // In the tight layout the 8 of "8 0 R" needs a space after 1.5, and -9 needs one after R.
    // After ")", "]" and ">>" none is written, as the expected "4(s)5<<>>6" shows.
    a.pushItem(Gf_RefR(8, 0));
    a.pushInt(-9);
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Printer, PrintCases,
    ::testing::Values(
        PrintCase{"empty handle", [] { return Gf_ObjectR(); }, "<<>>", "<<>>"},
        PrintCase{"null and booleans", [] { return Gf_ObjectR(Gf_ArrayR(Gf_NullR(), Gf_BoolR(false))); },
                  "[null false]", "[ null false ]"},
        PrintCase{"page dictionary", pageDict, "<</Count 3/Type/Page>>", "<<\n  /Count 3\n  /Type /Page\n>>"},
        PrintCase{"pages dictionary", pagesDict, "<</Count 3/Kids[4 0 R 5 0 R]/Type/Pages>>",
                  "<<\n  /Count 3\n  /Kids [ 4 0 R 5 0 R ]\n  /Type /Pages\n>>"},
        PrintCase{"integers", [] { return ints(3); }, "[1 2 3]", "[ 1 2 3 ]"},
        PrintCase{"rectangle", [] { return Gf_ObjectR(Gf_ArrayR(0, 0, 612, 792)); }, "[0 0 612 792]",
                  "[ 0 0 612 792 ]"},
        PrintCase{"nested containers", nested,
                  "<</Empty<<>>/Inner<</Rect[0 0 612 792.5]>>/Null null/On true>>",
                  "<<\n  /Empty <<>>\n  /Inner <<\n    /Rect [ 0 0 612 792.5 ]\n  >>\n  /Null null\n  /On true\n>>"},
        PrintCase{"string escapes", [] { return str("a(b)\\c$\n\r\t\b\f"); },
                  "(a\\(b\\)\\\\c\\$\\n\\r\\t\\b\\f)", "(a\\(b\\)\\\\c\\$\\n\\r\\t\\b\\f)"},
        PrintCase{"parenthesis string", [] { return str("a(b"); }, "(a\\(b)", "(a\\(b)"},
        PrintCase{"control bytes go hex", [] { return str(std::string("\x00\x01\x02", 3)); }, "<000102>",
                  "<000102>"},
        PrintCase{"high byte goes hex", [] { return str("\xFF"); }, "<FF>", "<FF>"},
        PrintCase{"mostly text stays literal", [] { return str("abc\xE9"); }, "(abc\xE9)", "(abc\xE9)"},
        PrintCase{"empty string", [] { return str(""); }, "<>", "<>"},
        PrintCase{"name escapes", [] { return Gf_ObjectR(Gf_ArrayR(name("A B"), name("a[b"))); },
                  "[/A#20B/a#5bb]", "[ /A#20B /a#5bb ]"},
        PrintCase{"name control, number sign and high bytes",
                  [] { return Gf_ObjectR(Gf_ArrayR(name("\x05"), name("x#y\xE9"))); }, "[/#05/x#23y#e9]",
                  "[ /#05 /x#23y#e9 ]"},
        PrintCase{"empty name", [] { return name(""); }, "/\n", "/\n"},
        PrintCase{"reference", [] { return Gf_ObjectR(Gf_ArrayR(Gf_RefR(12, 0))); }, "[12 0 R]", "[ 12 0 R ]"},
        PrintCase{"reals", [] { return Gf_ObjectR(Gf_ArrayR(real(612.0), real(0.5))); }, "[612 0.5]",
                  "[ 612 0.5 ]"},
        PrintCase{"real without exponent (large)", [] { return real(1e20); }, "100000000000000000000.0",
                  "100000000000000000000.0"},
        PrintCase{"real without exponent (small)", [] { return real(-0.000001); }, "-0.00000100",
                  "-0.00000100"},
        PrintCase{"real 1234567", [] { return real(1234567.0); }, "1234567.0", "1234567.0"},
        PrintCase{"real 0.00001", [] { return real(0.00001); }, "0.00001000", "0.00001000"},
        PrintCase{"real -2.25", [] { return real(-2.25); }, "-2.25", "-2.25"},
        PrintCase{"numbers after every kind of token", numbersAfterTokens,
                  "[/A 1 -2[3]4(s)5<<>>6 true 7 1.5 8 0 R -9]",
                  "[ /A 1 -2 [ 3 ] 4 (s) 5 <<\n>> 6 true 7 1.5 8 0 R -9 ]"}));

TEST(Printer, LargeValuesPrintTheSameToStreamsAndBuffers)
{
    // Thousands of numbers, names, strings and nested containers, far beyond
    // any first buffer: the stream's text is the buffer's, in both layouts.
    Gf_ArrayR big(0);
    // Every 5th, 11th, 13th, 17th and 19th i adds a name, a string, a small array, a pages
    // dictionary or a real. Multiples of 7 are negated, so minus signs follow many kinds of token,
    // and the text exceeds 20,000 bytes.
    for (int i = 0; i < 3000; ++i) {
        big.pushInt(i % 7 == 0 ? -i : i);
        if (i % 5 == 0) big.pushItem(name("N" + std::to_string(i)));
        if (i % 11 == 0) big.pushItem(str("t" + std::to_string(i)));
        if (i % 13 == 0) big.pushItem(ints(3));
        if (i % 17 == 0) big.pushItem(pagesDict());
        if (i % 19 == 0) big.pushItem(real(i + 0.25));
    }
    for (bool tight : {true, false}) {
        const std::string buffered = print(big, tight);
        EXPECT_GT(buffered.size(), 20000u);
        EXPECT_EQ(printToStream(big, tight), buffered) << (tight ? "tight" : "indented");
    }
}

TEST(Printer, LongArrayBreaksItsLineInTheIndentedLayout)
{
    // Thirty integers in the indented layout get exactly one line break, after more than 60
    // characters. The array still opens with "[ 1 2 " and closes with "30 ]".
    std::string s = print(ints(30), false);
    auto nl = s.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_GT(nl, 60u);
    EXPECT_EQ(s.find('\n', nl + 1), std::string::npos);
    EXPECT_EQ(s.substr(0, 6), "[ 1 2 ");
    EXPECT_EQ(s.substr(s.size() - 4), "30 ]");
}

TEST(Printer, BufferTooSmallIsNotOverrun)
{
    char buf[8] = "#######";
    // The buffer holds 4 bytes but "(abcdefgh)" is 10 long. The call still returns 10, fills the 4
    // bytes with "(abc" and no terminator, and leaves buf[4] untouched.
    EXPECT_EQ(printObjectToBuffer(Gf_StringR(std::string("abcdefgh")), true, buf, 4), 10);
    EXPECT_EQ(std::string(buf, 4), "(abc");
    EXPECT_EQ(buf[4], '#');
}

TEST(Printer, NumbersIgnoreTheProcessLocale)
{
    // A host in a decimal-comma locale still gets "0.5". Try a few names of
    // such a locale; skip only when none is installed.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
    // All printing, formatting and parsing happen while the comma locale is active. The saved
    // locale is restored right after the last call under test, before the checks.
    std::string old = std::setlocale(LC_ALL, nullptr);
    const char* used = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_ALL, n)) {
            used = n;
            break;
        }
    if (!used) {
        // None installed: compile one from the system's locale sources.
        // Kept in the build tree, so later runs reuse it.
        std::string dir = std::string(DOCSEAL_BINARY_DIR) + "/test-locales";
        // (Build it before the first lookup: the C library remembers a failed one.)
        if (access((dir + "/de_DE.UTF-8").c_str(), F_OK) != 0) {
            std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
            (void)std::system(cmd.c_str());
        }
        // LOCPATH points the C library at the compiled locale only for this one setlocale call,
        // and is removed right after.
        setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) used = "de_DE.UTF-8 (compiled)";
        unsetenv("LOCPATH");
    }
    if (!used) GTEST_SKIP() << "no decimal-comma locale available (localedef missing)";
    char probe[16];
    // probe shows how the C library itself formats 0.5 under this locale, proving the comma is
    // really in effect.
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    std::string printed = print(Gf_ArrayR(real(0.5), real(1e-7)), true);
    streams::MemoryOutputStream out;
    streamPrintf(&out, "%f %g", 0.25, 1.5);
    Gf_ObjectR parsed = packobj("[0.75]");
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_STREQ(probe, "0,5") << used;  // the locale really uses a comma
    // 1e-7 must print as 0.00000010, the eight-decimal form also seen in the table, with a point
    // despite the locale.
    EXPECT_EQ(printed, "[0.5 0.00000010]");
    EXPECT_EQ(out.data(), "0.250000 1.5");
    EXPECT_EQ(parsed.asArray().getItem(0).toReal(), 0.75);
}

TEST(Printer, PrintObjectAndStreamPrintfWriteWholeTexts)
{
    streams::MemoryOutputStream out;
    EXPECT_EQ(printObject(pagesDict(), &out, true), 1);
    EXPECT_EQ(out.data(), "<</Count 3/Kids[4 0 R 5 0 R]/Type/Pages>>");

    // Longer than the 1,024-byte stack buffer.
    streams::MemoryOutputStream big;
    Gf_ObjectR s = Gf_StringR(std::string(5000, 'z'));
    EXPECT_EQ(printObject(s, &big, true), 1);
    // 5000 bytes plus the two parentheses make 5002.
    EXPECT_EQ(big.data().size(), 5002u);

    streams::MemoryOutputStream f;
    std::string t1024(1024, 'k');
    // A text of exactly 1024 bytes must still come out whole. The next call appends after it, so
    // the new text starts at offset 1024.
    EXPECT_EQ(streamPrintf(&f, "%s", t1024.c_str()), 1);
    EXPECT_EQ(f.data(), t1024);
    EXPECT_EQ(streamPrintf(&f, "%d 0 obj\n", 12), 1);
    EXPECT_EQ(f.data().substr(1024), "12 0 obj\n");
}

TEST(Printer, PrintedValuesParseBack)
{
    // What the tight printer writes reads back as the same text.
    Gf_ObjectR o = packobj("<< /A [1 2.5 (x\\)y) <00FF> /N true null] /B << /C !3 0 >> >>");
    // Printing, parsing and printing again must give the same tight text. The parsed object's
    // indented text must also match the original's.
    std::string once = print(o, true);
    streams::MemoryInputStream in(once.data(), once.size());
    Pdf_LexBuf buf;
    Gf_ObjectR back = pdf_ParseDirectObject(&in, &buf);
    EXPECT_EQ(print(back, true), once);
    EXPECT_EQ(print(back, false), print(o, false));
}

TEST(Printer, NamesReadBackAsTheSameName)
{
    // A name as the lexer reads it from a file, printed and read again, is
    // the same name: every byte value (escaped or not as it needs), and names
    // whose "#" is no escape.
    std::vector<std::string> spellings = {"/Im#1", "/Im#", "/Im#1x", "/##41", "/#4#41", "/#", "/A#23B", "/A#231x",
                                          "/x#y", "/Im#22", "/a#00b"};
    // Adds "/A#xxB" for every byte value from 1 to 255, so each value passes through the printer's
    // name escaping.
    for (int b = 1; b < 256; ++b) {
        char s[8];
        std::snprintf(s, sizeof s, "/A#%02xB", b);
        spellings.push_back(s);
    }
    // Checks that the text lexes as exactly one name token followed by end of input, and returns
    // the name bytes from the lex buffer.
    auto lexName = [](const std::string& text) {
        streams::MemoryInputStream in(text.data(), text.size());
        Pdf_LexBuf buf;
        EXPECT_EQ(pdf_lex(&in, &buf), LEX_NAME) << text;
        EXPECT_EQ(pdf_lex(&in, &buf), LEX_EOF) << text;
        return std::string(buf.text, static_cast<std::size_t>(buf.length));
    };
    for (const std::string& spelling : spellings) {
        std::string name = lexName(spelling);
        std::string once = print(Gf_NameR(name), true);
        EXPECT_EQ(lexName(once), name) << spelling << " printed as " << once;
        // Printed in a dictionary and an array, between other tokens.
        Gf_DictR d(true);
        d.putItem(name, Gf_ArrayR(Gf_NameR(name), Gf_NumericR(1)));
        std::string text = print(d, true);
        streams::MemoryInputStream in(text.data(), text.size());
        Pdf_LexBuf buf;
        Gf_DictR back = pdf_ParseDirectObject(&in, &buf).asDict();
        ASSERT_EQ(back.size(), 1) << text;
        // The key is expected to be the name cut at its first zero byte, as with "/a#00b". The
        // value name and the whole reprint must still match.
        EXPECT_EQ(back.getKeyAt(0).asName().toName(), name.substr(0, name.find('\0'))) << text;
        EXPECT_EQ(print(back, true), text);
    }
    // The escaped spellings of well-formed names come out as they were.
    EXPECT_EQ(print(Gf_NameR(lexName("/A#231x")), true), "/A#231x");
    EXPECT_EQ(print(Gf_NameR(lexName("/Im#")), true), "/Im#23");
}

// ---- templates ----

TEST(Templates, SpecifierTable)
{
    // %# takes a pointer and a length (here 1 byte of "ab"), %b gives true for 5 and false for 0,
    // and %r and "!n g" make references. Hex strings ignore spaces, an odd last digit counts as
    // followed by 0 ("<4>" is 0x40), and the non-hex G is skipped. A template cut short closes its
    // open array or dictionary.
    const char data[] = "ab";
    struct Case {
        Gf_ObjectR obj;
        const char* printed;
    } cases[] = {
        {packobj("%#", data, 1), "(a)"},
        {packobj("%b", 5), "true"},
        {packobj("%b", 0), "false"},
        {packobj("%f", 2.5), "2.5"},
        {packobj("%i", -7), "-7"},
        {packobj("%n", "AESV2"), "/AESV2"},
        {packobj("%n", "has space"), "/has#20space"},
        {packobj("%r", 12, 0), "12 0 R"},
        {packobj("%s", "text(1)"), "(text\\(1\\))"},
        {packobj("!12 0"), "12 0 R"},
        {packobj("[ 1 0 0 1 ]"), "[1 0 0 1]"},
        {packobj("<48 65 6C 6C 6F>"), "(Hello)"},
        {packobj("<4>"), "(@)"},
        {packobj("<4G>"), "(@)"},
        {packobj("(a\\(b)"), "(a\\(b)"},
        {packobj("(a(b)c)"), "(a\\(b\\)c)"},
        {packobj("(\\101)"), "(A)"},
        {packobj("true"), "true"},
        {packobj("null"), "null"},
        {packobj("-"), "0"},
        {packobj("-.5"), "-0.5"},
        {packobj("[1 2"), "[1 2]"},
        {packobj("<</A 1"), "<</A 1>>"},
        {packobj("<<"), "<<>>"},
    };
    for (const Case& c : cases) EXPECT_EQ(print(c.obj, true), c.printed);
}

TEST(Templates, EngineTemplates)
{
    // The %s argument becomes the string's bytes unchanged, space included; the template's
    // parentheses only delimit it.
    Gf_DictR uri = packobj("<< /Type /Action /S /URI /URI (%s) >>", "http://example.com/a b").asDict();
    ASSERT_FALSE(uri.isEmpty());
    EXPECT_EQ(uri.size(), 3);
    EXPECT_EQ(uri.getItem("URI").asString().getBytes(), "http://example.com/a b");

    Gf_DictR cf = packobj("<</StdCF <</AuthEvent /DocOpen/CFM %n/Length %i>>>>", "AESV2", 16).asDict();
    EXPECT_EQ(print(cf, true), "<</StdCF<</AuthEvent/DocOpen/CFM/AESV2/Length 16>>>>");

    // %# with an explicit length of 32 passes zero and high bytes through, and the strings come
    // back byte for byte. %i keeps a negative value.
    std::string o(32, '\0'), u(32, '\x80');
    Gf_DictR enc = packobj("<< /Filter /Standard /V %i /R %i /O %# /U %# /P %i /Length %i >>", 2, 3,
                           o.data(), 32, u.data(), 32, -3904, 128)
                       .asDict();
    EXPECT_EQ(enc.getItem("O").asString().getBytes(), o);
    EXPECT_EQ(enc.getItem("U").asString().getBytes(), u);
    EXPECT_EQ(enc.getItem("P").toInt(), -3904);
}

TEST(Templates, Errors)
{
    // Every message starts with a newline and a space, then the text, then " at line ". "[1 2 0
    // R]" fails because packobj does not accept R; references are written as "!n g" instead.
    struct Case {
        const char* tmpl;
        std::string message;
    } cases[] = {
        {"%x", "unknown format specifier in packobj: 'x'"},
        {"maybe", "Syntax Error: in parseobj: undefined keyword maybe"},
        {"[1 2 0 R]", "Syntax Error: in parseobj: undefined keyword R"},
        {"", "Syntax Error: in parseobj: end-of-string"},
        {"[1 ", "Syntax Error: in parseobj: end-of-string"},
        {")", "Syntax Error: in parseobj"},
        {"<< /A 1 > >>", "Syntax Error: in parseDict"},
    };
    for (const Case& c : cases) {
        try {
            packobj(c.tmpl);
            ADD_FAILURE() << c.tmpl;
        } catch (const PdfException& e) {
            std::string what = e.what();
            EXPECT_EQ(what.rfind("\n " + c.message + " at line ", 0), 0u) << what;
            EXPECT_NE(what.find("obj_parse)"), std::string::npos) << what;
        }
    }
    // A dictionary whose key is no name ends with no result and no error.
    EXPECT_TRUE(packobj("<< (k) 1 >>").isEmpty());
}

TEST(Templates, ParseobjWithoutArguments)
{
    // parseobj reads one object and moves the text pointer past it, returning null on success.
    // With no argument list, "%i" returns an error record naming parseobj and leaves out empty.
    const char* text = "  /Name (rest)";
    Gf_ObjectR out;
    ASSERT_EQ(parseobj(&out, &text, nullptr), nullptr);
    EXPECT_STREQ(out.asName().toName(), "Name");
    EXPECT_STREQ(text, " (rest)");
    const char* pct = "%i";
    Gf_Error* err = parseobj(&out, &pct, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "Syntax Error: in parseobj");
    EXPECT_STREQ(err->function, "parseobj");
    EXPECT_TRUE(out.isEmpty());
}

TEST(Templates, RegularCharacters)
{
    // NUL and the other white-space bytes, the delimiters, '%' and 0xFF are not regular
    // characters. Letters, digits, '#', '!', 0x80 and 0xFE are.
    for (int c : std::initializer_list<int>{0, 9, 10, 12, 13, 32, '%', '(', ')', '/', '<', '>', '[', ']', '{', '}', 0xFF})
        EXPECT_FALSE(isRegularChar(c)) << c;
    for (int c : std::initializer_list<int>{'a', 'Z', '0', '#', '!', 0x80, 0xFE}) EXPECT_TRUE(isRegularChar(c)) << c;
}

} // namespace
