// libFuzzer target: loads the input as a shading or a tiling pattern through
// the resource cache and, for a shading, draws it into small pixmaps.
//
// Input: byte 0 chooses the mode (bit 0: pattern, else shading), byte 1 the
// drawing matrix; the rest up to the first '\n' is the text of the object's
// dictionary entries, the bytes after it its stream data. Object 3 is a
// three-output ramp function, object 4 a one-output ramp, object 5 a form
// that paints with the pattern and object 6 a two-input calculator
// function, so entries can name them
// (/Function 3 0 R, /Resources << /Pattern << /P 2 0 R >> >> ...).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/pixmap.h"
#include "content/cs_interpreter.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/pattern/pattern.h"
#include "resources/res_mgr.h"
#include "resources/shading/shade.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"

namespace {

const Gf_Matrix kMatrices[] = {
    Gf_Matrix(),
    Gf_Matrix(0.5, 0, 0, -0.5, 0, 40),
    Gf_Matrix(40, 0, 0, 40, 0, 0),
    Gf_Matrix(0.2, 0.3, -0.3, 0.2, 20, 10),
    Gf_Matrix(1e6, 0, 0, 1e6, -5e5, -5e5),
    Gf_Matrix(0, 0, 0, 0, 3, 3),
    Gf_Matrix(1, 0, 0, 1, -40000, 70000),
    Gf_Matrix(0.001, 0, 0, 0.001, 1, 1),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        pdf_InstallContentInterpreter();
        pdf_InitContentResources();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    const bool pattern = data[0] & 1;
    const Gf_Matrix& matrix = kMatrices[data[1] % (sizeof kMatrices / sizeof kMatrices[0])];
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t cut = rest.find('\n');
    const std::string entries = rest.substr(0, cut);
    const std::string body = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

    const std::string bytes = test_support::classicPdf(
        {
            "<< /Type /Catalog >>",
            "<< " + entries + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream",
            "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>",
            "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Pattern << /P 2 0 R >> >> "
            "/Length 30 >>\nstream\n/Pattern cs /P scn 0 0 9 9 re f\nendstream",
            "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] /Length 15 >>\nstream\n{ add 2 div }\nendstream",
        },
        "/Root 1 0 R");
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    try {
        file->loadXref(new streams::MemoryInputStream(bytes.data(), bytes.size()));
    } catch (const PdfException&) {
        return 0;
    }
    Pdf_ResourceManager* cache = file->resourceManager;
    try {
        if (pattern) {
            Pdf_PatternR p = cache->takePattern(file.get(), Gf_RefR(2, 0), "P");
            if (p) {
                p->deviceBounds(matrix);
                if (p->cell && p->cell->root) p->cell->root->bounds(p->matrix.concat(matrix));
            }
        } else {
            Pdf_ShadeR shade = cache->takeShade(file.get(), Gf_RefR(2, 0), "Sh");
            if (shade) {
                shade->deviceBounds(matrix);
                Gf_Pixmap rgb(Gf_IRect(-8, -8, 40, 32), 4, 0);
                shade->render(matrix, Pdf_ColorSpace::deviceRgb, &rgb);
                Gf_Pixmap gray(Gf_IRect(0, 0, 17, 23), 2, 0);
                shade->render(matrix, Pdf_ColorSpace::deviceGray, &gray);
            }
        }
    } catch (const PdfException&) {
        // exceptions the take operations pass on are part of their contract
    }
    return 0;
}
