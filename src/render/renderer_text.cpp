// The renderer's text: glyph coverage through the glyph cache, filled and
// stroked, and text that adds its glyphs to the clip.
#include "base/log.h"
#include "content/text_node.h"
#include "render/renderer.h"
#include "render/renderer_private.h"

namespace {

bool hasArea(const Gf_IRect& r) { return r.x0 < r.x1 && r.y0 < r.y1; }

// The render mode's painting part: 0 fill, 1 stroke, 2 both, 3 neither.
int paintingMode(const Gf_TextString* text)
{
    const int mode = text->textState->renderMode;
    return mode < 0 ? 3 : mode % 4;
}

}  // namespace

void Gf_Renderer::showText(Gf_TextString* text, const Gf_Matrix& ctm)
{
    if (!text || text->invisible()) return;
    const int mode = paintingMode(text);
    if (mode == 3) return;
    const Gf_IRect r = nodeDeviceBounds(text, ctm);
    if (!hasArea(r)) return;
    Gf_GlyphCache* cache = textGlyphCache();
    if (!cache) return;
    if (mode == 0 || mode == 2) {
        PixmapHold mask(new Gf_Pixmap(r, 1, 0));
        text->renderGlyphs(mask.get(), cache, ctm, mask->area(), false);
        paintMaterial(text->fillMaterial, mask.get(), ctm, fillAlpha);
    }
    if (mode == 1 || mode == 2) {
        PixmapHold mask(new Gf_Pixmap(r, 1, 0));
        text->renderGlyphs(mask.get(), cache, ctm, mask->area(), true);
        paintMaterial(text->strokeMaterial, mask.get(), ctm, strokeAlpha);
    }
}

void Gf_Renderer::runTextGroup(Gf_DisplayNode* node, const Gf_Matrix& ctm)
{
    auto* group = static_cast<Gf_TextGroupNode*>(node);
    PixmapHold clip;
    bool clips = false;
    for (Gf_TextString* run : group->children) {
        if (stop) break;
        // Modes 4 to 6 paint as 0 to 2 do; every one of 4 to 7 adds its
        // glyphs to the clip that takes effect after the text object.
        showText(run, ctm);
        if (!run->addsToClip() || !textGlyphCache()) continue;
        if (!clips) {
            clips = true;
            const Gf_IRect r = nodeDeviceBounds(group, ctm);
            if (hasArea(r)) clip.reset(new Gf_Pixmap(r, 1, 0));
        }
        if (clip) run->renderGlyphs(clip.get(), glyphCache, ctm, clip->area(), false);
    }
    if (!clips) return;
    if (clip) {
        setClipMask(clip.release());
    } else {
        clipRect = Gf_IRect();  // text without glyphs leaves nothing visible
    }
}
