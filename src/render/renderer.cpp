// The renderer's walk of a display tree: groups and their graphics states,
// forms and transparency groups, soft masks, clips, paths and plain colours.
// Images, pattern colours and shadings are in renderer_image.cpp.
#include "render/renderer.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "content/display_tree.h"
#include "content/interpreter.h"
#include "render/renderer_private.h"
#include "resources/fonts/glyph.h"
#include "resources/fonts/type3_font.h"
#include "render/scan_convert.h"
#include "render/scan_convert_node.h"
#include "resources/colour/colorspace.h"
#include "resources/extgstate.h"
#include "resources/properties.h"
#include "resources/xobject.h"

namespace {

const int kGroupGlyphCacheBytes = 524288;

// The depth of one renderer's walk into nested containers, restored on
// every way out.
struct DepthScope {
    int& depth;
    explicit DepthScope(int& d) : depth(d) { ++depth; }
    ~DepthScope() { --depth; }
};

bool hasArea(const Gf_IRect& r) { return r.x0 < r.x1 && r.y0 < r.y1; }

// Type 3 glyph procedures: a one-channel renderer one level deeper, with a
// small glyph cache of its own.
Gf_Error* renderGlyphProc(Gf_Pixmap** out, Gf_DisplayList* list, const Gf_Matrix& m, const Gf_IRect& box,
                          int depth)
{
    Gf_Renderer inner(Pdf_ColorSpace::deviceGray, 1, 4096, 0, depth);
    return inner.runDisplayList(out, list, m, box);
}

}  // namespace

// ---- construction

Gf_Renderer::Gf_Renderer(Pdf_ColorSpaceR space, int alpha, int cacheBytes, int flags, int level)
    : alphaOnly(alpha), colorSpace(space), glyphCacheBytes(cacheBytes), depth(level)
{
    // Bit 0 keeps every option as it is; bit 1 judges optional content by
    // its print flag.
    if (!(flags & 1) && (flags & 2)) viewMode = false;
    gstate.fillColor.kind = Pdf_Material::MaterialColor;
    gstate.strokeColor.kind = Pdf_Material::MaterialColor;
    if (!gf_GlyphProcRendererInstalled()) gf_InstallGlyphProcRenderer(&renderGlyphProc);
}

Gf_GlyphCache* Gf_Renderer::textGlyphCache()
{
    if (!glyphCache && glyphCacheBytes > 0) {
        try {
            glyphCache = new Gf_GlyphCache(unsigned(glyphCacheBytes / 24), glyphCacheBytes, depth);
        } catch (const std::bad_alloc&) {
            GF_WARN("Cannot make the glyph cache: text is not drawn");
            glyphCacheBytes = 0;
        }
    }
    return glyphCache;
}

Gf_Renderer::~Gf_Renderer()
{
    gf_DropPixmap(clipMask);
    gf_DropPixmap(softMask);
    delete glyphCache;
    // dest belongs to the caller between runs; a run that ended by an
    // exception has already handed it back.
}

// ---- runs

Gf_Error* Gf_Renderer::runDisplayList(Gf_Pixmap** out, Gf_DisplayList* list, const Gf_Matrix& ctm,
                                      const Gf_IRect& area)
{
    if (out) *out = nullptr;
    stop = false;
    baseMatrix = ctm;
    clipRect = area;
    PixmapHold target;
    try {
        target.reset(new Gf_Pixmap(area, alphaOnly ? 1 : 4, 0));
    } catch (const std::exception& e) {
        GF_WARN("Cannot make the pixmap to render into: %s", e.what());
        return nullptr;
    }
    dest = target.get();
    if (list && list->root) runNode(list->root, ctm);
    dest = nullptr;
    if (out) *out = target.release();
    return nullptr;
}

Gf_Error* Gf_Renderer::runDisplayListInto(Gf_Pixmap* target, Gf_DisplayNode* node, const Gf_Matrix& ctm)
{
    stop = false;
    baseMatrix = ctm;
    if (!target) return nullptr;
    dest = target;
    clipRect = target->area();
    runNode(node, ctm);
    dest = nullptr;
    return nullptr;
}

bool Gf_Renderer::hidden(Gf_DisplayNode* node) const
{
    if (hiddenGroups.empty() || !node->owner) return false;
    const UString& name = node->owner.get()->displayName;
    std::wstring wide(name.begin(), name.end());
    return hiddenGroups.count(wide) != 0;
}

Gf_Error* Gf_Renderer::runNode(Gf_DisplayNode* node, const Gf_Matrix& ctm)
{
    if (stop || !node || !dest) return nullptr;
    if (hidden(node)) return nullptr;
    if (nodeDepth_ >= gf_MaxNodeDepth) {
        if (!warnedDepth_) GF_WARN("Display tree nested too deep: inner nodes are not drawn");
        warnedDepth_ = true;
        return nullptr;
    }
    DepthScope scope(nodeDepth_);
    try {
        switch (node->type) {
        case Gf_DisplayNode::NodeXObject:
            if (skipXObjects) break;
            GF_TRACE("XObject (%d %d %d %d){\n", clipRect.x0, clipRect.y0, std::abs(clipRect.x1 - clipRect.x0),
                     std::abs(clipRect.y1 - clipRect.y0));
            runXObjectNode(static_cast<Gf_XObjectNode*>(node), ctm);
            GF_TRACE("} /XObject\n");
            break;
        case Gf_DisplayNode::NodeGroup: runGroupNode(static_cast<Gf_GroupNode*>(node), ctm); break;
        case Gf_DisplayNode::NodePath: runPathNode(static_cast<Gf_PathNode*>(node), ctm); break;
        case Gf_DisplayNode::NodeImage:
            GF_TRACE("Image\n");
            runImageNode(static_cast<Gf_ImageNode*>(node), ctm);
            break;
        case Gf_DisplayNode::NodeShade: runShadeNode(node, ctm); break;
        case Gf_DisplayNode::NodeTextGroup: runTextGroup(node, ctm); break;
        default: break;  // transforms and graphics states belong to their group
        }
    } catch (const std::exception& e) {
        // A pixmap beyond the byte budget or refused memory: this node is
        // not drawn, the rest of the tree is.
        GF_WARN("A display node could not be drawn: %s", e.what());
    }
    return nullptr;
}

// ---- groups

namespace {

// What a group restores when it ends, however it ends.
struct GroupState {
    Gf_Renderer& r;
    Gf_Pixmap* softMask;
    Gf_Pixmap* clipMask;
    Gf_IRect clipRect;
    int blendMode;
    double fillAlpha, strokeAlpha;

    explicit GroupState(Gf_Renderer& renderer)
        : r(renderer), softMask(renderer.softMask), clipMask(renderer.clipMask), clipRect(renderer.clipRect),
          blendMode(renderer.blendMode), fillAlpha(renderer.fillAlpha), strokeAlpha(renderer.strokeAlpha)
    {
        if (softMask) softMask->refs++;
        if (clipMask) clipMask->refs++;
    }
    ~GroupState()
    {
        r.blendMode = blendMode;
        r.strokeAlpha = strokeAlpha;
        r.fillAlpha = fillAlpha;
        gf_DropPixmap(r.clipMask);
        r.clipMask = clipMask;
        gf_DropPixmap(r.softMask);
        r.softMask = softMask;
        r.clipRect = clipRect;
    }
};

}  // namespace

Gf_Error* Gf_Renderer::runGroupNode(Gf_GroupNode* group, const Gf_Matrix& ctm)
{
    // A group holding only a clip that paints nothing would end its clip
    // at once.
    if (group->children.size() == 1 && group->children[0]->type == Gf_DisplayNode::NodePath) {
        auto* only = static_cast<Gf_PathNode*>(group->children[0]);
        if (only->clip && only->paint == Gf_PathNode::PaintNone) return nullptr;
    }
    GF_TRACE("Group { \n");
    if (!ignoreOptionalContent && group->owner) {
        const Pdf_Properties* p = group->owner.get();
        if (viewMode ? !p->view : !p->print) return nullptr;
    }
    GroupState saved(*this);
    Gf_Matrix m = ctm;
    for (Gf_DisplayNode* child : group->children) {
        if (stop) break;
        if (child->type == Gf_DisplayNode::NodeTransform) {
            m = static_cast<Gf_TransformNode*>(child)->matrix.concat(m);
        } else if (child->type == Gf_DisplayNode::NodeGState) {
            auto* g = static_cast<Gf_GStateNode*>(child);
            Pdf_ExtGState* e = g->state.get();
            if (!e) continue;
            if (e->hasFillAlpha) fillAlpha = e->fillAlpha;
            if (e->hasStrokeAlpha) strokeAlpha = e->strokeAlpha;
            if (e->hasBlendMode) blendMode = e->blendMode;
            try {
                if (g->softMask) {
                    if (e->softMaskType == 3)
                        runLuminositySoftMask(g->softMask, g->state, m);
                    else
                        runAlphaSoftMask(g->softMask, g->state, m);
                } else if (e->softMaskType == 1) {
                    gf_DropPixmap(softMask);
                    softMask = nullptr;
                }
            } catch (const std::exception& ex) {
                GF_WARN("A soft mask could not be made: %s", ex.what());
            }
        } else {
            runNode(child, m);
        }
    }
    GF_TRACE("}\n");
    return nullptr;
}

// ---- forms

Gf_Error* Gf_Renderer::runXObjectNode(Gf_XObjectNode* node, const Gf_Matrix& ctm)
{
    if (node->owner && !node->owner.get()->view) return nullptr;
    if (node->children.empty()) return nullptr;
    Pdf_XObject* form = node->xobject.get();
    if (form && form->isGroup && depth < gf_MaxRenderDepth) {
        runTransparencyGroup(node, ctm);
        return nullptr;
    }
    if (form && form->isGroup && !warnedDepth_) {
        warnedDepth_ = true;
        GF_WARN("Transparency groups nested too deep: drawn in place");
    }
    const Gf_Matrix saved = baseMatrix;
    const Gf_Matrix m = node->matrix.concat(ctm);
    baseMatrix = m;
    struct Restore {
        Gf_Matrix& target;
        Gf_Matrix value;
        ~Restore() { target = value; }
    } restore{baseMatrix, saved};
    runNode(node->children[0], m);
    return nullptr;
}

void Gf_Renderer::runTransparencyGroup(Gf_XObjectNode* node, const Gf_Matrix& ctm)
{
    const Gf_IRect r = nodeDeviceBounds(node, ctm);
    if (!hasArea(r)) return;
    Pdf_XObject* form = node->xobject.get();

    // The group is drawn in this renderer's pixel layout, so a group inside
    // an alpha soft mask or an uncoloured pattern cell stays coverage.
    PixmapHold group(new Gf_Pixmap(r, dest->n, 0));
    group->blendMode = Gf_Pixmap::BlendNormal;
    const Gf_Matrix m = node->matrix.concat(ctm);
    {
        Gf_Renderer inner(colorSpace, alphaOnly, kGroupGlyphCacheBytes, 0, depth + 1);
        inner.viewMode = viewMode;
        inner.ignoreOptionalContent = ignoreOptionalContent;
        inner.hiddenGroups = hiddenGroups;
        inner.stop = false;
        inner.baseMatrix = m;
        inner.dest = group.get();
        inner.clipRect = group->area();
        // The form's box clips the group; the clip path and the form's
        // content run one after the other, owned by nobody but their trees.
        std::unique_ptr<Gf_PathNode> box(Gf_PathNode::fromRect(form->bbox));
        inner.runNode(box.get(), m);
        inner.runNode(node->children[0], m);
        inner.dest = nullptr;
    }

    group->unpremultiply();
    if (fillAlpha != 1.0) {
        const size_t count = size_t(group->w) * size_t(group->h);
        const double a = pdf_ClampUnit(fillAlpha);
        for (size_t i = 0; i < count; ++i) {
            unsigned char& alpha = group->samples[i * size_t(group->n)];
            alpha = (unsigned char)(int)(alpha * a + 0.5);
        }
    }
    const int mode = group->blendMode != Gf_Pixmap::BlendNormal ? group->blendMode : blendMode;
    PixmapHold combined;
    const Gf_Pixmap* mask = clipMask;
    if (softMask && clipMask) {
        combined.reset(new Gf_Pixmap(*softMask));
        combined->applyMask(clipMask);
        mask = combined.get();
    } else if (softMask) {
        mask = softMask;
    }
    dest->blendAny(group.get(), mask, Gf_Pixmap::BlendMode(mode));
    dest->blendMode = blendMode;
}

// ---- soft masks

void gf_FillBackdrop(Pdf_ColorSpaceR groupSpace, Gf_Pixmap* target, Pdf_ExtGStateR state)
{
    if (!target) return;
    const std::vector<double> noValues;
    const std::vector<double>& values = state ? state.get()->softMaskBackdrop : noValues;
    const size_t k = values.size();
    Pdf_ColorSpaceR space = groupSpace;
    if (!space) {
        if (k == 1) space = Pdf_ColorSpace::deviceGray;
        else if (k == 3) space = Pdf_ColorSpace::deviceRgb;
        else if (k == 4) space = Pdf_ColorSpace::deviceCmyk;
    }
    if (!space || k != size_t(space.get()->componentCount) || k > size_t(PDF_MAX_COLOR_COMPONENTS) ||
        target->n != 4) {
        std::memset(target->samples, 0, target->byteCount());
        return;
    }
    double v[PDF_MAX_COLOR_COMPONENTS] = {};
    for (size_t i = 0; i < k; ++i) v[i] = values[i];
    unsigned char rgb[PDF_MAX_COLOR_COMPONENTS] = {};
    space.get()->convertColorToBytes(Pdf_ColorSpace::deviceRgb, v, rgb);
    const size_t count = size_t(target->w) * size_t(target->h);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = target->samples + i * 4;
        p[0] = 255;
        p[1] = rgb[0];
        p[2] = rgb[1];
        p[3] = rgb[2];
    }
}

bool Gf_Renderer::softMaskArea(Gf_IRect& r) const
{
    r = gf_IntersectIRect(clipRect, dest->area());
    if (!hasArea(r)) return false;
    if (depth >= gf_MaxRenderDepth) {
        GF_WARN("Soft masks nested too deep: the mask is left out");
        return false;
    }
    return true;
}

void Gf_Renderer::runLuminositySoftMask(Gf_SMaskNode* node, Pdf_ExtGStateR state, const Gf_Matrix& ctm)
{
    // The mask covers the whole clip rectangle: outside its group's content
    // it keeps the backdrop's luminosity.
    Gf_IRect r;
    if (!softMaskArea(r)) return;
    const Gf_Matrix m = node->matrix.concat(ctm);
    PixmapHold backdrop(new Gf_Pixmap(r, 4));
    Pdf_XObject* group = state ? state.get()->softMask.get() : nullptr;
    gf_FillBackdrop(group ? group->groupColorSpace : Pdf_ColorSpaceR(), backdrop.get(), state);
    if (!node->children.empty()) {
        Gf_Renderer inner(Pdf_ColorSpace::deviceRgb, 0, kGroupGlyphCacheBytes, 0, depth + 1);
        inner.viewMode = viewMode;
        inner.ignoreOptionalContent = ignoreOptionalContent;
        inner.runDisplayListInto(backdrop.get(), node->children[0], m);
    }
    auto* luminosity = new Gf_Pixmap(r, 1);
    Pdf_ColorSpace::deviceRgb.get()->convertPixmap(Pdf_ColorSpace::deviceGray, backdrop.get(), luminosity);
    gf_DropPixmap(softMask);
    softMask = luminosity;
}

void Gf_Renderer::runAlphaSoftMask(Gf_SMaskNode* node, Pdf_ExtGStateR, const Gf_Matrix& ctm)
{
    gf_DropPixmap(softMask);
    softMask = nullptr;
    // Over the whole clip rectangle, transparent where the group paints
    // nothing (a group that paints nothing masks out everything).
    Gf_IRect r;
    if (!softMaskArea(r)) return;
    const Gf_Matrix m = node->matrix.concat(ctm);
    PixmapHold mask(new Gf_Pixmap(r, 1, 0));
    if (!node->children.empty()) {
        const Gf_Matrix saved = baseMatrix;
        baseMatrix = m;
        Gf_Renderer inner(Pdf_ColorSpace::deviceGray, 1, kGroupGlyphCacheBytes, 0, depth + 1);
        inner.viewMode = viewMode;
        inner.ignoreOptionalContent = ignoreOptionalContent;
        inner.runDisplayListInto(mask.get(), node->children[0], m);
        baseMatrix = saved;
    }
    softMask = mask.release();
}

// ---- masks and bounds

Gf_IRect Gf_Renderer::nodeDeviceBounds(Gf_DisplayNode* node, const Gf_Matrix& ctm)
{
    Gf_IRect r = gf_IntersectIRect(clipRect, gf_IRectFromRect(node->bounds(ctm)));
    if (dest) r = gf_IntersectIRect(r, dest->area());
    if (!hasArea(r)) return Gf_IRect();
    return r;
}

void Gf_Renderer::applyMasks(Gf_Pixmap* mask)
{
    if (!mask) return;
    if (clipMask) mask->applyMask(clipMask);
    if (softMask) mask->applyMask(softMask);
}

void Gf_Renderer::setClipMask(Gf_Pixmap* mask)
{
    if (!mask) return;
    if (clipMask) {
        mask->applyMask(clipMask);
        gf_DropPixmap(clipMask);
    }
    clipMask = mask;
    clipRect = mask->area();
}

// ---- paths

void Gf_Renderer::runPathNode(Gf_PathNode* path, const Gf_Matrix& ctm)
{
    if (skipPaths) return;
    // Painting comes first: the clip a path sets applies to what follows it
    // (W S strokes both halves of the line), never to its own paint.
    // Each paint measures the path and skips what lies outside the clip.
    if (path->fillColor()->kind != Pdf_Material::MaterialMask) {
        if (path->fill) fillPath(path, ctm);
        if (path->stroke) strokePath(path, ctm);
    }
    if (path->clip) clipPath(path, ctm);
}

namespace {

// The device box of a path that is one axis-aligned rectangle under a
// rectilinear matrix; false for any other path.
bool deviceRectangle(const Gf_PathNode* path, const Gf_Matrix& ctm, Gf_Rect& out)
{
    if (!path->isRectangle() || !ctm.isRectilinear() || path->elements.size() < 4) return false;
    bool first = true;
    for (const Gf_PathElement& e : path->elements) {
        if (e.command == Gf_PathElement::PathMoveTo && !first) return false;
        first = false;
    }
    out = ctm.transformRect(path->elementBox());
    return std::isfinite(out.x0) && std::isfinite(out.y0) && std::isfinite(out.x1) && std::isfinite(out.y1) &&
           out.x0 <= out.x1 && out.y0 <= out.y1;
}

// Rounds half up, within the device coordinate range.
int roundDevice(double v) { return int(std::floor(gf_ClampDeviceCoord(v) + 0.5)); }

}  // namespace

void Gf_Renderer::fillPath(Gf_PathNode* path, const Gf_Matrix& ctm)
{
    const Gf_IRect r = nodeDeviceBounds(path, ctm);
    if (!hasArea(r)) return;
    PixmapHold mask(new Gf_Pixmap(r, 1, 0));
    Gf_Rect box;
    if (deviceRectangle(path, ctm, box)) {
        // Axis-aligned rectangles are filled on whole pixels, edges rounded
        // and at least one pixel wide, so that abutting rectangles neither
        // overlap nor leave a seam.
        int x0 = roundDevice(box.x0), x1 = roundDevice(box.x1);
        int y0 = roundDevice(box.y0), y1 = roundDevice(box.y1);
        if (x1 == x0) ++x1;
        if (y1 == y0) ++y1;
        const Gf_IRect filled = gf_IntersectIRect(Gf_IRect(x0, y0, x1, y1), r);
        for (int y = filled.y0; y < filled.y1; ++y)
            std::memset(mask->pixel(filled.x0, y), 255, size_t(filled.x1 - filled.x0));
    } else {
        gf_FillPathMask(mask.get(), gf_PathViewOf(path, pathScratch), path->evenOdd, r, ctm);
    }
    paintMaterial(path->fillColor(), mask.get(), ctm, fillAlpha);
}

void Gf_Renderer::strokePath(Gf_PathNode* path, const Gf_Matrix& ctm)
{
    const Gf_IRect r = nodeDeviceBounds(path, ctm);
    if (!hasArea(r)) return;
    const Gf_StrokeStyle style = Gf_StrokeStyle::of(*path->lineStyle());
    const Pdf_Material& color = path->strokeColor();
    const bool throughMask = color.kind == Pdf_Material::MaterialPattern ||
                             color.kind == Pdf_Material::MaterialShade || blendMode == Gf_Pixmap::BlendColorBurn ||
                             dest->n == 1;
    if (throughMask) {
        PixmapHold mask(new Gf_Pixmap(r, 1, 0));
        gf_StrokePathMask(mask.get(), gf_PathViewOf(path, pathScratch), style, r, ctm);
        paintMaterial(color, mask.get(), ctm, strokeAlpha);
        return;
    }
    const Gf_Pixmap* mask = clipMask ? clipMask : softMask;
    PixmapHold combined;
    if (clipMask && softMask) {
        combined.reset(new Gf_Pixmap(r, 1, 255));
        combined->applyMask(clipMask);
        combined->applyMask(softMask);
        mask = combined.get();
    }
    unsigned char record[1 + PDF_MAX_COLOR_COMPONENTS] = {};
    materialBytes(color, strokeAlpha, record);
    gf_StrokePath(gf_PathViewOf(path, pathScratch), style, dest, record + 1, mask,
                  Gf_Pixmap::BlendMode(blendMode), ctm, r, strokeAlpha);
}

void Gf_Renderer::clipPath(Gf_PathNode* path, const Gf_Matrix& ctm)
{
    if (stop || !path->clip) return;
    // The clip is the path's own area: a stroked path's line width plays no
    // part. A clip without a drawable path leaves nothing visible.
    Gf_IRect r;
    if (path->elements.size() >= 2) {
        r = gf_IntersectIRect(clipRect, gf_IRectFromRect(ctm.transformRect(path->elementBox())));
        if (dest) r = gf_IntersectIRect(r, dest->area());
        if (!hasArea(r)) r = Gf_IRect();
    }
    clipRect = r;
    if (!hasArea(r)) return;
    Gf_Rect box;
    if (deviceRectangle(path, ctm, box)) {
        // Whole rows; a column cut by a vertical edge keeps the part of it
        // inside. Only such columns need a mask.
        const bool cutLeft = box.x0 > r.x0 && box.x0 < r.x0 + 1;
        const bool cutRight = box.x1 > r.x1 - 1 && box.x1 < r.x1;
        if (!cutLeft && !cutRight) return;
        PixmapHold mask(new Gf_Pixmap(r, 1, 255));
        for (int y = r.y0; y < r.y1; ++y) {
            unsigned char* row = mask->pixel(r.x0, y);
            if (cutLeft) row[0] = (unsigned char)(int)((std::min(double(r.x0 + 1), box.x1) - box.x0) * 255 + 0.5);
            if (cutRight) {
                const double left = std::max(double(r.x1 - 1), box.x0);
                const int v = int((box.x1 - left) * 255 + 0.5);
                row[r.x1 - 1 - r.x0] = (unsigned char)std::min(int(row[r.x1 - 1 - r.x0]), v);
            }
        }
        if (clipMask) {
            // A cut column keeps the smaller of the two coverages: rectangles
            // nested along the same edge (a group's box inside the same box
            // clipped by its content) cover the same part of the pixel, and
            // their product would fade that edge once more with every clip.
            const Gf_IRect both = gf_IntersectIRect(r, clipMask->area());
            for (int y = both.y0; y < both.y1; ++y) {
                unsigned char* row = mask->pixel(both.x0, y);
                const unsigned char* old = clipMask->pixel(both.x0, y);
                for (int x = both.x0; x < both.x1; ++x) {
                    const int i = x - both.x0;
                    const bool cut = (cutLeft && x == r.x0) || (cutRight && x == r.x1 - 1);
                    row[i] = cut ? std::min(row[i], old[i]) : old[i];
                }
            }
            gf_DropPixmap(clipMask);
            clipMask = mask.release();
            clipRect = r;
            return;
        }
        setClipMask(mask.release());
        return;
    }
    PixmapHold mask(new Gf_Pixmap(r, 1, 0));
    gf_FillPathMask(mask.get(), gf_PathViewOf(path, pathScratch), path->clipEvenOdd, r, ctm);
    setClipMask(mask.release());
}

// ---- colours

void Gf_Renderer::materialBytes(const Pdf_Material& color, double alpha, unsigned char* out) const
{
    out[0] = (unsigned char)(int)(pdf_ClampUnit(alpha) * 255 + 0.5);
    const int n = colorSpace ? colorSpace.get()->componentCount : 0;
    for (int i = 0; i < n && i < PDF_MAX_COLOR_COMPONENTS; ++i) out[1 + i] = 0;
    if (color.colorSpace && colorSpace) {
        color.colorSpace.get()->convertColorToBytes(colorSpace, color.components, out + 1);
    }
}

namespace {

// Scales every byte of a coverage mask by alpha.
void scaleCoverage(Gf_Pixmap* mask, double alpha)
{
    if (alpha >= 1.0) return;
    const unsigned a = (unsigned)(int)(pdf_ClampUnit(alpha) * 255 + 0.5);
    unsigned char* p = mask->samples;
    const size_t count = mask->byteCount();
    for (size_t i = 0; i < count; ++i) p[i] = (unsigned char)((p[i] * (a + 1)) >> 8);
}

}  // namespace

void Gf_Renderer::paintMaterial(Pdf_Material color, Gf_Pixmap* mask, const Gf_Matrix& ctm, double alpha)
{
    if (!mask || !dest) return;
    applyMasks(mask);
    switch (color.kind) {
    case Pdf_Material::MaterialPattern: {
        unsigned char record[1 + PDF_MAX_COLOR_COMPONENTS] = {};
        materialBytes(color, alpha, record);
        paintPattern(color.pattern, mask, ctm, record);
        return;
    }
    case Pdf_Material::MaterialShade: {
        Pdf_Shade* shade = color.shade.get();
        if (!shade) return;
        scaleCoverage(mask, alpha);
        paintShade(color.shade, mask, shadeIsPattern(shade) ? baseMatrix : ctm);
        return;
    }
    default: break;
    }
    unsigned char record[1 + PDF_MAX_COLOR_COMPONENTS] = {};
    if (dest->n == 1) {
        // Coverage only: the alpha weights the coverage.
        scaleCoverage(mask, alpha);
        record[0] = 255;
    } else {
        materialBytes(color, alpha, record);
    }
    dest->blendAny(nullptr, record, mask, clipRect, Gf_Pixmap::BlendMode(blendMode));
}

// ---- shadings and text

void Gf_Renderer::runShadeNode(Gf_DisplayNode* node, const Gf_Matrix& ctm)
{
    Gf_IRect r = gf_IntersectIRect(clipRect, dest->area());
    if (!hasArea(r)) return;
    auto* shadeNode = static_cast<Gf_ShadeNode*>(node);
    if (!shadeNode->shade) return;
    PixmapHold coverage(new Gf_Pixmap(r, 1, 255));
    Pdf_Material record;
    record.kind = Pdf_Material::MaterialShade;
    record.shade = shadeNode->shade;
    paintMaterial(record, coverage.get(), ctm, fillAlpha);
}
