// libFuzzer target: interprets the input as a page's content stream against
// a fixed set of resources (plain and transparency-group forms that draw
// each other, alpha and luminosity soft masks, images with a soft mask and
// a stencil mask, an image mask, shadings, a shading pattern, a DeviceN
// space) and renders the display tree into at most 64 x 64 pixels. Byte 0
// chooses the device matrix (scale and quarter turn); the rest is the content.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/pixmap.h"
#include "content/cs_interpreter.h"
#include "document/pdf_doc.h"
#include "file/file.h"
#include "render/renderer.h"
#include "resources/colour/colorspace.h"
#include "streams/stream.h"
#include "fuzz_interpret.h"
#include "support/pdf_builder.h"

namespace {

using test_support::streamObject;

struct Fixture {
    std::string bytes;
    Pdf_Document doc;
    Gf_DictR resources;

    Fixture()
    {
        const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources 4 0 R ";
        const std::string group = "/Group << /S /Transparency /CS /DeviceRGB >> ";
        const std::string shading = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 50 50] /Function << "
                                    "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true "
                                    "true] >>";
        bytes = test_support::classicPdf(
            {
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 4 0 R >>",
                "<< /XObject << /A 5 0 R /B 6 0 R /Im 7 0 R /M 8 0 R /St 9 0 R >> "
                "/ExtGState << /SA 10 0 R /SL 11 0 R /BM << /BM /Difference /ca 0.5 >> /N << /SMask /None >> >> "
                "/Shading << /Sh " + shading + " >> "
                "/Pattern << /P << /PatternType 2 /Shading " + shading + " >> >> "
                "/ColorSpace << /DN [/DeviceN [/Cyan /Black] /DeviceCMYK 13 0 R] >> >>",
                streamObject("q 0 0 5 5 re W n 1 0 0 rg 0 0 50 50 re f Q /B Do", form),
                streamObject("0 1 0 rg 10 10 m 40 10 l 25 40 l h f /A Do /SA gs /Im Do", form + group),
                streamObject(std::string("\x10\x80\xf0\x20\x90\xe0\x30\xa0\xd0\x40\xb0\xc0", 12),
                       "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                       "/ColorSpace /DeviceRGB /SMask 8 0 R"),
                streamObject(std::string("\x00\x80\xc0\xff", 4), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                          "/BitsPerComponent 8 /ColorSpace /DeviceGray"),
                streamObject(std::string("\x5a\xa5", 2), "/Type /XObject /Subtype /Image /Width 8 /Height 2 "
                                                   "/BitsPerComponent 1 /ImageMask true"),
                "<< /Type /ExtGState /CA 0.5 /SMask << /S /Alpha /G 12 0 R >> >>",
                "<< /Type /ExtGState /SMask << /S /Luminosity /G 12 0 R /BC [0.3 0.2 0.1] >> >>",
                streamObject("/SA gs /A Do 0.5 g 0 0 30 30 re f /Sh sh", form + group),
                streamObject("{ 0 0 }", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]"),
            },
            "/Root 1 0 R");
        doc.load(new streams::MemoryInputStream(bytes.data(), bytes.size()), "");
        if (doc.getFile()) resources = doc.getFile()->resolve(Gf_RefR(4, 0)).asDict();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = [] {
        pdf_InstallContentInterpreter();
        pdf_InitContentResources();
        return new Fixture;
    }();
    if (size < 1 || !fixture->doc.getFile()) return 0;
    Pdf_ContentInterpreter interpreter;
    fuzzInterpret(fixture->doc, fixture->resources, data + 1, size - 1, false, interpreter);
    // 100 x 100 units into at most 64 x 64 pixels, turned by 0 to 3 quarters.
    const double k = 0.04 + 0.6 * (data[0] >> 2) / 63.0;
    Gf_Matrix ctm(k, 0, 0, -k, 0, 100 * k);
    switch (data[0] & 3) {
    case 1: ctm = Gf_Matrix(0, k, k, 0, 0, 0); break;
    case 2: ctm = Gf_Matrix(-k, 0, 0, k, 100 * k, 0); break;
    case 3: ctm = Gf_Matrix(0, -k, -k, 0, 100 * k, 100 * k); break;
    default: break;
    }
    const int side = std::min(64, int(std::ceil(100 * k)));
    Gf_Pixmap* out = nullptr;
    {
        Gf_Renderer renderer(Pdf_ColorSpace::deviceRgb, 0, 524288, 0);
        renderer.runDisplayList(&out, interpreter.displayList(), ctm, Gf_IRect(0, 0, side, side));
    }
    gf_DropPixmap(out);
    return 0;
}
