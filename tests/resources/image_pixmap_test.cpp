// Image pixels: JPEG samples against djpeg, unpacked samples against
// pdfimages, rows decoded straight into pixmaps against djpeg, the source
// samples and the packed path, the spill path against the memory path, and
// hostile sizes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>

#include "base/pixmap.h"
#include "file/parse.h"
#include "render/smooth_scale.h"
#include "resources/image.h"
#include "streams/filter_image.h"
#include "streams/stream.h"
#include "res_fixture.h"
#include "support/test_util.h"

using namespace test_support;

namespace {

// Lets unique_ptr release pixmaps through gf_DropPixmap.
struct PixmapDrop {
    void operator()(Gf_Pixmap* p) const { gf_DropPixmap(p); }
};
using PixmapPtr = std::unique_ptr<Gf_Pixmap, PixmapDrop>;

// A page that paints the image object, so pdfimages finds it too.
std::vector<std::string> pageWithImage(const std::string& imageObject)
{
    // Objects 1 to 5 in order: catalog, page tree, page, the image as object 4 (the tests load
    // Gf_RefR(4, 0)), and a content stream that scales the unit square to 10 × 10 and draws /Im.
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im 4 0 R >> >> "
            "/Contents 5 0 R >>",
            imageObject, res_test::streamObject("", "q 10 0 0 10 0 0 cm /Im Do Q")};
}

std::string pattern(int w, int h, int comps)
{
    // Fills w × h pixels of comps bytes each with a slow wave plus a fast ripple. Values stay
    // within 128 ± 120, so 8 to 248, and equal sizes always give equal bytes.
    std::string s(size_t(w) * h * comps, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c)
                s[(size_t(y) * w + x) * comps + c] =
                    char(128 + 90 * std::sin(x * 0.031 * (c + 1)) * std::cos(y * 0.023) + 30 * std::sin(x * 0.7 + c));
    return s;
}

// The pixel bytes of a binary PNM file.
std::string pnmPixels(const std::string& pnm)
{
    // Skips four header tokens (magic, width, height, maximum) and any comment lines, then the
    // single whitespace byte after the last token. This fits P5 and P6, whose headers have those
    // four tokens.
    size_t pos = 0;
    int fields = 0;
    while (fields < 4 && pos < pnm.size()) {
        while (pos < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
        if (pnm[pos] == '#') {
            while (pos < pnm.size() && pnm[pos] != '\n') ++pos;
            continue;
        }
        while (pos < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
        ++fields;
    }
    return pnm.substr(pos + 1);
}

// Descriptors the process holds open.
size_t openDescriptors() { return listFiles("/proc/self/fd", "").size(); }

class ImagePixmap : public ::testing::Test {
protected:
    void SetUp() override { dir_ = makeTempDir("imgpix"); }
    void TearDown() override
    {
        // Restores the spill threshold and removes the row hook, so settings one test changes do
        // not reach the next.
        pdf_SetImageSpillThreshold(314572800);
        pdf_SetImageSpillRowHook(nullptr);
        removeTree(dir_);
    }
    std::string dir_;
};

}  // namespace

TEST_F(ImagePixmap, JpegSamplesEqualDjpegAtEveryReduction)
{
    ASSERT_TRUE(haveTool("cjpeg") && haveTool("djpeg"));
    const int W = 1203, H = 1001;
    // Colour then gray: each is written as a PNM, compressed by cjpeg and embedded as a DCTDecode
    // image.
    for (int comps : {3, 1}) {
        std::string pnm = std::string(comps == 3 ? "P6\n" : "P5\n") + std::to_string(W) + " " + std::to_string(H) +
                          "\n255\n" + pattern(W, H, comps);
        writeFile(dir_ + "/in.pnm", pnm);
        ASSERT_EQ(run("cjpeg -quality 85 -outfile " + dir_ + "/a.jpg " + dir_ + "/in.pnm"), 0);
        const std::string jpeg = readFile(dir_ + "/a.jpg");
        res_test::MemPdf pdf(pageWithImage(res_test::streamObject(
            "/Type /XObject /Subtype /Image /Width " + std::to_string(W) + " /Height " + std::to_string(H) +
                " /ColorSpace " + (comps == 3 ? "/DeviceRGB" : "/DeviceGray") +
                " /BitsPerComponent 8 /Filter /DCTDecode",
            jpeg)));
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(img);
        // The JPEG decoder's own reductions. djpeg runs with the fast DCT and without smoothing,
        // so its samples can match byte for byte.
        for (int f : {1, 2, 4, 8}) {
            std::vector<unsigned char> data;
            int w = 0, h = 0, s = 0;
            img->decodeSamples(f, data, &w, &h, &s);
            std::string out;
            ASSERT_EQ(run("djpeg -dct fast -nosmooth -scale 1/" + std::to_string(f) + " -pnm " + dir_ + "/a.jpg", &out),
                      0);
            const std::string want = pnmPixels(out);
            // The width rounds up: 1203 at 1/4 gives (1203 + 3) / 4 = 301.
            EXPECT_EQ((W + f - 1) / f, w);
            // s is the row stride in bytes, so h rows of s bytes must be exactly djpeg's pixel
            // data.
            EXPECT_EQ(size_t(h) * size_t(s), want.size()) << f;
            EXPECT_TRUE(std::string(data.begin(), data.end()) == want) << "comps " << comps << " 1/" << f;
        }
        // through createPixmap: a 150 dpi-like factor of 4 is done by the decoder alone
        Gf_Matrix m(W * 0.1875, 0, 0, H * 0.1875, 0, 0);
        PixmapPtr p(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->w, (W + 3) / 4);
        EXPECT_EQ(p->n, comps + 1);
    }
}

// A binary PNM file as pdfimages writes it: P4 (bits, 1 black), P5 (gray)
// or P6 (RGB), 8 or 16 bits; values scaled to 0..255 (16-bit: high byte).
struct Pnm {
    int w = 0, h = 0, channels = 0;
    bool bits = false;  // P4: values are the raw bits, 1 black
    // Samples row by row with a pixel's channels interleaved; for P4, one 0 or 1 per pixel.
    std::vector<int> v;
};

bool readPnm(const std::string& bytes, Pnm& out)
{
    if (bytes.size() < 3 || bytes[0] != 'P') return false;
    const char kind = bytes[1];
    if (kind != '4' && kind != '5' && kind != '6') return false;
    size_t pos = 2;
    // The maximum defaults to 1, because a P4 header has only a width and a height.
    int fields[3] = {0, 0, 1};
    const int count = kind == '4' ? 2 : 3;
    for (int i = 0; i < count; ++i) {
        for (;;) {
            while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        size_t end = pos;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end == pos) return false;
        fields[i] = std::stoi(bytes.substr(pos, end - pos));
        pos = end;
    }
    ++pos;  // the single whitespace byte before the samples
    out.w = fields[0];
    out.h = fields[1];
    out.bits = kind == '4';
    out.channels = kind == '6' ? 3 : 1;
    const int maxval = fields[2];
    out.v.clear();
    if (out.bits) {
        const size_t rowBytes = (size_t(out.w) + 7) / 8;
        if (bytes.size() < pos + rowBytes * out.h) return false;
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x)
                out.v.push_back((static_cast<unsigned char>(bytes[pos + y * rowBytes + x / 8]) >> (7 - x % 8)) & 1);
        return true;
    }
    // A maximum above 255 means two bytes per sample.
    const size_t samples = size_t(out.w) * out.h * out.channels, width = maxval > 255 ? 2 : 1;
    if (bytes.size() < pos + samples * width) return false;
    for (size_t i = 0; i < samples; ++i) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + pos + i * width;
        // 16-bit samples keep their high byte. 8-bit samples are scaled to 0..255, so with a
        // maximum of 15 a sample of 7 becomes 7 × 255 / 15 = 119.
        out.v.push_back(width == 2 ? ((b[0] << 8) | b[1]) >> 8 : b[0] * 255 / maxval);
    }
    return true;
}

// The images pdfimages writes for the first page of a file, in order.
std::vector<Pnm> pdfimagesPnm(const std::string& dir, const std::string& pdf)
{
    // Clears the output of any earlier call, so only this run's files are found.
    run("rm -rf " + dir + "/pi && mkdir -p " + dir + "/pi");
    EXPECT_EQ(run("pdfimages " + pdf + " " + dir + "/pi/o"), 0);
    std::vector<Pnm> out;
    // pdfimages numbers its files o-000, o-001 and so on. The loop stops at the first number that
    // has no .pbm, .pgm or .ppm file.
    for (int i = 0;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "o-%03d", i);
        std::string bytes;
        for (const char* ext : {".pbm", ".pgm", ".ppm"})
            if (bytes.empty() && run("test -f " + dir + "/pi/" + name + ext) == 0)
                bytes = readFile(dir + "/pi/" + name + ext);
        if (bytes.empty()) break;
        Pnm p;
        EXPECT_TRUE(readPnm(bytes, p)) << name;
        out.push_back(std::move(p));
    }
    return out;
}

// Largest difference between the colour bytes of a pixmap (alpha first when
// alphaFirst) and a PNM of the same size; a gray image written as RGB must
// have three equal channels.
int worstDifference(const Gf_Pixmap& p, const Pnm& pnm, int comps, bool alphaFirst)
{
    EXPECT_EQ(pnm.w, p.w);
    EXPECT_EQ(pnm.h, p.h);
    // 999 exceeds every bound the callers allow, so a size mismatch also fails their checks.
    if (pnm.w != p.w || pnm.h != p.h) return 999;
    int worst = 0;
    const int off = alphaFirst ? 1 : 0;
    for (size_t px = 0; px < size_t(p.w) * p.h; ++px)
        for (int k = 0; k < comps; ++k) {
            // When the PNM has as many channels as the image, channel k is used; otherwise channel
            // 0 of an RGB PNM written for a gray image.
            const int want = pnm.v[px * pnm.channels + (pnm.channels == comps ? k : 0)];
            if (pnm.channels == 3 && comps == 1) {
                EXPECT_TRUE(pnm.v[px * 3] == pnm.v[px * 3 + 1] && pnm.v[px * 3] == pnm.v[px * 3 + 2]);
            }
            // off skips the pixmap's leading alpha byte when alphaFirst is set.
            worst = std::max(worst, std::abs(int(p.samples[px * p.n + off + k]) - want));
        }
    return worst;
}

// Upper-case hex, two digits per byte, for use inside a PDF hex string.
std::string hexOf(const std::string& bytes)
{
    std::string hex;
    for (unsigned char c : bytes) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        hex += b;
    }
    return hex;
}

TEST_F(ImagePixmap, UnpackedSamplesAgreeWithPdfimages)
{
    ASSERT_TRUE(haveTool("pdfimages"));
    struct Case {
        const char* what;
        std::string dict;
        int bits, comps;
        bool indexed;
    };
    std::string palette;
    // Sixteen RGB entries of three bytes each, derived from i, so every index maps to a different
    // colour.
    for (int i = 0; i < 16; ++i) palette += char(i * 16) + std::string(1, char(255 - i * 16)) + char(i * 5);
    const std::string indexed = "/ColorSpace [/Indexed /DeviceRGB 15 <" + hexOf(palette) + ">]";
    const std::vector<Case> cases = {
        {"gray8", "/ColorSpace /DeviceGray", 8, 1, false},
        {"gray8 decode", "/ColorSpace /DeviceGray /Decode [1 0]", 8, 1, false},
        {"gray16", "/ColorSpace /DeviceGray", 16, 1, false},
        {"gray4", "/ColorSpace /DeviceGray", 4, 1, false},
        {"gray4 decode", "/ColorSpace /DeviceGray /Decode [1 0]", 4, 1, false},
        {"gray2", "/ColorSpace /DeviceGray", 2, 1, false},
        {"gray1", "/ColorSpace /DeviceGray", 1, 1, false},
        {"gray1 decode", "/ColorSpace /DeviceGray /Decode [1 0]", 1, 1, false},
        {"rgb8", "/ColorSpace /DeviceRGB", 8, 3, false},
        {"rgb8 decode", "/ColorSpace /DeviceRGB /Decode [1 0 0 1 1 0]", 8, 3, false},
        {"rgb16", "/ColorSpace /DeviceRGB", 16, 3, false},
        {"rgb4", "/ColorSpace /DeviceRGB", 4, 3, false},
        {"indexed1", indexed, 1, 3, true},
        {"indexed2", indexed, 2, 3, true},
        {"indexed4", indexed, 4, 3, true},
        {"indexed8", indexed, 8, 3, true},
    };
    const int W = 37, H = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int perPixel = c.indexed ? 1 : c.comps;
        // Bytes per row, rounded up: gray4 gives (37 × 4 + 7) / 8 = 19 and rgb16 gives (37 × 3 ×
        // 16 + 7) / 8 = 222.
        const int stride = (W * perPixel * c.bits + 7) / 8;
        std::string data = pattern(stride, H, 1);
        // At 8 bits the pattern's bytes would exceed the palette's highest index, 15, so they are
        // reduced modulo 16.
        if (c.indexed && c.bits == 8)
            for (char& b : data) b = char(static_cast<unsigned char>(b) % 16);
        const std::string object = res_test::streamObject("/Type /XObject /Subtype /Image /Width " +
                                                              std::to_string(W) + " /Height " + std::to_string(H) +
                                                              " /BitsPerComponent " + std::to_string(c.bits) + " " +
                                                              c.dict,
                                                          data);
        const std::vector<std::string> objects = pageWithImage(object);
        writeFile(dir_ + "/t.pdf", test_support::classicPdf(objects, "/Root 1 0 R"));
        const std::vector<Pnm> out = pdfimagesPnm(dir_, dir_ + "/t.pdf");
        ASSERT_EQ(out.size(), 1u);
        const Pnm& pnm = out[0];

        res_test::MemPdf pdf(objects);
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(img);
        Gf_Matrix m(W, 0, 0, H, 0, 0);
        PixmapPtr p(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
        ASSERT_TRUE(p);
        // The pixmap holds alpha first, then the colour components; indexed images carry the base
        // space's three.
        ASSERT_EQ(p->n, c.comps + 1);
        if (pnm.bits) {
            // 1-bit images: a bitmap with 1 for black; for an indexed
            // image pdfimages writes the raw bits, which are the indices.
            ASSERT_EQ(c.bits, 1);
            ASSERT_EQ(size_t(pnm.w) * pnm.h, size_t(W) * H);
            for (size_t px = 0; px < size_t(W) * H; ++px) {
                const int bit = pnm.v[px];
                const unsigned char* got = p->samples + px * p->n + 1;
                if (c.indexed) {
                    for (int k = 0; k < 3; ++k) ASSERT_EQ(got[k], static_cast<unsigned char>(palette[bit * 3 + k]));
                } else {
                    // pdfimages' P4 marks black with 1, so a set bit must give 0 and a clear bit
                    // 255.
                    ASSERT_EQ(got[0], bit ? 0 : 255) << px;
                }
            }
            continue;
        }
        // 16-bit images may differ by 1; all other cases must match exactly.
        EXPECT_LE(worstDifference(*p, pnm, c.comps, true), c.bits == 16 ? 1 : 0);
        // Every pixel must be fully opaque.
        for (size_t px = 0; px < size_t(W) * H; ++px) ASSERT_EQ(p->samples[px * p->n], 255);
    }
}

// CMYK JPEGs as ImageMagick writes them (an Adobe marker, YCCK coding,
// inverted samples), and the same data marked as plain CMYK (transform 0),
// with and without an inverting /Decode: the CMYK samples agree with the
// raw CMYK that pdfimages -tiff writes, within 3. pdfimages decodes with the
// accurate DCT, this decoder with the fast one; the YCCK transform magnifies
// the difference of the two (libjpeg alone: up to 7), so there 99% of the
// samples must lie within 3 and all within 8.
TEST_F(ImagePixmap, CmykJpegsAgreeWithPdfimagesTiff)
{
    ASSERT_TRUE(haveTool("pdfimages") && haveTool("convert"));
    const int W = 301, H = 203;
    writeFile(dir_ + "/in.ppm", "P6\n301 203\n255\n" + pattern(W, H, 3));
    ASSERT_EQ(run("convert " + dir_ + "/in.ppm -colorspace CMYK -quality 90 " + dir_ + "/c.jpg"), 0);
    const std::string ycck = readFile(dir_ + "/c.jpg");
    const size_t adobe = ycck.find("Adobe");
    ASSERT_NE(adobe, std::string::npos);
    // In the Adobe marker the transform byte comes 11 bytes after the name: five for "Adobe", then
    // the version and two flag fields of two bytes each.
    ASSERT_EQ(ycck[adobe + 11], 2);  // transform: YCCK
    std::string cmyk = ycck;
    // The same JPEG, with its transform byte set to 0.
    cmyk[adobe + 11] = 0;
    struct Case {
        const char* what;
        const std::string* jpeg;
        const char* decode;
    };
    const Case cases[] = {
        {"YCCK", &ycck, ""},
        {"YCCK inverted by Decode", &ycck, "/Decode [1 0 1 0 1 0 1 0]"},
        {"CMYK", &cmyk, ""},
        {"CMYK inverted by Decode", &cmyk, "/Decode [1 0 1 0 1 0 1 0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> objects = pageWithImage(res_test::streamObject(
            std::string("/Type /XObject /Subtype /Image /Width 301 /Height 203 /ColorSpace /DeviceCMYK "
                        "/BitsPerComponent 8 /Filter /DCTDecode ") +
                c.decode,
            *c.jpeg));
        writeFile(dir_ + "/t.pdf", test_support::classicPdf(objects, "/Root 1 0 R"));
        // Earlier outputs are removed, so a failed run cannot leave an old file behind to compare
        // against.
        run("rm -f " + dir_ + "/o-000.tif " + dir_ + "/o.cmyk");
        ASSERT_EQ(run("pdfimages -tiff " + dir_ + "/t.pdf " + dir_ + "/o"), 0);
        // convert turns pdfimages' TIFF into raw CMYK, four bytes per pixel.
        ASSERT_EQ(run("convert " + dir_ + "/o-000.tif -depth 8 cmyk:" + dir_ + "/o.cmyk"), 0);
        const std::string want = readFile(dir_ + "/o.cmyk");
        ASSERT_EQ(want.size(), size_t(W) * H * 4);

        res_test::MemPdf pdf(objects);
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(img);
        PixmapPtr p(img->createPixmap(Gf_Matrix(W, 0, 0, H, 0, 0), false, img->colorSpace, false, true, 1, false));
        ASSERT_TRUE(p);
        // Alpha plus four components, so the comparison below starts at byte 1 of each pixel.
        ASSERT_EQ(p->n, 5);
        ASSERT_EQ(p->w, W);
        int worst = 0;
        size_t beyond3 = 0;
        for (size_t px = 0; px < size_t(W) * H; ++px)
            for (int k = 0; k < 4; ++k) {
                const int d = std::abs(int(p->samples[px * 5 + 1 + k]) - int(static_cast<unsigned char>(want[px * 4 + k])));
                worst = std::max(worst, d);
                beyond3 += d > 3;
            }
        // The plain CMYK cases must stay within 3. The YCCK cases must stay within 8, with at most
        // 1% of samples beyond 3: 301 × 203 × 4 / 100 = 2444.
        if (c.jpeg == &cmyk) {
            EXPECT_LE(worst, 3);
        } else {
            EXPECT_LE(worst, 8);
            EXPECT_LE(beyond3, size_t(W) * H * 4 / 100);
        }
        // Records the worst difference and the count beyond 3 in the test report.
        RecordProperty(c.what, std::to_string(worst) + " " + std::to_string(beyond3));
    }
}

// An RGB image with a soft-mask image (plain and with /Decode [1 0]): the
// colour pixmap and the mask's pixmap in mask layout agree with the two
// images pdfimages writes.
TEST_F(ImagePixmap, SoftMaskImagesAgreeWithPdfimages)
{
    ASSERT_TRUE(haveTool("pdfimages"));
    const int W = 41, H = 29;
    for (const char* decode : {"", "/Decode [1 0]"}) {
        SCOPED_TRACE(decode);
        std::vector<std::string> objects = pageWithImage(res_test::streamObject(
            "/Type /XObject /Subtype /Image /Width 41 /Height 29 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
            "/SMask 6 0 R",
            pattern(W, H, 3)));
        // Object 6, the soft mask that /SMask 6 0 R names. Its bytes are the first W × H of a
        // pattern twice as wide, so they differ from the colour data.
        objects.push_back(res_test::streamObject(
            std::string("/Type /XObject /Subtype /Image /Width 41 /Height 29 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8 ") + decode,
            pattern(W * 2, H, 1).substr(0, size_t(W) * H)));
        writeFile(dir_ + "/t.pdf", test_support::classicPdf(objects, "/Root 1 0 R"));
        const std::vector<Pnm> out = pdfimagesPnm(dir_, dir_ + "/t.pdf");
        // pdfimages writes the colour image first, then its mask.
        ASSERT_EQ(out.size(), 2u);

        res_test::MemPdf pdf(objects);
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(img && img->maskImage);
        const Gf_Matrix m(W, 0, 0, H, 0, 0);
        PixmapPtr colour(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
        ASSERT_TRUE(colour);
        EXPECT_EQ(worstDifference(*colour, out[0], 3, true), 0);
        // The first argument set to true gives the mask layout: one channel and no alpha, so it is
        // compared without an alpha offset.
        PixmapPtr mask(img->maskImage->createPixmap(m, true, img->maskImage->colorSpace, false, true, 1, false));
        ASSERT_TRUE(mask);
        ASSERT_EQ(mask->n, 1);
        EXPECT_EQ(worstDifference(*mask, out[1], 1, false), 0);
    }
}

// Colour keys: pdfimages ignores them, so the cleared pixels are worked out
// here from the raw samples: a pixel is cleared (every byte 0) exactly when
// each of its components lies in its key range; every other pixel is opaque
// with the colour of the same image without the key.
TEST_F(ImagePixmap, ColourKeysClearExactlyThePixelsInRange)
{
    std::string palette;
    // Four RGB palette entries for the indexed case, whose key then selects index 2.
    for (int i = 0; i < 4; ++i) palette += std::string(1, char(40 * i)) + char(200 - 30 * i) + char(17 * i);
    struct Case {
        const char* what;
        std::string dict;
        int bits, comps;
        std::vector<int> key;  // in sample values
    };
    // For rgb8 the key clears a pixel whose red lies in 100..180 and whose blue lies in 60..140,
    // with any green. For gray1, {1, 1} clears every set bit.
    const std::vector<Case> cases = {
        {"rgb8", "/ColorSpace /DeviceRGB", 8, 3, {100, 180, 0, 255, 60, 140}},
        {"gray4", "/ColorSpace /DeviceGray", 4, 1, {3, 5}},
        {"gray1", "/ColorSpace /DeviceGray", 1, 1, {1, 1}},
        {"indexed2", "/ColorSpace [/Indexed /DeviceRGB 3 <" + hexOf(palette) + ">]", 2, 1, {2, 2}},
    };
    const int W = 53, H = 19;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bytes per row: rgb8 gives 53 × 3 × 8 / 8 = 159, and gray1 gives (53 + 7) / 8 = 7.
        const int stride = (W * c.comps * c.bits + 7) / 8;
        const std::string data = pattern(stride, H, 1);
        std::string key;
        for (int k : c.key) key += std::to_string(k) + " ";
        const std::string head = "/Type /XObject /Subtype /Image /Width " + std::to_string(W) + " /Height " +
                                 std::to_string(H) + " /BitsPerComponent " + std::to_string(c.bits) + " " + c.dict;
        // Both documents carry the same data and differ only in /Mask.
        res_test::MemPdf keyed(pageWithImage(res_test::streamObject(head + " /Mask [" + key + "]", data)));
        res_test::MemPdf plain(pageWithImage(res_test::streamObject(head, data)));
        Pdf_ImageR a = keyed.rm()->takeImage(keyed.file(), Gf_RefR(4, 0), "Im");
        Pdf_ImageR b = plain.rm()->takeImage(plain.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(a && b);
        const Gf_Matrix m(W, 0, 0, H, 0, 0);
        PixmapPtr pa(a->createPixmap(m, false, a->colorSpace, false, true, 1, false));
        PixmapPtr pb(b->createPixmap(m, false, b->colorSpace, false, true, 1, false));
        ASSERT_TRUE(pa && pb);
        ASSERT_EQ(pa->n, pb->n);
        int cleared = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool inRange = true;
                for (int k = 0; k < c.comps; ++k) {
                    // Component k of pixel x starts at bit (x × comps + k) × bits of its row and
                    // is read most significant bit first.
                    const size_t bit = size_t(x * c.comps + k) * c.bits;
                    int v = 0;
                    for (int i = 0; i < c.bits; ++i)
                        v = (v << 1) |
                            ((static_cast<unsigned char>(data[size_t(y) * stride + (bit + i) / 8]) >> (7 - (bit + i) % 8)) & 1);
                    inRange = inRange && v >= c.key[2 * k] && v <= c.key[2 * k + 1];
                }
                const unsigned char* got = pa->pixel(x, y);
                const unsigned char* want = pb->pixel(x, y);
                for (int k = 0; k < pa->n; ++k)
                    ASSERT_EQ(got[k], inRange ? 0 : want[k]) << x << "," << y << " byte " << k;
                cleared += inRange;
            }
        // Each key must clear some pixels but not all, so both branches of the check are
        // exercised.
        EXPECT_GT(cleared, 0);
        EXPECT_LT(cleared, W * H);
    }
}

namespace {

// The pixmap through packed rows of the whole image: every sample decoded
// into one buffer, unpacked, then reduced by smooth scaling when the
// decoder gave the full width.
PixmapPtr packedPath(Pdf_Image& img, int f)
{
    std::vector<unsigned char> data;
    int w = 0, h = 0, s = 0;
    // decodeSamples may already reduce by f, as the JPEG decoder does. When the width comes back
    // full, the pixmap is smooth scaled to w / f + 1 by h / f + 1, so 1203 wide at factor 3
    // becomes 402.
    img.decodeSamples(f, data, &w, &h, &s);
    // One byte per colour component plus one for alpha.
    PixmapPtr full(new Gf_Pixmap(0, 0, w, h, img.components + 1));
    img.unpackSamples(data.data(), w, h, s, full.get(), 1, false, false);
    if (f != 1 && w == img.width) return PixmapPtr(smoothScalePixmap(full.get(), 0, 0, w / f + 1, h / f + 1, nullptr));
    return full;
}

std::string deflate(const std::string& raw)
{
    // compressBound gives the largest possible output; the string is cut to the real size after
    // compressing at level 6.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        uLong(raw.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

}  // namespace

// 8-bit colour images are decoded row by row straight into the pixmap (or
// through the scaler, for a factor the JPEG decoder cannot apply): at every
// factor the result is byte for byte the packed path's, the JPEG samples
// are djpeg's at its scales and the Flate samples are the source's. Rows
// are 3609 bytes, so the Flate windows split them; short data gives zero
// samples from where it ends, a partial row padded.
TEST_F(ImagePixmap, RowsStraightFromTheDecoderMatchTheSourceAndThePackedPath)
{
    ASSERT_TRUE(haveTool("cjpeg") && haveTool("djpeg"));
    const int W = 1203, H = 1001;
    const std::string rgb = pattern(W, H, 3), gray = pattern(W, H, 1);
    std::string jpeg[2];
    for (int k = 0; k < 2; ++k) {
        writeFile(dir_ + "/in.pnm", std::string(k == 0 ? "P6\n" : "P5\n") + "1203 1001\n255\n" + (k == 0 ? rgb : gray));
        ASSERT_EQ(run("cjpeg -quality 85 -outfile " + dir_ + "/" + std::to_string(k) + ".jpg " + dir_ + "/in.pnm"), 0);
        jpeg[k] = readFile(dir_ + "/" + std::to_string(k) + ".jpg");
    }
    const std::string deflated = deflate(rgb);
    // 1203 × 500 + 601 bytes: five hundred whole rows and part of the next.
    const std::string shortGray = gray.substr(0, size_t(W) * (H / 2) + W / 2);
    struct Case {
        const char* what;
        std::string dict;
        std::string data;
        int jpegIndex;              // djpeg's file, or -1
        const std::string* source;  // the samples, whole or short, or null
    };
    const std::string rgb8 = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const std::string gray8 = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    const std::vector<Case> cases = {
        {"dct rgb", rgb8 + " /Filter /DCTDecode", jpeg[0], 0, nullptr},
        {"dct gray", gray8 + " /Filter /DCTDecode", jpeg[1], 1, nullptr},
        {"dct truncated", rgb8 + " /Filter /DCTDecode", jpeg[0].substr(0, jpeg[0].size() / 2), -1, nullptr},
        {"flate rgb", rgb8 + " /Filter /FlateDecode", deflated, -1, &rgb},
        {"flate gray", gray8 + " /Filter /FlateDecode", deflate(gray), -1, &gray},
        {"flate truncated", rgb8 + " /Filter /FlateDecode", deflated.substr(0, deflated.size() / 2), -1, nullptr},
        {"raw gray short", gray8, shortGray, -1, &shortGray},
        {"flate rgb decode", rgb8 + " /Decode [1 0 0 1 0.2 0.7] /Filter /FlateDecode", deflated, -1, nullptr},
        {"flate rgb colour key", rgb8 + " /Mask [0 120 0 255 40 255] /Filter /FlateDecode", deflated, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        res_test::MemPdf pdf(pageWithImage(res_test::streamObject(
            "/Type /XObject /Subtype /Image /Width 1203 /Height 1001 " + c.dict, c.data)));
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(img);
        // The colour components plus one alpha byte.
        const int n = img->components + 1;
        // scales giving the factors 1, 2, 3, 4 and 8
        const std::pair<int, double> factors[] = {{1, 1}, {2, 0.375}, {3, 0.25}, {4, 0.1875}, {8, 0.09375}};
        for (const auto& [f, scale] : factors) {
            SCOPED_TRACE(f);
            PixmapPtr got(img->createPixmap(Gf_Matrix(W * scale, 0, 0, H * scale, 0, 0), false, img->colorSpace,
                                            false, true, 1, false));
            // The reference result, built by the packed path at the same factor.
            PixmapPtr want = packedPath(*img, f);
            ASSERT_TRUE(got && want);
            ASSERT_EQ(got->n, n);
            ASSERT_EQ(got->w, want->w);
            ASSERT_EQ(got->h, want->h);
            // The whole pixmap is compared byte for byte.
            EXPECT_EQ(std::memcmp(got->samples, want->samples, got->byteCount()), 0);

            // Factor 3 is done by the scaler rather than the decoder, so djpeg's samples are
            // compared only at 1, 2, 4 and 8.
            if (c.jpegIndex >= 0 && f != 3) {
                std::string out;
                ASSERT_EQ(run("djpeg -dct fast -nosmooth -scale 1/" + std::to_string(f) + " -pnm " + dir_ + "/" +
                                  std::to_string(c.jpegIndex) + ".jpg",
                              &out),
                          0);
                const std::string djpeg = pnmPixels(out);
                ASSERT_EQ(got->w, (W + f - 1) / f);
                ASSERT_EQ(djpeg.size(), size_t(got->w) * got->h * (n - 1));
                for (size_t px = 0; px < size_t(got->w) * got->h; ++px) {
                    ASSERT_EQ(got->samples[px * n], 255);
                    for (int k = 1; k < n; ++k)
                        ASSERT_EQ(got->samples[px * n + k], static_cast<unsigned char>(djpeg[px * (n - 1) + k - 1]))
                            << px;
                }
            }
            // At factor 1 the pixels equal the source. Bytes past the end of short data must be 0:
            // for raw gray short, from sample 1203 × 500 + 601 on.
            if (c.source && f == 1) {
                ASSERT_EQ(got->w, W);
                for (size_t px = 0; px < size_t(W) * H; ++px) {
                    ASSERT_EQ(got->samples[px * n], 255);
                    for (int k = 1; k < n; ++k) {
                        const size_t at = px * (n - 1) + k - 1;
                        ASSERT_EQ(got->samples[px * n + k],
                                  at < c.source->size() ? static_cast<unsigned char>((*c.source)[at]) : 0)
                            << px;
                    }
                }
            }
        }
    }

    // one column, reduced by the fixed factor 3: the scaler's path for a
    // single source column, as the packed path takes it
    const std::string column = pattern(1, 3300, 1);
    for (const std::string& filter : {std::string(), std::string(" /Filter /FlateDecode")}) {
        SCOPED_TRACE("column" + filter);
        res_test::MemPdf pdf(pageWithImage(res_test::streamObject(
            "/Type /XObject /Subtype /Image /Width 1 /Height 3300 " + gray8 + filter,
            filter.empty() ? column : deflate(column))));
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(img);
        PixmapPtr got(img->createPixmap(Gf_Matrix(1, 0, 0, 3300, 0, 0), false, img->colorSpace, true, true, 1, false));
        PixmapPtr want = packedPath(*img, 3);
        ASSERT_TRUE(got && want);
        // 3300 / 3 + 1 = 1101 rows.
        ASSERT_EQ(got->h, 3300 / 3 + 1);
        ASSERT_EQ(got->w, want->w);
        ASSERT_EQ(got->h, want->h);
        EXPECT_EQ(std::memcmp(got->samples, want->samples, got->byteCount()), 0);
    }
}

TEST_F(ImagePixmap, SpillPathMatchesMemoryPathAndLeavesNoFile)
{
    const int W = 1200, H = 1100;
    const std::string data = pattern(W, H, 3);
    res_test::MemPdf pdf(pageWithImage(res_test::streamObject(
        "/Type /XObject /Subtype /Image /Width 1200 /Height 1100 /ColorSpace /DeviceRGB /BitsPerComponent 8", data)));
    Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
    ASSERT_TRUE(img);
    const std::string tmp = dir_ + "/spill";
    ASSERT_EQ(run("mkdir -p " + tmp), 0);
    // Spill files go to TMPDIR, which points at an empty directory that can be listed afterwards.
    setenv("TMPDIR", tmp.c_str(), 1);
    Gf_Matrix m(300, 0, 0, 275, 0, 0);  // factor 3
    // The reference pixmap is made through memory, before the threshold is lowered.
    PixmapPtr mem(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
    // A small threshold sends the same image through the spill path.
    pdf_SetImageSpillThreshold(1000);
    PixmapPtr spilled(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
    ASSERT_TRUE(mem && spilled);
    // 1200 at factor 3 gives 1200 / 3 + 1 = 401 columns.
    ASSERT_EQ(mem->w, W / 3 + 1);
    ASSERT_EQ(spilled->w, mem->w);
    ASSERT_EQ(spilled->h, mem->h);
    EXPECT_EQ(0, std::memcmp(mem->samples, spilled->samples, mem->byteCount()));
    {
        std::string left;
        run("ls -A " + tmp, &left);
        EXPECT_EQ(left, "");
    }
    // The baseline that both failure cases below must return to.
    const size_t fds = openDescriptors();

    // an exception while the rows are read back and unpacked, halfway
    // through: no pixmap, no file, no open descriptor
    pdf_SetImageSpillRowHook([](int row) {
        if (row == 550) throw PdfException("unpacking failed");
    });
    Gf_Pixmap* thrown = img->createPixmap(m, false, img->colorSpace, false, true, 1, false);
    // The hook is removed right after the call, so later calls run unhooked.
    pdf_SetImageSpillRowHook(nullptr);
    EXPECT_EQ(thrown, nullptr);
    gf_DropPixmap(thrown);
    EXPECT_EQ(openDescriptors(), fds);
    {
        std::string left;
        run("ls -A " + tmp, &left);
        EXPECT_EQ(left, "");
    }

    // a failing write: no pixmap, no file
    struct rlimit old;
    // The file size limit drops to 4096 bytes, so spill writes beyond that fail. SIGXFSZ is
    // ignored, so the process is not killed and the write returns an error instead.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Gf_Pixmap* failed = img->createPixmap(m, false, img->colorSpace, false, true, 1, false);
    // The limit and the signal handler are restored right after the single call.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failed, nullptr);
    gf_DropPixmap(failed);
    EXPECT_EQ(openDescriptors(), fds);
    {
        std::string left;
        run("ls -A " + tmp, &left);
        EXPECT_EQ(left, "");
    }
    // TMPDIR is removed so later tests use the default temporary directory.
    unsetenv("TMPDIR");
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
int64_t statusKb(const char* key)
{
    const std::string status = readFile("/proc/self/status");
    const size_t at = status.find(std::string(key) + ":");
    // atoll skips the spaces after "key:" and stops at " kB". The result is -1 when the key is
    // absent.
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + std::strlen(key) + 1);
}

TEST_F(ImagePixmap, HostileSizesGiveNull)
{
    // The peak resident size from here on (writing 5 to clear_refs resets it).
    writeFile("/proc/self/clear_refs", "5");
    const int64_t rssBefore = statusKb("VmRSS");
    // Each of these must be refused at load or give no pixmap: 65536 × 65536 RGB, a negative
    // width, bit depths 0 and 3, a width that resolves to a string, and 30000 × 30000 Flate with
    // ten bytes of data.
    const std::vector<std::string> dicts = {
        "/Width 65536 /Height 65536 /ColorSpace /DeviceRGB /BitsPerComponent 8",
        "/Width -1 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8",
        "/Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 0",
        "/Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 3",
        "/Width 6 0 R /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8",
        "/Width 30000 /Height 30000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
    };
    // a JPEG header claiming 65500 x 65500
    std::string jpeg = "\xFF\xD8\xFF\xC0" + std::string("\x00\x11\x08\xFF\xDC\xFF\xDC\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 17) +
                       "\xFF\xD9";
    for (const std::string& d : dicts) {
        SCOPED_TRACE(d);
        std::vector<std::string> objects =
            pageWithImage(res_test::streamObject("/Type /XObject /Subtype /Image " + d, "0123456789"));
        // Object 6 is a string, so "/Width 6 0 R" resolves to something that is not a number.
        objects.push_back("(not a number)");
        res_test::MemPdf pdf(objects);
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        if (!img) continue;  // refused at load
        Gf_Matrix m(100, 0, 0, 100, 0, 0);
        // Every case asks for an RGB pixmap of 100 × 100 device pixels.
        Gf_Pixmap* p = img->createPixmap(m, false, Pdf_ColorSpace::deviceRgb, false, true, 1, false);
        EXPECT_EQ(p, nullptr);
        gf_DropPixmap(p);
    }
    res_test::MemPdf pdf(pageWithImage(res_test::streamObject(
        "/Type /XObject /Subtype /Image /Width 65500 /Height 65500 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode",
        jpeg)));
    Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
    if (img) {
        Gf_Matrix m(100, 0, 0, 100, 0, 0);
        Gf_Pixmap* p = img->createPixmap(m, false, Pdf_ColorSpace::deviceRgb, false, true, 1, false);
        EXPECT_EQ(p, nullptr);
        gf_DropPixmap(p);
    }

    // An inline image of 100000 x 100000 with 10 bytes of data: refused at
    // load, or no pixmap.
    {
        res_test::MemPdf doc({"<< /Type /Catalog >>"});
        const std::string text = "<< /W 100000 /H 100000 /BPC 8 /CS /G >>";
        streams::MemoryInputStream dictIn(text.data(), text.size());
        Pdf_LexBuf buf;
        // The inline image's dictionary uses the short keys W, H, BPC and CS, with /G as the
        // colour space.
        Gf_DictR dict = pdf_ParseDirectObject(&dictIn, &buf).asDict();
        const std::string data = "0123456789";
        streams::MemoryInputStream in(data.data(), data.size());
        Pdf_Image image;
        bool loaded = true;
        try {
            // An empty resource dictionary is passed, since /G needs no lookup.
            image.loadInline(doc.file(), doc.rm(), Gf_DictR(), dict, &in);
        } catch (const PdfException&) {
            loaded = false;
        }
        if (loaded) {
            Gf_Pixmap* p = image.createPixmap(Gf_Matrix(100, 0, 0, 100, 0, 0), false, Pdf_ColorSpace::deviceRgb,
                                              false, true, 1, false);
            EXPECT_EQ(p, nullptr);
            gf_DropPixmap(p);
        }
    }
    // None of them came near the byte budget.
    const int64_t peakKb = statusKb("VmHWM");
    RecordProperty("peak growth kB", std::to_string(peakKb - rssBefore));
    // The check is skipped when /proc gave no values (statusKb returned -1).
    if (rssBefore > 0 && peakKb > 0) {
        // The growth of the peak resident size, in kB, must stay under a quarter of the image byte
        // limit.
        EXPECT_LT(peakKb - rssBefore, streams::imageByteLimit() / 1024 / 4);
    }
}
