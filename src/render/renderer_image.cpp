// The renderer's images, pattern colours and shadings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "base/log.h"
#include "content/display_tree.h"
#include "render/paint_image.h"
#include "render/renderer.h"
#include "render/renderer_private.h"
#include "render/smooth_scale.h"
#include "resources/colour/colorspace.h"
#include "resources/image.h"
#include "resources/limits.h"
#include "resources/shading/shade.h"

namespace {

bool hasArea(const Gf_IRect& r) { return r.x0 < r.x1 && r.y0 < r.y1; }

// The alpha bytes of a pixmap as a one-channel pixmap at the same place.
Gf_Pixmap* alphaPlane(const Gf_Pixmap* pix)
{
    auto* out = new Gf_Pixmap(pix->x, pix->y, pix->w, pix->h, 1);
    const size_t count = size_t(pix->w) * size_t(pix->h);
    for (size_t i = 0; i < count; ++i) out->samples[i] = pix->samples[i * size_t(pix->n)];
    return out;
}

// A device length as an int: rounded, non-finite as 0, at most 2^30.
int deviceLength(double v)
{
    if (!(v >= 0)) return 0;
    if (v > double(1 << 30)) return 1 << 30;
    return int(v + 0.5);
}

}  // namespace

Gf_Pixmap* gf_DownscaleImage(Gf_Pixmap* image, Gf_Matrix& m, const Gf_IRect& clip)
{
    if (!image) return image;
    const int w = deviceLength(std::sqrt(m.a * m.a + m.b * m.b));
    const int h = deviceLength(std::sqrt(m.c * m.c + m.d * m.d));
    if (image->w <= w && image->h <= h) return image;
    // Only reductions: an axis already smaller than its footprint keeps its
    // size (a matrix stretching one axis without bound enlarges nothing).
    const int rw = std::max(1, std::min(w, image->w)), rh = std::max(1, std::min(h, image->h));
    Gf_Matrix placed = m;
    Gf_IRect box = clip;
    Gf_Pixmap* scaled = smoothScaleForMatrix(image, placed, rw, rh, &box);
    if (scaled) {
        m = placed;
    } else {
        scaled = smoothScalePixmap(image, image->x, image->y, rw, rh, nullptr);
    }
    if (!scaled) return image;
    gf_DropPixmap(image);
    return scaled;
}

// ---- images

namespace {

// An axis-aligned image covers whole device pixels: from the pixel holding
// its lower edge to the pixel past the one holding its upper edge, so that
// images placed edge to edge leave no seam.
Gf_Matrix imagePlacement(const Gf_Matrix& ctm)
{
    if (ctm.b != 0 || ctm.c != 0 || ctm.a == 0 || ctm.d == 0) return ctm;
    const double lim = gf_DeviceCoordLimit;
    const double xs[2] = {ctm.e, ctm.e + ctm.a}, ys[2] = {ctm.f, ctm.f + ctm.d};
    for (double v : {xs[0], xs[1], ys[0], ys[1]})
        if (!(std::fabs(v) < lim)) return ctm;
    const double x0 = std::floor(std::min(xs[0], xs[1])), x1 = std::floor(std::max(xs[0], xs[1])) + 1;
    const double y0 = std::floor(std::min(ys[0], ys[1])), y1 = std::floor(std::max(ys[0], ys[1])) + 1;
    Gf_Matrix m = ctm;
    m.a = ctm.a > 0 ? x1 - x0 : x0 - x1;
    m.e = ctm.a > 0 ? x0 : x1;
    m.d = ctm.d > 0 ? y1 - y0 : y0 - y1;
    m.f = ctm.d > 0 ? y0 : y1;
    return m;
}

// Step sizes of replicating src samples over dst pixels (dst >= src): each
// sample gets dst / src pixels, and one more each time the running
// remainder passes src.
std::vector<int> replicationSteps(int src, int dst)
{
    std::vector<int> steps(size_t(src), dst / src);
    const int q = dst % src;
    int t = 0;
    for (int i = 0; i < src; ++i) {
        t += q;
        if (t >= src) {
            t -= src;
            ++steps[size_t(i)];
        }
    }
    return steps;
}

// An axis-aligned image enlarged to its device box by replicating samples
// (placement is the exact whole-pixel box); null when it is not enlarged.
Gf_Pixmap* replicateImage(const Gf_Pixmap* image, const Gf_Matrix& placement)
{
    if (placement.b != 0 || placement.c != 0) return nullptr;
    const double fw = std::fabs(placement.a), fh = std::fabs(placement.d);
    if (!(fw >= image->w && fh >= image->h) || (fw == image->w && fh == image->h)) return nullptr;
    // Beyond the largest enlargement (NaN fails the test too) the sample
    // painter draws the image instead.
    if (!(fw <= 16384 && fh <= 16384)) return nullptr;
    const int w = int(fw), h = int(fh);
    if (pdf_BudgetedSize({w, h, image->n}) < 0) return nullptr;
    const std::vector<int> xs = replicationSteps(image->w, w), ys = replicationSteps(image->h, h);
    auto* out = new Gf_Pixmap(0, 0, w, h, image->n);
    const size_t n = size_t(image->n);
    unsigned char* d = out->samples;
    for (int sy = 0; sy < image->h; ++sy) {
        unsigned char* rowStart = d;
        const unsigned char* s = image->samples + size_t(sy) * size_t(image->w) * n;
        for (int sx = 0; sx < image->w; ++sx, s += n)
            for (int k = 0; k < xs[size_t(sx)]; ++k, d += n) std::memcpy(d, s, n);
        for (int k = 1; k < ys[size_t(sy)]; ++k, d += size_t(w) * n) std::memcpy(d, rowStart, size_t(w) * n);
    }
    return out;
}

}  // namespace

void Gf_Renderer::runImageNode(Gf_ImageNode* node, const Gf_Matrix& imageMatrix)
{
    const Gf_Matrix ctm = imagePlacement(imageMatrix);
    const Gf_IRect r = nodeDeviceBounds(node, ctm);
    if (!hasArea(r)) return;
    Pdf_Image* image = node->image.get();
    if (!image) return;

    Gf_Matrix m = ctm;
    PixmapHold pix(image->createPixmap(m, false, colorSpace, imageLevelRule, imageNoCache, node->alpha, false));
    if (!pix) {
        GF_WARN("Failed to create pixmap for image rendering");
        return;
    }
    pix.reset(gf_DownscaleImage(pix.release(), m, r));
    if (Gf_Pixmap* enlarged = replicateImage(pix.get(), m)) pix.reset(enlarged);
    const int a = int(pdf_ClampUnit(fillAlpha) * 255.0);

    if (!image->isMask()) {
        // Coverage renderers (alpha soft masks, uncoloured cells) keep the
        // image's alpha only.
        if (dest->n == 1 && pix->n != 1) pix.reset(alphaPlane(pix.get()));
        if (!image->maskImage) {
            MaskedGroup group = beginMaskedGroup(node, ctm);
            GF_TRACE("Paint normal image\n");
            drawImage(pix.get(), m);
            endMaskedGroup(group);
            return;
        }
        GF_TRACE("Paint image with SMask.\n");
        Pdf_Image* maskImage = image->maskImage.get();
        std::set<const Pdf_Image*> seen{image, maskImage};
        while (maskImage->maskImage && seen.insert(maskImage->maskImage.get()).second)
            maskImage = maskImage->maskImage.get();
        Gf_Matrix mm = ctm;
        PixmapHold mpix(maskImage->createPixmap(mm, true, colorSpace, imageLevelRule, imageNoCache, node->alpha, false));
        if (!mpix) {
            GF_WARN("Failed to create pixmap for mask tile.");
            return;
        }
        mpix.reset(gf_DownscaleImage(mpix.release(), mm, r));
        if (Gf_Pixmap* enlarged = replicateImage(mpix.get(), mm)) mpix.reset(enlarged);
        if (pix->n != dest->n) return;
        PixmapHold shape(new Gf_Pixmap(r, dest->n, 255));
        PixmapHold coverage(new Gf_Pixmap(r, mpix->n, 0));
        MaskedGroup group = beginMaskedGroup(node, ctm);
        gf_PaintImage(shape.get(), pix.get(), clipRect, m, 255);
        gf_PaintImage(coverage.get(), mpix.get(), clipRect, mm, a & 255);
        if (coverage->n != 1) coverage.reset(alphaPlane(coverage.get()));
        if (dest) dest->blendAny(shape.get(), coverage.get(), Gf_Pixmap::BlendMode(blendMode));
        endMaskedGroup(group);
        return;
    }

    // An image mask (or an image drawn as coverage): the fill colour
    // through the image's samples.
    if (node->fillColor.kind == Pdf_Material::MaterialMask) return;
    PixmapHold coverage(new Gf_Pixmap(r, pix->n, 0));
    gf_PaintImage(coverage.get(), pix.get(), r, m, 255);
    if (coverage->n != 1) coverage.reset(alphaPlane(coverage.get()));
    paintMaterial(node->fillColor, coverage.get(), ctm, fillAlpha);
}

Gf_Renderer::MaskedGroup Gf_Renderer::beginMaskedGroup(Gf_DisplayNode* node, const Gf_Matrix& ctm)
{
    MaskedGroup group;
    group.savedDest = dest;
    // The soft mask weights images as the clip mask does.
    if (!clipMask && !softMask) return group;
    const Gf_IRect r = nodeDeviceBounds(node, ctm);
    if (!hasArea(r)) return group;
    dest = new Gf_Pixmap(r, group.savedDest->n, 0);
    group.active = true;
    group.savedClip = clipMask;
    clipMask = nullptr;
    return group;
}

void Gf_Renderer::endMaskedGroup(MaskedGroup& group)
{
    if (!group.active) return;
    group.active = false;
    PixmapHold offscreen(dest);
    dest = group.savedDest;
    clipMask = group.savedClip;
    offscreen->unpremultiply();
    if (stop) return;
    PixmapHold combined;
    const Gf_Pixmap* mask = clipMask;
    if (softMask) {
        combined.reset(new Gf_Pixmap(*softMask));
        if (clipMask) combined->applyMask(clipMask);
        mask = combined.get();
    }
    dest->blendAny(offscreen.get(), mask, Gf_Pixmap::BlendMode(blendMode));
}

void Gf_Renderer::drawImage(Gf_Pixmap* image, const Gf_Matrix& imageToDevice)
{
    if (!image || !dest) return;
    const int a = int(pdf_ClampUnit(fillAlpha) * 255.0) & 255;
    if (blendMode == Gf_Pixmap::BlendNormal || dest->n == 1) {
        gf_PaintImage(dest, image, clipRect, imageToDevice, a);
        return;
    }
    // Other modes blend the image alone: the offscreen starts transparent,
    // so the pixels around the image take no part.
    Gf_IRect r = gf_IntersectIRect(clipRect, dest->area());
    r = gf_IntersectIRect(r, gf_IRectFromRect(imageToDevice.transformRect(Gf_Rect(0, 0, 1, 1))));
    if (!hasArea(r)) return;
    PixmapHold offscreen(new Gf_Pixmap(r, dest->n, 0));
    gf_PaintImage(offscreen.get(), image, r, imageToDevice, a);
    offscreen->unpremultiply();
    dest->blendAny(offscreen.get(), clipMask, Gf_Pixmap::BlendMode(blendMode));
}

void Gf_Renderer::drawMask(Gf_Pixmap* mask, const Gf_Matrix& m, const unsigned char* color)
{
    if (!mask || !dest || mask->n != 1) return;
    const Gf_IRect box = gf_IntersectIRect(clipRect, dest->area());
    if (!hasArea(box)) return;
    gf_PaintImageBands(dest, mask, m, color, 255, box);
}

// ---- shadings

void Gf_Renderer::paintShade(Pdf_ShadeR shade, Gf_Pixmap* mask, const Gf_Matrix& m)
{
    Pdf_Shade* s = shade.get();
    if (!s || !mask || !dest) return;
    Gf_IRect r = gf_IntersectIRect(gf_IntersectIRect(clipRect, mask->area()), dest->area());
    r = gf_IntersectIRect(r, gf_IRectFromRect(s->deviceBounds(m)));
    if (!hasArea(r)) return;
    // Coverage renderers take the shading's shape from a colour drawing.
    const bool coverageOnly = dest->n == 1;
    PixmapHold drawn(new Gf_Pixmap(r, coverageOnly ? 4 : dest->n, 0));
    if (Gf_Error* err = s->render(m, coverageOnly ? Pdf_ColorSpace::deviceRgb : colorSpace, drawn.get())) {
        GF_WARN("%s", err->message);
        return;
    }
    dest->blendAny(drawn.get(), mask, Gf_Pixmap::BlendMode(blendMode));
}
