/*
 * Exercises the PDF object parser: array and dictionary bodies read after their opening token,
 * indirect objects with their number, generation and stream offset, direct objects one at a time,
 * and the rectangle and matrix converters. Each case feeds a string through a MemoryInputStream
 * and a Pdf_LexBuf, then compares either the tight printed form of the result or the exact
 * exception text. A LogCapture also checks which warnings are logged when the parser recovers. The
 * hostile tests pin the nesting cap, the clamping of oversized integers when read as int, and
 * where the stream stops after truncated or unclosed input, so the next object header stays
 * readable.
 */
#include <gtest/gtest.h>

#include <string>

#include "file/parse.h"
#include "objects/obj_print.h"
#include "streams/stream.h"
#include "support/log_capture.h"

namespace {

// Prints o in the tight layout in two passes: a sizing call with a null buffer returns the length
// n, then a buffer of n+1 bytes receives the text and its terminating zero, which resize drops.
// The expected texts below show dictionary keys in sorted order, so a string compare checks the
// whole structure.
std::string tight(const Gf_ObjectR& o)
{
    int n = printObjectToBuffer(o, true, nullptr, 0);
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    printObjectToBuffer(o, true, &s[0], n + 1);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// Parses the input after its opening token ("[" or "<<") is consumed.
Gf_ObjectR parseAfterOpen(const std::string& input, streams::MemoryInputStream& in, Pdf_LexBuf& buf)
{
    int t = pdf_lex(&in, &buf);
    if (t == LEX_OPEN_ARRAY) return pdf_ParseArray(&in, &buf);
    if (t == LEX_OPEN_DICT) return pdf_ParseDict(&in, &buf);
    // Any other first token fails the test and returns an empty handle instead of throwing, so a
    // malformed row cannot pass as one of the rows that expect a PdfException.
    ADD_FAILURE() << "input must open an array or a dictionary: " << input;
    return Gf_ObjectR();
}

// A row's mode is set by which fields are filled: an empty printed means the parse must throw with
// exactly error; printed with an empty error means no warning may be logged; both filled means
// error must appear in the captured log.
struct ParseCase {
    std::string input;
    std::string printed;  // tight print of the result, or "" when it throws
    std::string error;    // exception text, or a logged warning when printed is set
};

class ParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCases, Result)
{
    const ParseCase& c = GetParam();
    streams::MemoryInputStream in(c.input.data(), c.input.size());
    Pdf_LexBuf buf;
    // Captures log output for this case, so cap.any and cap.contains can inspect the warnings
    // after the parse.
    LogCapture cap;
    // An empty expected print marks a row that must throw; returning early skips the print and
    // warning checks, which only apply to rows that produce a result.
    if (c.printed.empty()) {
        try {
            parseAfterOpen(c.input, in, buf);
            ADD_FAILURE() << "no exception for " << c.input;
        } catch (const PdfException& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.input;
        }
        return;
    }
    EXPECT_EQ(tight(parseAfterOpen(c.input, in, buf)), c.printed) << c.input;
    // An empty error means the input needed no recovery, so no warning may be logged; otherwise
    // the named warning must have been logged, as when a bad key is skipped.
    if (c.error.empty())
        EXPECT_FALSE(cap.any(Gf_LogLevel::Warning)) << c.input;
    else
        EXPECT_TRUE(cap.contains(c.error)) << c.input;
}

// Exact texts shared by many rows; the array text is also what the nesting and unclosed-array
// tests expect from a thrown exception.
const char* kCorruptArray = "Syntax Error: corrupt array";
const char* kBadKey = "Syntax Error: corrupt dictionary, Key is not PDF Name.";
const char* kBadValue = "Syntax Error: corrupt dictionary, Value is not valid PDF Object.";

// Rows worth tracing: "[1 0 R 0 0 R]" prints "[1 0 R]", so an array drops a reference to object 0
// while "<< /A 0 0 R >>" keeps it; "[1 R]" throws because R needs two integers before it; "<< /A 1
// 2 3 >>" and "<< /A >>" log the bad-value warning and store an empty dictionary under the key;
// "<< /A 1 /A 2 >>" keeps the later value; the rows with ID stop there and keep only the entries
// before it.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParseCases,
    ::testing::Values(
        ParseCase{"[1 2 3 0 R 4]", "[1 2 3 0 R 4]", ""},
        ParseCase{"[1 0 R 0 0 R]", "[1 0 R]", ""},
        ParseCase{"[1 2 3]", "[1 2 3]", ""},
        // Integers beyond 32 bits keep every digit, also where they could
        // begin a reference.
        ParseCase{"[4294967296 -4294967297 9007199254740993]", "[4294967296 -4294967297 9007199254740993]", ""},
        ParseCase{"[9999999999 1 5]", "[9999999999 1 5]", ""},
        ParseCase{"[/a (b) <63> 1.5 true false null [ ] << >>]", "[/a(b)(c)1.5 true false null[]<<>>]", ""},
        ParseCase{"[1 R]", "", kCorruptArray},
        ParseCase{"[1 2", "", kCorruptArray},
        ParseCase{"[obj]", "", kCorruptArray},
        ParseCase{"[>> ]", "", kCorruptArray},
        ParseCase{"[0.00048828125 595.275591 -0.50 612.0 0.1234567891]",
                  "[0.00048828125 595.275591 -0.5 612 0.1234567891]", ""},
        ParseCase{"<< /A 1 /B 2 0 R /C [1 2] >>", "<</A 1/B 2 0 R/C[1 2]>>", ""},
        ParseCase{"<< /A 5 >>", "<</A 5>>", ""},
        ParseCase{"<< /BigD 4294967296 /Count 9999999999 >>", "<</BigD 4294967296/Count 9999999999>>", ""},
        ParseCase{"<< /A 5 /B /N >>", "<</A 5/B/N>>", ""},
        ParseCase{"<< /D << /E (x) >> >>", "<</D<</E(x)>>>>", ""},
        ParseCase{"<< /W 10 /H 20 /BPC 8 ID \xFF\x00", "<</BPC 8/H 20/W 10>>", ""},
        ParseCase{"<< /A 1 (x) /B 2 >>", "<</A<<>>/B 2>>", kBadValue},
        ParseCase{"<< 1 /A 2 >>", "<</A 2>>", kBadKey},
        // What stands where a key should is passed over and the keys after it
        // are kept: a reference's argument, a nested dictionary's opening.
        ParseCase{"<< /X 1 0 R 0 R /Pages 2 0 R /Type /Catalog >>", "<</Pages 2 0 R/Type/Catalog/X 1 0 R>>", kBadKey},
        ParseCase{"<< << /Type /Page /Rotate 90 >> >>", "<</Rotate 90/Type/Page>>", kBadKey},
        ParseCase{"<< /A /x endobj /B 2 >>", "<</A/x>>", kBadKey},
        ParseCase{"<< /A 0 0 R >>", "<</A 0 0 R>>", ""},
        ParseCase{"<< /A 1 /A 2 >>", "<</A 2>>", ""},
        ParseCase{"<< /A 1 2 3 >>", "<</A<<>>>>", kBadValue},
        ParseCase{"<< /A >>", "<</A<<>>>>", kBadValue},
        ParseCase{"<< /A 1", "<</A<<>>>>", kBadValue},
        ParseCase{"<< /A (unterminated", "<</A(unterminated)>>", kBadKey},
        // A bare word where a key should be (a font name with a blank) is
        // skipped and the entries after it are kept; the keywords that frame
        // objects still end a dictionary that was never closed.
        ParseCase{"<< /BaseFont /AASGAA+Arial,Unicode MS /DescendantFonts [5 0 R] /Encoding /Identity-H "
                  "/Subtype /Type0 >>",
                  "<</BaseFont/AASGAA+Arial,Unicode/DescendantFonts[5 0 R]/Encoding/Identity-H/Subtype/Type0>>",
                  "Syntax Error: corrupt dictionary, ignoring 'MS' where a key should be."},
        ParseCase{"<< /A 1 Times New Roman R true false null /B 2 >>", "<</A 1/B 2>>",
                  "Syntax Error: corrupt dictionary, ignoring 'Roman' where a key should be."},
        ParseCase{"<< /A /x stream\n", "<</A/x>>", kBadKey},
        ParseCase{"<< /W 4 junk /H 2 ID \xFF", "<</H 2/W 4>>",
                  "Syntax Error: corrupt dictionary, ignoring 'junk' where a key should be."},
        // However many there are (only the first few are logged).
        ParseCase{"<< /A 1" + [] {
                      // Puts the 100 bare words w0 to w99 between two entries. The expected
                      // warning names w31, so the log still covers the 32nd skipped word, and both
                      // /A and /B survive.
                      std::string words;
                      for (int i = 0; i < 100; ++i) words += " w" + std::to_string(i);
                      return words;
                  }() + " /B 2 >>",
                  "<</A 1/B 2>>", "Syntax Error: corrupt dictionary, ignoring 'w31' where a key should be."}));

TEST(Parser, DictionaryStopsAtInlineImageData)
{
    // The two bytes after ID are binary data that the dictionary parser must not try to read as
    // tokens.
    std::string input = "<< /W 10 /H 20 /BPC 8 ID \xFF\xD8";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    ASSERT_EQ(pdf_lex(&in, &buf), LEX_OPEN_DICT);
    Gf_DictR d = pdf_ParseDict(&in, &buf);
    EXPECT_EQ(d.size(), 3);
    // After "ID" come a space and the two data bytes, 3 bytes in all, so size() - 3 shows the
    // parser stopped right after the keyword and left the data unread.
    EXPECT_EQ(in.tell(), static_cast<int64_t>(input.size()) - 3);  // just after "ID"
}

TEST(Parser, ReferenceToObjectZeroIsKeptInDictionariesButAbsent)
{
    std::string input = "<< /A 0 0 R >>";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    pdf_lex(&in, &buf);
    Gf_DictR d = pdf_ParseDict(&in, &buf);
    // The entry counts in size(), yet hasItem and getItem both report /A as absent, so a lookup
    // through either sees no value.
    EXPECT_EQ(d.size(), 1);
    EXPECT_FALSE(d.hasItem("A"));
    EXPECT_FALSE(static_cast<bool>(d.getItem("A")));
}

// streamOffset is where stream data starts, as reported through the last out-parameter. Rows
// without a stream expect 0 there, and -1 skips the check for rows that throw.
struct IndirectCase {
    std::string input;
    std::string printed;  // "" when it throws
    unsigned num, gen;
    int64_t streamOffset;  // -1: not checked
    std::string message;   // exception text or warning
};

class IndirectCases : public ::testing::TestWithParam<IndirectCase> {};

TEST_P(IndirectCases, Result)
{
    const IndirectCase& c = GetParam();
    streams::MemoryInputStream in(c.input.data(), c.input.size());
    Pdf_LexBuf buf;
    LogCapture cap;
    // The sentinels 99, 99 and -5 differ from every expected value in the succeeding rows, so an
    // out-parameter the parser leaves unset fails the checks.
    unsigned num = 99, gen = 99;
    int64_t off = -5;
    if (c.printed.empty()) {
        try {
            pdf_ParseIndirectObject(&in, &buf, &num, &gen, &off);
            ADD_FAILURE() << "no exception for " << c.input;
        } catch (const PdfException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.input;
        }
        return;
    }
    Gf_ObjectR o = pdf_ParseIndirectObject(&in, &buf, &num, &gen, &off);
    EXPECT_EQ(tight(o), c.printed) << c.input;
    EXPECT_EQ(num, c.num);
    EXPECT_EQ(gen, c.gen);
    if (c.streamOffset >= 0) {
        EXPECT_EQ(off, c.streamOffset) << c.input;
    }
    // On a succeeding row the message is a warning, e.g. the bare CR after "stream" in the (7,1)
    // row, where the data is still taken to start at 21, right after the CR.
    if (!c.message.empty()) {
        EXPECT_TRUE(cap.contains(c.message)) << c.input;
    }
}

// Offsets traced: in "7 0 obj << /Length 5 >> stream\r\nhello" the keyword ends at 30 and CR LF
// fill 30 and 31, so data starts at 32. With LF alone it starts at 31, and spaces before the LF
// are skipped too (24). "42 stream" still reports 18. "13 0 obj" ends an object as endobj does,
// and "1 2 endobj" throws because two integers form a reference only with R.
INSTANTIATE_TEST_SUITE_P(
    Parser, IndirectCases,
    ::testing::Values(
        IndirectCase{"7 0 obj << /Length 5 >> stream\r\nhello", "<</Length 5>>", 7, 0, 32, ""},
        IndirectCase{"7 0 obj << /Length 5 >> stream\nhello", "<</Length 5>>", 7, 0, 31, ""},
        IndirectCase{"7 0 obj << >> stream   \nhello", "<<>>", 7, 0, 24, ""},
        IndirectCase{"7 1 obj << >> stream\rhello", "<<>>", 7, 1, 21,
                     "Syntax Error: corrupt pdf stream (7,1)"},
        IndirectCase{"7 0 obj 42 endobj", "42", 7, 0, 0, ""},
        IndirectCase{"7 0 obj 4294967296 endobj", "4294967296", 7, 0, 0, ""},
        IndirectCase{"7 0 obj -9007199254740993 endobj", "-9007199254740993", 7, 0, 0, ""},
        IndirectCase{"7 0 obj 42 stream\n", "42", 7, 0, 18, ""},
        IndirectCase{"7 0 obj 1 2 R endobj", "1 2 R", 7, 0, 0, ""},
        IndirectCase{"12 3 obj (text) endobj", "(text)", 12, 3, 0, ""},
        IndirectCase{"12 3 obj [1 2] 13 0 obj", "[1 2]", 12, 3, 0, ""},
        IndirectCase{"7 obj", "", 0, 0, -1, "Syntax Error: corrupt indirect object (7 0)"},
        IndirectCase{"obj", "", 0, 0, -1, "Syntax Error: corrupt indirect object (0 0)"},
        IndirectCase{"7 0 xref", "", 0, 0, -1, "Syntax Error: corrupt indirect object (7 0)"},
        IndirectCase{"7 0 obj endobj", "", 0, 0, -1, "Syntax Error: corrupt indirect object (7 0)"},
        IndirectCase{"7 0 obj 1 2 endobj", "", 0, 0, -1, "Syntax Error: corrupt indirect object (7 0)"}));

TEST(Parser, DirectObjects)
{
    std::string input = "5 6 R /N [1] (s)";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    // Each call reads one object and does not join "5 6 R" into a reference: 5 and 6 come back as
    // integers, the lone R throws, and the next call resumes at /N.
    EXPECT_EQ(tight(pdf_ParseDirectObject(&in, &buf)), "5");
    EXPECT_EQ(tight(pdf_ParseDirectObject(&in, &buf)), "6");
    try {
        pdf_ParseDirectObject(&in, &buf);
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Syntax Error: corrupt object stream");
    }
    EXPECT_EQ(tight(pdf_ParseDirectObject(&in, &buf)), "/N");
    EXPECT_EQ(tight(pdf_ParseDirectObject(&in, &buf)), "[1]");
    EXPECT_EQ(tight(pdf_ParseDirectObject(&in, &buf)), "(s)");
}

// Hostile input fails cleanly: no stack overflow, no cut data, no UB.
TEST(ParserHostile, HundredThousandNestedArrays)
{
    // 100,000 opening brackets exceed PDF_MAX_NESTING. The expected array error shows the depth
    // limit also applies inside an indirect object whose out-parameters are all null.
    std::string input = "1 0 obj " + std::string(100000, '[');
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    try {
        pdf_ParseIndirectObject(&in, &buf, nullptr, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Syntax Error: corrupt array");
    }
}

TEST(ParserHostile, HundredThousandNestedDictionaries)
{
    std::string input;
    // Each "<</A " opens a dictionary as the value of /A, nesting 100,000 deep. Only the message
    // prefix is checked, so any of the corrupt-dictionary texts passes.
    for (int i = 0; i < 100000; ++i) input += "<</A ";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    try {
        pdf_ParseDirectObject(&in, &buf);
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Syntax Error: corrupt dictionary", 0), 0u);
    }
}

TEST(ParserHostile, NestingUpToTheCapIsAccepted)
{
    // Exactly PDF_MAX_NESTING brackets must still parse. The loop follows first elements downwards
    // and counts arrays, so depth reaches the cap only if no level was dropped.
    std::string input = std::string(PDF_MAX_NESTING, '[') + std::string(PDF_MAX_NESTING, ']');
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    Gf_ObjectR o = pdf_ParseDirectObject(&in, &buf);
    int depth = 0;
    while (o.getType() == OBJ_ARRAY) {
        ++depth;
        o = o.asArray().getItem(0);
    }
    EXPECT_EQ(depth, PDF_MAX_NESTING);
}

TEST(ParserHostile, OneMegabyteStringSurvivesWhole)
{
    // 1 << 20 is 1,048,576 bytes of 'q'. The string must come back at full length with every byte
    // equal to the input.
    std::string body(1 << 20, 'q');
    std::string input = "3 0 obj (" + body + ") endobj";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    Gf_StringR s = pdf_ParseIndirectObject(&in, &buf, nullptr, nullptr, nullptr).asString();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.getLength(), 1 << 20);
    EXPECT_EQ(s.getBytes(), body);
    EXPECT_EQ(in.tell(), static_cast<int64_t>(input.size()));  // the token after the value is read
}

TEST(ParserHostile, ThirtyDigitIntegerSaturates)
{
    // Thirty digits overflow even 64-bit integers. toInt clamps to 2147483647 and to INT_MIN,
    // which is written -2147483647 - 1 because 2147483648 is not an int literal.
    std::string input = "<< /Length 123456789012345678901234567890 /N -123456789012345678901234567890 >>";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    Gf_DictR d = pdf_ParseDirectObject(&in, &buf).asDict();
    EXPECT_EQ(d.getItem("Length").toInt(), 2147483647);
    EXPECT_EQ(d.getItem("N").toInt(), -2147483647 - 1);
}

TEST(ParserHostile, TruncatedInputsEndCleanly)
{
    // Each input ends inside an open object, string or hex string. Whether parsing throws or not,
    // the stream must be at its end afterwards; seek(0) puts the parsers back at the opening
    // token.
    const char* inputs[] = {"[", "<<", "<</A [", "1 0 obj <</A (", "1 0 obj", "[(abc", "<</A <41"};
    for (const char* s : inputs) {
        std::string input(s);
        streams::MemoryInputStream in(input.data(), input.size());
        Pdf_LexBuf buf;
        try {
            pdf_lex(&in, &buf);
            in.seek(0);
            // Inputs that begin with "1 0 obj" go to the indirect-object parser, the rest to the
            // direct-object parser.
            if (input.rfind("1 0 obj", 0) == 0)
                pdf_ParseIndirectObject(&in, &buf, nullptr, nullptr, nullptr);
            else
                pdf_ParseDirectObject(&in, &buf);
        } catch (const PdfException&) {
        }
        EXPECT_TRUE(in.isEof()) << s;
    }
}

struct RectCase {
    std::string array;
    Gf_Rect rect;
};

TEST(Parser, ToRectAndToMatrix)
{
    // Reading the entries as x0, y0, x1, y1, the rows show normalisation: "[10 20 0 5]" gives 0,
    // 5, 10, 20, the smaller value of each pair first. "[1 2]" fills missing numbers with 0, the
    // string in "[(a) 1 2 3]" counts as 0, and an empty array gives a default Gf_Rect.
    const RectCase cases[] = {
        {"[10 20 0 5]", Gf_Rect(0, 5, 10, 20)},
        {"[1 2]", Gf_Rect(0, 0, 1, 2)},
        {"[(a) 1 2 3]", Gf_Rect(0, 1, 2, 3)},
        {"[0.5 -1.5 2 3.25]", Gf_Rect(0.5, -1.5, 2, 3.25)},
        {"[]", Gf_Rect()},
    };
    for (const RectCase& c : cases) {
        streams::MemoryInputStream in(c.array.data(), c.array.size());
        Pdf_LexBuf buf;
        Gf_Rect r = pdf_ToRect(pdf_ParseDirectObject(&in, &buf).asArray());
        EXPECT_EQ(r.x0, c.rect.x0) << c.array;
        EXPECT_EQ(r.y0, c.rect.y0) << c.array;
        EXPECT_EQ(r.x1, c.rect.x1) << c.array;
        EXPECT_EQ(r.y1, c.rect.y1) << c.array;
    }
    Gf_ArrayR a(0);
    a.pushInt(2);
    a.pushInt(0);
    a.pushInt(0);
    a.pushInt(2);
    // The entries fill a, b, c, d, e, f in order, and with only four entries e and f stay 0. After
    // 5.5 and a name are appended, e is 5.5 and the name in the f slot reads as 0.
    Gf_Matrix m = pdf_ToMatrix(a);
    EXPECT_EQ(m.a, 2);
    EXPECT_EQ(m.d, 2);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.c, 0);
    EXPECT_EQ(m.e, 0);
    EXPECT_EQ(m.f, 0);
    a.pushReal(5.5);
    a.pushItem(Gf_NameR("x"));
    m = pdf_ToMatrix(a);
    EXPECT_EQ(m.e, 5.5);
    EXPECT_EQ(m.f, 0);
    // An empty array handle and a dictionary viewed as an array both throw. An empty parsed array
    // does not throw; it gives a default rectangle.
    EXPECT_THROW(pdf_ToRect(Gf_ArrayR()), PdfException);
    EXPECT_THROW(pdf_ToMatrix(Gf_DictR(true).asArray()), PdfException);
}

} // namespace

TEST(ParserHostile, IntegersBeyondThirtyTwoBitsKeepTheirValue)
{
    // Some writers store the permission bits unsigned; the value must survive
    // so the file key can be derived from it. Integers stay integers, and
    // only their use as an int saturates.
    std::string input = "<< /P 4294967292 /Q -3000000000 /R -4 >>";
    streams::MemoryInputStream in(input.data(), input.size());
    Pdf_LexBuf buf;
    Gf_DictR d = pdf_ParseDirectObject(&in, &buf).asDict();
    // P keeps the integer 4294967292 exactly: isReal is false, toReal returns the full value, and
    // only toInt clamps to 2147483647. The tight print at the end shows all digits, so printing
    // does not pass the value through int.
    Gf_NumericR p = d.getItem("P").asNumeric();
    ASSERT_TRUE(p);
    EXPECT_FALSE(p.isReal());
    EXPECT_EQ(p.toReal(), 4294967292.0);
    EXPECT_EQ(p.toInt(), 2147483647);
    EXPECT_FALSE(d.getItem("Q").asNumeric().isReal());
    EXPECT_EQ(d.getItem("Q").asNumeric().toReal(), -3000000000.0);
    EXPECT_EQ(d.getItem("Q").toInt(), -2147483647 - 1);
    EXPECT_FALSE(d.getItem("R").asNumeric().isReal());
    EXPECT_EQ(d.getItem("R").toInt(), -4);
    EXPECT_EQ(tight(d), "<</P 4294967292/Q -3000000000/R -4>>");
}

// A dictionary (or an array) without its end runs into the next object's
// header: whatever stood where a key or value should, the header is left
// unread, so that the table reader and the repair scan still find it.
TEST(ParserHostile, ObjectLeftOpenLeavesTheNextHeaderUnread)
{
    // The header of the next object, with a leading newline. After each case, the unread text must
    // be this header once the white space before it is skipped.
    const std::string next = "\n2 0 obj << /Type /Catalog /Pages 3 0 R >> endobj\n";
    struct Case {
        std::string body;     // after "1 0 obj"
        std::string printed;  // "" when the object fails
    };
    const Case cases[] = {
        {"<< /Producer (x) junk", "<</Producer(x)>>"},
        {"<< /Producer (x)", "<</Producer(x)>>"},
        {"<< /Producer (x) 7", "<</Producer(x)>>"},
        {"<< /Count 1", "<</Count 1>>"},
        {"<< /Count 4294967296", "<</Count 4294967296>>"},
        {"<< /Parent 3 0 R", "<</Parent 3 0 R>>"},
        {"<< /Producer", "<</Producer<<>>>>"},
        {"<< /A 1 2 3", "<</A<<>>>>"},
        {"<< /D << /E (x)", "<</D<</E(x)>>>>"},
        {"<< /Kids [3 0 R", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each body runs once as a bare dictionary or array and once inside "1 0 obj", so both the
        // direct and the indirect parser must stop before "2 0 obj".
        for (bool indirect : {false, true}) {
            const std::string input = (indirect ? "1 0 obj " : "") + c.body + next;
            streams::MemoryInputStream in(input.data(), input.size());
            Pdf_LexBuf buf;
            LogCapture quiet;
            std::string printed;
            try {
                if (indirect) {
                    unsigned num = 0, gen = 0;
                    int64_t offset = 0;
                    printed = tight(pdf_ParseIndirectObject(&in, &buf, &num, &gen, &offset));
                    EXPECT_EQ(num, 1u);
                } else {
                    printed = tight(parseAfterOpen(input, in, buf));
                }
            } catch (const PdfException& e) {
                // Only the unclosed array row throws. printed then stays empty, which matches that
                // row's expected "".
                EXPECT_EQ(std::string(e.what()), kCorruptArray);
            }
            EXPECT_EQ(printed, c.printed);
            // Only white space between where reading stopped and the header.
            const std::string rest = input.substr(static_cast<std::size_t>(in.tell()));
            // The tokens 2, 0 and obj must all remain unread, e.g. "<< /Count 1" must not take "2
            // 0" as the start of a reference.
            EXPECT_EQ(rest.substr(rest.find_first_not_of(" \n")), next.substr(1));
        }
    }
}
