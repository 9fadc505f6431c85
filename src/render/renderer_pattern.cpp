// The renderer's tiling patterns: the cell drawn once as a tile (or, for
// cells larger than the painted area, straight into it) and repeated over
// the lattice of the pattern's steps, within the painted area only.
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/log.h"
#include "content/display_tree.h"
#include "content/interpreter.h"
#include "render/renderer.h"
#include "render/renderer_private.h"
#include "resources/pattern/pattern.h"

namespace {

// True only for a rectangle with positive width and height; an inverted rectangle counts as empty.
bool hasArea(const Gf_IRect& r) { return r.x0 < r.x1 && r.y0 < r.y1; }

struct Vec {
    double x, y;
};

double length(Vec v) { return std::hypot(v.x, v.y); }

// A lattice step of at least one device pixel.
Vec atLeastOnePixel(Vec v, Vec fallback)
{
    // A non-finite or zero length takes the fallback; a shorter step keeps its direction at unit
    // length, e.g. (0.3, 0.4) of length 0.5 becomes (0.6, 0.8).
    const double len = length(v);
    if (!std::isfinite(len)) return fallback;
    if (len >= 1) return v;
    if (len == 0) return fallback;
    return {v.x / len, v.y / len};
}

}  // namespace

// The cells are drawn into an offscreen target over the overlap of clip, mask and destination.
// Uncoloured patterns use one channel of coverage, which is multiplied by mask and filled with
// color. Coloured ones use the destination's layout and are unpremultiplied, then blended through
// mask in the current blend mode.
void Gf_Renderer::paintPattern(Pdf_PatternR pattern, Gf_Pixmap* mask, const Gf_Matrix& ctm, const unsigned char* color)
{
    Pdf_Pattern* p = pattern.get();
    if (!p || !mask || !dest) return;
    const bool uncoloured = p->mask != 0;
    const Gf_IRect r = gf_IntersectIRect(gf_IntersectIRect(clipRect, mask->area()), dest->area());
    if (!hasArea(r)) return;
    PixmapHold target(new Gf_Pixmap(r, uncoloured ? 1 : dest->n, 0));
    const Gf_IRect area = mask->area();
    const Gf_IRect user = gf_TransformIRect(area, ctm.inverse());
    tilePattern(pattern, Gf_Rect(user.x0, user.y0, user.x1, user.y1), ctm, target.get());
    if (uncoloured) {
        target->applyMask(mask);
        dest->blendAny(nullptr, color, target.get(), target->area(), Gf_Pixmap::BlendNormal);
        return;
    }
    target->unpremultiply();
    // color[0] is the alpha byte of the colour record, and the caller's mask is scaled in place: a
    // = 128 turns 255 into (255 * 129) >> 8 = 128.
    if (color && color[0] < 255) {
        // The fill alpha weights a coloured pattern's coverage.
        const unsigned a = color[0];
        for (size_t i = 0; i < mask->byteCount(); ++i)
            mask->samples[i] = (unsigned char)((mask->samples[i] * (a + 1)) >> 8);
    }
    dest->blendAny(target.get(), mask, Gf_Pixmap::BlendMode(blendMode));
}

void Gf_Renderer::tilePattern(Pdf_PatternR pattern, Gf_Rect, Gf_Matrix, Gf_Pixmap* target)
{
    Pdf_Pattern* p = pattern.get();
    if (!p || !target || !p->cell || !p->cell->root) return;
    // Cells are run by a renderer one level deeper, so a cell that paints its own pattern stops
    // here at the depth limit.
    if (depth >= gf_MaxRenderDepth) {
        GF_WARN("Patterns nested too deep: the pattern is not drawn");
        return;
    }
    const bool uncoloured = p->mask != 0;
    // The pattern matrix followed by this renderer's base matrix places the cell in device space.
    const Gf_Matrix placement = p->matrix.concat(baseMatrix);
    const Gf_Rect cell = p->deviceBounds(baseMatrix);
    const Gf_IRect cellBox = gf_IRectFromRect(cell);
    if (cell.isEmpty() || !hasArea(cellBox)) return;

    // The lattice: the steps mapped to device space, at least a pixel long
    // and not parallel.
    Vec vx = atLeastOnePixel({p->xStep * placement.a, p->xStep * placement.b}, {1, 0});
    Vec vy = atLeastOnePixel({p->yStep * placement.c, p->yStep * placement.d}, {0, 1});
    double det = vx.x * vy.y - vx.y * vy.x;
    // A determinant tiny against the step lengths (or NaN) means parallel steps. vy then becomes
    // vx turned a quarter turn, as long as the old vy but at least a pixel: vx (2, 0) and vy (4,
    // 0) give vy (0, 4) and det 8.
    if (!(std::fabs(det) >= 1e-6 * length(vx) * length(vy))) {
        const double len = std::max(1.0, length(vy));
        vy = {-vx.y / length(vx) * len, vx.x / length(vx) * len};
        det = vx.x * vy.y - vx.y * vy.x;
    }

    // Placements d whose copy of the cell meets the target: d within
    // [T.x0 - cell.x1, T.x1 - cell.x0] x [T.y0 - cell.y1, T.y1 - cell.y0],
    // taken to lattice coordinates through the inverse basis.
    const Gf_IRect t = target->area();
    const double dx0 = t.x0 - cell.x1, dx1 = t.x1 - cell.x0, dy0 = t.y0 - cell.y1, dy1 = t.y1 - cell.y0;
    double iMin = 1e300, iMax = -1e300, jMin = 1e300, jMax = -1e300;
    for (double x : {dx0, dx1})
        for (double y : {dy0, dy1}) {
            // Cramer's rule solves d = i * vx + j * vy; the map is linear, so the four corners
            // bound i and j over the whole rectangle.
            const double i = (x * vy.y - y * vy.x) / det, j = (y * vx.x - x * vx.y) / det;
            iMin = std::min(iMin, i);
            iMax = std::max(iMax, i);
            jMin = std::min(jMin, j);
            jMax = std::max(jMax, j);
        }
    if (!std::isfinite(iMin) || !std::isfinite(iMax) || !std::isfinite(jMin) || !std::isfinite(jMax)) return;
    // Whole lattice indices in range: i from -0.5 to 2.3 gives 0 to 2, three columns. They are
    // counted in doubles so huge ranges cannot overflow before the cap.
    const double columns = std::floor(iMax) - std::ceil(iMin) + 1, rows = std::floor(jMax) - std::ceil(jMin) + 1;
    if (columns <= 0 || rows <= 0) return;
    if (columns * rows > double(gf_MaxPatternPlacements)) {
        GF_WARN("Pattern cells too small for the painted area: the pattern is not drawn");
        return;
    }
    const long i0 = long(std::ceil(iMin)), i1 = long(std::floor(iMax));
    const long j0 = long(std::ceil(jMin)), j1 = long(std::floor(jMax));

    // depth + 1 carries the nesting limit into anything the cell itself nests.
    Gf_Renderer inner(colorSpace, uncoloured ? 1 : alphaOnly, 1024, 0, depth + 1);
    inner.viewMode = viewMode;
    inner.ignoreOptionalContent = ignoreOptionalContent;
    // Run before the cell content, so the bbox path narrows the clip and the cell paints only
    // inside it.
    std::unique_ptr<Gf_PathNode> clip(Gf_PathNode::fromRect(p->bbox));
    Gf_DisplayNode* root = p->cell->root;

    const double tileW = double(cellBox.x1) - cellBox.x0, tileH = double(cellBox.y1) - cellBox.y0;
    // Stamping a tile larger than the target, or over the tile side limit, would cost more than
    // drawing each copy straight into the target.
    const bool direct = tileW > gf_MaxPatternTileSide || tileH > gf_MaxPatternTileSide ||
                        tileW * tileH > double(t.x1 - t.x0) * double(t.y1 - t.y0);
    if (direct) {
        // Cells larger than the target: each copy is drawn into the target,
        // clipped to it.
        for (long j = j0; j <= j1; ++j)
            for (long i = i0; i <= i1; ++i) {
                const double ox = i * vx.x + j * vy.x, oy = i * vx.y + j * vy.y;
                // The index range covers a parallelogram around the offset rectangle; lattice
                // points outside the rectangle itself place copies that miss the target.
                if (ox < dx0 || ox > dx1 || oy < dy0 || oy > dy1) continue;
                Gf_Matrix m = placement;
                m.e += ox;
                m.f += oy;
                // Each copy starts fresh: the previous copy's bbox clip narrowed clipRect and may
                // have left a clip mask, so both are reset before the clip path runs again.
                inner.stop = false;
                inner.baseMatrix = m;
                inner.dest = target;
                inner.clipRect = t;
                gf_DropPixmap(inner.clipMask);
                inner.clipMask = nullptr;
                inner.runNode(clip.get(), m);
                inner.runNode(root, m);
                inner.dest = nullptr;
            }
        return;
    }

    // One tile, stamped at whole-pixel offsets.
    PixmapHold tile(new Gf_Pixmap(cellBox, target->n, 0));
    inner.stop = false;
    inner.baseMatrix = placement;
    inner.dest = tile.get();
    inner.clipRect = cellBox;
    inner.runNode(clip.get(), placement);
    inner.runNode(root, placement);
    inner.dest = nullptr;
    // Unpremultiplied once, as the other offscreen pixmaps are before blendAny, then reused for
    // every placement.
    tile->unpremultiply();
    for (long j = j0; j <= j1; ++j)
        for (long i = i0; i <= i1; ++i) {
            const double ox = i * vx.x + j * vy.x, oy = i * vx.y + j * vy.y;
            if (ox < dx0 || ox > dx1 || oy < dy0 || oy > dy1) continue;
            // Moving the tile's origin stamps it at the offset rounded to whole pixels: ox = 10.6
            // puts it 11 pixels right of cellBox, and the sub-pixel part is lost.
            tile->x = cellBox.x0 + int(std::floor(ox + 0.5));
            tile->y = cellBox.y0 + int(std::floor(oy + 0.5));
            // Uncoloured tiles merge coverage with unionAlpha; coloured ones composite normally,
            // so overlapping copies stack.
            if (uncoloured)
                target->unionAlpha(tile.get());
            else
                target->blendAny(tile.get(), nullptr, Gf_Pixmap::BlendNormal);
        }
}
