// Error files: exact CP949 bytes and the step check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "errfile.h"
#include "receptor/work_dir.h"

using namespace rcp;
using rcptest::WorkDir;

namespace {

// CP949 bytes of the texts, given here independently of the program's table.
const char* const kBoundaryError =
    "\xbb\xe7\xbe\xf7\xba\xce\xc1\xf6\xb0\xe6\xb0\xe8\xbc\xb1(boundary.dxf) "
    "\xc0\xdb\xbc\xba\xbf\xc0\xb7\xf9";
// Builds the last line of every error in the byte table: a fixed prefix, the three-digit code as
// text, and a fixed suffix. At 30 bytes it matches the last entry of each length list below except
// code 102.
std::string codeLine(const char* code) {
    return std::string("\xc4\xda\xb5\xe5 : ") + code +
           "[\xb8\xde\xb4\xba\xbe\xf3 \xba\xce\xb7\xcf" "5. \xc8\xae\xc0\xce]";
}

}  // namespace

// For each listed code, raise_error writes the file and the test compares every byte with the
// expected lines, each led by one blank and ended by CR LF.
TEST(ErrFile, ExactBytesOfEveryCode) {
    struct Case {
        int code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {1, {kBoundaryError,
             "\xb0\xe6\xb0\xe8\xbc\xb1\xb8\xb8 \xbb\xf5\xc6\xc4\xc0\xcf\xbf\xa1 \xb4\xd9\xbd\xc3 "
             "\xc0\xfa\xc0\xe5\xc7\xcf\xbc\xbc\xbf\xe4.",
             codeLine("001")}},
        {2, {"\xb9\xf6\xc0\xfc \xc0\xfa\xc0\xe5 \xbf\xc0\xb7\xf9",
             "CAD 2007\xb9\xf6\xc0\xfc(boundary.dxf)\xc0\xb8\xb7\xce \xc0\xfa\xc0\xe5\xc7\xcf\xbc\xbc\xbf\xe4.",
             codeLine("002")}},
        {3, {kBoundaryError,
             "\xbb\xe7\xbe\xf7\xba\xce\xc1\xf6\xb0\xe6\xb0\xe8\xbc\xb1\xc0\xba "
             "\xb2\xc0\xc1\xf6\xc1\xa1\xc0\xcc \xc1\xb8\xc0\xe7\xc7\xcf\xb4\xc2",
             "\xb4\xd9\xb0\xa2\xc7\xfc\xc0\xb8\xb7\xce \xbb\xfd\xbc\xba\xc7\xcf\xbc\xbc\xbf\xe4.",
             codeLine("003")}},
        {4, {kBoundaryError,
             "\xbb\xe7\xbe\xf7\xba\xce\xc1\xf6\xb0\xe6\xb0\xe8\xbc\xb1(\xc6\xfa\xb8\xae\xb6\xf3\xc0\xce)"
             "\xc0\xba \xb4\xdd\xc7\xf4\xc1\xae \xc0\xd6\xbe\xee\xbe\xdf\xb8\xb8 \xc7\xd5\xb4\xcf\xb4\xd9.",
             codeLine("004")}},
        {5, {kBoundaryError,
             "\xba\xce\xc1\xf6\xb0\xe6\xb0\xe8Layer \xc0\xcc\xb8\xa7\xc0\xbb boundary\xb7\xce "
             "\xbc\xb3\xc1\xa4 \xb9\xd7",
             "\xb8\xf0\xb5\xce \xbc\xd2\xb9\xae\xc0\xda\xb7\xce \xc0\xd4\xb7\xc2\xc7\xcf\xbc\xbc\xbf\xe4"
             "(\xb4\xeb\xb9\xae\xc0\xda \xba\xd2\xb0\xa1).",
             codeLine("005")}},
        {101, {"\xb9\xf6\xc0\xfc \xc0\xfa\xc0\xe5 \xbf\xc0\xb7\xf9",
               "CAD 2007\xb9\xf6\xc0\xfc(topy.dxf)\xc0\xb8\xb7\xce \xc0\xfa\xc0\xe5\xc7\xcf\xbc\xbc\xbf\xe4.",
               codeLine("101")}},
    };
    // Each case gets a fresh WorkDir, so no file from an earlier case can be mistaken for the new
    // one.
    for (const Case& c : cases) {
        WorkDir d;
        raise_error(d.file("0error.txt"), c.code);
        std::string expect;
        // The expected file is the same form that errorBytes in the rcpbound test builds.
        for (const std::string& l : c.lines) expect += " " + l + "\r\n";
        EXPECT_EQ(d.read("0error.txt"), expect) << c.code;
    }
    // Byte lengths of the texts, without the leading blank.
    const std::pair<int, std::vector<std::size_t>> lengths[] = {
        {1, {37, 34, 30}}, {2, {14, 42, 30}},     {3, {37, 34, 22, 30}}, {4, {37, 50, 30}},
        {5, {37, 39, 38, 30}}, {101, {14, 38, 30}}, {102, {21, 46, 34}},  {201, {37, 39, 47, 36, 30}}};
    // Checks only byte lengths from error_lines. This also covers codes 102 and 201, which have no
    // byte case above; the size check comes first so the index loop cannot run past the list.
    for (const auto& [code, lens] : lengths) {
        const auto& lines = error_lines(code);
        ASSERT_EQ(lines.size(), lens.size()) << code;
        for (std::size_t i = 0; i < lens.size(); ++i) EXPECT_EQ(lines[i].size(), lens[i]) << code;
    }
    // Code 102 ends with a different suffix, so its last line is 34 bytes instead of the 30 of
    // codeLine.
    EXPECT_EQ(error_lines(102).back(),
              "\xc4\xda\xb5\xe5 : 102[\xb8\xde\xb4\xba\xbe\xf3 \xba\xce\xb7\xcf(\xbf\xc0\xb7\xf9) \xc8\xae\xc0\xce]");
    // 6 is not a known code. error_lines throws instead of returning an empty list, so raise_error
    // can never write an empty file for it.
    EXPECT_THROW(error_lines(6), std::invalid_argument);
}

// The 500 '#' bytes are longer than any error text, so a write that only overwrote the start
// without truncating would leave '#' behind.
TEST(ErrFile, ErrorFileReplacesAnOlderOne) {
    WorkDir d;
    d.write("0error.txt", std::string(500, '#'));
    raise_error(d.file("0error.txt"), 2);
    std::string s = d.read("0error.txt");
    EXPECT_EQ(s.find('#'), std::string::npos);
    // 15 bytes: the leading blank plus the 14-byte first line of code 2 from the length table.
    EXPECT_EQ(s.substr(0, 15), " \xb9\xf6\xc0\xfc \xc0\xfa\xc0\xe5 \xbf\xc0\xb7\xf9");
}

// The check passes only when the error file is absent and can be created, and it never leaves a
// file of its own behind.
TEST(ErrFile, CheckPreviousStep) {
    WorkDir d;
    EXPECT_TRUE(check_previous_step(d.file("0error.txt")));
    EXPECT_FALSE(d.exists("0error.txt"));  // the probe is removed again
    // An empty file is enough: its presence alone fails the check, whatever it holds.
    d.write("0error.txt", "");
    EXPECT_FALSE(check_previous_step(d.file("0error.txt")));
    EXPECT_TRUE(d.exists("0error.txt"));   // an error file is never deleted
    // A folder in which nothing can be created: the check fails.
    if (::geteuid() != 0) {
        ::chmod(d.path().c_str(), 0500);
        // With mode 0500 the folder can be entered but not written, so the probe cannot be
        // created. Mode 0700 is set again afterwards so the folder is writable.
        EXPECT_FALSE(check_previous_step(d.file("1error.txt")));
        ::chmod(d.path().c_str(), 0700);
    }
}
