// Image pixels: JPEG samples against djpeg, unpacked samples against
// pdfimages, the spill path against the memory path, and hostile sizes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>

#include "base/pixmap.h"
#include "resources/image.h"
#include "res_fixture.h"
#include "support/test_util.h"

using namespace test_support;

namespace {

struct PixmapDrop {
    void operator()(Gf_Pixmap* p) const { gf_DropPixmap(p); }
};
using PixmapPtr = std::unique_ptr<Gf_Pixmap, PixmapDrop>;

// A page that paints the image object, so pdfimages finds it too.
std::vector<std::string> pageWithImage(const std::string& imageObject)
{
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im 4 0 R >> >> "
            "/Contents 5 0 R >>",
            imageObject, res_test::streamObject("", "q 10 0 0 10 0 0 cm /Im Do Q")};
}

std::string pattern(int w, int h, int comps)
{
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

class ImagePixmap : public ::testing::Test {
protected:
    void SetUp() override { dir_ = makeTempDir("imgpix"); }
    void TearDown() override
    {
        pdf_SetImageSpillThreshold(314572800);
        removeTree(dir_);
    }
    std::string dir_;
};

}  // namespace

TEST_F(ImagePixmap, JpegSamplesEqualDjpegAtEveryReduction)
{
    ASSERT_TRUE(haveTool("cjpeg") && haveTool("djpeg"));
    const int W = 1203, H = 1001;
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
        for (int f : {1, 2, 4, 8}) {
            std::vector<unsigned char> data;
            int w = 0, h = 0, s = 0;
            img->decodeSamples(f, data, &w, &h, &s);
            std::string out;
            ASSERT_EQ(run("djpeg -dct fast -nosmooth -scale 1/" + std::to_string(f) + " -pnm " + dir_ + "/a.jpg", &out),
                      0);
            const std::string want = pnmPixels(out);
            EXPECT_EQ((W + f - 1) / f, w);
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

// TODO: pdfimages writes some gray images as PPM; read its format first.
TEST_F(ImagePixmap, DISABLED_UnpackedSamplesAgreeWithPdfimages)
{
    ASSERT_TRUE(haveTool("pdfimages"));
    struct Case {
        const char* what;
        std::string dict;
        int bits, comps;
        bool indexed;
    };
    std::string palette;
    for (int i = 0; i < 16; ++i) palette += char(i * 16) + std::string(1, char(255 - i * 16)) + char(i * 5);
    std::string hexPalette;
    for (unsigned char c : palette) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        hexPalette += b;
    }
    const std::vector<Case> cases = {
        {"gray8", "/ColorSpace /DeviceGray", 8, 1, false},
        {"gray8 decode", "/ColorSpace /DeviceGray /Decode [1 0]", 8, 1, false},
        {"gray4", "/ColorSpace /DeviceGray", 4, 1, false},
        {"gray2", "/ColorSpace /DeviceGray", 2, 1, false},
        {"gray1 decode", "/ColorSpace /DeviceGray /Decode [1 0]", 1, 1, false},
        {"rgb8", "/ColorSpace /DeviceRGB", 8, 3, false},
        {"rgb16", "/ColorSpace /DeviceRGB", 16, 3, false},
        {"indexed4", "/ColorSpace [/Indexed /DeviceRGB 15 <" + hexPalette + ">]", 4, 3, true},
        {"indexed8", "/ColorSpace [/Indexed /DeviceRGB 15 <" + hexPalette + ">]", 8, 3, true},
    };
    const int W = 37, H = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int perPixel = c.indexed ? 1 : c.comps;
        const int stride = (W * perPixel * c.bits + 7) / 8;
        std::string data = pattern(stride, H, 1);
        if (c.indexed && c.bits == 8)
            for (char& b : data) b = char(static_cast<unsigned char>(b) % 16);
        const std::string object = res_test::streamObject("/Type /XObject /Subtype /Image /Width " +
                                                              std::to_string(W) + " /Height " + std::to_string(H) +
                                                              " /BitsPerComponent " + std::to_string(c.bits) + " " +
                                                              c.dict,
                                                          data);
        const std::vector<std::string> objects = pageWithImage(object);
        writeFile(dir_ + "/t.pdf", test_support::classicPdf(objects, "/Root 1 0 R"));
        ASSERT_EQ(run("pdfimages " + dir_ + "/t.pdf " + dir_ + "/o"), 0);
        const std::vector<std::string> files = listFiles(dir_, "");
        std::string pnm;
        for (const char* ext : {"ppm", "pgm", "pbm"}) {
            std::string path = dir_ + "/o-000." + ext;
            if (run("test -f " + path) == 0) {
                pnm = readFile(path);
                run("rm -f " + path);
                if (std::string(ext) == "pbm") pnm.clear();  // 1-bit: pdfimages writes the raw bits
            }
        }
        res_test::MemPdf pdf(objects);
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        ASSERT_TRUE(img);
        Gf_Matrix m(W, 0, 0, H, 0, 0);
        PixmapPtr p(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->n, c.comps + 1);
        if (pnm.empty()) {
            // 1-bit gray with /Decode [1 0]: a set bit is black
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int bit = (static_cast<unsigned char>(data[size_t(y) * stride + x / 8]) >> (7 - x % 8)) & 1;
                    ASSERT_EQ(p->samples[(size_t(y) * W + x) * 2 + 1], bit ? 0 : 255);
                }
            continue;
        }
        const std::string want = pnmPixels(pnm);
        ASSERT_EQ(want.size(), size_t(W) * H * c.comps);
        int worst = 0;
        for (size_t px = 0; px < size_t(W) * H; ++px)
            for (int k = 0; k < c.comps; ++k)
                worst = std::max(worst, std::abs(int(p->samples[px * p->n + 1 + k]) -
                                                 int(static_cast<unsigned char>(want[px * c.comps + k]))));
        EXPECT_LE(worst, c.bits == 16 ? 1 : 0);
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
    setenv("TMPDIR", tmp.c_str(), 1);
    Gf_Matrix m(300, 0, 0, 275, 0, 0);  // factor 3
    PixmapPtr mem(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
    pdf_SetImageSpillThreshold(1000);
    PixmapPtr spilled(img->createPixmap(m, false, img->colorSpace, false, true, 1, false));
    ASSERT_TRUE(mem && spilled);
    ASSERT_EQ(mem->w, W / 3 + 1);
    ASSERT_EQ(spilled->w, mem->w);
    ASSERT_EQ(spilled->h, mem->h);
    EXPECT_EQ(0, std::memcmp(mem->samples, spilled->samples, mem->byteCount()));
    {
        std::string left;
        run("ls -A " + tmp, &left);
        EXPECT_EQ(left, "");
    }

    // a failing write: no pixmap, no file
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Gf_Pixmap* failed = img->createPixmap(m, false, img->colorSpace, false, true, 1, false);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failed, nullptr);
    gf_DropPixmap(failed);
    {
        std::string left;
        run("ls -A " + tmp, &left);
        EXPECT_EQ(left, "");
    }
    unsetenv("TMPDIR");
}

TEST_F(ImagePixmap, HostileSizesGiveNull)
{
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
        objects.push_back("(not a number)");
        res_test::MemPdf pdf(objects);
        Pdf_ImageR img = pdf.rm()->takeImage(pdf.file(), Gf_RefR(4, 0), "Im");
        if (!img) continue;  // refused at load
        Gf_Matrix m(100, 0, 0, 100, 0, 0);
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
}
