// PostScript calculator functions: a table of programs with their results or
// errors, compiled from function streams and run.
#include <algorithm>
#include <cmath>
#include <limits>

#include "function/function_fixture.h"

namespace function_test {
namespace {

// Exact exception texts. A row's expected error is compared with the text of whichever failure
// happens first, whether at load or at evaluation.
const char* const kSyntax = "Syntax Error: postscript calculator";
const char* const kOverflow = "RangeCheck: stackoverflow in calculator";
const char* const kUnderflow = "RangeCheck: stackunderflow in calculator";
const char* const kType = "Type Mismatch error in PostScript calculator.";
const char* const kUndefined = "RangeCheck: undefinedresult in calculator";

struct Program {
    const char* label;
    std::string text;
    // The input count also becomes the function's expected input count at load, and it sets how
    // many domain pairs the default domain gets.
    std::vector<double> in;   // one input per value, each with Domain [-1e9 1e9]
    // For error rows only the length matters: it is passed to load as the output count, but its
    // values are never compared.
    std::vector<double> out;  // expected outputs (no /Range unless range is set)
    const char* error = nullptr;  // expected load or evaluation error, or null
    std::string range = "";   // a /Range entry's array, when the program has one
    std::string domain = "";  // a /Domain array replacing the wide default
};

// Loads the program as object 5 and runs it once; compares with the row.
void check(const Program& p)
{
    SCOPED_TRACE(p.label);
    // With no explicit domain, each input gets the pair -1e9 1e9, so no realistic input is
    // clipped. A program with no inputs gets the empty array "[ ]".
    std::string domain = p.domain;
    if (domain.empty()) {
        domain = "[";
        for (size_t i = 0; i < p.in.size(); ++i) domain += " -1000000000 1000000000";
        domain += " ]";
    }
    FunctionFile f;
    // The stream lives at object 5 of a fresh file for every row, so no row can see another row's
    // function.
    f.stream(5, "/FunctionType 4 /Domain " + domain + (p.range.empty() ? "" : " /Range " + p.range), p.text);
    std::string error;
    // A failed load yields a null handle plus the exception text. A row with no expected error
    // then fails against "", because the text is never empty.
    Pdf_FunctionR fn = f.load(5, int(p.in.size()), int(p.out.size()), &error);
    if (!fn) {
        EXPECT_EQ(error, p.error ? p.error : "") << "load failed";
        return;
    }
    std::vector<double> got(p.out.size());
    // Evaluation errors surface as PdfException, so rows such as idiv by zero reach this catch
    // rather than the load branch.
    try {
        fn->eval(p.in.data(), int(p.in.size()), got.data(), int(got.size()));
    } catch (const PdfException& e) {
        EXPECT_EQ(std::string(e.what()), p.error ? p.error : "") << "evaluation failed";
        return;
    }
    // This ASSERT returns only from check, not from the TEST, so the rows after a failing row
    // still run.
    ASSERT_EQ(p.error, nullptr) << "no error, expected " << p.error;
    for (size_t j = 0; j < got.size(); ++j) {
        // NaN never equals itself, so it is checked with isnan, and infinities must match exactly.
        // Every other output gets a relative tolerance of 1e-6 times max(1, |expected|), so an
        // expected 5000 allows 0.005 and an expected 0.25 allows 1e-6.
        if (std::isnan(p.out[j])) EXPECT_TRUE(std::isnan(got[j])) << "output " << j;
        else if (std::isinf(p.out[j])) EXPECT_EQ(got[j], p.out[j]) << "output " << j;
        else EXPECT_NEAR(got[j], p.out[j], 1e-6 * std::max(1.0, std::fabs(p.out[j]))) << "output " << j;
    }
}

// Marks an expected NaN output, which check compares with isnan instead of EXPECT_NEAR.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Calculator, Programs)
{
    // Fields are label, text, inputs, outputs, error, range and domain. In the first two rows the
    // domain [0 1] clips the input before the program runs, so 1.5 becomes 1 and doubles to 2.
    // Where a program leaves extra items, the outputs are read from the top of the stack, and
    // inputs are pushed in order, so { sub } on 5 and 3 gives 2.
    const Program rows[] = {
        {"double, clipped by the domain", "{ 2 mul }", {0.75}, {1.5}, nullptr, "[0 10]", "[0 1]"},
        {"double of an input above the domain", "{ 2 mul }", {1.5}, {2}, nullptr, "[0 10]", "[0 1]"},
        {"ifelse true", "{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7}, {1}, nullptr, "[0 1]"},
        {"ifelse false", "{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.3}, {0}, nullptr, "[0 1]"},
        {"items below the outputs are ignored", "{ pop 1 2 }", {0}, {2}, nullptr, "[0 10]"},
        {"two inputs, the last on top", "{ sub }", {5, 3}, {2}},
        {"range clips each output", "{ pop -5 5 }", {0}, {0, 1}, nullptr, "[0 1 0 1]"},
        {"one space before the brace", " { 3 }", {}, {3}},
        {"comments and line breaks", "{ 1 % one\n 2 add\r\n}", {}, {3}},
        {"integer wrap-around", "{ 2147483647 1 add }", {}, {-2147483648.0}},
        {"wrap-around stays an integer", "{ 2147483647 1 add 2 idiv }", {}, {-1073741824.0}},
        {"multiplication wraps", "{ 65536 65536 mul 1 add }", {}, {1}},
        {"neg of the smallest integer", "{ -2147483648 neg }", {}, {-2147483648.0}},
        {"abs of the smallest integer", "{ -2147483648 abs }", {}, {-2147483648.0}},
        {"abs real", "{ -2.5 abs }", {}, {2.5}},
        {"idiv", "{ -7 2 idiv }", {}, {-3}},
        {"mod sign of the dividend", "{ -7 2 mod 7 -2 mod }", {}, {-1, 1}},
        {"smallest integer idiv -1", "{ -2147483648 -1 idiv }", {}, {-2147483648.0}},
        {"smallest integer mod -1", "{ -2147483648 -1 mod }", {}, {0}},
        {"idiv by zero", "{ 1 0 idiv }", {}, {0}, kUndefined},
        {"mod by zero", "{ 1 0 mod }", {}, {0}, kUndefined},
        {"idiv of a real", "{ 7.0 2 idiv }", {}, {0}, kType},
        {"atan quadrants", "{ -1 0 atan 1 0 atan 0 -1 atan }", {}, {-90, 90, 180}},
        {"round and truncate", "{ 2.5 round -2.5 round -2.5 truncate }", {}, {3, -3, -2}},
        {"round of an integer stays an integer", "{ 7 round 2 idiv }", {}, {3}},
        {"floor, ceiling", "{ -1.5 floor -1.5 ceiling }", {}, {-2, -1}},
        {"roll", "{ 1 2 3 3 1 roll }", {}, {3, 1, 2}},
        {"roll backwards", "{ 1 2 3 3 -1 roll }", {}, {2, 3, 1}},
        {"roll by more than n", "{ 1 2 3 3 7 roll }", {}, {3, 1, 2}},
        {"roll by the smallest integer", "{ 1 2 3 3 -2147483648 roll }", {}, {3, 1, 2}},
        {"roll of nothing", "{ 1 2 0 5 roll }", {}, {1, 2}},
        {"roll of too many", "{ 1 2 3 1 roll }", {}, {1, 2}, kUnderflow},
        {"copy", "{ 1 2 3 2 copy }", {}, {1, 2, 3, 2, 3}},
        {"copy of too many", "{ 1 2 3 copy }", {}, {0}, kUnderflow},
        {"copy of a negative count", "{ 1 2 -1 copy }", {}, {0}, kUnderflow},
        {"index", "{ 1 2 3 2 index }", {}, {1, 2, 3, 1}},
        {"index past the bottom", "{ 1 2 2 index }", {}, {0}, kUnderflow},
        {"exch and dup", "{ 1 2 exch dup }", {}, {2, 1, 1}},
        {"exch of one item", "{ 1 exch }", {}, {0}, kUnderflow},
        {"bitshift right", "{ 256 -4 bitshift }", {}, {16}},
        {"bitshift right fills zeros", "{ -1 -28 bitshift }", {}, {15}},
        {"bitshift left", "{ 1 4 bitshift }", {}, {16}},
        {"bitshift left of a negative", "{ -1 4 bitshift }", {}, {-16}},
        {"bitshift by 40", "{ 1 40 bitshift }", {}, {0}},
        {"bitshift by -40", "{ -1 -40 bitshift }", {}, {0}},
        {"bitshift by 32", "{ 1 32 bitshift }", {}, {0}},
        {"and or xor not of integers", "{ 12 10 and 12 10 or 12 10 xor 0 not }", {}, {8, 14, 6, -1}},
        {"booleans", "{ true false or { 1 } { 0 } ifelse true true xor { 1 } { 0 } ifelse }", {}, {1, 0}},
        {"not of a real", "{ 1.0 not }", {}, {0}, kType},
        {"eq of an integer and a real", "{ 1 1.0 eq { 1 } { 0 } ifelse }", {}, {1}},
        {"eq of an integer and a bool", "{ 1 true eq }", {}, {0}, kType},
        {"comparisons", "{ 1 2 lt { 1 } { 0 } ifelse 2 2 ge { 1 } { 0 } ifelse 2.5 3 gt { 1 } { 0 } ifelse }", {}, {1, 1, 0}},
        {"ne of NaN", "{ 0 0 div dup ne { 1 } { 0 } ifelse }", {}, {1}},
        {"lt of a bool", "{ true 1 lt }", {}, {0}, kType},
        {"div by zero is infinite", "{ 1 0 div }", {}, {std::numeric_limits<double>::infinity()}},
        {"sqrt of a negative", "{ -1 sqrt }", {}, {kNaN}},
        {"exp, ln, log", "{ 2 10 exp 1 ln 100 log }", {}, {1024, 0, 2}},
        {"sin and cos in degrees", "{ 90 sin 180 cos }", {}, {1, -1}},
        {"cvi truncates", "{ -2.7 cvi 2 idiv }", {}, {-1}},
        {"cvi of a huge real", "{ 3000000000.0 cvi }", {}, {0}, kUndefined},
        {"cvi of infinity", "{ 1 0 div cvi }", {}, {0}, kUndefined},
        {"cvi of NaN", "{ 0 0 div cvi }", {}, {0}, kUndefined},
        {"cvi at the limits", "{ 2147483647.9 cvi -2147483648.5 cvi }", {}, {2147483647.0, -2147483648.0}},
        {"cvr", "{ 3 cvr 2 idiv }", {}, {0}, kType},
        {"oversized integer is a real", "{ 99999999999 }", {}, {99999999999.0}},
        {"oversized integer is no integer", "{ 99999999999 1 idiv }", {}, {0}, kType},
        {"if true", "{ true { 1 } if }", {}, {1}},
        {"if false", "{ 5 false { 1 } if }", {}, {5}},
        {"nested conditionals",
         "{ dup 0 lt { pop -1 } { dup 0 gt { pop 1 } { pop 0 } ifelse } ifelse }", {-3}, {-1}},
        {"nested conditionals, second branch",
         "{ dup 0 lt { pop -1 } { dup 0 gt { pop 1 } { pop 0 } ifelse } ifelse }", {0}, {0}},
        {"if with a bool input stack", "{ 1 2 true { exch } if }", {}, {2, 1}},
        {"100 pushes", "{" + [] { std::string s; for (int i = 0; i < 100; ++i) s += " 1"; return s; }() + " }",
         {}, {1}},
        {"101 pushes", "{" + [] { std::string s; for (int i = 0; i < 101; ++i) s += " 1"; return s; }() + " }",
         {}, {1}, kOverflow},
        {"copy beyond the stack", "{" + [] { std::string s; for (int i = 0; i < 60; ++i) s += " 1"; return s; }() +
         " 50 copy }", {}, {1}, kOverflow},
        {"pop of an empty stack", "{ pop }", {}, {0}, kUnderflow},
        {"too few outputs", "{ 1 }", {}, {0, 0}, kUnderflow},
        {"an output that is a bool", "{ true }", {}, {0}, kType},
        // Compile errors.
        {"line break before the brace", "\n{ 1 }", {}, {1}, kSyntax},
        {"two spaces before the brace", "  { 1 }", {}, {1}, kSyntax},
        {"missing closing brace", "{ 1 2 add", {}, {3}, kSyntax},
        {"unknown operator", "{ 1 foo }", {}, {1}, kSyntax},
        {"a name", "{ /x }", {}, {1}, kSyntax},
        {"a string", "{ (x) }", {}, {1}, kSyntax},
        {"procedure without if", "{ 1 { 2 } }", {}, {1}, kSyntax},
        {"if with two procedures", "{ true { 1 } { 2 } if }", {}, {1}, kSyntax},
        {"ifelse with one procedure", "{ true { 1 } ifelse }", {}, {1}, kSyntax},
        {"null keyword", "{ null }", {}, {1}, kSyntax},
        {"text after the program is not read", "{ 4 } garbage (", {}, {4}},
        {"100,000 nested braces", "{" + std::string(100000, '{'), {}, {1}, kSyntax},
        {"deep but allowed nesting", [] {
             // The program brace holds 98 nested `{ true ... } if` levels around the innermost `{
             // 7 } if`. Each if consumes the true pushed just before its procedure, so the operand
             // stack stays shallow and only the nesting depth grows.
             std::string s = "{ true";
             for (int i = 0; i < 98; ++i) s += " { true";
             s += " { 7 } if";
             for (int i = 0; i < 98; ++i) s += " } if";
             return s + " }";
         }(), {}, {7}},
        {"nesting past the cap", [] {
             // The same shape with 150 nested levels must fail at compile time, while the 98-level
             // version above must succeed. The nesting limit therefore lies between those two
             // depths.
             std::string s = "{ true";
             for (int i = 0; i < 150; ++i) s += " { true";
             s += " { 7 } if";
             for (int i = 0; i < 150; ++i) s += " } if";
             return s + " }";
         }(), {}, {7}, kSyntax},
    };
    // Each row runs under its own SCOPED_TRACE label, so a failure message names the row it came
    // from.
    for (const Program& p : rows) check(p);
}

// A long program grows the code array in steps and runs through every item.
TEST(Calculator, LongProgram)
{
    // Builds 0 followed by 5000 "1 add" pairs, which is 10,001 items. The stack never holds more
    // than two values, so only the code length is stressed, and the result should be exactly 5000.
    std::string text = "{ 0";
    for (int i = 0; i < 5000; ++i) text += " 1 add";
    text += " }";
    // With no inputs, check builds the domain "[ ]" and loads the program with zero inputs and one
    // output.
    check({"5000 additions", text, {}, {5000}, nullptr});
}

TEST(Calculator, EvaluationsAreIndependent)
{
    FunctionFile f;
    // A single-input squaring function with domain and range [0 1], loaded once and then evaluated
    // repeatedly.
    f.stream(5, "/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ dup mul }");
    Pdf_FunctionR fn = f.load(5, 1, 1);
    ASSERT_TRUE(fn);
    // Eleven runs on the same handle, from 0 to 1 in steps of 0.1, must each give the square of
    // their own input, so no stack contents carry over from one evaluation to the next.
    for (int i = 0; i <= 10; ++i) EXPECT_DOUBLE_EQ(eval(fn, {i / 10.0})[0], (i / 10.0) * (i / 10.0));
    // The function was loaded for one input, so two inputs are rejected at evaluation time with an
    // argument count error.
    EXPECT_EQ(evalError(fn, {0.5, 0.5}), "RangeCheck: function argument count mismatch");
}

}  // namespace
}  // namespace function_test
