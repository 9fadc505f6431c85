// Shading throughput: four full-page shadings on a US Letter page (612 x 792
// points) loaded through the resource cache and drawn at 300 dpi (2550 x 3300
// pixels, DeviceRGB): axial, radial, a 20 x 20 grid of Coons patches and a
// free-form mesh of 100,352 triangles. Each page is also written as a PDF
// file (OUT_DIR/<case>.pdf) so that other renderers can be timed on it.
//
//   bench_shading [OUT_DIR] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/pixmap.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/res_mgr.h"
#include "resources/shading/shade.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"

namespace {

// US Letter in points. At 300 dpi this gives 612·300/72 = 2550 by 792·300/72 = 3300 pixels.
constexpr double kPageW = 612, kPageH = 792, kDpi = 300;

// CPU time of the whole process, not elapsed time.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string stream(const std::string& entries, const std::string& data)
{
    // /Length counts only the data; the newline before endstream is outside it.
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Quantises v from lo..hi to a big-endian 16-bit value, clamped. For example, 306 in 0..612 gives
// 32768, written as the bytes 0x80 0x00. Points that fall outside the range, such as a bowed
// control point at x = -6.12, land on 0.
void put16(std::string& out, double v, double lo, double hi)
{
    int q = int((v - lo) / (hi - lo) * 65535.0 + 0.5);
    q = std::max(0, std::min(65535, q));
    out += char(q >> 8);
    out += char(q & 255);
}

void putRgb(std::string& out, double x, double y)
{
    // Red grows from left to right, green from bottom to top, and blue is the reverse of red. At x
    // = 612, red is 255 and blue is 0.
    out += char(int(255 * x / kPageW));
    out += char(int(255 * y / kPageH));
    out += char(int(255 * (1 - x / kPageW)));
}

// Type 2 function with N 1: linear interpolation from C0 to C1 over [0, 1]. It is object 6.
const char* kRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] /C1 [0 0.3 1] /N 1 >>";
// Maps 0..65535 back to 0..612 and 0..792, and each 8-bit colour byte to 0..1, matching put16 and
// putRgb.
const char* kMeshDecode = "/Decode [0 612 0 792 0 1 0 1 0 1] /ColorSpace /DeviceRGB ";

// Free-form triangles on a 224 x 224 grid, two per cell, each with flag 0.
std::string triangleMesh()
{
    // 224·224 cells of two triangles each gives 100,352 triangles. Each vertex is a flag byte of
    // 0, four coordinate bytes and three colour bytes, so the data is 224·224·6·8 = 2,408,448
    // bytes.
    const int n = 224;
    std::string data;
    auto vertex = [&](int i, int j) {
        double x = kPageW * i / n, y = kPageH * j / n;
        data += char(0);
        put16(data, x, 0, kPageW);
        put16(data, y, 0, kPageH);
        putRgb(data, x, y);
    };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // Six vertices per cell, with flag 0 every time, so each triangle is given by its own
            // three vertices.
            vertex(i, j), vertex(i + 1, j), vertex(i, j + 1);
            vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1);
        }
    }
    return stream("/ShadingType 4 /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 " +
                      std::string(kMeshDecode),
                  data);
}

// Coons patches on a 20 x 20 grid with bowed inner control points.
std::string coonsMesh()
{
    // 400 patches of 61 bytes each: a flag, 12 points of 4 bytes, and 4 colours of 3 bytes. The
    // bows are 20% of a cell. In column 0, x0 - bx is negative and put16 clamps it to 0.
    const int n = 20;
    const double w = kPageW / n, h = kPageH / n;
    std::string data;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double x0 = i * w, y0 = j * h, x1 = x0 + w, y1 = y0 + h;
            const double bx = w * 0.2, by = h * 0.2;
            // Boundary anticlockwise from (x0, y0): left edge up, top right, right down, bottom left.
            const double pts[12][2] = {
                {x0, y0},           {x0 - bx, y0 + h / 3}, {x0 - bx, y0 + 2 * h / 3}, {x0, y1},
                {x0 + w / 3, y1 + by}, {x0 + 2 * w / 3, y1 + by}, {x1, y1},  {x1 - bx, y0 + 2 * h / 3},
                {x1 - bx, y0 + h / 3}, {x1, y0},            {x0 + 2 * w / 3, y0 + by}, {x0 + w / 3, y0 + by},
            };
            data += char(0);
            for (const auto& p : pts) {
                put16(data, p[0], 0, kPageW);
                put16(data, p[1], 0, kPageH);
            }
            // Corner colours in the order the boundary reaches the corners.
            putRgb(data, x0, y0);
            putRgb(data, x0, y1);
            putRgb(data, x1, y1);
            putRgb(data, x1, y0);
        }
    }
    return stream("/ShadingType 6 /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 " +
                      std::string(kMeshDecode),
                  data);
}

struct Case {
    const char* name;
    std::string shading;  // object 5
};

// Catalog, pages, page, resources, shading, ramp function.
std::string pagePdf(const Case& c)
{
    // The references inside the entries take each entry's 1-based position as its object number.
    // So 5 is the shading, 6 the ramp used by /Function 6 0 R, and 7 this content stream.
    const std::string content = "/Sh0 sh";
    return test_support::classicPdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents 7 0 R >>",
            "<< /Shading << /Sh0 5 0 R >> >>",
            c.shading,
            kRamp,
            stream("", content),
        },
        "/Root 1 0 R");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string outDir = argc > 1 ? argv[1] : "";
    // Defaults to 3 runs. A bad or zero count gives 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    Pdf_ColorSpace::initDeviceColorSpaces();

    const std::vector<Case> cases = {
        {"axial", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Function 6 0 R "
                  "/Extend [true true] >>"},
        {"radial", "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [306 396 0 306 396 500] /Function 6 0 R "
                   "/Extend [true true] >>"},
        {"coons", coonsMesh()},
        {"triangles", triangleMesh()},
    };
    const int pw = int(kPageW * kDpi / 72 + 0.5), ph = int(kPageH * kDpi / 72 + 0.5);
    // Scales by dpi/72 and flips y. The page's top edge, y = 792, lands on pixel row 0.
    const Gf_Matrix page(kDpi / 72, 0, 0, -kDpi / 72, 0, ph);
    std::printf("%-10s %10s %10s %10s %12s\n", "case", "triangles", "load ms", "draw ms", "Mpixel/s");
    for (const Case& c : cases) {
        const std::string bytes = pagePdf(c);
        // Writes the file only when an output folder is given. If the file cannot be opened, it is
        // skipped silently.
        if (!outDir.empty()) {
            std::string path = outDir + "/" + c.name + ".pdf";
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        }
        double bestLoad = 1e30, bestDraw = 1e30;
        int triangles = 0;
        for (int r = 0; r < runs; ++r) {
            // Each run uses a new Pdf_File, so takeShade parses the shading afresh. The load time
            // covers takeShade only, not loadXref.
            std::unique_ptr<Pdf_File> file(new Pdf_File());
            file->loadXref(new streams::MemoryInputStream(bytes.data(), bytes.size()));
            double t0 = cpuSeconds();
            Pdf_ShadeR shade = file->resourceManager->takeShade(file.get(), Gf_RefR(5, 0), "Sh0");
            double t1 = cpuSeconds();
            if (!shade) {
                std::fprintf(stderr, "bench: %s did not load\n", c.name);
                return 1;
            }
            triangles = shade->triangleCount;
            // The pixmap is allocated outside the timed draw.
            Gf_Pixmap pix(Gf_IRect(0, 0, pw, ph), 4, 0);
            double t2 = cpuSeconds();
            // A true result from render is treated as failure.
            if (shade->render(page, Pdf_ColorSpace::deviceRgb, &pix)) {
                std::fprintf(stderr, "bench: %s did not draw\n", c.name);
                return 1;
            }
            double t3 = cpuSeconds();
            // Load and draw keep separate bests, which may come from different runs.
            bestLoad = std::min(bestLoad, t1 - t0);
            bestDraw = std::min(bestDraw, t3 - t2);
        }
        // Pixel rate uses the best draw time over 2550·3300 = 8.415 million pixels.
        std::printf("%-10s %10d %10.1f %10.1f %12.1f\n", c.name, triangles, bestLoad * 1e3, bestDraw * 1e3,
                    double(pw) * ph / 1e6 / bestDraw);
    }
    return 0;
}
