// Rendering one page the way `pdftoppm -r R -f N -l N -hide-annotations`
// frames it: the media box scaled by R/72 with y pointing down, turned by
// the page's /Rotate, flattened over white into RGB. Shared by pagetool, the
// renderer tests and the render fuzz target.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/pixmap.h"
#include "content/display_tree.h"
#include "content/interpreter.h"
#include "document/pdf_doc.h"
#include "document/pdf_pagetree.h"
#include "document/pdfpage.h"
#include "file/file.h"
#include "render/renderer.h"
#include "resources/colour/colorspace.h"
#include "resources/limits.h"

namespace page_render {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width * height * 3
};

struct PageRenderResult {
    RgbImage image;
    std::string error;    // empty on success: the page could not be rendered
    std::string warning;  // the interpreter's error record, when any
    double interpretSeconds = 0;
    double renderSeconds = 0;
};

struct PixmapDrop {
    void operator()(Gf_Pixmap* pix) const { gf_DropPixmap(pix); }
};
using PixmapPtr = std::unique_ptr<Gf_Pixmap, PixmapDrop>;

// The page as the renderer leaves it (premultiplied RGB with alpha, before
// flattening), for callers that stream it out rather than keep a copy.
struct PagePixmapResult {
    PixmapPtr pixmap;
    std::string error;
    std::string warning;
    double interpretSeconds = 0;
    double renderSeconds = 0;
};

// The dictionary of page index (from 0) with the inheritable attributes
// copied in from its ancestors. The first page is the one the document
// itself takes (found as peer readers find it when the counts find none).
inline Gf_DictR inheritedPageDict(Pdf_Document& doc, int index)
{
    Pdf_File* file = doc.getFile();
    int counter = 0;
    Gf_ObjectR ref = index == 0 ? doc.getPageTree()->getPageRef()
                                : doc.getPageTree()->collectPages(counter, index, file, doc.getPageTree()->getRoot());
    Gf_DictR dict = file->resolve(ref).asDict();
    if (!dict) return dict;
    Gf_DictR copy(true);
    for (const auto& kv : dict.entries()) copy.putItem(kv.first, kv.second);
    static const char* const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    for (const char* key : kInherited) {
        if (copy.hasItem(key)) continue;
        Gf_DictR node = dict.getResolvedDict(file, "Parent");
        for (int depth = 0; node && depth < 256; ++depth) {
            if (node.hasItem(key)) {
                copy.putItem(key, node.getItem(key));
                break;
            }
            node = node.getResolvedDict(file, "Parent");
        }
    }
    return copy;
}

// /MediaBox normalised; US Letter when it is missing or not four numbers.
inline Gf_Rect mediaBox(Pdf_File* file, Gf_DictR page)
{
    Gf_Rect box(0, 0, 612, 792);
    Gf_ArrayR a = file->resolve(page.getItem("MediaBox")).asArray();
    if (!a || a.size() != 4) return box;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        Gf_NumericR n = file->resolve(a.getItem(unsigned(i))).asNumeric();
        if (!n) return box;
        v[i] = n.toReal();
        if (!std::isfinite(v[i])) return box;
    }
    return Gf_Rect(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]));
}

// /Rotate reduced to 0, 90, 180 or 270.
inline int pageRotation(Pdf_File* file, Gf_DictR page)
{
    Gf_NumericR n = file->resolve(page.getItem("Rotate")).asNumeric();
    if (!n) return 0;
    double v = n.toReal();
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return 0;
    long r = long(v) % 360;
    if (r < 0) r += 360;
    r -= r % 90;
    return int(r);
}

// The device matrix and the pixel size of a page: the media box at dpi,
// y down, turned clockwise by rotate.
inline Gf_Matrix deviceMatrix(const Gf_Rect& box, int rotate, double dpi)
{
    const double k = dpi / 72.0;
    switch (rotate) {
    case 90: return Gf_Matrix(0, k, k, 0, -k * box.y0, -k * box.x0);
    case 180: return Gf_Matrix(-k, 0, 0, k, k * box.x1, -k * box.y0);
    case 270: return Gf_Matrix(0, -k, -k, 0, k * box.y1, k * box.x1);
    default: return Gf_Matrix(k, 0, 0, -k, -k * box.x0, k * box.y1);
    }
}

// ceil(extent x dpi / 72) as pdftoppm sizes its output; -1 beyond int range.
inline int64_t devicePixels(double extent, double dpi)
{
    const double v = std::ceil(extent * dpi / 72.0);
    if (!(v >= 0) || v > 2147483647.0) return -1;
    return int64_t(v);
}

// Processor time of the process (user + system), in seconds: the figure
// the benchmarks compare, whatever else runs on the machine.
inline double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// count pixels of an RGB pixmap with alpha flattened over white into
// count * 3 bytes: each channel c + 255 - alpha.
inline void flattenPixelsOverWhite(const unsigned char* src, size_t count, int n, unsigned char* dst)
{
    for (size_t i = 0; i < count; ++i, src += n, dst += 3) {
        const int white = 255 - src[0];
        for (int c = 0; c < 3; ++c) {
            const int v = src[1 + c] + white;
            dst[c] = (unsigned char)(v > 255 ? 255 : v);
        }
    }
}

// The pixmap flattened over white.
inline void flattenOverWhite(const Gf_Pixmap* pix, RgbImage& out)
{
    out.width = pix->w;
    out.height = pix->h;
    out.rgb.resize(size_t(pix->w) * size_t(pix->h) * 3);
    flattenPixelsOverWhite(pix->samples, size_t(pix->w) * size_t(pix->h), pix->n, out.rgb.data());
}

// Renders page pageNumber (from 1) of a loaded document into a pixmap.
// maxPixels bounds the page's pixel count (0: the pixmap byte budget alone).
inline PagePixmapResult renderPagePixmap(Pdf_Document& doc, int pageNumber, double dpi, int64_t maxPixels = 0)
{
    PagePixmapResult result;
    if (!(dpi > 0) || dpi > 1e6) {
        result.error = "bad resolution";
        return result;
    }
    if (pageNumber < 1 || pageNumber > doc.getPageCount()) {
        result.error = "no such page";
        return result;
    }
    Pdf_File* file = doc.getFile();
    Gf_DictR dict;
    try {
        dict = inheritedPageDict(doc, pageNumber - 1);
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }
    if (!dict) {
        result.error = "page not found";
        return result;
    }
    const Gf_Rect box = mediaBox(file, dict);
    const int rotate = pageRotation(file, dict);
    const bool turned = rotate == 90 || rotate == 270;
    const int64_t w = devicePixels(turned ? box.y1 - box.y0 : box.x1 - box.x0, dpi);
    const int64_t h = devicePixels(turned ? box.x1 - box.x0 : box.y1 - box.y0, dpi);
    if (w < 1 || h < 1 || pdf_BudgetedSize({w, h, 4}) < 0 || (maxPixels > 0 && w * h > maxPixels)) {
        result.error = "page too large to render";
        return result;
    }
    if (w > gf_DeviceCoordLimit || h > gf_DeviceCoordLimit) {
        result.error = "page too large to render";
        return result;
    }

    double t0 = processorSeconds();
    Gf_DisplayList* list = nullptr;
    try {
        Gf_DictR resources = file->resolve(dict.getItem("Resources")).asDict();
        Gf_Error* err =
            loadPageContentsPrivate(file, &list, file->resourceManager, resources, dict.getItem("Contents"), false);
        if (err) result.warning = err->message;
    } catch (const std::exception& e) {
        result.warning = e.what();
    }
    result.interpretSeconds = processorSeconds() - t0;

    t0 = processorSeconds();
    Gf_Pixmap* pix = nullptr;
    {
        Gf_Renderer renderer(Pdf_ColorSpace::deviceRgb, 0, 524288, 0);
        renderer.runDisplayList(&pix, list, deviceMatrix(box, rotate, dpi), Gf_IRect(0, 0, int(w), int(h)));
    }
    gf_DropDisplayList(list);
    result.renderSeconds = processorSeconds() - t0;
    if (!pix) {
        result.error = "cannot make the page pixmap";
        return result;
    }
    result.pixmap.reset(pix);
    return result;
}

// Renders page pageNumber (from 1) of a loaded document, flattened over
// white. maxPixels as for renderPagePixmap.
inline PageRenderResult renderPage(Pdf_Document& doc, int pageNumber, double dpi, int64_t maxPixels = 0)
{
    PagePixmapResult page = renderPagePixmap(doc, pageNumber, dpi, maxPixels);
    PageRenderResult result;
    result.error = page.error;
    result.warning = page.warning;
    result.interpretSeconds = page.interpretSeconds;
    const double t0 = processorSeconds();
    if (page.pixmap) flattenOverWhite(page.pixmap.get(), result.image);
    result.renderSeconds = page.renderSeconds + processorSeconds() - t0;
    return result;
}

// Binary PPM (P6).
inline bool writePpm(const std::string& path, const RgbImage& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    bool ok = std::fwrite(image.rgb.data(), 1, image.rgb.size(), f) == image.rgb.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// A page pixmap flattened over white as a binary PPM (P6), a row at a time.
inline bool writePpm(const std::string& path, const Gf_Pixmap* pix)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", pix->w, pix->h);
    std::vector<unsigned char> row(size_t(pix->w) * 3);
    const size_t stride = size_t(pix->w) * size_t(pix->n);
    bool ok = true;
    for (int y = 0; y < pix->h && ok; ++y) {
        flattenPixelsOverWhite(pix->samples + size_t(y) * stride, size_t(pix->w), pix->n, row.data());
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Reads a binary PPM (P6, maxval 255); false when it is not one.
inline bool readPpm(const std::string& path, RgbImage& image)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int w = 0, h = 0, maxval = 0;
    char magic[3] = {};
    bool ok = std::fscanf(f, "%2s %d %d %d", magic, &w, &h, &maxval) == 4 && std::string(magic) == "P6" &&
              maxval == 255 && w > 0 && h > 0 && int64_t(w) * h < (int64_t(1) << 31);
    if (ok) ok = std::fgetc(f) != EOF;
    if (ok) {
        image.width = w;
        image.height = h;
        image.rgb.resize(size_t(w) * size_t(h) * 3);
        ok = std::fread(image.rgb.data(), 1, image.rgb.size(), f) == image.rgb.size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace page_render
