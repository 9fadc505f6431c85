// Time of Pdf_Image::createPixmap for one image XObject of a file, into
// DeviceRGB: at full size (reduction 1) or drawn at a quarter of its size
// (a 600 dpi scan shown at 150 dpi), without the pixmap cache.
//
//   bench_image FILE.pdf OBJECT_NUMBER [full|quarter] [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/pixmap.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/image.h"
#include "resources/res_mgr.h"
#include "streams/stream.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_image FILE.pdf OBJECT_NUMBER [full|quarter] [REPEATS]\n");
        return 2;
    }
    const bool quarter = argc > 3 && std::strcmp(argv[3], "quarter") == 0;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 1;
    Pdf_ColorSpace::initDeviceColorSpaces();
    Pdf_File file;
    file.loadXref(new streams::FileInputStream(std::string(argv[1])));
    Pdf_ImageR img = file.resourceManager->takeImage(&file, Gf_RefR(std::atoi(argv[2]), 0), "Im");
    if (!img) {
        std::fprintf(stderr, "no image\n");
        return 1;
    }
    const double s = quarter ? 0.25 : 1.0;
    const Gf_Matrix m(img->width * s, 0, 0, img->height * s, 0, 0);
    double best = 1e300;
    int w = 0, h = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Gf_Pixmap* p = img->createPixmap(m, false, Pdf_ColorSpace::deviceRgb, false, true, 1, false);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!p) {
            std::fprintf(stderr, "no pixmap\n");
            return 1;
        }
        w = p->w;
        h = p->h;
        gf_DropPixmap(p);
        if (ms < best) best = ms;
    }
    std::printf("%dx%d -> %dx%d: %.1f ms\n", img->width, img->height, w, h, best);
    return 0;
}
