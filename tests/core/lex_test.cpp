/*
 * Runs pdf_lex and pdf_lexText over memory, file and window streams and compares the tokens with
 * expected lists. lexAll and lexTextAll turn each call's result into a Tok until LEX_EOF.
 * Parameterised tables give the input, the full token list and the warning a LogCapture must see;
 * a case with no warning must log none. Separate tests cover strings and names longer than the
 * starting buffer, 64-bit integer values, the stream position after each token, text cut to a
 * small buffer, the character class tables, and tokens that straddle file buffer and window ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "file/lex.h"
#include "streams/stream.h"
#include "support/log_capture.h"

namespace {

// One token as the tests compare it: code plus its text or value.
struct Tok {
    int code;
    std::string text;  // names, strings, keywords (pdf_lex) or any text (pdf_lexText)
    double value = 0;  // LEX_INT / LEX_REAL (pdf_lex only)
    // Values are compared exactly, so a REAL token must produce the same double as the literal in
    // the expected list.
    bool operator==(const Tok& o) const { return code == o.code && text == o.text && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Tok& t)
{
    os << "{" << t.code << ", \"";
    // Printable ASCII is written as is and any other byte as \xHH, so 0xAA prints as "\xAA"
    // through hex[c >> 4] and hex[c & 15].
    for (unsigned char c : t.text) {
        if (c >= 0x20 && c < 0x7F)
            os << c;
        else {
            static const char* hex = "0123456789ABCDEF";
            os << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    return os << "\", " << t.value << "}";
}

std::vector<Tok> lexAll(const std::string& input)
{
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    std::vector<Tok> out;
    // The guard stops after 100000 tokens, so a lexer that never reaches LEX_EOF fails the
    // comparison instead of looping forever.
    for (int guard = 0; guard < 100000; ++guard) {
        int t = pdf_lex(&in, &buf);
        Tok tok{t, "", 0};
        // Only the numeric codes carry a value. Codes below LEX_NAME, such as delimiters and EOF,
        // keep empty text, so the expected lists write them with T().
        if (t == LEX_INT) tok.value = buf.intValue;
        else if (t == LEX_REAL) tok.value = buf.realValue;
        else if (t >= LEX_NAME && t != LEX_INT && t != LEX_REAL) tok.text.assign(buf.text, buf.length);
        out.push_back(tok);
        if (t == LEX_EOF) break;
    }
    return out;
}

// Numbers come back as their source text here, not as values. At most 20 tokens are read, each
// copied as len bytes from a buffer of capacity bytes.
std::vector<Tok> lexTextAll(const std::string& input, int capacity = 64)
{
    streams::MemoryInputStream in(input.data(), input.size());
    std::vector<char> buf(capacity);
    std::vector<Tok> out;
    for (int guard = 0; guard < 20; ++guard) {
        int len = 0;
        int t = pdf_lexText(&in, buf.data(), capacity, &len);
        Tok tok{t, "", 0};
        if (t == LEX_NAME || t == LEX_STRING || t == LEX_INT || t == LEX_REAL || t >= LEX_KEYWORD)
            tok.text.assign(buf.data(), len);
        out.push_back(tok);
        if (t == LEX_EOF) break;
    }
    return out;
}

Tok I(double v) { return {LEX_INT, "", v}; }
Tok Rl(double v) { return {LEX_REAL, "", v}; }
Tok N(const std::string& s) { return {LEX_NAME, s, 0}; }
Tok S(const std::string& s) { return {LEX_STRING, s, 0}; }
Tok K(int code, const std::string& s) { return {code, s, 0}; }
Tok T(int code) { return {code, "", 0}; }
const Tok kEof = T(LEX_EOF);

struct LexCase {
    const char* title;
    std::string input;
    std::vector<Tok> expected;
    const char* warning;  // expected warning text or null
};

class LexCases : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexCases, Tokens)
{
    const LexCase& c = GetParam();
    LogCapture cap;
    EXPECT_EQ(lexAll(c.input), c.expected) << c.title;
    // Without an expected warning, any warning-level line fails the case.
    if (c.warning)
        EXPECT_TRUE(cap.contains(c.warning)) << c.title;
    else
        EXPECT_FALSE(cap.any(Gf_LogLevel::Warning)) << c.title;
}

// Worked cases: in "/A#42" the hex pair 0x42 gives "AB", while "#G" stays as text. "\101" is octal
// 65, 'A'; "\0053" takes at most three octal digits, giving 0x05 then '3'; in "\8" only the
// backslash is dropped. "\777" is 511, and 511 mod 256 gives 0xFF. In "<41 42 4>" the odd last
// digit is read as 0x40. "1.2.3" gives 1.2 and then .3. The 30-digit integers saturate to the int
// limits.
INSTANTIATE_TEST_SUITE_P(
    Lexer, LexCases,
    ::testing::Values(
        LexCase{"dictionary", "<< /Type /Page >>",
                {T(LEX_OPEN_DICT), N("Type"), N("Page"), T(LEX_CLOSE_DICT), kEof}, nullptr},
        LexCase{"brackets and braces", "[]{}", {T(2), T(3), T(6), T(7), kEof}, nullptr},
        LexCase{"name escapes", "/A#42 /A#G /#20x", {N("AB"), N("A#G"), N(" x"), kEof}, nullptr},
        LexCase{"number sign and one digit at the end", "/A#4", {N("A#4"), kEof}, nullptr},
        // A "#" that is no escape stays as it stands, and the one digit after it.
        LexCase{"number signs that are no escapes", "/Im#1 /Im# /Im#1x/##41 /#4#41 /# a#b",
                {N("Im#1"), N("Im#"), N("Im#1x"), N("#A"), N("#4A"), N("#"), K(LEX_KEYWORD, "a#b"), kEof},
                nullptr},
        LexCase{"name ends at delimiter", "/a/b(c)", {N("a"), N("b"), S("c"), kEof}, nullptr},
        LexCase{"nested parentheses", "(a(b)c)", {S("a(b)c"), kEof}, nullptr},
        LexCase{"line continuation", "(ab\\\ncd)", {S("abcd"), kEof}, nullptr},
        LexCase{"escapes", "(\\101\\0053\\8\\n\\r\\t\\b\\f\\(\\)\\\\)",
                {S(std::string("A\x05" "38\n\r\t\b\f()\\")), kEof}, nullptr},
        LexCase{"CR LF continuation and raw line ends", "(a\\\r\nb\r\nc)", {S("ab\r\nc"), kEof}, nullptr},
        LexCase{"octal modulo 256", "(\\777)", {S(std::string("\xFF")), kEof}, nullptr},
        LexCase{"unterminated string", "(abc", {S("abc"), kEof}, nullptr},
        LexCase{"hex string", "<41 42 4>", {S("AB\x40"), kEof}, nullptr},
        LexCase{"hex string lower case", "<6a6B>", {S("jk"), kEof}, nullptr},
        LexCase{"hex string with bad digit", "<4G>", {S("\x40"), kEof},
                "Ignoring invalid character in hex string: 'G'"},
        LexCase{"empty hex string", "<>", {S(""), kEof}, nullptr},
        LexCase{"numbers", "12 -3 +4 .5 -.25 007", {I(12), I(-3), I(4), Rl(0.5), Rl(-0.25), I(7), kEof},
                nullptr},
        LexCase{"every fraction digit counts", "0.1234567891", {Rl(0.1234567891), kEof}, nullptr},
        LexCase{"lone sign and point", "- .", {I(0), Rl(0.0), kEof}, nullptr},
        LexCase{"two points", "1.2.3", {Rl(1.2), Rl(0.3), kEof}, nullptr},
        LexCase{"exponent is no number syntax", "5e3", {I(5), K(LEX_KEYWORD, "e3"), kEof}, nullptr},
        LexCase{"30-digit integer saturates", "123456789012345678901234567890 -99999999999",
                {I(2147483647), I(-2147483648.0), kEof}, nullptr},
        LexCase{"comment ended by CR", "% note\r42", {I(42), kEof}, nullptr},
        LexCase{"comment at end", "1 % tail", {I(1), kEof}, nullptr},
        LexCase{"reference", "1 0 R", {I(1), I(0), K(LEX_R, "R"), kEof}, nullptr},
        LexCase{"keywords",
                "true false null obj endobj stream endstream xref trailer startxref Rx TRUE",
                {K(LEX_TRUE, "true"), K(LEX_FALSE, "false"), K(LEX_NULL, "null"), K(LEX_OBJ, "obj"),
                 K(LEX_ENDOBJ, "endobj"), K(LEX_STREAM, "stream"), K(LEX_ENDSTREAM, "endstream"),
                 K(LEX_XREF, "xref"), K(LEX_TRAILER, "trailer"), K(LEX_STARTXREF, "startxref"),
                 K(LEX_KEYWORD, "Rx"), K(LEX_KEYWORD, "TRUE"), kEof},
                nullptr},
        LexCase{"lone > is dropped", "a >/B", {K(LEX_KEYWORD, "a"), N("B"), kEof},
                "Lexical error (unexpected '>')"},
        LexCase{"lone ) is dropped", ") 5", {I(5), kEof}, "Lexical error (unexpected ')')"},
        LexCase{"high bytes form a keyword", "\x80\xFE", {K(LEX_KEYWORD, "\x80\xFE"), kEof}, nullptr},
        LexCase{"empty input", "", {kEof}, nullptr},
        LexCase{"white space only", " \t\r\n\f", {kEof}, nullptr}));

TEST(Lexer, StringsLongerThanTheStartingBufferSurviveWhole)
{
    // A 1 MB literal string and a 100 kB hex string come out whole, and the
    // token after them is still read correctly.
    std::string big(1 << 20, 'x');
    big[12345] = '(';
    big[54321] = ')';
    // Each pair of 'A' digits becomes one 0xAA byte, so 200000 digits give 100000 bytes.
    std::string hexBody(2 * 100000, 'A');
    std::string input = "(" + big + ") <" + hexBody + "> 7";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    // The buffer starts at 16384 bytes, so both strings make it grow. The parenthesis pair placed
    // inside the big string is balanced and stays in the text.
    EXPECT_EQ(buf.capacity, 16384);
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_STRING);
    EXPECT_EQ(std::string(buf.text, buf.length), big);
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_STRING);
    EXPECT_EQ(std::string(buf.text, buf.length), std::string(100000, '\xAA'));
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_INT);
    EXPECT_EQ(buf.intValue, 7);
    EXPECT_EQ(pdf_lex(&in, &buf), LEX_EOF);
}

TEST(Lexer, LongNamesSurviveWhole)
{
    std::string name(40000, 'n');
    std::string input = "/" + name + " /x";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_NAME);
    // The name is read back with std::string(buf.text), so the text must end with a zero byte.
    EXPECT_EQ(std::string(buf.text), name);
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_NAME);
    EXPECT_STREQ(buf.text, "x");
}

// 4294967296 is 2^32, which is past the int range, so intValue saturates while longValue keeps the
// exact value. The 30-digit negative number saturates longValue to -INT64_MAX and intValue to
// INT_MIN.
TEST(Lexer, IntegerKeepsItsSixtyFourBitValue)
{
    std::string input = "4294967296 -123456789012345678901234567890";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_INT);
    EXPECT_EQ(buf.longValue, 4294967296LL);
    EXPECT_EQ(buf.intValue, 2147483647);
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_INT);
    EXPECT_EQ(buf.longValue, -INT64_MAX);
    EXPECT_EQ(buf.intValue, -2147483647 - 1);
}

TEST(Lexer, StopsRightAfterEachToken)
{
    // The stream is left after a string's closing delimiter and before the
    // byte that ended a number or keyword.
    std::string input = "(a)x 12/y endobj\nz";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    pdf_lex(&in, &buf);
    // Offset 3 is just past ')'. Offset 7 is the '/' that ended "12", offset 9 is the space after
    // "y", and offset 16 is the newline after "endobj".
    EXPECT_EQ(in.tell(), 3);
    pdf_lex(&in, &buf);  // x
    pdf_lex(&in, &buf);  // 12
    EXPECT_EQ(in.tell(), 7);
    pdf_lex(&in, &buf);  // /y
    EXPECT_EQ(in.tell(), 9);
    EXPECT_EQ(pdf_lex(&in, &buf), LEX_ENDOBJ);
    EXPECT_EQ(in.tell(), 16);
}

struct LexTextCase {
    const char* title;
    std::string input;
    std::vector<Tok> expected;
};

class LexTextCases : public ::testing::TestWithParam<LexTextCase> {};

TEST_P(LexTextCases, Tokens)
{
    const LexTextCase& c = GetParam();
    LogCapture cap;
    EXPECT_EQ(lexTextAll(c.input), c.expected) << c.title;
    // These cases must log no warning at all, not even for the LEX_ERROR or cut hex string cases.
    EXPECT_FALSE(cap.any(Gf_LogLevel::Warning)) << c.title;
}

// Unlike pdf_lex, "1.2.3" is one REAL token with its text. "#4x" ends the name at "A" and leaves
// "x" as a keyword. A hex string stops at the bad byte 'G', giving "A".
INSTANTIATE_TEST_SUITE_P(
    TextLexer, LexTextCases,
    ::testing::Values(
        LexTextCase{"dictionary", "<</A 1>>",
                    {T(LEX_OPEN_DICT), N("A"), K(LEX_INT, "1"), T(LEX_CLOSE_DICT), kEof}},
        LexTextCase{"numbers as text", "123 -4.5 1.2.3", {K(LEX_INT, "123"), K(LEX_REAL, "-4.5"),
                                                        K(LEX_REAL, "1.2.3"), kEof}},
        LexTextCase{"name escapes", "/A#42 /A#G", {N("AB"), N("A#G"), kEof}},
        LexTextCase{"name cut by # and one digit", "/A#4x y", {N("A"), K(LEX_KEYWORD, "x"), K(LEX_KEYWORD, "y"), kEof}},
        LexTextCase{"strings", "(a(b)c) (\\0053) <41 42 4>", {S("a(b)c"), S("\x05" "3"), S("AB\x40"), kEof}},
        LexTextCase{"hex string ends at a bad byte", "<41G 5", {S("A"), K(LEX_INT, "5"), kEof}},
        LexTextCase{"lone > is an error", "> 1", {T(LEX_ERROR), K(LEX_INT, "1"), kEof}},
        LexTextCase{"keywords", "begincmap R def", {K(LEX_KEYWORD, "begincmap"), K(LEX_R, "R"),
                                                    K(LEX_KEYWORD, "def"), kEof}},
        LexTextCase{"comment", "% c\n{ }", {T(LEX_OPEN_BRACE), T(LEX_CLOSE_BRACE), kEof}},
        LexTextCase{"number at end of data", "123", {K(LEX_INT, "123"), kEof}},
        LexTextCase{"unterminated string", "(abc", {S("abc"), kEof}}));

TEST(TextLexer, LoneParenthesisIsAnErrorEveryTime)
{
    std::string input = ")";
    streams::MemoryInputStream in(input.data(), input.size());
    char buf[16];
    int len = 0;
    // Both calls on the same stream must return LEX_ERROR, so the second call does not see end of
    // data.
    EXPECT_EQ(pdf_lexText(&in, buf, sizeof buf, &len), LEX_ERROR);
    EXPECT_EQ(pdf_lexText(&in, buf, sizeof buf, &len), LEX_ERROR);
}

TEST(TextLexer, TextIsCutToTheBuffer)
{
    std::string input = "/abcdefghij (0123456789) 1234567";
    streams::MemoryInputStream in(input.data(), input.size());
    // A 6-byte buffer leaves room for 5 name bytes plus a zero, so the name comes back cut to
    // "abcde". Its remaining "fghij" is returned by the next call as a keyword. The string is
    // compared by len and fills all 6 bytes.
    char buf[6];
    int len = 0;
    ASSERT_EQ(pdf_lexText(&in, buf, sizeof buf, &len), LEX_NAME);
    EXPECT_EQ(len, 5);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(pdf_lexText(&in, buf, sizeof buf, &len), LEX_KEYWORD);  // rest of the name
    EXPECT_STREQ(buf, "fghij");
    ASSERT_EQ(pdf_lexText(&in, buf, sizeof buf, &len), LEX_STRING);
    EXPECT_EQ(std::string(buf, len), "012345");
}

TEST(CharacterClasses, Tables)
{
    int white = 0, num = 0;
    // Sums each table over all 256 entries: 6 bytes count as white space and 13 can start a
    // number.
    for (int i = 0; i < 256; ++i) {
        white += pdf_isWhite[i];
        num += pdf_isNumberStart[i];
    }
    EXPECT_EQ(white, 6);
    EXPECT_EQ(num, 13);
    EXPECT_TRUE(pdf_isWhite[0] && pdf_isWhite[0x0C] && pdf_isWhite[' ']);
    EXPECT_FALSE(pdf_isWhite[255] || pdf_isNumberStart[255]);
    EXPECT_TRUE(pdf_isNumberStart['+'] && pdf_isNumberStart['.'] && pdf_isNumberStart['9']);
}

} // namespace

namespace {

// The same tokens whatever stream they come through, also where tokens
// straddle the 4096-byte file buffer and the end of a window stream.
TEST(Lexer, SameTokensThroughFileAndWindowStreams)
{
    // Lines are added until the input passes 20000 bytes, so many tokens cross the 4096-byte file
    // buffer ends. Each line has a name, a string with the escape \051, a hex string, an integer,
    // a negative real and a comment ended by CR LF.
    std::string input;
    for (int i = 0; input.size() < 20000; ++i)
        input += "/Name" + std::to_string(i) + " (str\\051ing " + std::to_string(i) + ") <4142> " +
                 std::to_string(i * 7) + " -" + std::to_string(i) + ".25 % comment\r\n";
    // The memory-stream result is the reference. The size check makes sure the comparison covers
    // more than a few tokens.
    std::vector<Tok> expected = lexAll(input);
    ASSERT_GT(expected.size(), 60u);

    std::string path = ::testing::TempDir() + "ds_lex_" + std::to_string(::getpid());
    {
        std::ofstream f(path, std::ios::binary);
        f << input;
    }
    // Each shift moves every token boundary against the file buffer blocks. The window length,
    // input.size() - shift, ends exactly at the end of the file.
    for (std::size_t shift : {0u, 1u, 2u, 3u, 5u, 7u}) {
        streams::FileInputStream file(path);
        ASSERT_TRUE(file.seek(static_cast<int64_t>(shift)));
        streams::BypassInputStream win(&file, static_cast<int64_t>(input.size() - shift));
        std::string sub = input.substr(shift);
        std::vector<Tok> want = lexAll(sub);
        Pdf_LexBuf buf;
        std::vector<Tok> got;
        for (;;) {
            int t = pdf_lex(&win, &buf);
            Tok tok{t, "", 0};
            if (t == LEX_INT) tok.value = buf.intValue;
            else if (t == LEX_REAL) tok.value = buf.realValue;
            else if (t >= LEX_NAME) tok.text.assign(buf.text, buf.length);
            got.push_back(tok);
            if (t == LEX_EOF) break;
        }
        EXPECT_EQ(got, want) << "shift " << shift;
        // After the window reports EOF, the file must sit at its end, so the window read
        // everything and nothing past it.
        EXPECT_EQ(file.tell(), static_cast<int64_t>(input.size()));
    }
    std::remove(path.c_str());
}

} // namespace
