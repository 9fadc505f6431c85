// The renderer's images, pattern colours and shadings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "base/log.h"
#include "content/display_tree.h"
#include "render/paint_image.h"
#include "render/renderer.h"
#include "render/renderer_private.h"
#include "render/smooth_scale.h"
#include "resources/colour/colorspace.h"
#include "resources/image.h"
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
    Gf_Matrix placed = m;
    Gf_IRect box = clip;
    Gf_Pixmap* scaled = smoothScaleForMatrix(image, placed, w, h, &box);
    if (scaled) {
        m = placed;
    } else {
        scaled = smoothScalePixmap(image, image->x, image->y, std::max(w, 1), std::max(h, 1), nullptr);
    }
    if (!scaled) return image;
    gf_DropPixmap(image);
    return scaled;
}

// ---- images

void Gf_Renderer::runImageNode(Gf_ImageNode* node, const Gf_Matrix& ctm)
{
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

// ---- patterns

void Gf_Renderer::paintPattern(Pdf_PatternR pattern, Gf_Pixmap*, const Gf_Matrix&, const unsigned char*)
{
    if (!pattern) return;
    // TODO: tiling patterns once they load.
}

void Gf_Renderer::tilePattern(Pdf_PatternR, Gf_Rect, Gf_Matrix, Gf_Pixmap*) {}
