// The PNG decoder against pictures that zlib-made encoders write: every colour
// type and depth, interlacing, every filter type, colour keys and palettes,
// and one table of damaged files with the failure each must give.
#include <gtest/gtest.h>

#include "annots/png.h"
#include "png_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Advances the seed in place and returns its top 24 bits, dropping the low bits whose cycles are
// shortest in a power-of-two-modulus generator, so every picture is reproducible from its seed
// alone.
uint32_t lcg(uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// Builds a picture of random samples from the seed. Palette pictures get min(2^depth, 200) random
// RGB entries and indices limited to them, so depth 8 uses indices 0..199 and depth 4 uses 0..15.
TestPng randomPng(unsigned w, unsigned h, unsigned ct, unsigned depth, uint32_t seed)
{
    TestPng p;
    p.width = w;
    p.height = h;
    p.colorType = ct;
    p.depth = depth;
    unsigned ch = testChannels(ct);
    uint32_t max = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    if (ct == 3) {
        unsigned entries = std::min<unsigned>(1u << depth, 200);
        for (unsigned i = 0; i < entries * 3; ++i) p.plte.push_back(uint8_t(lcg(seed)));
        max = entries - 1;
    }
    // Samples are taken modulo max+1, so they always fit the depth; at depth 16 that is 0x10000,
    // still below the 24-bit values lcg returns.
    for (size_t i = 0; i < size_t(w) * h * ch; ++i) p.samples.push_back(uint16_t(lcg(seed) % (max + 1)));
    return p;
}

// What the picture must decode to, worked out from the samples directly.
std::vector<unsigned char> expectedRgba(const TestPng& p)
{
    std::vector<unsigned char> out;
    unsigned ch = testChannels(p.colorType);
    // Reads the i-th big-endian 16-bit value of the tRNS body. It is compared with the raw sample,
    // before any scaling to 8 bits.
    auto key = [&](unsigned i) -> unsigned {
        return (unsigned(p.trns[2 * i]) << 8) | p.trns[2 * i + 1];
    };
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        const uint16_t* s = &p.samples[i * ch];
        // For 16-bit samples keeps the high byte, so 0xABCD gives 0xAB; other depths pass through
        // unchanged.
        auto hi = [&](uint16_t v) { return uint8_t(p.depth == 16 ? v >> 8 : v); };
        switch (p.colorType) {
        case 0: {
            // Depths below 8 are stretched to 0..255 by s*255/(2^depth-1), which is exact because
            // 255 divides by 1, 3 and 15: depth 2 sample 1 gives 85, and depth 4 sample 5 gives
            // 85.
            uint8_t g = p.depth >= 8 ? hi(s[0]) : uint8_t(s[0] * 255 / ((1u << p.depth) - 1));
            bool transparent = p.writeTrns && s[0] == key(0);
            out.insert(out.end(), {g, g, g, uint8_t(transparent ? 0 : 255)});
            break;
        }
        case 2: {
            bool transparent = p.writeTrns && s[0] == key(0) && s[1] == key(1) && s[2] == key(2);
            out.insert(out.end(), {hi(s[0]), hi(s[1]), hi(s[2]), uint8_t(transparent ? 0 : 255)});
            break;
        }
        case 3: {
            // A palette index past the end of tRNS is opaque; with tRNS {0,128,7}, index 1 gives
            // alpha 128 and index 5 gives 255.
            uint8_t a = s[0] < p.trns.size() ? p.trns[s[0]] : 255;
            out.insert(out.end(), {p.plte[3 * s[0]], p.plte[3 * s[0] + 1], p.plte[3 * s[0] + 2], a});
            break;
        }
        // Grey with alpha repeats the grey sample into R, G and B.
        case 4: out.insert(out.end(), {hi(s[0]), hi(s[0]), hi(s[0]), hi(s[1])}); break;
        case 6: out.insert(out.end(), {hi(s[0]), hi(s[1]), hi(s[2]), hi(s[3])}); break;
        }
    }
    return out;
}

// One decoding case: colour type, depth, size, interlacing and the zlibMode passed to TestPng.
struct FormatCase {
    unsigned ct, depth, w, h;
    bool interlace;
    int zlibMode;
};

class PngFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PngFormats, DecodesToTheSamples)
{
    const FormatCase c = GetParam();
    // The seed is derived from the case, so each case has its own samples yet repeats from run to
    // run; colour type 2, depth 8, width 13 gives seed 2093.
    TestPng p = randomPng(c.w, c.h, c.ct, c.depth, c.ct * 1000 + c.depth * 10 + c.w);
    p.interlace = c.interlace;
    p.zlibMode = c.zlibMode;
    std::vector<unsigned char> png = makePng(p);
    PngDecoder dec;
    std::vector<unsigned char> rgba;
    dec.decode(png.data(), png.size(), rgba);
    // ASSERT stops the test here, so pixels are not compared after a failed decode.
    ASSERT_EQ(dec.info().error, 0);
    EXPECT_EQ(dec.info().width, c.w);
    EXPECT_EQ(dec.info().height, c.h);
    EXPECT_EQ(rgba, expectedRgba(p));
}

// Width 13 is not a multiple of 8, so rows at depths below 8 end in a partly filled byte: at depth
// 1, 13 bits take 2 bytes with 3 padding bits.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, PngFormats,
    ::testing::Values(FormatCase{0, 1, 13, 7, false, 2}, FormatCase{0, 2, 13, 7, false, 2},
                      FormatCase{0, 4, 13, 7, false, 2}, FormatCase{0, 8, 13, 7, false, 2},
                      FormatCase{0, 16, 13, 7, false, 2}, FormatCase{2, 8, 13, 7, false, 2},
                      FormatCase{2, 16, 13, 7, false, 2}, FormatCase{3, 1, 13, 7, false, 2},
                      FormatCase{3, 2, 13, 7, false, 2}, FormatCase{3, 4, 13, 7, false, 2},
                      FormatCase{3, 8, 13, 7, false, 2}, FormatCase{4, 8, 13, 7, false, 2},
                      FormatCase{4, 16, 13, 7, false, 2}, FormatCase{6, 8, 13, 7, false, 2},
                      FormatCase{6, 16, 13, 7, false, 2},
                      // Interlaced, including pictures so small that passes are empty.
                      FormatCase{0, 1, 13, 7, true, 2}, FormatCase{0, 2, 3, 2, true, 2},
                      FormatCase{3, 4, 17, 11, true, 2}, FormatCase{2, 16, 9, 9, true, 2},
                      FormatCase{6, 8, 1, 1, true, 2}, FormatCase{6, 8, 33, 19, true, 2},
                      FormatCase{4, 8, 5, 1, true, 2},
                      // Stored and fixed-Huffman blocks.
                      FormatCase{6, 8, 40, 30, false, 0}, FormatCase{2, 8, 40, 30, false, 1},
                      FormatCase{0, 4, 21, 5, true, 0}, FormatCase{3, 8, 64, 64, false, 1},
                      // Large enough for long matches and many dynamic blocks.
                      FormatCase{6, 8, 300, 200, false, 2}));

// The same samples, encoded plain and then interlaced, must decode identically, which checks
// deinterlacing without relying on expectedRgba. One decoder is reused for both calls, so anything
// the first decode leaves behind would show as a mismatch.
TEST(PngDecoder, InterlacedEqualsPlain)
{
    TestPng p = randomPng(29, 23, 2, 8, 77);
    std::vector<unsigned char> a, b;
    PngDecoder dec;
    auto png = makePng(p);
    dec.decode(png.data(), png.size(), a);
    ASSERT_EQ(dec.info().error, 0);
    p.interlace = true;
    png = makePng(p);
    dec.decode(png.data(), png.size(), b);
    ASSERT_EQ(dec.info().error, 0);
    EXPECT_EQ(a, b);
}

TEST(PngDecoder, EachFilterTypeAlone)
{
    for (int f = 0; f <= 4; ++f) {
        TestPng p = randomPng(31, 9, 6, 8, 5 + f);
        // A fixed filter puts the same filter type on every row, so a fault in one predictor
        // cannot be hidden by the others.
        p.filter = f;
        auto png = makePng(p);
        PngDecoder dec;
        std::vector<unsigned char> rgba;
        dec.decode(png.data(), png.size(), rgba);
        ASSERT_EQ(dec.info().error, 0) << "filter " << f;
        EXPECT_EQ(rgba, expectedRgba(p)) << "filter " << f;
    }
}

// trns holds the raw tRNS body bytes that the case writes.
struct KeyCase {
    const char* name;
    unsigned ct, depth;
    std::vector<uint8_t> trns;
};

TEST(PngDecoder, TransparencyChunks)
{
    const KeyCase cases[] = {
        {"grey depth 2, key 1", 0, 2, {0, 1}},
        {"grey depth 8, key 7", 0, 8, {0, 7}},
        {"grey depth 16, key 0x0102", 0, 16, {1, 2, 0, 0}},
        {"rgb 8, key (1,2,3)", 2, 8, {0, 1, 0, 2, 0, 3}},
        {"rgb 16, key", 2, 16, {0, 1, 0, 2, 0, 3}},
        {"palette, fewer alphas than entries", 3, 4, {0, 128, 7}},
        {"palette depth 8, full tRNS", 3, 8, {}},
    };
    for (const KeyCase& kc : cases) {
        TestPng p = randomPng(11, 6, kc.ct, kc.depth, 99);
        p.trns = kc.trns;
        // An empty palette tRNS is filled with one alpha per entry, i*7 taken modulo 256, so entry
        // 0 is fully transparent.
        if (kc.ct == 3 && p.trns.empty())
            for (size_t i = 0; i < p.plte.size() / 3; ++i) p.trns.push_back(uint8_t(i * 7));
        // The 16-bit grey case lists four bytes, but grey tRNS is cut to its two-byte key here.
        if (kc.depth == 16 && kc.ct == 0) p.trns.resize(2);
        p.writeTrns = true;
        // Make sure some pixels match the key.
        if (kc.ct == 0) {
            // Every third sample takes the key, so some pixels must come out transparent; for grey
            // that is every third pixel.
            unsigned key = (unsigned(p.trns[0]) << 8) | p.trns[1];
            for (size_t i = 0; i < p.samples.size(); i += 3) p.samples[i] = uint16_t(key);
        } else if (kc.ct == 2) {
            // A step of 9 samples is every third RGB pixel, and (1,2,3) equals the key
            // {0,1,0,2,0,3} read as 16-bit values at both depths.
            for (size_t i = 0; i < p.samples.size(); i += 9) {
                p.samples[i] = 1;
                p.samples[i + 1] = 2;
                p.samples[i + 2] = 3;
            }
        }
        auto png = makePng(p);
        PngDecoder dec;
        std::vector<unsigned char> rgba;
        dec.decode(png.data(), png.size(), rgba);
        ASSERT_EQ(dec.info().error, 0) << kc.name;
        auto want = expectedRgba(p);
        EXPECT_EQ(rgba, want) << kc.name;
        bool someTransparent = false;
        // Makes sure the expected picture really has a non-opaque pixel, so that a case cannot
        // pass without exercising keying.
        for (size_t i = 3; i < want.size(); i += 4) someTransparent |= want[i] != 255;
        EXPECT_TRUE(someTransparent) << kc.name;
    }
}

TEST(PngDecoder, GreyDepth2KeyGivesSampleTimes85)
{
    TestPng p;
    p.width = 4;
    p.height = 1;
    p.colorType = 0;
    p.depth = 2;
    // Depth 2 samples 0..3 scale to 0, 85, 170 and 255; key 1 makes only the second pixel
    // transparent, while its colour stays 85.
    p.samples = {0, 1, 2, 3};
    p.trns = {0, 1};
    p.writeTrns = true;
    auto png = makePng(p);
    PngDecoder dec;
    std::vector<unsigned char> rgba;
    dec.decode(png.data(), png.size(), rgba);
    ASSERT_EQ(dec.info().error, 0);
    std::vector<unsigned char> want = {0, 0, 0, 255, 85, 85, 85, 0, 170, 170, 170, 255, 255, 255, 255, 255};
    EXPECT_EQ(rgba, want);
}

TEST(PngDecoder, AncillaryChunksAreSkipped)
{
    TestPng p = randomPng(5, 5, 6, 8, 3);
    // The length is passed explicitly because both bodies contain NUL bytes, which the const char*
    // constructor alone would stop at.
    p.extraChunks = {{"tEXt", std::string("Comment\0hi", 10)}, {"gAMA", std::string("\0\0\xb1\x8f", 4)}};
    auto png = makePng(p);
    PngDecoder dec;
    std::vector<unsigned char> rgba;
    dec.decode(png.data(), png.size(), rgba);
    ASSERT_EQ(dec.info().error, 0);
    EXPECT_EQ(rgba, expectedRgba(p));
}

// ---------------------------------------------------------------------------
// Damaged files

// LSB-first bit writer for hand-made DEFLATE data.
struct Bits {
    // bytes receives the output, and n counts the bits written so far; put packs the low count
    // bits of v LSB first and starts a new byte whenever n is a multiple of 8.
    std::vector<unsigned char> bytes;
    unsigned n = 0;
    void put(unsigned v, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            if (n % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() = uint8_t(bytes.back() | (1u << (n % 8)));
            ++n;
        }
    }
    // A Huffman code, most significant bit first.
    void code(unsigned c, unsigned len)
    {
        // DEFLATE packs Huffman codes from their top bit down, so the bits are emitted from
        // highest to lowest.
        for (unsigned i = len; i-- > 0;) put((c >> i) & 1, 1);
    }
    void fixedLit(unsigned sym)
    {
        // DEFLATE's fixed literal/length code: 0..143 as 8 bits from 0x30, 144..255 as 9 bits from
        // 0x190, 256..279 as 7 bits from 0, and 280..287 as 8 bits from 0xC0; symbol 256 (end of
        // block) is 0000000.
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + sym - 280, 8);
    }
};

std::string zlibWrap(const std::vector<unsigned char>& deflate)
{
    // A fixed two-byte zlib header; no Adler-32 trailer is appended.
    std::string s("\x78\x9c", 2);
    s.append(deflate.begin(), deflate.end());
    return s;
}

// Builds the 13-byte IHDR body: big-endian width and height, then depth, colour type, compression,
// filter and interlace. The last three default to 0, so a case can change one field at a time.
std::string ihdr(uint32_t w, uint32_t h, int depth, int ct, int comp = 0, int filt = 0, int inter = 0)
{
    std::string s;
    for (uint32_t v : {w, h})
        for (int sh = 24; sh >= 0; sh -= 8) s.push_back(char(v >> sh));
    s += char(depth);
    s += char(ct);
    s += char(comp);
    s += char(filt);
    s += char(inter);
    return s;
}

std::vector<unsigned char> pngOf(const std::string& header, const std::vector<std::pair<std::string, std::string>>& chunks,
                                 bool iend = true)
{
    // The eight-byte PNG signature. Every chunk gets a correct CRC from appendChunk, so the only
    // damage is what the case itself adds.
    std::vector<unsigned char> out = {137, 80, 78, 71, 13, 10, 26, 10};
    appendChunk(out, "IHDR", header);
    for (const auto& c : chunks) appendChunk(out, c.first, c.second);
    if (iend) appendChunk(out, "IEND", "");
    return out;
}

// A 1x1 8-bit grey picture whose IDAT is the given zlib data.
std::vector<unsigned char> grey1x1(const std::string& zdata)
{
    // A 1x1 8-bit grey picture needs exactly 2 decompressed bytes: one filter byte and one sample.
    return pngOf(ihdr(1, 1, 8, 0), {{"IDAT", zdata}});
}

std::string zOk(const std::string& scan)
{
    Bits b;
    // BFINAL 1 and BTYPE 1 form one final fixed-Huffman block; each byte becomes a literal,
    // followed by end-of-block.
    b.put(1, 1);
    b.put(1, 2);
    for (unsigned char c : scan) b.fixedLit(c);
    b.fixedLit(256);
    return zlibWrap(b.bytes);
}

// Dynamic block header with HLIT 257, HDIST 1 and the code-length code given
// as lengths for the symbols 16, 17, 18, 0 (HCLEN 4).
Bits dynamicHeader(unsigned l16, unsigned l17, unsigned l18, unsigned l0)
{
    // BFINAL 1 and BTYPE 2, then HLIT 0 (257 codes), HDIST 0 (1 code) and HCLEN 0 (4 lengths),
    // then the four 3-bit lengths in DEFLATE's order 16, 17, 18, 0: 29 bits in all.
    Bits b;
    b.put(1, 1);
    b.put(2, 2);
    b.put(0, 5);
    b.put(0, 5);
    b.put(0, 4);
    for (unsigned l : {l16, l17, l18, l0}) b.put(l, 3);
    return b;
}

struct DamageCase {
    const char* name;
    std::vector<unsigned char> data;
    // The expected decoder error code, with 0 for the sound file.
    int error;
};

std::vector<DamageCase> damageCases()
{
    std::vector<DamageCase> v;
    // The IHDR chunk takes 25 bytes after the 8-byte signature, so the first chunk after it starts
    // at offset 33.
    auto good = pngOf(ihdr(1, 1, 8, 0), {{"IDAT", zOk(std::string("\0\x7f", 2))}});
    v.push_back({"sound reference file", good, 0});
    v.push_back({"no data", {}, 48});
    // The IHDR body runs from offset 16 to 28, so 28 bytes stop one byte short of its end, and 29
    // bytes hold the whole body but none of its CRC.
    v.push_back({"28 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 28), 27});
    {
        auto d = good;
        d[0] = 'X';
        v.push_back({"bad signature", d, 28});
    }
    {
        auto d = good;
        // Offset 12 is the first letter of the IHDR type; lowering its case makes it another chunk
        // type.
        d[12] = 'i';
        v.push_back({"first chunk not IHDR", d, 29});
    }
    v.push_back({"29 bytes, nothing after IHDR", std::vector<unsigned char>(good.begin(), good.begin() + 29), 30});
    v.push_back({"colour type 5", pngOf(ihdr(1, 1, 8, 5), {}), 31});
    v.push_back({"compression 1", pngOf(ihdr(1, 1, 8, 0, 1), {}), 32});
    v.push_back({"filter method 1", pngOf(ihdr(1, 1, 8, 0, 0, 1), {}), 33});
    v.push_back({"interlace 2", pngOf(ihdr(1, 1, 8, 0, 0, 0, 2), {}), 34});
    v.push_back({"rgb depth 4", pngOf(ihdr(1, 1, 4, 2), {}), 37});
    v.push_back({"palette depth 16", pngOf(ihdr(1, 1, 16, 3), {}), 37});
    {
        auto d = pngOf(ihdr(1, 1, 8, 0), {{"tEXt", "abcdef"}});
        // Offset 36 is the low byte of tEXt's length, so the chunk claims 200 bytes where only 6
        // follow.
        d[33 + 3] = 200; // chunk length beyond the data
        v.push_back({"chunk past the end", d, 35});
    }
    {
        auto d = pngOf(ihdr(1, 1, 8, 0), {{"tEXt", "abcdef"}});
        // Setting the top length byte makes the length 0x80000006.
        d[33] = 0x80;
        v.push_back({"chunk length 2^31", d, 63});
    }
    v.push_back({"no IEND", pngOf(ihdr(1, 1, 8, 0), {{"IDAT", zOk(std::string("\0\x7f", 2))}}, false), 30});
    // An uppercase first letter marks a chunk as critical in PNG naming, so the decoder cannot
    // skip this unknown one.
    v.push_back({"unknown critical chunk", pngOf(ihdr(1, 1, 8, 0), {{"XyZW", "1"}, {"IDAT", zOk(std::string("\0\0", 2))}}), 69});
    // 257 RGB triples: one more than the 256 entries a PNG palette allows.
    v.push_back({"palette of 257", pngOf(ihdr(1, 1, 8, 3), {{"PLTE", std::string(257 * 3, 'a')}}), 38});
    v.push_back({"tRNS before PLTE", pngOf(ihdr(1, 1, 8, 3), {{"tRNS", "a"}, {"PLTE", "abc"}}), 39});
    v.push_back({"grey tRNS of 3", pngOf(ihdr(1, 1, 8, 0), {{"tRNS", "abc"}}), 40});
    v.push_back({"rgb tRNS of 2", pngOf(ihdr(1, 1, 8, 2), {{"tRNS", "ab"}}), 41});
    v.push_back({"tRNS with RGBA", pngOf(ihdr(1, 1, 8, 6), {{"tRNS", "ab"}}), 42});
    // Filter byte 5 lies outside the types 0..4.
    v.push_back({"filter type 5", grey1x1(zOk(std::string("\5\0", 2))), 36});
    v.push_back({"8-bit index beyond palette",
                 pngOf(ihdr(1, 1, 8, 3), {{"PLTE", "abc"}, {"IDAT", zOk(std::string("\0\1", 2))}}), 46});
    v.push_back({"4-bit index beyond palette",
                 pngOf(ihdr(1, 1, 4, 3), {{"PLTE", "abc"}, {"IDAT", zOk(std::string("\0\x10", 2))}}), 47});
    v.push_back({"zlib check bits", grey1x1(std::string("\x78\x9d\x01", 3)), 24});
    v.push_back({"zlib method 7", grey1x1(std::string("\x77\x85\x01", 3)), 25});
    v.push_back({"zlib preset dictionary", grey1x1(std::string("\x78\xbb\x01", 3)), 26});
    v.push_back({"one byte of compressed data", grey1x1(std::string("\x78", 1)), 53});
    // Only the zlib header is present, with no block after it.
    v.push_back({"no block header", grey1x1(std::string("\x78\x9c", 2)), 52});
    {
        Bits b;
        b.put(1, 1);
        // BTYPE 3 is the reserved block type.
        b.put(3, 2);
        v.push_back({"block type 3", grey1x1(zlibWrap(b.bytes)), 20});
    }
    v.push_back({"stored LEN/NLEN mismatch", grey1x1(std::string("\x78\x9c\x01\x02\x00\xfd\xfe\0\0", 9)), 21});
    v.push_back({"stored block longer than the data", grey1x1(std::string("\x78\x9c\x01\x05\x00\xfa\xff\0\0", 9)), 23});
    v.push_back({"stored lengths cut off", grey1x1(std::string("\x78\x9c\x01\x02\x00", 5)), 52});
    v.push_back({"more data than the scanlines", grey1x1(std::string("\x78\x9c\x01\x03\x00\xfc\xff\0\0\0", 10)), PngDecoder::ErrInflateTooLong});
    v.push_back({"less data than the scanlines", grey1x1(std::string("\x78\x9c\x01\x01\x00\xfe\xff\0", 8)), PngDecoder::ErrInflateTooShort});
    {
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        // Five bits of a code: every fixed literal/length code is at least 7 bits long, so the
        // data ends inside one.
        b.code(0x5, 5);
        v.push_back({"data ends inside a code", grey1x1(zlibWrap(b.bytes)), 10});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        b.fixedLit(0);
        // Literal 0, then length code 257 (length 3, no extra bits), then the 5-bit distance code
        // 30, which DEFLATE leaves undefined (valid codes are 0..29).
        b.fixedLit(257);
        b.code(30, 5);
        v.push_back({"distance code 30", grey1x1(zlibWrap(b.bytes)), 18});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        b.fixedLit(0);
        b.fixedLit(257);
        b.code(1, 5); // distance 2, one byte written so far
        v.push_back({"distance before the start", grey1x1(zlibWrap(b.bytes)), PngDecoder::ErrDistanceTooFar});
    }
    {
        // Six 9-bit literals put the 7-bit length code 265 right at a byte end:
        // its extra bit is missing.
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        for (int i = 0; i < 6; ++i) b.fixedLit(200);
        b.fixedLit(265);
        // A 1x1 16-bit RGBA scanline is 9 bytes, more than the six literals produce.
        v.push_back({"length extra bits cut off", pngOf(ihdr(1, 1, 16, 6), {{"IDAT", zlibWrap(b.bytes)}}), 51});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(2, 2);
        b.put(0, 5);
        // The dynamic block stops right after HLIT.
        v.push_back({"dynamic header cut off", grey1x1(zlibWrap(b.bytes)), 49});
    }
    {
        // Three codes of length 1 need a Kraft sum of 3/2, more than one bit can give.
        Bits b = dynamicHeader(1, 1, 1, 0);
        v.push_back({"over-subscribed code-length code", grey1x1(zlibWrap(b.bytes)), 55});
    }
    {
        Bits b = dynamicHeader(1, 0, 0, 1); // 0 -> "0", 16 -> "1"
        b.code(1, 1);
        v.push_back({"repeat as the first length", grey1x1(zlibWrap(b.bytes)), PngDecoder::ErrRepeatWithoutPrevious});
    }
    {
        Bits b = dynamicHeader(1, 0, 0, 1);
        // HLIT 257 plus HDIST 1 makes 258 lengths; 257 zeros followed by repeat 16 with extra bits
        // 0 (three copies) reach 260.
        for (int i = 0; i < 257; ++i) b.code(0, 1);
        b.code(1, 1);
        b.put(0, 2);
        v.push_back({"repeat 16 past the lengths", grey1x1(zlibWrap(b.bytes)), 13});
    }
    {
        Bits b = dynamicHeader(0, 1, 0, 1); // 0 -> "0", 17 -> "1"
        for (int i = 0; i < 257; ++i) b.code(0, 1);
        b.code(1, 1);
        // Repeat 17 with extra bits 0 adds three zeros: 257 + 3 = 260, past the 258 lengths.
        b.put(0, 3);
        v.push_back({"repeat 17 past the lengths", grey1x1(zlibWrap(b.bytes)), 14});
    }
    {
        Bits b = dynamicHeader(0, 0, 1, 1); // 0 -> "0", 18 -> "1"
        for (int i = 0; i < 250; ++i) b.code(0, 1);
        b.code(1, 1);
        // Repeat 18 with extra bits 0 adds eleven zeros: 250 + 11 = 261.
        b.put(0, 7);
        v.push_back({"repeat 18 past the lengths", grey1x1(zlibWrap(b.bytes)), 15});
    }
    {
        Bits b = dynamicHeader(0, 0, 1, 1);
        b.code(1, 1);
        // Repeat 18 gives 11 + extra bits zeros, so 127 makes 138. With symbol 256 among the
        // zeros, nothing can end the block.
        b.put(127, 7); // 138 zeros
        b.code(1, 1);
        b.put(108, 7); // 119 zeros: 257 in all
        b.code(0, 1);  // the one distance length
        v.push_back({"no end-of-block code", grey1x1(zlibWrap(b.bytes)), 64});
    }
    {
        // 29 header bits, two zero lengths and the repeat code end on a byte:
        // the repeat's two extra bits are missing.
        Bits b = dynamicHeader(1, 0, 0, 1);
        b.code(0, 1);
        b.code(0, 1);
        b.code(1, 1);
        // Checks that the bit count lands exactly on a byte end, so the cut falls before the
        // repeat's extra bits.
        EXPECT_EQ(b.n, 32u);
        v.push_back({"repeat extra bits cut off", grey1x1(zlibWrap(b.bytes)), 50});
    }
    v.push_back({"width 0", pngOf(ihdr(0, 1, 8, 0), {}), PngDecoder::ErrEmptyImage});
    // 100000 x 100000 RGBA would be 4e10 output bytes; 65536 x 65536 is 2^32 pixels, a count that
    // does not fit in 32 bits.
    v.push_back({"huge picture", pngOf(ihdr(100000, 100000, 8, 6), {}), PngDecoder::ErrImageTooLarge});
    v.push_back({"too many pixels", pngOf(ihdr(65536, 65536, 1, 0), {}), PngDecoder::ErrImageTooLarge});
    return v;
}

TEST(PngDecoder, DamagedFilesGiveTheirCodes)
{
    for (const DamageCase& c : damageCases()) {
        // Each case gets a fresh decoder, and a failed decode must leave the output empty.
        PngDecoder dec;
        std::vector<unsigned char> rgba;
        dec.decode(c.data.data(), c.data.size(), rgba);
        EXPECT_EQ(dec.info().error, c.error) << c.name;
        if (c.error) {
            EXPECT_TRUE(rgba.empty()) << c.name;
        }
    }
}

TEST(PngDecoder, TruncatedAtEveryLengthNeverCrashes)
{
    // A palette picture at depth 4, interlaced and with tRNS, so that truncation hits every kind
    // of chunk.
    TestPng p = randomPng(23, 17, 3, 4, 11);
    p.trns = {1, 2, 3};
    p.writeTrns = true;
    p.interlace = true;
    auto png = makePng(p);
    // The IEND chunk's CRC may be cut off: anything shorter fails.
    for (size_t n = 0; n + 3 < png.size(); ++n) {
        std::vector<unsigned char> cut(png.begin(), png.begin() + n);
        PngDecoder dec;
        std::vector<unsigned char> rgba;
        dec.decode(cut.data(), cut.size(), rgba);
        EXPECT_NE(dec.info().error, 0) << n;
    }
    // Flipped bytes: decoding ends in a result or a code, never a fault.
    uint32_t seed = 1;
    for (int i = 0; i < 2000; ++i) {
        auto d = png;
        // Three bytes at or after offset 33 are XORed with a nonzero value, so each chosen byte
        // changes, while IHDR stays intact. A successful decode must therefore still be 23x17
        // RGBA.
        for (int k = 0; k < 3; ++k) d[33 + lcg(seed) % (d.size() - 33)] ^= uint8_t(1 + lcg(seed) % 255);
        PngDecoder dec;
        std::vector<unsigned char> rgba;
        dec.decode(d.data(), d.size(), rgba);
        if (dec.info().error == 0) {
            EXPECT_EQ(rgba.size(), size_t(23) * 17 * 4);
        }
    }
}

// ImageMagick as an independent decoder and encoder, where it is installed.
bool haveConvert()
{
    // std::system returns 0 only when the shell ran the command and it exited with status 0.
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

std::vector<unsigned char> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from parsing as a function declaration; a missing file gives
    // an empty vector.
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PngDecoder, AgreesWithImageMagick)
{
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // mkdtemp replaces the XXXXXX in place, creates the folder, and returns null on failure.
    char dir[] = "/tmp/docseal-png-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    // A raw RGBA picture with smooth areas, hard edges and partial alpha.
    const unsigned w = 37, h = 21;
    std::vector<unsigned char> raw;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            raw.insert(raw.end(), {uint8_t(x * 7), uint8_t(y * 12), uint8_t((x * y) & 0xF0), uint8_t(x < 5 ? 0 : 255 - y)});
    {
        // The inner scope closes the stream, so the file is complete before convert reads it.
        std::ofstream out(d + "/in.rgba", std::ios::binary);
        out.write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    }
    // Each entry is options plus an output-format prefix, joined directly to the output path.
    const char* variants[] = {
        "PNG32:", "-interlace PNG PNG32:", "PNG24:", "-colors 16 PNG8:", "-colorspace Gray -depth 2 PNG:",
        "-colorspace Gray -alpha off -depth 1 PNG:", "-interlace PNG -colors 200 PNG8:", "-depth 16 PNG64:",
    };
    int i = 0;
    for (const char* v : variants) {
        std::string png = d + "/v" + std::to_string(i++) + ".png";
        std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" + d +
                          "/in.rgba " + v + png + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // convert decodes its own PNG back to raw 8-bit RGBA, which serves as the reference.
        ASSERT_EQ(std::system(("convert " + png + " -depth 8 rgba:" + png + ".rgba 2>/dev/null").c_str()), 0);
        auto file = readAll(png);
        auto want = readAll(png + ".rgba");
        PngDecoder dec;
        std::vector<unsigned char> rgba;
        dec.decode(file.data(), file.size(), rgba);
        ASSERT_EQ(dec.info().error, 0) << v;
        ASSERT_EQ(rgba.size(), want.size()) << v;
        // 16-bit samples: ImageMagick rounds, the decoder takes the high byte.
        int tolerance = std::string(v).find("16") != std::string::npos ? 1 : 0;
        size_t bad = 0;
        for (size_t k = 0; k < want.size(); ++k)
            if (std::abs(int(rgba[k]) - int(want[k])) > tolerance) ++bad;
        EXPECT_EQ(bad, 0u) << v;
    }
    std::system(("rm -rf " + d).c_str());
}

} // namespace
