// The image filters checked against independent decoders (djpeg,
// opj_decompress, jbig2dec) and an independent fax encoder (tiffcp) on small
// fixtures made here.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/error.h"
#include "streams/filter_image.h"
#include "streams/jpx_decoder.h"
#include "support/log_capture.h"
#include "stream_helpers.h"

using namespace testutil;

namespace {

// Netpbm image: P4 (bits), P5 (gray) or P6 (RGB). Returns the samples.
struct Pnm {
    int width = 0, height = 0, channels = 0;
    Bytes samples;
};

Pnm readPnm(const std::string& path)
{
    Bytes b = readFile(path);
    Pnm p;
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < b.size()) {
            if (b[pos] == '#') {
                while (pos < b.size() && b[pos] != '\n') ++pos;
            } else if (isspace(b[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        while (pos < b.size() && !isspace(b[pos])) t += char(b[pos++]);
        return t;
    };
    std::string magic = token();
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    if (magic != "P4") token();  // maxval
    ++pos;                       // the single white space before the samples
    p.channels = magic == "P6" ? 3 : 1;
    if (pos <= b.size()) p.samples.assign(b.begin() + long(pos), b.end());
    return p;
}

Bytes makeRgb(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes px(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[size_t((y * w + x) * 3)];
            p[0] = (unsigned char)(x * 255 / w);
            p[1] = (unsigned char)(y * 255 / h);
            p[2] = (unsigned char)((x * y + rng() % 16) & 255);
        }
    return px;
}

void writePnm(const std::string& path, int w, int h, int channels, const Bytes& samples)
{
    std::string head = std::string(channels == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " +
                       std::to_string(h) + "\n255\n";
    Bytes all(head.begin(), head.end());
    all.insert(all.end(), samples.begin(), samples.end());
    writeFile(path, all);
}

}  // namespace

// ---- DCTDecode

TEST(DctFilter, MatchesDjpeg)
{
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    TempDir tmp;
    const int w = 45, h = 31;
    for (int channels : {1, 3}) {
        Bytes src = makeRgb(w, h, 5);
        if (channels == 1)
            for (size_t i = 0; i < src.size() / 3; ++i) src[i] = src[i * 3];
        src.resize(size_t(w * h * channels));
        writePnm(tmp.file("in.pnm"), w, h, channels, src);
        ASSERT_EQ(run("cjpeg -quality 85 -outfile " + tmp.file("a.jpg") + " " + tmp.file("in.pnm")), 0);
        ASSERT_EQ(run("djpeg -pnm -outfile " + tmp.file("ref.pnm") + " " + tmp.file("a.jpg")), 0);
        Bytes jpeg = readFile(tmp.file("a.jpg"));
        Pnm ref = readPnm(tmp.file("ref.pnm"));
        ASSERT_EQ(ref.samples.size(), size_t(w * h * channels));
        EXPECT_EQ(decode1("DCTDecode", jpeg), ref.samples) << channels;
        // a line feed before the data is skipped
        Bytes lf = jpeg;
        lf.insert(lf.begin(), '\n');
        EXPECT_EQ(decode({spec("DCT")}, lf, streams::InputStream::kDefaultReadLimit, 97), ref.samples);

        // scaled output, as djpeg -scale 1/2 gives it
        ASSERT_EQ(run("djpeg -pnm -scale 1/2 -outfile " + tmp.file("half.pnm") + " " + tmp.file("a.jpg")), 0);
        Pdf_FilterSpec half = spec("DCT");
        half.downscale = 2;
        EXPECT_EQ(decode({half}, jpeg), readPnm(tmp.file("half.pnm")).samples);
    }
}

TEST(DctFilter, ColorTransformChoosesTheColourSpace)
{
    REQUIRE_TOOL("cjpeg");
    TempDir tmp;
    writePnm(tmp.file("in.ppm"), 16, 16, 3, makeRgb(16, 16, 2));
    ASSERT_EQ(run("cjpeg -outfile " + tmp.file("a.jpg") + " " + tmp.file("in.ppm")), 0);
    Bytes jpeg = readFile(tmp.file("a.jpg"));
    Bytes asYcc = decode1("DCT", jpeg);
    Pdf_FilterSpec ct1 = spec("DCT"), ct0 = spec("DCT");
    ct1.ColorTransform = 1;
    ct0.ColorTransform = 0;
    EXPECT_EQ(decode({ct1}, jpeg), asYcc);
    EXPECT_NE(decode({ct0}, jpeg), asYcc);  // taken as RGB: no colour conversion
}

TEST(DctFilter, AdobeMarkerOverridesColorTransform)
{
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    TempDir tmp;
    writePnm(tmp.file("in.ppm"), 24, 24, 3, makeRgb(24, 24, 6));
    // an RGB JPEG carries an Adobe marker with transform 0
    ASSERT_EQ(run("cjpeg -rgb -outfile " + tmp.file("a.jpg") + " " + tmp.file("in.ppm")), 0);
    ASSERT_EQ(run("djpeg -pnm -outfile " + tmp.file("ref.ppm") + " " + tmp.file("a.jpg")), 0);
    Bytes jpeg = readFile(tmp.file("a.jpg"));
    Bytes ref = readPnm(tmp.file("ref.ppm")).samples;
    for (int ct : {-1, 0, 1}) {
        Pdf_FilterSpec s = spec("DCTDecode");
        s.ColorTransform = ct;
        EXPECT_EQ(decode({s}, jpeg), ref) << ct;
    }
}

TEST(DctFilter, TruncatedDataDecodesLikeDjpeg)
{
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    TempDir tmp;
    writePnm(tmp.file("in.ppm"), 64, 64, 3, makeRgb(64, 64, 3));
    ASSERT_EQ(run("cjpeg -outfile " + tmp.file("a.jpg") + " " + tmp.file("in.ppm")), 0);
    Bytes jpeg = readFile(tmp.file("a.jpg"));
    jpeg.resize(jpeg.size() * 6 / 10);
    writeFile(tmp.file("cut.jpg"), jpeg);
    run("djpeg -pnm -outfile " + tmp.file("ref.pnm") + " " + tmp.file("cut.jpg"));
    Bytes out;
    ASSERT_NO_THROW(out = decode1("DCT", jpeg));
    EXPECT_EQ(out.size(), size_t(64 * 64 * 3));
    EXPECT_EQ(out, readPnm(tmp.file("ref.pnm")).samples);
}

TEST(DctFilter, LibraryErrorsBecomeExceptions)
{
    const Bytes cases[] = {
        bytesOf("not a jpeg at all"),
        Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF},  // frame header cut short
        Bytes{},
    };
    for (const Bytes& c : cases) {
        try {
            decode1("DCT", c);
            ADD_FAILURE() << "no exception";
        } catch (const PdfException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("libjpeg: ", 0), 0u) << e.what();
        }
    }
}

TEST(DctFilter, SourceFailureInsideLibjpegBecomesAnException)
{
    REQUIRE_TOOL("cjpeg");
    TempDir tmp;
    writePnm(tmp.file("in.ppm"), 200, 200, 3, makeRgb(200, 200, 4));
    ASSERT_EQ(run("cjpeg -quality 95 -outfile " + tmp.file("a.jpg") + " " + tmp.file("in.ppm")), 0);
    Bytes jpeg = readFile(tmp.file("a.jpg"));
    ASSERT_GT(jpeg.size(), 3u * 4096);
    // hex-encode it and damage the hex text well past the header: the hex
    // decoder throws while libjpeg is pulling data
    std::string hex;
    static const char* d = "0123456789ABCDEF";
    for (unsigned char c : jpeg) {
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    hex[hex.size() - 200] = 'x';
    try {
        decode({spec("AHx"), spec("DCT")}, bytesOf(hex), streams::InputStream::kDefaultReadLimit, 64);
        ADD_FAILURE() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_EQ(std::string(e.what()), "libjpeg: ioerror: bad data in ahxd: 'x'");
    }
}

// ---- JPXDecode

TEST(JpxFilter, MatchesOpjDecompress)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    TempDir tmp;
    // a gray codestream of 10 x 10, then an RGB JP2 file
    Bytes gray(100);
    for (int i = 0; i < 100; ++i) gray[size_t(i)] = (unsigned char)(i * 2 + 7);
    writePnm(tmp.file("g.pgm"), 10, 10, 1, gray);
    ASSERT_EQ(run("opj_compress -n 2 -i " + tmp.file("g.pgm") + " -o " + tmp.file("g.j2k")), 0);
    Bytes j2k = readFile(tmp.file("g.j2k"));
    ASSERT_EQ(streams::jpxDetectFormat(j2k), streams::JpxFormat::Codestream);
    ASSERT_EQ(run("opj_decompress -i " + tmp.file("g.j2k") + " -o " + tmp.file("g_ref.pgm")), 0);
    Pdf_FilterSpec s = spec("JPXDecode");
    s.components = 1;
    // one window of 100 bytes
    {
        streams::MemoryInputStream src(j2k.data(), j2k.size());
        streams::ChainInputStream chain({s}, &src, int64_t(j2k.size()));
        EXPECT_EQ(chain.updateCache(), 100);
        EXPECT_EQ(chain.updateCache(), 0);
    }
    EXPECT_EQ(decode({s}, j2k), readPnm(tmp.file("g_ref.pgm")).samples);
    EXPECT_EQ(decode({s}, j2k), gray);  // lossless

    Bytes rgb = makeRgb(33, 21, 8);
    writePnm(tmp.file("c.ppm"), 33, 21, 3, rgb);
    ASSERT_EQ(run("opj_compress -n 3 -i " + tmp.file("c.ppm") + " -o " + tmp.file("c.jp2")), 0);
    ASSERT_EQ(run("opj_decompress -i " + tmp.file("c.jp2") + " -o " + tmp.file("c_ref.ppm")), 0);
    Bytes jp2 = readFile(tmp.file("c.jp2"));
    ASSERT_EQ(streams::jpxDetectFormat(jp2), streams::JpxFormat::Jp2);
    s.components = 3;
    EXPECT_EQ(decode({s}, jp2, streams::InputStream::kDefaultReadLimit, 50), readPnm(tmp.file("c_ref.ppm")).samples);
}

TEST(JpxFilter, TruncatedCodestreamOnlyTheTolerantPathDecodes)
{
    REQUIRE_TOOL("opj_compress");
    TempDir tmp;
    const int w = 64, h = 48;
    Bytes gray(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gray[size_t(y * w + x)] = (unsigned char)((x * 3 + y * 5 + (x * y) % 7) & 255);
    writePnm(tmp.file("t.pgm"), w, h, 1, gray);
    ASSERT_EQ(run("opj_compress -i " + tmp.file("t.pgm") + " -o " + tmp.file("t.j2k") + " -n 4 -r 20,10,1"), 0);
    Bytes full = readFile(tmp.file("t.j2k"));
    Bytes cut(full.begin(), full.begin() + long(full.size() * 4 / 10));
    writeFile(tmp.file("cut.j2k"), cut);
    if (haveTool("opj_decompress")) {
        EXPECT_NE(run("opj_decompress -i " + tmp.file("cut.j2k") + " -o " + tmp.file("cut.pgm")), 0);
    }

    // the strict decoder fails while decoding ...
    Bytes strictOut;
    EXPECT_THROW(streams::jpxDecodeStrict(cut, false, strictOut), PdfException);
    // ... and the filter falls back to the tolerant one, logging what happened
    LogCapture cap(true);
    Bytes out = decode1("JPXDecode", cut);
    ASSERT_EQ(out.size(), size_t(w * h));
    EXPECT_TRUE(cap.contains("JPXDec: ", Gf_LogLevel::Verbose));
    // the first quality layers are there: the picture is close to the original
    long diff = 0;
    for (size_t i = 0; i < out.size(); ++i) diff += std::abs(int(out[i]) - int(gray[i]));
    EXPECT_LT(diff / long(out.size()), 40);
    // the complete codestream still goes the strict way
    EXPECT_EQ(decode1("JPXDecode", full), gray);
}

TEST(JpxFilter, SubsampledComponentsUseTheirOwnWidths)
{
    REQUIRE_TOOL("opj_compress");
    TempDir tmp;
    const int w = 64, h = 48;
    Bytes y(size_t(w * h)), c(size_t(w / 2 * h / 2));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) y[size_t(j * w + i)] = (unsigned char)((i * 3 + j * 5) & 255);
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) c[size_t(j * w / 2 + i)] = (unsigned char)((i * 7 + j) & 255);
    Bytes raw = y;
    raw.insert(raw.end(), c.begin(), c.end());
    raw.insert(raw.end(), c.begin(), c.end());
    writeFile(tmp.file("t.raw"), raw);
    ASSERT_EQ(run("opj_compress -i " + tmp.file("t.raw") + " -o " + tmp.file("t.j2k") + " -F 64,48,3,8,u@1x1:2x2:2x2"),
              0);
    Bytes out = decode1("JPXDecode", readFile(tmp.file("t.j2k")));
    ASSERT_EQ(out.size(), size_t(w * h * 3));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const unsigned char* p = &out[size_t((j * w + i) * 3)];
            ASSERT_EQ(p[0], y[size_t(j * w + i)]);
            ASSERT_EQ(p[1], c[size_t(j / 2 * w / 2 + i / 2)]) << i << "," << j;
            ASSERT_EQ(p[2], c[size_t(j / 2 * w / 2 + i / 2)]);
        }
}

TEST(JpxFilter, NotJpeg2000GivesNoData)
{
    EXPECT_TRUE(decode1("JPXDecode", bytesOf("GIF89a....")).empty());
    EXPECT_TRUE(decode1("JPXDecode", {}).empty());
    // a codestream signature with a broken header: no data, no crash
    EXPECT_TRUE(decode1("JPXDecode", Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0}).empty());
}

namespace {

void put16(Bytes& b, unsigned v)
{
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}

void put32(Bytes& b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// A codestream main header (SOC, SIZ, COD, QCD) of a width x height image of
// 8-bit components in tiles of tileW x tileH, then one empty tile-part and EOC.
Bytes codestream(uint32_t width, uint32_t height, uint32_t tileW, uint32_t tileH, unsigned components)
{
    Bytes b{0xFF, 0x4F, 0xFF, 0x51};
    put16(b, 38 + 3 * components);
    put16(b, 0);  // Rsiz
    for (uint32_t v : {width, height, 0u, 0u, tileW, tileH, 0u, 0u}) put32(b, v);
    put16(b, components);
    for (unsigned c = 0; c < components; ++c) b.insert(b.end(), {7, 1, 1});
    // COD: LRCP, 1 layer, no transform, 1 decomposition, 16 x 16 code-blocks, 5-3 wavelet
    b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 1, 2, 2, 0, 1});
    // QCD: no quantisation, exponents of the 4 subbands
    b.insert(b.end(), {0xFF, 0x5C, 0, 7, 0x40, 0x48, 0x50, 0x50, 0x50});
    b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 14, 0, 1, 0xFF, 0x93, 0xFF, 0xD9});
    return b;
}

// The codestream in a JP2 file: signature, file type, header and jp2c boxes.
Bytes jp2File(const Bytes& cs, uint32_t width, uint32_t height, unsigned components)
{
    Bytes b{0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    b.insert(b.end(), {0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    Bytes ihdr{'i', 'h', 'd', 'r'};
    put32(ihdr, height);
    put32(ihdr, width);
    put16(ihdr, components);
    ihdr.insert(ihdr.end(), {7, 7, 0, 0});
    Bytes colr{'c', 'o', 'l', 'r', 1, 0, 0};
    put32(colr, 17);  // greyscale
    // each box: its length, then its type and contents
    put32(b, uint32_t(8 + 4 + ihdr.size() + 4 + colr.size()));
    b.insert(b.end(), {'j', 'p', '2', 'h'});
    put32(b, uint32_t(4 + ihdr.size()));
    b.insert(b.end(), ihdr.begin(), ihdr.end());
    put32(b, uint32_t(4 + colr.size()));
    b.insert(b.end(), colr.begin(), colr.end());
    put32(b, uint32_t(8 + cs.size()));
    b.insert(b.end(), {'j', 'p', '2', 'c'});
    b.insert(b.end(), cs.begin(), cs.end());
    return b;
}

std::string jpxFailure(const Bytes& data)
{
    try {
        decode1("JPXDecode", data);
    } catch (const PdfException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// The header is refused from its SIZ segment before the decoder allocates for
// it: an image over the byte budget, or a tile grid over the budget or larger
// than the codestream can hold (one tile-part of at least 14 bytes a tile).
// The decoder spends seconds on a header that declares tens of thousands of
// tiles, however short the data.
TEST(JpxFilter, OversizedHeadersAreRefusedBeforeDecoding)
{
    struct Case {
        const char* what;
        uint32_t width, height, tileW, tileH;
        unsigned components;
        const char* message;
    };
    const Case cases[] = {
        {"45,072 tiles in a few bytes", 16, 721152, 16, 16, 1, "JPXDec: 1 x 45072 tiles in a codestream of"},
        {"4 x 4 tiles in 84 bytes", 64, 64, 16, 16, 1, "JPXDec: 4 x 4 tiles in a codestream of"},
        {"65,536 squared, 3 components", 65536, 65536, 65536, 65536, 3,
         "JPXDec: image of 65536 x 65536 with 3 components is too large"},
        {"largest grid of 1-pixel tiles", 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 1,
         "JPXDec: image of 4294967295 x 4294967295 with 1 components is too large"},
        {"16,384 components", 256, 256, 256, 256, 16384,
         "JPXDec: image of 256 x 256 with 16384 components is too large"},
    };
    for (const Case& c : cases) {
        Bytes cs = codestream(c.width, c.height, c.tileW, c.tileH, c.components);
        for (bool jp2 : {false, true}) {
            Bytes data = jp2 ? jp2File(cs, c.width, c.height, c.components) : cs;
            std::string message = jpxFailure(data);
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << (jp2 ? " (JP2)" : "") << ": " << message;
        }
    }
}

// Real tiled images (tiles of 16 x 16) decode as opj_decompress decodes them.
TEST(JpxFilter, TiledImagesDecode)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    TempDir tmp;
    Bytes rgb = makeRgb(70, 45, 3);
    writePnm(tmp.file("t.ppm"), 70, 45, 3, rgb);
    for (const char* ext : {"j2k", "jp2"}) {
        std::string enc = tmp.file(std::string("t.") + ext);
        ASSERT_EQ(run("opj_compress -t 16,16 -n 3 -i " + tmp.file("t.ppm") + " -o " + enc), 0);
        ASSERT_EQ(run("opj_decompress -i " + enc + " -o " + tmp.file("ref.ppm")), 0);
        Bytes out = decode1("JPXDecode", readFile(enc));
        EXPECT_EQ(out, readPnm(tmp.file("ref.ppm")).samples) << ext;
        EXPECT_EQ(out, rgb) << ext;  // lossless
    }
}
