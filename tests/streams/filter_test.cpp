// The general filters, the predictors, the chain and the factory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "streams/filter.h"
#include "streams/filter_basic.h"
#include "support/log_capture.h"
#include "stream_helpers.h"

using namespace testutil;

namespace {

// One row of a decode table: the filter name as a chain spec would carry it, the encoded text, and
// the exact bytes the decode must yield.
struct TextCase {
    const char* filter;
    std::string input;
    std::string output;
};

// Runs the chain and returns the exception text. When decoding completes, it returns "(no
// exception)", so a table comparison fails with a readable value instead of leaving the test.
std::string expectThrow(const std::vector<Pdf_FilterSpec>& filters, const Bytes& data)
{
    try {
        decode(filters, data);
    } catch (const PdfException& e) {
        return e.what();
    }
    return "(no exception)";
}

// A fixed seed makes the bytes repeatable between runs. A smaller mod narrows the values: for
// example, mod 4 gives only 0 to 3, which makes the data highly repetitive.
Bytes randomBytes(size_t n, unsigned seed, int mod = 256)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = (unsigned char)(rng() % unsigned(mod));
    return b;
}

}  // namespace

TEST(TextFilters, DecodeTable)
{
    // Worked cases: "4>" pads the lone nibble with zero to 0x40. "!!~>" is a 2-character A85 group
    // giving 1 byte. In RL, 0x02 copies the next 3 bytes, 0xfe repeats "x" 257-254 = 3 times, and
    // 0x80 ends the data. 0x81 repeats "b" 257-129 = 128 times.
    const TextCase cases[] = {
        {"ASCIIHexDecode", "48656C6C6F>", "Hello"},
        {"AHx", "4>", std::string(1, '\x40')},
        {"AHx", "48 65\n6C", "Hel"},
        {"AHx", "4 8\t6\r5\f6c\x7f>", "Hel"},
        {"AHx", "48656C6C6F>4142", "Hello"},  // nothing after the end marker
        {"AHx", "486", "H"},                  // a lone nibble at the end of data is dropped
        {"ASCII85Decode", "87cURD]i,\"Ebo7~>", "Hello World"},
        {"A85", "z~>", std::string(4, '\0')},
        {"A85", "!!~>", std::string(1, '\0')},
        {"A85", "zz~>", std::string(8, '\0')},
        {"A85", "87cUR\n D]i,\"\r\nEbo7~>", "Hello World"},
        {"A85", "87cURD]i", "Hell"},  // no end marker: what the whole groups give
        {"RunLengthDecode", "\x02" "abc\xfe" "x\x80", "abcxxx"},
        {"RL", "\x80" "abc", ""},
        {"RL", std::string("\x00" "a\x81" "b", 4), "a" + std::string(128, 'b')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strOf(decode1(c.filter, bytesOf(c.input))), c.output) << c.filter << " " << c.input;
}

// Messages are compared in full, so any change to a filter's error wording must be made here too.
TEST(TextFilters, BadDataTable)
{
    const struct {
        const char* filter;
        std::string input;
        std::string message;
    } cases[] = {
        {"AHx", "48x5>", "ioerror: bad data in ahxd: 'x'"},
        {"A85", "!~>", "partial final byte in A85Dec"},
        {"A85", "87cUR~x", "bad eod marker in A85Dec"},
        {"A85", "87cUR{", "bad data in A85Dec: '{'"},
        {"A85", "!!z!!!~>", "bad data in A85Dec: 'z'"},
    };
    for (const auto& c : cases) EXPECT_EQ(expectThrow({spec(c.filter)}, bytesOf(c.input)), c.message) << c.input;
}

// 20,000 bytes become 40,000 hex digits, read both with the defaults and with a last argument of 7
// to decode.
TEST(TextFilters, LongInputAcrossBuffers)
{
    Bytes data = randomBytes(20000, 1);
    std::string hex;
    static const char* d = "0123456789abcdef";
    for (unsigned char c : data) {
        hex += d[c >> 4];
        hex += d[c & 15];
        // The check runs only after a whole pair is appended, so each line feed falls between two
        // digit pairs. Line lengths vary, because the inserted feed shifts the parity of the
        // count.
        if (hex.size() % 61 == 0) hex += '\n';
    }
    hex += '>';
    EXPECT_EQ(decode1("AHx", bytesOf(hex)), data);
    EXPECT_EQ(decode({spec("AHx")}, bytesOf(hex), streams::InputStream::kDefaultReadLimit, 7), data);

    // ASCII85 of the same bytes (4-byte groups, "z" for zero groups)
    std::string a85;
    // 20,000 is a multiple of 4, so every group is whole and no partial final group is written.
    for (size_t i = 0; i < data.size(); i += 4) {
        // Each group is read as a big-endian 32-bit value.
        uint32_t v = uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | data[i + 3];
        char g[5];
        // Digits are filled from the last position back, giving most significant first with offset
        // '!'. A zero group therefore comes out as "!!!!!".
        for (int k = 4; k >= 0; --k) {
            g[k] = char('!' + v % 85);
            v /= 85;
        }
        a85.append(g, 5);
    }
    a85 += "~>";
    EXPECT_EQ(decode1("A85", bytesOf(a85)), data);
}

TEST(RunLength, RunsAcrossTheBuffer)
{
    // 40 repeat runs of 128 bytes (5,120 bytes) followed by literals
    Bytes in;
    std::string expect;
    for (int i = 0; i < 40; ++i) {
        // Length byte 129 means a repeat of 257-129 = 128 copies of the byte that follows.
        in.push_back(129);
        in.push_back((unsigned char)('a' + i % 26));
        expect += std::string(128, char('a' + i % 26));
    }
    // Length byte 3 copies the next 4 bytes literally.
    in.push_back(3);
    for (char c : std::string("wxyz")) in.push_back((unsigned char)c);
    expect += "wxyz";
    // 128 marks the end of the data.
    in.push_back(128);
    EXPECT_EQ(strOf(decode1("RL", in)), expect);
}

TEST(Lzw, ReferenceExamples)
{
    // The example of the PDF reference: "-----A---B"
    const Bytes ref = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
    EXPECT_EQ(strOf(decode1("LZWDecode", ref)), "-----A---B");
    // codes 256 65 66 258 257 at 9 bits
    BitWriter w;
    // Trace: 256 clears the table, and 65 gives "A" without adding an entry. 66 gives "B" and adds
    // 258 = "AB". 258 gives "AB" and adds 259 = "BA". 257 ends the data, so the output is "ABAB".
    for (unsigned code : {256u, 65u, 66u, 258u, 257u}) w.put(code, 9);
    EXPECT_EQ(strOf(decode1("LZW", w.finish())), "ABAB");
    // without the end code the last whole code is still used
    BitWriter w2;
    for (unsigned code : {256u, 65u, 66u, 258u}) w2.put(code, 9);
    EXPECT_EQ(strOf(decode1("LZW", w2.finish())), "ABAB");
}

TEST(Lzw, CodeWidthAndEarlyChange)
{
    // Enough varied data to run the table through every width and several
    // clear codes; each EarlyChange must match its encoder.
    for (int early : {0, 1}) {
        for (unsigned seed : {1u, 2u}) {
            // Seed 1 limits bytes to 0..3, giving long repeated matches. Seed 2 uses 200 values,
            // so the table fills quickly with short entries. Both run the table to its width
            // limits.
            Bytes data = randomBytes(60000, seed, seed == 1 ? 4 : 200);
            Pdf_FilterSpec s = spec("LZW");
            s.EarlyChange = early;
            EXPECT_EQ(decode({s}, lzwEncode(data, early)), data) << "early " << early << " seed " << seed;
            // The same stream is decoded again with a last argument of 5 to decode, so results
            // must not depend on it.
            EXPECT_EQ(decode({s}, lzwEncode(data, early), streams::InputStream::kDefaultReadLimit, 5), data);
        }
    }
}

TEST(Lzw, WidthGrowsAfterCode510OrCode511)
{
    // after the clear code every code but the first adds an entry; the width
    // becomes 10 bits once nextCode passes 510 (EarlyChange 1) or 511 (0)
    for (int early : {1, 0}) {
        // Worked count: after the clear, each literal but the first adds one entry from 258. For
        // EarlyChange 1, 254 literals add 253 entries, leaving nextCode at 511. For EarlyChange 0,
        // 255 literals leave it at 512. In both cases the next code is read at 10 bits.
        int nineBitCodes = early ? 254 : 255;
        BitWriter w;
        w.put(256, 9);
        std::string expect;
        for (int i = 0; i < nineBitCodes; ++i) {
            w.put(unsigned('a' + i % 26), 9);
            expect += char('a' + i % 26);
        }
        // 'Z' is written at 10 bits. A decoder that widened one code early or late would misread
        // it and the end code after it.
        w.put('Z', 10);
        w.put(257, 10);
        expect += 'Z';
        Pdf_FilterSpec s = spec("LZWDecode");
        s.EarlyChange = early;
        EXPECT_EQ(strOf(decode({s}, w.finish())), expect) << early;
    }
}

TEST(Lzw, OutOfRangeCodeIsLoggedAndSkipped)
{
    LogCapture cap(true);
    BitWriter w;
    // 400 lies beyond every entry defined so far. The expected "AB" shows it is dropped and
    // decoding goes on with 66.
    for (unsigned code : {256u, 65u, 400u, 66u, 257u}) w.put(code, 9);
    EXPECT_EQ(strOf(decode1("LZW", w.finish())), "AB");
    EXPECT_TRUE(cap.contains("out of range code encountered in lzw decode", Gf_LogLevel::Verbose));
}

TEST(Flate, RoundTripThroughDeflateOutput)
{
    Bytes data = randomBytes(100000, 3, 7);
    streams::MemoryOutputStream sink;
    {
        streams::FlateOutputStream out(&sink);
        // 100,000 bytes give 33 writes of 3000 and a last write of 1000.
        for (size_t pos = 0; pos < data.size(); pos += 3000)
            ASSERT_TRUE(out.write(data.data() + pos, int(std::min<size_t>(3000, data.size() - pos))));
    }
    Bytes packed(sink.data().begin(), sink.data().end());
    // The block has ended the FlateOutputStream's lifetime before the sink's bytes are copied.
    EXPECT_EQ(decode1("FlateDecode", packed), data);
    // zlib itself reads what we wrote
    Bytes back(data.size());
    uLongf backLen = uLongf(back.size());
    // zlib's uncompress returns Z_OK only for a complete stream that fits the buffer. backLen goes
    // in as the capacity and comes back as the length produced.
    ASSERT_EQ(uncompress(back.data(), &backLen, packed.data(), uLong(packed.size())), Z_OK);
    EXPECT_EQ(back, data);
}

TEST(Flate, FlushMakesEverythingSoFarDecodable)
{
    streams::MemoryOutputStream sink;
    streams::FlateOutputStream out(&sink);
    const std::string text = "stream data written so far";
    out.write(text.data(), int(text.size()));
    out.flush();
    // After flush, tell must equal the bytes in the sink, and those bytes must already decode to
    // the full text.
    EXPECT_EQ(out.tell(), int64_t(sink.data().size()));
    EXPECT_EQ(strOf(decode1("Fl", bytesOf(sink.data()))), text);
}

TEST(Flate, TruncatedStreamYieldsItsPrefix)
{
    Bytes data = randomBytes(50000, 4, 16);
    Bytes packed = deflate(data);
    // The cuts: half the stream, all but the last 5 bytes, and just 10 bytes near the header.
    for (size_t keep : {packed.size() / 2, packed.size() - 5, size_t(10)}) {
        Bytes cut(packed.begin(), packed.begin() + long(keep));
        Bytes out;
        ASSERT_NO_THROW(out = decode1("Fl", cut)) << keep;
        ASSERT_LE(out.size(), data.size());
        // Whatever comes out of a cut stream must be a prefix of the original.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << keep;
        if (keep == packed.size() - 5) {
            EXPECT_EQ(out.size(), data.size());  // only the checksum is missing
        }
    }
}

TEST(Flate, CorruptDataTable)
{
    LogCapture cap(true);
    Bytes packed = deflate(bytesOf(std::string(5000, 'a') + std::string(5000, 'b')));
    // a bad header throws
    Bytes bad = packed;
    // A zero first byte makes the zlib header invalid, which must throw. rfind(prefix, 0) == 0
    // checks that the message starts with the prefix.
    bad[0] = 0x00;
    EXPECT_EQ(expectThrow({spec("Fl")}, bad).rfind("zlib error: ", 0), 0u);
    // a damaged checksum at the very end is ignored (all input consumed)
    Bytes sum = packed;
    // The last byte belongs to the trailing Adler-32 checksum. The data still decodes to all
    // 10,000 bytes, and the failure is only logged.
    sum.back() ^= 0xff;
    EXPECT_EQ(decode1("Fl", sum).size(), 10000u);
    EXPECT_TRUE(cap.contains("ignoring zlib error", Gf_LogLevel::Verbose));
}

TEST(Flate, DecompressionBombIsRefused)
{
    // 16 MiB of zeros in about 16 KiB
    Bytes zeros(size_t(16) << 20, 0);
    Bytes bomb = deflate(zeros, 9);
    // Frees the 16 MiB of input before decoding, so only the decoder's output counts against
    // memory.
    zeros.clear();
    zeros.shrink_to_fit();
    ASSERT_LT(bomb.size(), 20000u);
    std::string message;
    try {
        decode({spec("Fl")}, bomb, int64_t(1) << 20);
    } catch (const PdfException& e) {
        message = e.what();
    }
    // 1 << 20 is 1,048,576, the figure the message must carry.
    EXPECT_EQ(message, "Stream data exceeds the limit of 1048576 bytes");
    // the same bound holds for LZW and RunLength output
    Bytes rl;
    // 20,000 pairs of (129, 0) take 40,000 input bytes and expand to 20,000 × 128 = 2,560,000
    // bytes, over the 1 MiB limit.
    for (int i = 0; i < 20000; ++i) {
        rl.push_back(129);
        rl.push_back(0);
    }
    EXPECT_THROW(decode({spec("RL")}, rl, 1 << 20), PdfException);
}

// ---- predictors

namespace {

// Encodes rows with PNG row filters, picking each row's type by cycling through types. a is the
// byte bpp to the left, b the byte above and c the byte above-left, each zero outside the image.
// Differences wrap mod 256 through the unsigned char cast.
Bytes pngEncode(const Bytes& raw, int rowBytes, int bpp, const std::vector<int>& types)
{
    Bytes out;
    Bytes prev(size_t(rowBytes), 0);
    // A trailing partial row is not encoded.
    size_t rows = raw.size() / size_t(rowBytes);
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char* row = raw.data() + r * size_t(rowBytes);
        int type = types[r % types.size()];
        out.push_back((unsigned char)type);
        for (int i = 0; i < rowBytes; ++i) {
            int a = i >= bpp ? row[i - bpp] : 0, b = prev[size_t(i)], c = i >= bpp ? prev[size_t(i - bpp)] : 0;
            int pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: {
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to a, then b, then c, the Paeth order that decoders follow.
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: break;
            }
            out.push_back((unsigned char)(row[i] - pred));
        }
        // prev keeps the raw row, not the filtered one, because PNG predicts from unfiltered
        // bytes.
        std::copy(row, row + rowBytes, prev.begin());
    }
    return out;
}

// Encodes TIFF predictor 2, storing each sample as its difference from the same component of the
// previous pixel in the row. Samples under 8 bits are packed most significant bit first.
Bytes tiffEncode(const Bytes& raw, int rowBytes, int columns, int colors, int bpc)
{
    // Starts from zeros because sub-byte differences are ORed in, so padding bits stay zero.
    Bytes out(raw.size(), 0);
    size_t rows = raw.size() / size_t(rowBytes);
    // Differences wrap modulo 2^bpc, for example 0xF at 4 bits.
    const uint32_t mask = bpc == 16 ? 0xffff : (1u << bpc) - 1;
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char* in = raw.data() + r * size_t(rowBytes);
        unsigned char* o = out.data() + r * size_t(rowBytes);
        // History restarts at zero on every row.
        std::vector<uint32_t> prev(size_t(colors), 0);
        for (int64_t s = 0; s < int64_t(columns) * colors; ++s) {
            uint32_t v;
            if (bpc == 16) {
                v = uint32_t(in[2 * s]) << 8 | in[2 * s + 1];
            } else {
                int64_t bit = s * bpc;
                // Example: at 2 bits, sample 3 sits at bit 6 and is shifted by 8-2-6 = 0, so it
                // takes the lowest two bits.
                v = (in[bit >> 3] >> (8 - bpc - (bit & 7))) & mask;
            }
            uint32_t d = (v - prev[size_t(s % colors)]) & mask;
            prev[size_t(s % colors)] = v;
            if (bpc == 16) {
                o[2 * s] = (unsigned char)(d >> 8);
                o[2 * s + 1] = (unsigned char)d;
            } else {
                int64_t bit = s * bpc;
                o[bit >> 3] |= (unsigned char)(d << (8 - bpc - (bit & 7)));
            }
        }
    }
    return out;
}

Pdf_FilterSpec flateWithPredictor(int predictor, int columns, int colors, int bpc)
{
    Pdf_FilterSpec s = spec("FlateDecode");
    // The spec carries a separate switch alongside the predictor values, and this helper sets it.
    s.predictorOn = true;
    s.Predictor = predictor;
    s.Columns = columns;
    s.Colors = colors;
    s.BitsPerComponent = bpc;
    return s;
}

// Image rows whose padding bits are zero.
Bytes imageRows(int rows, int columns, int colors, int bpc, unsigned seed)
{
    // Rows round up to whole bytes. For example, 37 one-bit columns give 5 bytes with 5 bits used
    // in the last one.
    int rowBytes = (columns * colors * bpc + 7) / 8;
    Bytes raw = randomBytes(size_t(rows) * size_t(rowBytes), seed);
    int usedBits = columns * colors * bpc;
    if (usedBits % 8)
        for (int r = 0; r < rows; ++r) raw[size_t(r * rowBytes + rowBytes - 1)] &= (unsigned char)(0xff << (8 - usedBits % 8));
    return raw;
}

}  // namespace

TEST(Predictor, PngRowFiltersTable)
{
    const struct {
        int columns, colors, bpc;
        std::vector<int> types;
    } cases[] = {
        {2, 3, 8, {0}}, {2, 3, 8, {1}}, {2, 3, 8, {2}}, {2, 3, 8, {3}}, {2, 3, 8, {4}},
        {2, 3, 8, {0, 1, 2, 3, 4}},      // the example: rows of 6 bytes, each with its own type
        {100, 1, 8, {4, 3, 2, 1, 0}},    {33, 4, 8, {1, 4}},  {17, 3, 16, {2, 4, 3}},
        {37, 1, 1, {1, 2, 3, 4}},        {19, 2, 4, {4, 1}},  {3000, 3, 8, {4}},  // rows wider than the buffer
        {5, 40, 8, {1, 3, 4}},           // more colours than any fixed history
    };
    for (const auto& c : cases) {
        int rowBytes = (c.columns * c.colors * c.bpc + 7) / 8;
        // Bytes per pixel, rounded up to at least 1. For example, 1-bit gray gives 1 and 16-bit
        // RGB gives 6.
        int bpp = (c.colors * c.bpc + 7) / 8;
        Bytes raw = imageRows(7, c.columns, c.colors, c.bpc, unsigned(c.columns));
        Bytes packed = deflate(pngEncode(raw, rowBytes, bpp, c.types));
        // Each row's own type byte chooses the filter, so predictors 10, 12 and 15 must all give
        // the same result.
        for (int predictor : {10, 12, 15})
            EXPECT_EQ(decode({flateWithPredictor(predictor, c.columns, c.colors, c.bpc)}, packed), raw)
                << "columns " << c.columns << " colors " << c.colors << " bpc " << c.bpc << " type " << c.types[0];
    }
}

TEST(Predictor, TiffTable)
{
    const struct {
        int columns, colors, bpc;
    } cases[] = {
        {8, 1, 1}, {13, 1, 1}, {9, 3, 2}, {21, 1, 4}, {10, 3, 8}, {7, 4, 8}, {5, 3, 16}, {300, 1, 1}, {6, 40, 8},
    };
    for (const auto& c : cases) {
        int rowBytes = (c.columns * c.colors * c.bpc + 7) / 8;
        Bytes raw = imageRows(9, c.columns, c.colors, c.bpc, unsigned(c.columns * 7 + c.bpc));
        Bytes packed = deflate(tiffEncode(raw, rowBytes, c.columns, c.colors, c.bpc));
        EXPECT_EQ(decode({flateWithPredictor(2, c.columns, c.colors, c.bpc)}, packed), raw)
            << "columns " << c.columns << " colors " << c.colors << " bpc " << c.bpc;
    }
    // the example of one row 1,0,0,0,0,0,0,0 at one bit: all ones
    EXPECT_EQ(decode({flateWithPredictor(2, 8, 1, 1)}, deflate({0x80})), Bytes{0xff});
}

// Worked row size: 2,000,000,000 columns × 4 colours × 16 bits / 8 = 16,000,000,000 bytes. This
// only appears correctly if the size is computed in 64 bits.
TEST(Predictor, HostileParametersTable)
{
    const struct {
        int predictor, columns, colors, bpc;
        const char* message;
    } cases[] = {
        {5, 4, 1, 8, "Unsupported predictor 5"},
        {12, 0, 1, 8, "Invalid predictor parameters: /Colors 1 /Columns 0"},
        {12, 4, -3, 8, "Invalid predictor parameters: /Colors -3 /Columns 4"},
        {2, 4, 1, 7, "Invalid predictor parameters: /BitsPerComponent 7"},
        {12, 2000000000, 4, 16, "Invalid predictor parameters: row of 16000000000 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expectThrow({flateWithPredictor(c.predictor, c.columns, c.colors, c.bpc)}, deflate({1, 2, 3})),
                  c.message);
    // a PNG row type above 4 is refused, not left as stale bytes
    EXPECT_EQ(expectThrow({flateWithPredictor(12, 2, 1, 8)}, deflate({0, 1, 2, 7, 1, 2})),
              "Unknown PNG predictor row filter 7");
    // a short last row is dropped
    EXPECT_EQ(decode({flateWithPredictor(12, 3, 1, 8)}, deflate({0, 1, 2, 3, 0, 9})), (Bytes{1, 2, 3}));
}

// ---- chain and factory

TEST(Chain, NoFiltersReadsExactlyLength)
{
    Bytes file = bytesOf("0123456789abcdef");
    streams::MemoryInputStream src(file.data(), file.size());
    // The chain starts at the source's current position, 3, and delivers exactly 5 bytes.
    src.seek(3);
    streams::ChainInputStream chain({}, &src, 5);
    Bytes out;
    chain.readAll(out);
    EXPECT_EQ(strOf(out), "34567");
}

TEST(Chain, LinksFollowTheRecords)
{
    Bytes data = randomBytes(3000, 9);
    // 10 columns × 3 colours give 30-byte rows, so 3000 bytes are 100 rows with bpp 3.
    int rowBytes = 30;
    Bytes packed = deflate(pngEncode(data, rowBytes, 3, {1, 2, 4}));
    std::string hex;
    static const char* d = "0123456789ABCDEF";
    for (unsigned char c : packed) {
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    hex += '>';
    std::vector<Pdf_FilterSpec> filters = {spec("AHx"), flateWithPredictor(12, 10, 3, 8)};
    Bytes in = bytesOf(hex);
    streams::MemoryInputStream src(in.data(), in.size());
    streams::ChainInputStream chain(filters, &src, int64_t(in.size()));
    // Two specs give four links: a bypass reading the source, the hex decoder, Flate, and the
    // predictor as its own link.
    ASSERT_EQ(chain.linkCount(), 4u);
    EXPECT_NE(dynamic_cast<streams::BypassInputStream*>(chain.link(0)), nullptr);
    EXPECT_NE(dynamic_cast<streams::AHxInputStream*>(chain.link(1)), nullptr);
    EXPECT_NE(dynamic_cast<streams::FlateInputStream*>(chain.link(2)), nullptr);
    EXPECT_NE(dynamic_cast<streams::PredictInputStream*>(chain.link(3)), nullptr);
    // The buffer is 10 bytes larger than the data, so read must stop at the end of data and report
    // only what it delivered.
    Bytes out(data.size() + 10);
    EXPECT_EQ(chain.read(out.data(), int64_t(out.size())), int64_t(data.size()));
    out.resize(data.size());
    EXPECT_EQ(out, data);
    EXPECT_EQ(chain.tell(), int64_t(data.size()));
}

TEST(Chain, UnknownFilterName)
{
    // Names must match exactly. "Flate" and the lower-case form are refused, although "Fl" is
    // accepted elsewhere. The empty name also reaches the message.
    for (const char* name : {"Flate", "flatedecode", "JBIG2", "Crypt", ""}) {
        Bytes in = {1, 2, 3};
        streams::MemoryInputStream src(in.data(), in.size());
        try {
            // AHx comes first, so the failure comes from the second spec while the constructor
            // runs.
            streams::ChainInputStream chain({spec("AHx"), spec(name)}, &src, 3);
            ADD_FAILURE() << name;
        } catch (const PdfException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unsupported filter: ") + name);
        }
    }
}

TEST(Chain, SeekWithinTheLastBufferOnly)
{
    Bytes data = randomBytes(20000, 11, 5);
    Bytes packed = deflate(data);
    {
        streams::MemoryInputStream src(packed.data(), packed.size());
        streams::ChainInputStream chain({spec("Fl")}, &src, int64_t(packed.size()));
        Bytes buf(100);
        ASSERT_EQ(chain.read(buf.data(), 100), 100);
        // After 100 bytes, position 0 is still held, so seeking back succeeds. A forward seek
        // decodes up to the target, and skip(-1) steps back one byte.
        EXPECT_TRUE(chain.seek(0));
        EXPECT_EQ(chain.tell(), 0);
        EXPECT_EQ(chain.readByte(), data[0]);
        EXPECT_TRUE(chain.seek(10000));  // forward by decoding
        EXPECT_EQ(chain.readByte(), data[10000]);
        EXPECT_TRUE(chain.skip(-1));
        EXPECT_EQ(chain.readByte(), data[10000]);
    }
    {
        streams::MemoryInputStream src(packed.data(), packed.size());
        streams::ChainInputStream chain({spec("Fl")}, &src, int64_t(packed.size()));
        Bytes buf(5000);
        ASSERT_EQ(chain.read(buf.data(), 5000), 5000);
        // After 5000 bytes, position 0 is no longer held and the seek fails. A skip beyond the
        // 20,000 decoded bytes fails too.
        EXPECT_FALSE(chain.seek(0));
        EXPECT_FALSE(chain.skip(30000));  // past the end
    }
}

TEST(Chain, OwnsAdoptedSource)
{
    // data is declared before chain, so it is destroyed after it and the source's bytes outlive
    // the chain.
    auto data = std::make_shared<Bytes>(deflate(bytesOf("replacement data")));
    auto* src = new streams::MemoryInputStream(data->data(), data->size());
    streams::ChainInputStream chain({spec("Fl")}, src, int64_t(data->size()));
    // From here the chain owns src and deletes it, so the test never frees it.
    chain.adoptSource(std::unique_ptr<streams::InputStream>(src));
    Bytes out;
    chain.readAll(out);
    EXPECT_EQ(strOf(out), "replacement data");
}
