// Record layer: prefix and list reads, list and fixed writes, open modes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "receptor/work_dir.h"
#include "record_io.h"

using namespace rcp;
using rcptest::WorkDir;

namespace {

// OpenOrCreate keeps an existing file's content, so the reads see the bytes written just before.
RecordFile openText(const WorkDir& d, const std::string& bytes) {
    d.write("in.txt", bytes);
    RecordFile f;
    EXPECT_TRUE(open_file(f, d.file("in.txt"), OpenMode::OpenOrCreate));
    return f;
}

}  // namespace

// read_prefix gives the first width bytes of the next line, padded with blanks, and drops the rest
// of the line. A CR before the LF is not part of the text, as the CR LF cases show.
TEST(RecordIo, ReadPrefixTable) {
    struct Case {
        const char* text;
        std::size_t width;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"$ACADVER\n", 8, {"$ACADVER"}},
        {"\n", 8, {"        "}},
        {"AcDbPolylineX\n", 12, {"AcDbPolyline"}},
        {"ab\r\ncd\r\n", 4, {"ab  ", "cd  "}},                 // CR LF
        {"ab\ncd", 2, {"ab", "cd"}},                          // last line without end
        {"a\r\n\r\nb\n", 1, {"a", " ", "b"}},                 // empty line in CR LF
        {"\xb9\xf6\xc0\xfc x\n", 4, {"\xb9\xf6\xc0\xfc"}},    // bytes pass through
    };
    for (const Case& c : cases) {
        WorkDir d;
        RecordFile f = openText(d, c.text);
        std::string got;
        for (const std::string& want : c.expect) {
            ASSERT_TRUE(read_prefix(f, c.width, got)) << c.text;
            EXPECT_EQ(got, want) << c.text;
        }
        // With AtEnd::Report the end of the file returns false. Without it the end of the file is
        // fatal, as EndOfFileReportedOrFatal shows.
        EXPECT_FALSE(read_prefix(f, c.width, got, AtEnd::Report)) << c.text;
        EXPECT_TRUE(f.atEnd());
    }
}

// A character item skips empty and blank lines and leading tabs, and takes one value. Quotes are
// stripped, the value is cut or padded to the width, and the rest of the line is dropped so the
// next read starts on the following line.
TEST(RecordIo, ReadListCharactersTable) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* expect;
        const char* nextLine;  // what a prefix read gives afterwards
    };
    const Case cases[] = {
        {"\n   \n  90\nnext\n", 2, "90", "next"},           // empty and blank lines passed over
        {"AC1021 extra\nnext\n", 6, "AC1021", "next"},     // rest of line skipped
        {"100\nnext\n", 2, "10", "next"},                  // cut to the width
        {"AcDb3dPolylineVertex\nnext\n", 12, "AcDb3dPolyli", "next"},
        {"a/b\nnext\n", 1, "a", "next"},
        {"0\nnext\n", 3, "0  ", "next"},                   // filled with blanks
        {"'quoted text' x\nnext\n", 14, "quoted text   ", "next"},
        {"\t\tEOF\r\nnext\r\n", 3, "EOF", "next"},
    };
    for (const Case& c : cases) {
        WorkDir d;
        RecordFile f = openText(d, c.text);
        std::string s;
        ASSERT_TRUE(read_list(f, {chars(s, c.width)})) << c.text;
        EXPECT_EQ(s, c.expect) << c.text;
        std::string next;
        ASSERT_TRUE(read_prefix(f, 4, next));
        EXPECT_EQ(next, c.nextLine) << c.text;
    }
}

// One line per read unless the list needs more. "5,7" yields 5 and drops the 7, "1.25E+01" is
// 12.5, and "3*7" repeats 7 three times.
TEST(RecordIo, ReadListNumbersTable) {
    WorkDir d;
    RecordFile f = openText(d,
                            "5,7\n"
                            "  -12\n"
                            "+3\n"
                            "12\n"
                            "12.5\n"
                            "1.25E+01\n"
                            "-0.5e-3\n"
                            "200123.456789\n"
                            "1 2\n3\n"              // a list continues over lines
                            "3*7 8\n"               // repeat count
                            "4 , , 6\n"             // empty value keeps the former content
                            "9 / 10\n"              // slash ends the read
                            "after\n");
    std::int32_t i = 0;
    float r = 0;
    double dd = 0;
    ASSERT_TRUE(read_list(f, {integer(i)}));
    EXPECT_EQ(i, 5);
    ASSERT_TRUE(read_list(f, {integer(i)}));
    EXPECT_EQ(i, -12);
    ASSERT_TRUE(read_list(f, {integer(i)}));
    EXPECT_EQ(i, 3);
    ASSERT_TRUE(read_list(f, {real(r)}));
    EXPECT_EQ(r, 12.0f);
    ASSERT_TRUE(read_list(f, {real(r)}));
    EXPECT_EQ(r, 12.5f);
    ASSERT_TRUE(read_list(f, {real(r)}));
    EXPECT_EQ(r, 12.5f);
    ASSERT_TRUE(read_list(f, {real(dd)}));
    EXPECT_DOUBLE_EQ(dd, -0.0005);
    ASSERT_TRUE(read_list(f, {real(r)}));
    // The text is rounded straight to single precision, not first to double and then to single.
    EXPECT_EQ(r, 200123.456789f);  // rounded once, to single
    std::int32_t v[4] = {0, 0, 0, 0};
    ASSERT_TRUE(read_list(f, {integers(v, 3)}));
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
    ASSERT_TRUE(read_list(f, {integers(v, 4)}));
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 7);
    EXPECT_EQ(v[2], 7);
    EXPECT_EQ(v[3], 8);
    std::int32_t a = -1, b = -1, c = -1;
    ASSERT_TRUE(read_list(f, {integer(a), integer(b), integer(c)}));
    EXPECT_EQ(a, 4);
    // The empty value between two commas leaves b at its former -1.
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 6);
    a = b = -1;
    ASSERT_TRUE(read_list(f, {integer(a), integer(b)}));
    EXPECT_EQ(a, 9);
    // The slash ends the read, so b keeps -1 and "10" is dropped with the rest of the line.
    EXPECT_EQ(b, -1);
    std::string s;
    ASSERT_TRUE(read_list(f, {chars(s, 5)}));
    EXPECT_EQ(s, "after");
}

// A character item stops at the first blank, so "ncols" is padded to 14 and the number after it is
// read as the next item.
TEST(RecordIo, ReadListMixedItemsAndSkip) {
    WorkDir d;
    RecordFile f = openText(d,
                            "ncols       11\n"
                            "xllcorner   200000.900\n"
                            "NODATA_value  -9999\n"
                            "1 -8888\n");
    std::string label;
    std::int32_t n = 0;
    float x = 0;
    ASSERT_TRUE(read_list(f, {chars(label, 14), integer(n)}));
    EXPECT_EQ(label, "ncols         ");
    EXPECT_EQ(n, 11);
    ASSERT_TRUE(read_list(f, {chars(label, 14), real(x)}));
    EXPECT_EQ(x, 200000.9f);
    ASSERT_TRUE(read_list(f, {}));  // no items: one line skipped
    std::int32_t row[2];
    ASSERT_TRUE(read_list(f, {integers(row, 2)}));
    EXPECT_EQ(row[1], -8888);
    EXPECT_FALSE(read_list(f, {}, AtEnd::Report));
}

// End of file with AtEnd::Report returns false. That holds even after part of a list was filled,
// and the items already read keep their values.
TEST(RecordIo, EndOfFileReportedOrFatal) {
    WorkDir d;
    {
        RecordFile f = openText(d, "\n  \n");
        std::string s;
        EXPECT_FALSE(read_list(f, {chars(s, 2)}, AtEnd::Report));
    }
    {
        RecordFile f = openText(d, "1\n");
        std::int32_t a = 0, b = 0;
        // The list runs out of lines half way.
        EXPECT_FALSE(read_list(f, {integer(a), integer(b)}, AtEnd::Report));
        EXPECT_EQ(a, 1);
    }
    {
        RecordFile f = openText(d, "");
        std::string s;
        try {
            read_prefix(f, 8, s);
            FAIL() << "end of file must be fatal";
        } catch (const FatalError& e) {
            // The fatal error carries the file's path, both in its message and from file().
            EXPECT_NE(std::string(e.what()).find("in.txt"), std::string::npos) << e.what();
            EXPECT_EQ(e.file(), d.file("in.txt"));
        }
    }
}

TEST(RecordIo, NotANumberIsFatalAndNamesTheFile) {
    // Integers reject words, decimals, hex, values past int32 such as 99999999999, double signs
    // and an empty quoted value.
    const char* bad[] = {"ENDSEC", "12abc", "1.5", "nan", "inf", "0x10", "99999999999", "--1", ""};
    for (const char* t : bad) {
        WorkDir d;
        RecordFile f = openText(d, std::string("'") + t + "'\n");
        std::int32_t i = 0;
        // Quoted or not, none of these is an integer.
        EXPECT_THROW(read_list(f, {integer(i)}), FatalError) << t;
    }
    // Reals reject nan, infinities, a value past the range such as 1e999, hex floats and malformed
    // numbers. Any read that succeeds is reported with its value.
    const char* badReal[] = {"ENDSEC", "nan", "inf", "-inf", "1e999", "0x1p3", "1.2.3", "+-1"};
    for (const char* t : badReal) {
        WorkDir d;
        RecordFile f = openText(d, std::string(t) + "\n");
        float r = 0;
        try {
            read_list(f, {real(r)});
            ADD_FAILURE() << t << " read as " << r;
        } catch (const FatalError& e) {
            EXPECT_NE(std::string(e.what()).find("in.txt"), std::string::npos);
        }
    }
}

// Each record starts with one blank, and items are separated by one blank. Strings are written as
// they are, trailing blanks included, and reals in their shortest form, so -5.0f writes as "-5".
// Records end with CR LF.
TEST(RecordIo, WriteListForms) {
    WorkDir d;
    {
        RecordFile f;
        ASSERT_TRUE(open_file(f, d.file("out.txt"), OpenMode::OpenOrCreate));
        write_list(f, {"abc"});
        write_list(f, {"2024-04-01", " ", "12:30:05  "});
        write_list(f, {std::int32_t{1}, std::int32_t{-20}});
        write_list(f, {200000.5f, 12.25});
        write_list(f, {"F0017111", std::int32_t{5}, -5.0f, 10.0f});
        close_file(f);
    }
    EXPECT_EQ(d.read("out.txt"),
              " abc\r\n"
              " 2024-04-01 12:30:05  \r\n"
              " 1 -20\r\n"
              " 200000.5 12.25\r\n"
              " F0017111 5 -5 10\r\n");
}

// Reals written by write_list read back bit-exact, including the float and double extremes and the
// smallest double denormal.
TEST(RecordIo, WrittenRealsReadBackExactly) {
    WorkDir d;
    const float fs[] = {0.1f, 1e-7f, 3.4e38f, 123456.789f, -0.0f, 16777217.0f};
    const double ds[] = {0.1, 1e-300, 1.7e308, 200123.45678901234, 5e-324};
    {
        RecordFile f;
        open_file(f, d.file("r.txt"), OpenMode::OpenOrCreate);
        for (float v : fs) write_list(f, {v});
        for (double v : ds) write_list(f, {v});
        close_file(f);
    }
    RecordFile f;
    open_file(f, d.file("r.txt"), OpenMode::OpenOrCreate);
    for (float v : fs) {
        float r = 1;
        ASSERT_TRUE(read_list(f, {real(r)}));
        EXPECT_EQ(r, v);
    }
    for (double v : ds) {
        double r = 1;
        ASSERT_TRUE(read_list(f, {real(r)}));
        EXPECT_EQ(r, v);
    }
}

// F10.3 of 1000000.0 needs 11 characters, so it fills with asterisks. F10.0 rounds 123.6 to 124
// and keeps the point. Once the items run out at the end of the layout, output restarts at the
// last group in a new record, and format_fixed joins records with "\n".
TEST(RecordIo, FixedFieldTable) {
    struct Case {
        const char* layout;
        std::vector<WriteItem> items;
        const char* expect;
    };
    const std::string date = "2024-04-01", time = "12:30:05  ";
    const Case cases[] = {
        {"(A10, 1X, A8, 1X, A)", {date, time, "done."}, "2024-04-01 12:30:05 done."},
        {"(F10.3)", {1234.5}, "  1234.500"},
        {"(F10.3)", {1000000.0}, "**********"},
        {"(F10.3)", {999999.999}, "999999.999"},
        {"(F10.3)", {-99999.999}, "-99999.999"},
        {"(F10.3)", {-100000.0}, "**********"},
        {"(F10.0)", {123.6}, "      124."},
        {"(F10.0)", {0.4}, "        0."},
        {"(F10.0)", {234.6f}, "      235."},
        {"(F4.3)", {0.4}, ".400"},                     // the optional leading zero goes
        {"(F3.3)", {0.4}, "***"},
        {"(I5)", {std::int32_t{-8888}}, "-8888"},
        {"(I5)", {std::int32_t{1}}, "    1"},
        {"(I4)", {std::int32_t{10000}}, "****"},
        {"(A, I10)", {"number of lwpolyline points: ", std::int32_t{10}},
         "number of lwpolyline points:         10"},
        {"(A6, F8.2, A4)", {"done. ", 1.25f, " sec"}, "done.     1.25 sec"},
        {"(\"ncols       \", I4)", {std::int32_t{11}}, "ncols         11"},
        {"('RE DISCCART ', F10.0, F10.0, F10.0, F10.0)", {234.6, 678.2, 123.0, 456.0},
         "RE DISCCART       235.      678.      123.      456."},
        {"(A3)", {"abcdef"}, "abc"},                    // Aw: first w bytes
        {"(A5)", {"ab"}, "   ab"},                      // shorter: right-justified
        {"(3(I2,1X))", {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}}, " 1  2  3"},  // no trailing blank
        {"(2(I2,1X))", {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}}, " 1  2\n 3"},  // a new record
        {"(I2, ' sec')", {std::int32_t{5}}, " 5 sec"},    // literal after the last item
        {"(I2, 1X, I2)", {std::int32_t{5}}, " 5"},
        {"('cellsize      10')", {}, "cellsize      10"},
        {"(I3, 2(I2))", {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}, std::int32_t{4}, std::int32_t{5}},
         "  1 2 3\n 4 5"},                              // reversion to the last group
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_fixed(Layout(c.layout), c.items.data(), c.items.size()), c.expect)
            << c.layout;
    }
    // fits_real_field agrees with what F10.3 writes: 999999.9996 rounds to 1000000.000, which is
    // 11 characters.
    EXPECT_TRUE(fits_real_field(999999.999, 10, 3));
    EXPECT_FALSE(fits_real_field(999999.9996, 10, 3));
    EXPECT_FALSE(fits_real_field(-100000.0, 10, 3));
    EXPECT_TRUE(fits_real_field(-99999.999, 10, 3));
}

TEST(RecordIo, BadLayoutsAreRejected) {
    for (const char* bad : {"", "I5", "(I5", "(Q5)", "(F10)", "(I)", "('open)", "(I5) x"}) {
        EXPECT_THROW(Layout{bad}, std::invalid_argument) << bad;
    }
    // Items with no data field to take them.
    EXPECT_THROW(format_fixed("(1X)", {std::int32_t{1}}), std::logic_error);
    EXPECT_THROW(format_fixed("(0(I5))", {std::int32_t{1}}), std::logic_error);
}

// write_fixed ends each record from format_fixed with CR LF, so the reversion record " 1" becomes
// a second line.
TEST(RecordIo, WriteFixedRecordsEndWithCrLf) {
    WorkDir d;
    RecordFile f;
    open_file(f, d.file("m.txt"), OpenMode::OpenOrCreate);
    write_fixed(f, "(2(I5,1X))", {std::int32_t{1}, std::int32_t{-8888}, std::int32_t{1}});
    close_file(f);
    EXPECT_EQ(d.read("m.txt"), "    1 -8888\r\n    1\r\n");
}

TEST(RecordIo, OpenModes) {
    WorkDir d;
    // open-or-create: a missing file is created empty; an existing one keeps
    // its content until the first record replaces all of it.
    {
        RecordFile f;
        // Trailing blanks in the name are trimmed, and the file opens as a.txt.
        ASSERT_TRUE(open_file(f, d.file("a.txt   "), OpenMode::OpenOrCreate));  // trailing blanks
        EXPECT_EQ(f.path(), d.file("a.txt"));
    }
    EXPECT_EQ(d.read("a.txt"), "");
    d.write("a.txt", "old content that is long\r\n");
    {
        RecordFile f;
        open_file(f, d.file("a.txt"), OpenMode::OpenOrCreate);
    }
    // Opening with OpenOrCreate and writing nothing leaves the old content. The first record
    // written replaces all of it.
    EXPECT_EQ(d.read("a.txt"), "old content that is long\r\n");
    {
        RecordFile f;
        open_file(f, d.file("a.txt"), OpenMode::OpenOrCreate);
        write_list(f, {"new"});
    }  // closed by going out of scope
    EXPECT_EQ(d.read("a.txt"), " new\r\n");

    // create-new fails on an existing file.
    RecordFile n;
    EXPECT_FALSE(open_file(n, d.file("a.txt"), OpenMode::CreateNew));
    ASSERT_TRUE(open_file(n, d.file("b.txt"), OpenMode::CreateNew));
    // close_file with true deletes the file it created.
    close_file(n, true);
    EXPECT_FALSE(d.exists("b.txt"));

    // open-existing for appending fails on a missing file and appends otherwise.
    RecordFile app;
    EXPECT_FALSE(open_file(app, d.file("log.txt"), OpenMode::AppendExisting));
    ASSERT_TRUE(open_file(app, d.file("a.txt"), OpenMode::AppendExisting));
    write_list(app, {"more"});
    close_file(app);
    EXPECT_EQ(d.read("a.txt"), " new\r\n more\r\n");

    // open-or-create on a folder is fatal.
    RecordFile dir;
    // A folder cannot be opened with OpenOrCreate, which throws, while AppendExisting reports
    // failure with false.
    EXPECT_THROW(open_file(dir, d.path(), OpenMode::OpenOrCreate), FatalError);
    EXPECT_FALSE(open_file(dir, d.path(), OpenMode::AppendExisting));
}

TEST(RecordIo, LongLinesAndManyLines) {
    WorkDir d;
    // The 3 MiB line is longer than the read buffer. read_prefix keeps four bytes and must still
    // find the next line.
    std::string big(3 << 20, 'x');  // longer than the read buffer
    std::string text = "a\n" + big + "\nb\n";
    for (int i = 0; i < 100000; ++i) text += std::to_string(i) + " 1.5 2.5\r\n";
    RecordFile f = openText(d, text);
    std::string s;
    read_prefix(f, 1, s);
    EXPECT_EQ(s, "a");
    read_prefix(f, 4, s);
    EXPECT_EQ(s, "xxxx");
    read_prefix(f, 2, s);
    EXPECT_EQ(s, "b ");
    std::int64_t sum = 0;
    std::int32_t k;
    float a, b;
    while (read_list(f, {integer(k), real(a), real(b)}, AtEnd::Report)) sum += k;
    // The integers 0 to 99,999 sum to 99,999 * 100,000 / 2.
    EXPECT_EQ(sum, 99999LL * 100000 / 2);
}

TEST(RecordIo, FailedWriteIsFatal) {
    // A full device: the records cannot be stored, and closing says so.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    RecordFile f;
    open_file(f, "/dev/full", OpenMode::OpenOrCreate);
    // write_list does not throw here; the write failure is raised from close_file.
    write_list(f, {"lost"});
    EXPECT_THROW(close_file(f), FatalError);
}
