// Real numbers between the file and the printer: the lexer reads the double
// nearest to the digits a file spells, and the printer writes each double in
// fixed notation with the digits it takes to read back the same double.
// Python's float() and repr() are the independent judges of both.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "file/lex.h"
#include "objects/obj_print.h"
#include "streams/stream.h"
#include "support/test_util.h"

namespace {

using test_support::python;
using test_support::run;
using test_support::shellQuote;
using test_support::TempDir;
using test_support::writeFile;

std::string printed(double v)
{
    char buf[512];
    int n = printObjectToBuffer(Gf_NumericR(v), true, buf, sizeof buf);
    return std::string(buf, static_cast<std::size_t>(n));
}

// The value pdf_lex reads from text (which must be one number token).
double lexed(const std::string& text)
{
    streams::MemoryInputStream in(text.data(), text.size());
    Pdf_LexBuf buf;
    int t = pdf_lex(&in, &buf);
    EXPECT_EQ(pdf_lex(&in, &buf), LEX_EOF) << text;
    if (t == LEX_INT) return static_cast<double>(buf.longValue);
    EXPECT_EQ(t, LEX_REAL) << text;
    return buf.realValue;
}

std::string hexFloat(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// Runs a Python check over lines "HEX TEXT" (HEX a double in C's %a form)
// and returns what it prints: one line per row it finds wrong.
std::string pythonVerdict(const std::string& check, const std::vector<std::pair<double, std::string>>& rows)
{
    TempDir dir("reals");
    std::string data;
    for (const auto& r : rows) data += hexFloat(r.first) + " " + r.second + "\n";
    writeFile(dir.file("rows.txt"), data);
    writeFile(dir.file("check.py"), "import sys, math, decimal\n"
                                    "for line in open(sys.argv[1]):\n"
                                    "    h, t = line.split()\n"
                                    "    v = float.fromhex(h)\n" +
                                        check);
    std::string out;
    int status = run(python() + " " + shellQuote(dir.file("check.py")) + " " + shellQuote(dir.file("rows.txt")), &out,
                     test_support::Stderr::Merge);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// Python's reading of the text is the same double, sign of zero included.
const char* kSameDouble =
    "    f = float(t)\n"
    "    if f != v or math.copysign(1, f) != math.copysign(1, v):\n"
    "        print('python reads', t, 'as', repr(f), 'not', repr(v))\n";

// The printer's text, independently: the shortest digits (repr) in fixed
// notation, except that "%.1f" from 10^6 up and "%.8f" below 10^-4 stay
// where they already read back exactly.
const char* kPrinterForm =
    "    d = decimal.Decimal(repr(v)).normalize()\n"
    "    last = d.as_tuple().exponent\n"
    "    if abs(v) >= 1e6 and last >= -1: want = '%.1f' % v\n"
    "    elif 0 < abs(v) < 1e-4 and last >= -8: want = '%.8f' % v\n"
    "    else: want = format(d, 'f')\n"
    "    if t != want: print('printed', t, 'for', repr(v), 'want', want)\n";

struct RealCase {
    double value;
    const char* text;
};

// Rows that name the forms: the six-digit texts that were always exact stay
// as they were; longer ones get every digit they need, never an exponent.
const RealCase kPrinted[] = {
    {612.0, "612"},
    {0.5, "0.5"},
    {-2.25, "-2.25"},
    {0.0, "0"},
    {-0.0, "-0"},
    {100000.0, "100000"},
    {0.0001, "0.0001"},
    {1234567.0, "1234567.0"},
    {4294967292.0, "4294967292.0"},
    {1e20, "100000000000000000000.0"},
    {1e23, "99999999999999991611392.0"},
    {0.00001, "0.00001000"},
    {-0.000001, "-0.00000100"},
    {595.275591, "595.275591"},
    {841.889764, "841.889764"},
    {0.00048828125, "0.00048828125"},
    {1.0 / 3, "0.3333333333333333"},
    {0.1 + 0.2, "0.30000000000000004"},
    {1234567.25, "1234567.25"},
    {999999.95, "999999.95"},
    {0.0000999999999, "0.0000999999999"},
    {1.5e-9, "0.0000000015"},
    {-1.2345e-5, "-0.000012345"},
    {9007199254740993.0, "9007199254740992.0"},  // 2^53 + 1 is no double
};

TEST(Reals, PrintedFormsReadBackExactly)
{
    std::vector<std::pair<double, std::string>> rows;
    for (const RealCase& c : kPrinted) {
        std::string t = printed(c.value);
        EXPECT_EQ(t, c.text) << hexFloat(c.value);
        rows.emplace_back(c.value, t);
    }
    EXPECT_EQ(pythonVerdict(std::string(kSameDouble) + kPrinterForm, rows), "");
}

TEST(Reals, HugeTinyAndNonFiniteValuesHaveNoExponent)
{
    const double values[] = {DBL_MAX, -DBL_MAX, 1e300, DBL_MIN, -DBL_MIN, 5e-324, 1e-300, 2.5e-310};
    std::vector<std::pair<double, std::string>> rows;
    for (double v : values) {
        std::string t = printed(v);
        EXPECT_EQ(t.find_first_of("eE"), std::string::npos) << t;
        EXPECT_EQ(lexed(t), v) << t;
        rows.emplace_back(v, t);
    }
    EXPECT_EQ(pythonVerdict(std::string(kSameDouble) + kPrinterForm, rows), "");
    // PDF has no syntax for these.
    EXPECT_EQ(printed(HUGE_VAL), "0");
    EXPECT_EQ(printed(-HUGE_VAL), "0");
    EXPECT_EQ(printed(NAN), "0");
}

TEST(Reals, SweepOfMagnitudesPrintsAndReadsBackExactly)
{
    // Values of every length of digits over 80 decades, read back by the
    // lexer and by Python.
    const double mantissas[] = {1.0 / 3, 2.0 / 7, 0.1, 0.5952755905511811, 3.141592653589793, 1.4142135623730951,
                                0.00048828125, 0.123456789, 0.75, 0.999999999999, 1.0};
    std::vector<std::pair<double, std::string>> rows;
    for (int e = -40; e <= 40; ++e) {
        for (double m : mantissas) {
            for (double sign : {1.0, -1.0}) {
                double v = sign * m * std::pow(10.0, e);
                std::string t = printed(v);
                ASSERT_EQ(t.find_first_of("eE"), std::string::npos) << t;
                ASSERT_EQ(lexed(t), v) << t;
                rows.emplace_back(v, t);
            }
        }
    }
    EXPECT_EQ(pythonVerdict(std::string(kSameDouble) + kPrinterForm, rows), "");
}

TEST(Reals, LexerReadsTheNearestDouble)
{
    std::string zeros400(400, '0');
    std::string ones400(400, '1');
    // 2^53 + 1 lies halfway between two doubles: the digits far beyond the
    // 800th decide which one is nearest.
    std::string halfway = "9007199254740993." + std::string(900, '0');
    const std::string texts[] = {
        "595.275591", "841.889764", "0.00048828125", "0.1234567891", "-0.000000000000000000000000123",
        "123456789012345678901234567890.5", "0.30000000000000004", "9007199254740993.0", halfway,
        halfway + "1", "-" + halfway + "1", "0." + std::string(323, '0') + "5", "0." + zeros400 + "1",
        "-0." + zeros400 + "1", ones400 + ".5", "-" + ones400 + ".5", "00000000000000000000012.75",
        "1." + ones400, "-0.0", ".5", "-.25", "5.", "179769313486231570" + std::string(291, '0') + ".0",
    };
    std::vector<std::pair<double, std::string>> rows;
    for (const std::string& t : texts) rows.emplace_back(lexed(t), t);
    EXPECT_EQ(pythonVerdict(kSameDouble, rows), "");
}

TEST(Reals, ComputedValuesRoundToSixDigits)
{
    // Sums and products the library makes itself print as they always did.
    EXPECT_EQ(printed(pdf_RoundComputedReal(0.1 * 12)), "1.2");
    EXPECT_EQ(printed(pdf_RoundComputedReal(74.08800000000001)), "74.088");
    EXPECT_EQ(printed(pdf_RoundComputedReal(-12 - 0.3 * 12)), "-15.6");
    EXPECT_EQ(printed(pdf_RoundComputedReal(2.0 / 3)), "0.666667");
    EXPECT_EQ(printed(pdf_RoundComputedReal(612)), "612");
    EXPECT_EQ(printed(pdf_RoundComputedReal(0)), "0");
}

}  // namespace
