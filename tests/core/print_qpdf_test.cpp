// What the printer writes, read back by an independent PDF reader (qpdf).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "objects/obj_print.h"
#include "objects/packobj.h"
#include "streams/stream.h"
#include "support/test_util.h"

namespace {

// qpdf must be runnable from the shell. system returns 0 only when the version command succeeds;
// otherwise the test is skipped.
bool haveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// A minimal file: catalog, pages, one page, and the test value as object 4,
// every object written with printObject and streamPrintf.
std::string writePdf(const Gf_ObjectR& value, bool tight)
{
    // Objects 1 to 4 in order. packobj's "!n 0" makes a reference, so the catalog points to pages
    // 2, which lists page 3, and the page's /X points to the value under test.
    std::vector<Gf_ObjectR> objs = {
        packobj("<< /Type /Catalog /Pages !2 0 >>"),
        packobj("<< /Type /Pages /Kids [ !3 0 ] /Count 1 >>"),
        packobj("<< /Type /Page /Parent !2 0 /MediaBox [ 0 0 612 792 ] /X !4 0 >>"),
        value,
    };
    streams::MemoryOutputStream out;
    streamPrintf(&out, "%%PDF-1.4\n");
    std::vector<int64_t> offsets;
    for (std::size_t i = 0; i < objs.size(); ++i) {
        // Each object's byte offset is recorded before its header is written, for the
        // cross-reference table.
        offsets.push_back(out.tell());
        streamPrintf(&out, "%d 0 obj\n", static_cast<int>(i + 1));
        printObject(objs[i], &out, tight);
        streamPrintf(&out, "\nendobj\n");
    }
    int64_t xref = out.tell();
    // Entry 0 is the head of the free list. Each later entry is a 10-digit offset, a 5-digit
    // generation and "n", with every line exactly 20 bytes, as the cross-reference format
    // requires.
    streamPrintf(&out, "xref\n0 %d\n0000000000 65535 f \n", static_cast<int>(objs.size() + 1));
    for (int64_t off : offsets) streamPrintf(&out, "%010lld 00000 n \n", static_cast<long long>(off));
    streamPrintf(&out, "trailer\n");
    printObject(packobj("<< /Size %i /Root !1 0 >>", static_cast<int>(objs.size() + 1)), &out, tight);
    // streamPrintf formats its text, so "%%%%" in the format yields the "%%EOF" marker.
    streamPrintf(&out, "\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(xref));
    return out.data();
}

Gf_ObjectR testValue()
{
    Gf_DictR d(true);
    // Covers parentheses, backslash and control-character escapes, bytes that force hex, an empty
    // string, a name with delimiters and '#', reals at both ends of the range, and nested
    // containers holding a reference and null.
    d.putItem("Text", Gf_StringR(std::string("a(b)\\c$ (nested (parens)) \r\n\t\b\f end")));
    d.putItem("Bin", Gf_StringR(std::string("\x00\xFF\x01", 3)));
    d.putItem("Empty", Gf_StringR(std::string()));
    d.putItem("Name", Gf_NameR("A B#C/D(E)[F]"));
    d.putItem("Small", Gf_NumericR(0.000001));
    d.putItem("Big", Gf_NumericR(1e20));
    d.putItem("Half", Gf_NumericR(-0.5));
    d.putItem("Precise", Gf_ArrayR(Gf_NumericR(595.275591), Gf_NumericR(0.00048828125)));
    d.putItem("Int", Gf_NumericR(-42));
    Gf_ArrayR nested(0);
    nested.pushItem(Gf_ArrayR(Gf_RefR(3, 0), Gf_NullR()));
    nested.pushItem(Gf_DictR("K", Gf_BoolR(true)));
    d.putItem("Nested", nested);
    return d;
}

class PrintedFileReadByQpdf : public ::testing::TestWithParam<bool> {};

TEST_P(PrintedFileReadByQpdf, ValuesSurvive)
{
    if (!haveQpdf()) GTEST_SKIP() << "qpdf not installed";
    bool tight = GetParam();
    // The process id and layout suffix keep concurrent runs, and the two parameter values, from
    // writing to the same file.
    std::string path = ::testing::TempDir() + "ds_print_" + std::to_string(::getpid()) + (tight ? "_t" : "_i") + ".pdf";
    {
        std::ofstream f(path, std::ios::binary);
        f << writePdf(testValue(), tight);
    }
    std::string check;
    // qpdf's check must exit 0 and report no syntax errors, for both the tight and the indented
    // layout.
    int status = test_support::run("qpdf --check '" + path + "'", &check, test_support::Stderr::Merge);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;

    std::string json;
    status = test_support::run("qpdf --json=2 --json-key=qpdf '" + path + "'", &json, test_support::Stderr::Merge);
    EXPECT_EQ(status, 0) << json;
    // Each fragment is qpdf's JSON for one value read back from the file: the binary string
    // arrives as the bytes 00 ff 01, the names and text keep their escaped characters, and the
    // reals keep their digits.
    const char* expected[] = {
        "\"/Text\": \"u:a(b)\\\\c$ (nested (parens)) \\r\\n\\t\\b\\f end\"",
        "\"/Bin\": \"b:00ff01\"",
        "\"/Empty\": \"u:\"",
        "\"/Name\": \"/A B#C/D(E)[F]\"",
        "\"/Small\": 0.00000100",
        "\"/Big\": 100000000000000000000.0",
        "\"/Half\": -0.5",
        "\"/Precise\": [\n            595.275591,\n            0.00048828125\n          ]",
        "\"/Int\": -42",
        "\"3 0 R\"",
        "\"/K\": true",
    };
    for (const char* e : expected) EXPECT_NE(json.find(e), std::string::npos) << e << "\n" << json;
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Printer, PrintedFileReadByQpdf, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Tight" : "Indented"; });

} // namespace
