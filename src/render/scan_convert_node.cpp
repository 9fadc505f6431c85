/*
 * Adapts display-tree path nodes to the scan converter. Each entry point unpacks the node's
 * elements into a local scratch vector and takes a path view over them. It then calls the matching
 * view-based routine from scan_convert.h with the node's fill rule or line style. The stroke entry
 * points first narrow the box to the node's device bounds through strokeBox, and the colour stroke
 * also turns the caller's colour components into target bytes.
 */
#include "render/scan_convert_node.h"

#include <cmath>

#include "content/display_tree.h"
#include "render/scan_convert.h"
#include "resources/colour/colorspace.h"

namespace {

// The part of box a stroke of the path can reach: a stroked node's bounds
// hold its line; other nodes carry no line width in their bounds.
Gf_IRect strokeBox(const Gf_PathNode* path, const Gf_Matrix& ctm, const Gf_IRect& box)
{
    // Only a stroked node's bounds are known to include the line width, so any other node keeps
    // the whole box rather than clip part of the stroke.
    if (!path->stroke) return box;
    return gf_IntersectIRect(gf_IRectFromRect(path->bounds(ctm)), box);
}

}  // namespace

Gf_PathView gf_PathViewOf(const Gf_PathNode* path, std::vector<Gf_PathElement>& scratch)
{
    return Gf_PathView::of(path->elements.flat(scratch), path->elements.size());
}

void gf_FillPathMask(Gf_Pixmap* target, Gf_PathNode* path, Gf_IRect box, const Gf_Matrix& ctm)
{
    if (!path) return;
    // The scratch vector lives until the call returns, as the view requires.
    std::vector<Gf_PathElement> scratch;
    gf_FillPathMask(target, gf_PathViewOf(path, scratch), path->evenOdd, box, ctm);
}

void gf_StrokePathMask(Gf_Pixmap* target, Gf_PathNode* path, Gf_IRect box, const Gf_Matrix& ctm)
{
    // Only one-channel targets are accepted; any other target is left untouched.
    if (!path || !target || target->n != 1) return;
    const unsigned char full = 255;  // DeviceGray 0.0 as coverage
    std::vector<Gf_PathElement> scratch;
    gf_StrokePath(gf_PathViewOf(path, scratch), Gf_StrokeStyle::of(*path->lineStyle()), target, &full, nullptr,
                  Gf_Pixmap::BlendNormal, ctm, strokeBox(path, ctm, box), 1.0);
}

void gf_StrokePath(Gf_PathNode* path, Gf_Pixmap* target, Pdf_ColorSpaceR targetSpace, Pdf_ColorSpaceR colorSpace,
                   const double* components, Gf_Pixmap* mask, Gf_Pixmap::BlendMode mode, const Gf_Matrix& ctm,
                   Gf_IRect box, double alpha)
{
    if (!path || !target || !components) return;
    unsigned char color[PDF_MAX_COLOR_COMPONENTS] = {0};
    if (target->n == 1) {
        // A coverage mask: the first component is a gray level, 0 full.
        const double g = components[0];
        // The gray is clamped to 0..1 and scaled: 0.25 gives lround(63.75) = 64 and coverage 191,
        // while a non-finite gray counts as 0 and gives full coverage.
        const int v = std::isfinite(g) ? int(std::lround(std::fmin(1.0, std::fmax(0.0, g)) * 255)) : 0;
        color[0] = (unsigned char)(255 - v);
        // A coverage mask is written plainly, so the caller's mask, blend mode and alpha are
        // ignored.
        mask = nullptr;
        mode = Gf_Pixmap::BlendNormal;
        alpha = 1.0;
    } else {
        if (!colorSpace || !targetSpace) return;
        // The target carries one alpha channel after its colour channels, so a three-component
        // space needs a four-channel target; on a mismatch nothing is stroked.
        if (targetSpace->componentCount != target->n - 1) return;
        colorSpace->convertColorToBytes(targetSpace, components, color);
    }
    std::vector<Gf_PathElement> scratch;
    gf_StrokePath(gf_PathViewOf(path, scratch), Gf_StrokeStyle::of(*path->lineStyle()), target, color, mask, mode, ctm,
                  strokeBox(path, ctm, box), alpha);
}
