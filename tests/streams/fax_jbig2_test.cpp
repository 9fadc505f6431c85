// CCITT fax data made by tiffcp and JBIG2 data checked with the jbig2dec
// command, decoded by our filters.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "base/error.h"
#include "streams/filter_image.h"
#include "support/log_capture.h"
#include "stream_helpers.h"

using namespace testutil;

namespace {

// Little-endian writers and readers for TIFF fields. get32 joins two 16-bit halves, so the bytes
// 08 00 00 00 read as 8.
void put16(Bytes& b, unsigned v)
{
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}
void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}
uint32_t get16(const Bytes& b, size_t p) { return uint32_t(b[p]) | uint32_t(b[p + 1]) << 8; }
uint32_t get32(const Bytes& b, size_t p) { return get16(b, p) | get16(b, p + 2) << 16; }

// An uncompressed one-strip bilevel TIFF, 1 = black.
Bytes bilevelTiff(int w, int h, const Bytes& rows)
{
    // "II" and 42 open a little-endian TIFF. The directory offset 8 puts the directory right after
    // this 8-byte header.
    Bytes t = {'I', 'I', 42, 0};
    put32(t, 8);
    const int n = 9;
    put16(t, n);
    // 8 header bytes, a 2-byte entry count, 9 entries of 12 bytes and a 4-byte next-directory
    // offset give 122, so the pixel rows follow the directory directly.
    uint32_t dataOffset = 8 + 2 + n * 12 + 4;
    // Each entry is 12 bytes: tag, type, a count of 1, and the value. A type 3 value takes the
    // first two bytes of the 4-byte field, followed by two zero bytes.
    auto entry = [&](unsigned tag, unsigned type, uint32_t value) {
        put16(t, tag);
        put16(t, type);
        put32(t, 1);
        if (type == 3) {
            put16(t, value);
            put16(t, 0);
        } else {
            put32(t, value);
        }
    };
    entry(256, 4, uint32_t(w));
    entry(257, 4, uint32_t(h));
    entry(258, 3, 1);
    entry(259, 3, 1);
    entry(262, 3, 0);  // white is zero
    entry(273, 4, dataOffset);
    entry(277, 3, 1);
    entry(278, 4, uint32_t(h));
    entry(279, 4, uint32_t(rows.size()));
    // A next-directory offset of 0 ends the directory list. The pixel rows come next, at
    // dataOffset.
    put32(t, 0);
    t.insert(t.end(), rows.begin(), rows.end());
    return t;
}

// The strip of a one-strip TIFF.
Bytes tiffStrip(const Bytes& t)
{
    // Reads the first directory and takes the values of entries 273 and 279 as the strip's offset
    // and byte count. With more than one strip, only the first strip's values would be used.
    uint32_t ifd = get32(t, 4);
    unsigned n = get16(t, ifd);
    uint32_t offset = 0, count = 0;
    for (unsigned i = 0; i < n; ++i) {
        size_t e = ifd + 2 + i * 12;
        unsigned tag = get16(t, e), type = get16(t, e + 2);
        // Type 3 values are 16 bits in the entry's value field, and other types are read as 32
        // bits.
        uint32_t v = type == 3 ? get16(t, e + 8) : get32(t, e + 8);
        if (tag == 273) offset = v;
        if (tag == 279) count = v;
    }
    return Bytes(t.begin() + offset, t.begin() + offset + count);
}

// Rows with rectangles, runs of every length and some noise; 1 = black.
Bytes bilevelImage(int w, int h, unsigned seed)
{
    // Rows are packed MSB first and padded to whole bytes; for example, w = 37 gives a stride of
    // 5. Only x < w is ever set, so padding bits stay 0.
    std::mt19937 rng(seed);
    int stride = (w + 7) / 8;
    Bytes rows(size_t(stride * h), 0);
    auto set = [&](int x, int y) { rows[size_t(y * stride + x / 8)] |= (unsigned char)(0x80 >> (x % 8)); };
    // Twelve random rectangles, each 1 to 20 rows tall and clipped to the image.
    for (int r = 0; r < 12; ++r) {
        int x0 = int(rng() % unsigned(w)), y0 = int(rng() % unsigned(h));
        int x1 = std::min(w, x0 + int(rng() % unsigned(w))), y1 = std::min(h, y0 + int(rng() % 20 + 1));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y);
    }
    for (int y = 0; y < h; ++y) {
        // Every row with y % 5 == 3 gets random black pixels, about one in three.
        if (y % 5 == 3)
            for (int x = 0; x < w; ++x)
                if (rng() % 3 == 0) set(x, y);
        // Rows with y % 7 == 1 get alternating runs of length y+1. For example, y = 1 gives two
        // white, two black and so on, and y = 8 gives runs of 9.
        if (y % 7 == 1)
            for (int x = 0; x < w; ++x)
                if ((x / (y + 1)) % 2) set(x, y);
    }
    return rows;
}

Pdf_FilterSpec faxSpec(int k, int columns, int rows, bool blackIs1)
{
    Pdf_FilterSpec s = spec("CCITTFaxDecode");
    s.K = k;
    s.faxColumns = columns;
    s.Rows = rows;
    s.BlackIs1 = blackIs1;
    return s;
}

// Flips every bit, including row padding bits.
Bytes invert(Bytes b)
{
    for (auto& c : b) c = (unsigned char)~c;
    return b;
}

}  // namespace

TEST(FaxFilter, MatchesTiffcpEncodings)
{
    REQUIRE_TOOL("tiffcp");
    TempDir tmp;
    const struct {
        const char* compression;
        int k;
    } kinds[] = {{"g4", -1}, {"g3", 0}, {"g3:2d", 4}, {"g3:fill", 0}, {"g3:2d:fill", 4}};
    const struct {
        int w, h;
    } sizes[] = {{8, 3}, {37, 20}, {1728, 40}, {3000, 12}};
    for (const auto& size : sizes) {
        // Seeding with the width gives each size its own picture.
        Bytes rows = bilevelImage(size.w, size.h, unsigned(size.w));
        writeFile(tmp.file("in.tif"), bilevelTiff(size.w, size.h, rows));
        for (const auto& kind : kinds) {
            std::string out = tmp.file("out.tif");
            // Passing the image height to -r asks tiffcp for one strip, which is what tiffStrip
            // relies on.
            ASSERT_EQ(run(std::string("tiffcp -c ") + kind.compression + " -r " + std::to_string(size.h) + " " +
                          tmp.file("in.tif") + " " + out),
                      0);
            Bytes coded = tiffStrip(readFile(out));
            // With BlackIs1 set, the decoded rows must equal the source picture, where 1 = black.
            EXPECT_EQ(decode({faxSpec(kind.k, size.w, size.h, true)}, coded), rows)
                << kind.compression << " " << size.w << "x" << size.h;
            // With BlackIs1 clear, every bit comes out inverted, padding included. This run also
            // reads 3 bytes at a time.
            EXPECT_EQ(decode({faxSpec(kind.k, size.w, size.h, false)}, coded, streams::InputStream::kDefaultReadLimit,
                             3),
                      invert(rows))
                << kind.compression << " " << size.w << "x" << size.h;
        }
    }
}

TEST(FaxFilter, AllWhiteGroup4Rows)
{
    // Group 4, 8 columns: three rows coded V0 (1 bit each), then EOFB
    BitWriter w;
    w.put(0b111, 3);
    w.put(1, 12);
    w.put(1, 12);
    // Rows = 0 lets the decoder run until the end-of-block code. Eight white columns give one byte
    // per row, and with BlackIs1 clear white is 1 bits, so each row is 0xff.
    Bytes out = decode({faxSpec(-1, 8, 0, false)}, w.finish());
    EXPECT_EQ(out, (Bytes{0xff, 0xff, 0xff}));
}

TEST(FaxFilter, RowsWithoutEndOfBlockStopAndLeaveTheSourceAfterTheData)
{
    REQUIRE_TOOL("tiffcp");
    TempDir tmp;
    const int w = 40, h = 5;
    Bytes rows = bilevelImage(w, h, 9);
    writeFile(tmp.file("in.tif"), bilevelTiff(w, h, rows));
    ASSERT_EQ(run("tiffcp -c g4 -r 5 " + tmp.file("in.tif") + " " + tmp.file("out.tif")), 0);
    Bytes coded = tiffStrip(readFile(tmp.file("out.tif")));
    // Rows = 2 with EndOfBlock off makes the decoder stop after two rows instead of looking for an
    // end code.
    Pdf_FilterSpec s = faxSpec(-1, w, 2, true);
    s.EndOfBlock = false;
    Bytes out = decode({s}, coded);
    // w = 40 gives a stride of 5, so exactly 10 bytes are expected.
    EXPECT_EQ(out, Bytes(rows.begin(), rows.begin() + 2 * ((w + 7) / 8)));

    // the source stands right after the bytes the two rows used
    coded.insert(coded.end(), {'t', 'a', 'i', 'l'});
    streams::MemoryInputStream src(coded.data(), coded.size());
    auto fax = streams::createFilterStream(&src, s);
    Bytes all;
    fax->readAll(all);
    EXPECT_EQ(all.size(), size_t(2 * ((w + 7) / 8)));
    EXPECT_LT(src.tell(), int64_t(coded.size() - 4));
}

TEST(FaxFilter, InvalidCodeLogsAndKeepsEarlierRows)
{
    REQUIRE_TOOL("tiffcp");
    TempDir tmp;
    const int w = 64, h = 30;
    Bytes rows = bilevelImage(w, h, 4);
    writeFile(tmp.file("in.tif"), bilevelTiff(w, h, rows));
    ASSERT_EQ(run("tiffcp -c g4 -r 30 " + tmp.file("in.tif") + " " + tmp.file("out.tif")), 0);
    Bytes coded = tiffStrip(readFile(tmp.file("out.tif")));
    Bytes bad = coded;
    // Four zero bytes and the 0x03 are written into the middle of the coded strip.
    for (size_t i = bad.size() / 2; i < bad.size() / 2 + 4; ++i) bad[i] = 0x00;
    bad[bad.size() / 2 + 4] = 0x03;  // 12 zeros then 0000001: fill bits, then an extension code
    LogCapture cap(true);
    streams::MemoryInputStream src(bad.data(), bad.size());
    auto fax = streams::createFilterStream(&src, faxSpec(-1, w, h, true));
    // updateCache reports how many bytes were decoded into the cache before the bad code stopped
    // decoding. That must be more than zero and fewer than the whole picture.
    int first = fax->updateCache();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, int(rows.size()));
    // rows well before the damage come out right
    size_t stride = (w + 7) / 8;
    // w = 64 gives 8 bytes per row, so the first three rows are 24 bytes.
    ASSERT_GE(size_t(first), 3 * stride);
    EXPECT_EQ(0, std::memcmp(fax->getCache().cur, rows.data(), 3 * stride));
    EXPECT_TRUE(cap.contains("faxd", Gf_LogLevel::Verbose));
    // reading on never overruns nor hangs
    Bytes rest;
    // The remaining read only has to return. Its content is not checked.
    fax->readAll(rest);
}

TEST(FaxFilter, HostileParameters)
{
    // Zero columns and two billion columns are both rejected with an exception.
    EXPECT_THROW(decode({faxSpec(0, 0, 0, false)}, {0}), PdfException);
    EXPECT_THROW(decode({faxSpec(0, 2000000000, 0, false)}, {0}), PdfException);
    // random bytes in every mode end without a crash
    std::mt19937 rng(7);
    for (int k : {-1, 0, 3})
        for (int round = 0; round < 20; ++round) {
            Bytes junk(200);
            for (auto& c : junk) c = (unsigned char)rng();
            // Widths of 1 to 300 columns, with Rows = 0 so the decoder reads as far as the junk
            // lets it.
            Bytes out = decode({faxSpec(k, 1 + int(rng() % 300), 0, false)}, junk);
            (void)out;
        }
}

// ---- JBIG2

namespace {

// Big-endian writer for JBIG2 fields.
void be32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i) b.push_back((unsigned char)(v >> (8 * i)));
}

// Writes a segment header with a one-byte page field, no references, and the data length, followed
// by the data. Globals pass page 0.
void segment(Bytes& out, uint32_t number, int type, const Bytes& data, int page = 1)
{
    be32(out, number);
    out.push_back((unsigned char)type);  // one-byte page association
    out.push_back(0);                    // no referred-to segments
    out.push_back((unsigned char)page);
    be32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Width and height, followed by two zero 32-bit fields and three zero bytes: 19 bytes in all.
Bytes pageInfo(uint32_t w, uint32_t h)
{
    Bytes d;
    be32(d, w);
    be32(d, h);
    be32(d, 0);
    be32(d, 0);
    d.push_back(0);
    d.push_back(0);
    d.push_back(0);
    return d;
}

// An immediate lossless generic region coded with MMR (T.6) data.
Bytes mmrRegion(uint32_t w, uint32_t h, const Bytes& mmr)
{
    // Width and height, then two zero 32-bit fields, then the two flag bytes and the MMR data.
    Bytes d;
    be32(d, w);
    be32(d, h);
    be32(d, 0);
    be32(d, 0);
    d.push_back(0);  // combination operator OR
    d.push_back(1);  // MMR
    d.insert(d.end(), mmr.begin(), mmr.end());
    return d;
}

}  // namespace

TEST(Jbig2Filter, MatchesTheJbig2decCommand)
{
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("jbig2dec");
    TempDir tmp;
    const int w = 77, h = 41;
    Bytes rows = bilevelImage(w, h, 12);
    writeFile(tmp.file("in.tif"), bilevelTiff(w, h, rows));
    ASSERT_EQ(run("tiffcp -c g4 -r 41 " + tmp.file("in.tif") + " " + tmp.file("g4.tif")), 0);
    // The Group 4 strip from tiffcp is used as the region's MMR data.
    Bytes mmr = tiffStrip(readFile(tmp.file("g4.tif")));

    Bytes embedded;
    segment(embedded, 0, 48, pageInfo(w, h));
    segment(embedded, 1, 39, mmrRegion(w, h, mmr));
    segment(embedded, 2, 49, {});

    // A file header is placed before the segments only for the command; the filter itself is given
    // the bare segments.
    Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
    file.insert(file.end(), embedded.begin(), embedded.end());
    writeFile(tmp.file("a.jb2"), file);
    ASSERT_EQ(run("jbig2dec -t pbm -o " + tmp.file("a.pbm") + " " + tmp.file("a.jb2")), 0);
    Bytes pbm = readFile(tmp.file("a.pbm"));
    std::string head = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    ASSERT_GT(pbm.size(), head.size());
    // The raster is taken as the last rows.size() bytes of the PBM, so its header length never has
    // to be parsed.
    Bytes ref(pbm.end() - long(rows.size()), pbm.end());
    // the command agrees with the picture, up to the padding bits
    int stride = (w + 7) / 8;
    // w = 77 gives a stride of 10 and 80 - 77 = 3 padding bits, so the mask for the last byte is
    // 0xff << 3 = 0xf8.
    unsigned char lastMask = (unsigned char)(0xff << (8 * stride - w));
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < stride; ++i) {
            unsigned char m = i == stride - 1 ? lastMask : 0xff;
            ASSERT_EQ(ref[size_t(y * stride + i)] & m, rows[size_t(y * stride + i)] & m) << y;
        }

    Bytes out = decode({spec("JBIG2Decode")}, embedded, streams::InputStream::kDefaultReadLimit, 10);
    // The filter's output is the bitwise inverse of the command's PBM raster, padding bits
    // included.
    EXPECT_EQ(out, invert(ref));
}

TEST(Jbig2Filter, GlobalsAreReadAndOwnedOnce)
{
    REQUIRE_TOOL("tiffcp");
    TempDir tmp;
    const int w = 20, h = 10;
    Bytes rows = bilevelImage(w, h, 3);
    writeFile(tmp.file("in.tif"), bilevelTiff(w, h, rows));
    ASSERT_EQ(run("tiffcp -c g4 -r 10 " + tmp.file("in.tif") + " " + tmp.file("g4.tif")), 0);
    Bytes mmr = tiffStrip(readFile(tmp.file("g4.tif")));
    Bytes page;
    segment(page, 1, 48, pageInfo(w, h));
    segment(page, 2, 39, mmrRegion(w, h, mmr));
    // globals holding an end-of-file segment only: accepted, shared by copies
    Bytes globalData;
    // An end-of-file segment alone, on page 0.
    segment(globalData, 0, 51, {}, 0);
    Pdf_FilterSpec s = spec("JBIG2Decode");
    s.globals = std::make_shared<streams::MemoryInputStream>(globalData.data(), globalData.size());
    Pdf_FilterSpec copy = s;
    // Copying the spec shares the globals stream instead of duplicating it, which gives two
    // owners.
    EXPECT_EQ(s.globals.use_count(), 2);
    EXPECT_EQ(decode({copy}, page), invert(rows));
    EXPECT_EQ(decode({s}, page), invert(rows));  // the shared stream is read again from its start
    // globals that are not JBIG2 data: an exception or a page, nothing worse
    Bytes junk = {0, 0, 0, 0, 0x3f, 0xff, 0xff, 0xff, 0xff, 0xff};
    Pdf_FilterSpec badGlobals = spec("JBIG2Decode");
    badGlobals.globals = std::make_shared<streams::MemoryInputStream>(junk.data(), junk.size());
    // Either outcome is accepted; the call only has to return or throw a PdfException.
    try {
        decode({badGlobals}, page);
    } catch (const PdfException&) {
    }
}

// The globals hold a pattern dictionary; the page's halftone region refers to
// it and places its patterns on a 4 x 4 grid of 8 x 8 cells.
TEST(Jbig2Filter, HalftoneRegionUsesPatternsFromTheGlobals)
{
    REQUIRE_TOOL("tiffcp");
    TempDir tmp;
    // Writes rows as a TIFF and returns its Group 4 strip. Each call reuses the same two file
    // names.
    auto g4 = [&](int w, int h, const Bytes& rows) {
        writeFile(tmp.file("p.tif"), bilevelTiff(w, h, rows));
        EXPECT_EQ(run("tiffcp -c g4 -r " + std::to_string(h) + " " + tmp.file("p.tif") + " " + tmp.file("p4.tif")),
                  0);
        return tiffStrip(readFile(tmp.file("p4.tif")));
    };
    // pattern 0 white, pattern 1 a frame with a diagonal: a 16 x 8 collective bitmap
    Bytes patterns(2 * 8, 0);
    for (int y = 0; y < 8; ++y) {
        // The first and last rows are solid; the other rows set both edge pixels and pixel y. For
        // example, y = 3 gives 0x81 | 0x10 = 0x91. Only the second byte of each row is set, so the
        // left 8 x 8 pattern stays white.
        unsigned char row = (y == 0 || y == 7) ? 0xff : (unsigned char)(0x81 | (0x80 >> y));
        patterns[size_t(y * 2 + 1)] = row;
    }
    // which cell shows pattern 1
    const int grid[4][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}, {0, 0, 0, 1}};
    // One byte per grid row, with the leftmost cell in bit 0x80. For example, row {1, 0, 0, 1}
    // gives 0x90.
    Bytes plane(4, 0);
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n)
            if (grid[m][n]) plane[size_t(m)] |= (unsigned char)(0x80 >> n);

    Bytes dict = {0x01, 8, 8};  // MMR, 8 x 8 patterns
    be32(dict, 1);              // GRAYMAX
    Bytes dictData = g4(16, 8, patterns);
    dict.insert(dict.end(), dictData.begin(), dictData.end());
    Bytes globals;
    segment(globals, 0, 16, dict, 0);

    Bytes halftone;
    be32(halftone, 32);
    be32(halftone, 32);
    be32(halftone, 0);
    be32(halftone, 0);
    halftone.push_back(0);
    halftone.push_back(0x01);  // MMR, OR
    be32(halftone, 4);         // grid 4 x 4 from (0, 0), vector (8, 0)
    be32(halftone, 4);
    be32(halftone, 0);
    be32(halftone, 0);
    halftone.push_back(0x08);
    halftone.push_back(0x00);
    halftone.push_back(0x00);
    halftone.push_back(0x00);
    Bytes planeData = g4(4, 4, plane);
    halftone.insert(halftone.end(), planeData.begin(), planeData.end());

    Bytes page;
    segment(page, 1, 48, pageInfo(32, 32));
    // This header is written by hand because segment() cannot add a referred-to segment.
    be32(page, 2);  // halftone region referring to segment 0
    page.push_back(23);
    page.push_back(0x20);
    page.push_back(0);
    page.push_back(1);
    be32(page, uint32_t(halftone.size()));
    page.insert(page.end(), halftone.begin(), halftone.end());
    segment(page, 3, 49, {});

    // the expected page, 1 = black
    Bytes expect(32 * 4, 0);
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n)
            if (grid[m][n])
                for (int y = 0; y < 8; ++y) expect[size_t((m * 8 + y) * 4 + n)] = patterns[size_t(y * 2 + 1)];

    // The command's agreement is checked only when it is installed; the filter is checked either
    // way.
    if (haveTool("jbig2dec")) {
        Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
        file.insert(file.end(), globals.begin(), globals.end());
        file.insert(file.end(), page.begin(), page.end());
        writeFile(tmp.file("h.jb2"), file);
        ASSERT_EQ(run("jbig2dec -t pbm -o " + tmp.file("h.pbm") + " " + tmp.file("h.jb2")), 0);
        Bytes pbm = readFile(tmp.file("h.pbm"));
        ASSERT_GE(pbm.size(), expect.size());
        EXPECT_EQ(Bytes(pbm.end() - long(expect.size()), pbm.end()), expect);
    }

    Pdf_FilterSpec s = spec("JBIG2Decode");
    s.globals = std::make_shared<streams::MemoryInputStream>(globals.data(), globals.size());
    EXPECT_EQ(decode({s}, page), invert(expect));
    // without the globals the region has no patterns to use
    try {
        Bytes without = decode1("JBIG2Decode", page);
        EXPECT_NE(without, invert(expect));
    } catch (const PdfException&) {
    }
}

TEST(Jbig2Filter, HostileInput)
{
    // no page at all
    try {
        decode1("JBIG2Decode", {});
        ADD_FAILURE();
    } catch (const PdfException& e) {
        // An empty input reaches the page output step and fails there with this exact message.
        EXPECT_STREQ(e.what(), "jbig2_page_out failed");
    }
    // a page of 100,000 x 100,000 pixels is beyond the allocator's budget
    Bytes huge;
    segment(huge, 0, 48, pageInfo(100000, 100000));
    EXPECT_THROW(decode1("JBIG2Decode", huge), PdfException);
    // random segments end without a crash
    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
        Bytes data;
        // Random page sizes of 16 to 79 pixels each way, followed by a segment of random type 0 to
        // 63 holding 40 to 139 random bytes.
        segment(data, 0, 48, pageInfo(16 + rng() % 64, 16 + rng() % 64));
        Bytes junk(40 + rng() % 100);
        for (auto& c : junk) c = (unsigned char)rng();
        segment(data, 1, int(rng() % 64), junk);
        // Only a PdfException may escape; anything else fails the test.
        try {
            decode1("JBIG2Decode", data);
        } catch (const PdfException&) {
        }
    }
}
