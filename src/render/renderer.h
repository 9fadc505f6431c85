// The renderer: walks a display tree in painting order and paints its paths,
// text, images, shadings, pattern colours, forms and transparency groups
// into a pixmap, keeping the clip (a device rectangle and an optional
// coverage mask), the soft mask, the two alphas and the blend mode of the
// group being drawn.
//
// Renderers nest: transparency groups, soft masks and pattern cells are
// drawn by renderers of their own, one level deeper. Nesting stops at
// gf_MaxRenderDepth levels (deeper groups are drawn in place, deeper masks
// and pattern cells are skipped), so no file can chain offscreen pixmaps
// without bound. Every offscreen pixmap is limited to the clip rectangle.
//
// Rendering reports no errors: a node that cannot be drawn (an image that
// does not decode, a pixmap beyond the byte budget) is skipped with a
// warning and the walk goes on.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/geometry.h"
#include "base/pixmap.h"
#include "content/node_store.h"
#include "resources/gstate.h"
#include "resources/fonts/glyph.h"  // gf_MaxRenderDepth, shared with Type 3 glyphs
#include "resources/res_mgr.h"

struct Gf_DisplayList;
class Gf_DisplayNode;
class Gf_GroupNode;
class Gf_XObjectNode;
class Gf_SMaskNode;
class Gf_PathNode;
class Gf_ImageNode;
class Gf_TextString;
class Gf_TextGroupNode;
class Gf_GlyphCache;

// Levels of nested renderers (groups, soft masks, pattern cells, Type 3
// glyphs) below the renderer of a page: gf_MaxRenderDepth.
// Nested containers one renderer walks into.
constexpr int gf_MaxNodeDepth = 1024;
// Largest side, in device pixels, of one pattern tile.
constexpr int gf_MaxPatternTileSide = 4096;
// Most tile placements of one pattern fill.
constexpr long gf_MaxPatternPlacements = 1L << 20;

class Gf_Renderer {
public:
    // depth: the nesting level of this renderer (0 for a page).
    Gf_Renderer(Pdf_ColorSpaceR colorSpace, int alphaOnly, int glyphCacheBytes, int flags, int depth = 0);
    virtual ~Gf_Renderer();
    Gf_Renderer(const Gf_Renderer&) = delete;
    Gf_Renderer& operator=(const Gf_Renderer&) = delete;

    virtual void fillPath(Gf_PathNode* path, const Gf_Matrix& ctm);
    virtual void strokePath(Gf_PathNode* path, const Gf_Matrix& ctm);
    virtual void clipPath(Gf_PathNode* path, const Gf_Matrix& ctm);
    virtual void drawImage(Gf_Pixmap* image, const Gf_Matrix& imageToDevice);
    virtual void drawMask(Gf_Pixmap* mask, const Gf_Matrix& m, const unsigned char* color);
    virtual void showText(Gf_TextString* text, const Gf_Matrix& ctm);

    // Renders list's root under ctm into a new transparent pixmap over area
    // (one byte per pixel when alphaOnly, else four); *out gets it with one
    // reference. A pixmap that cannot be made leaves *out null.
    Gf_Error* runDisplayList(Gf_Pixmap** out, Gf_DisplayList* list, const Gf_Matrix& ctm, const Gf_IRect& area);
    // Renders node under ctm into target (which stays the caller's).
    Gf_Error* runDisplayListInto(Gf_Pixmap* target, Gf_DisplayNode* node, const Gf_Matrix& ctm);

    Gf_Error* runNode(Gf_DisplayNode* node, const Gf_Matrix& ctm);
    Gf_Error* runGroupNode(Gf_GroupNode* group, const Gf_Matrix& ctm);
    Gf_Error* runXObjectNode(Gf_XObjectNode* node, const Gf_Matrix& ctm);
    // The area a soft mask covers: the clip rectangle on the destination.
    // False when it is empty or soft masks are nested too deep.
    bool softMaskArea(Gf_IRect& r) const;
    void runLuminositySoftMask(Gf_SMaskNode* node, Pdf_ExtGStateR state, const Gf_Matrix& ctm);
    void runAlphaSoftMask(Gf_SMaskNode* node, Pdf_ExtGStateR state, const Gf_Matrix& ctm);
    // Paints color through the one-channel coverage mask (weighted by the
    // clip and soft masks first).
    void paintMaterial(Pdf_Material color, Gf_Pixmap* mask, const Gf_Matrix& ctm, double alpha);
    // The node's device box within the clip rectangle and the destination.
    Gf_IRect nodeDeviceBounds(Gf_DisplayNode* node, const Gf_Matrix& ctm);
    void applyMasks(Gf_Pixmap* mask);
    // Takes the caller's reference to mask (null does nothing).
    void setClipMask(Gf_Pixmap* mask);

    // ---- images, patterns and shadings (renderer_image.cpp)
    void runImageNode(Gf_ImageNode* node, const Gf_Matrix& ctm);
    void paintPattern(Pdf_PatternR pattern, Gf_Pixmap* mask, const Gf_Matrix& ctm, const unsigned char* color);
    void tilePattern(Pdf_PatternR pattern, Gf_Rect userArea, Gf_Matrix ctm, Gf_Pixmap* target);
    void paintShade(Pdf_ShadeR shade, Gf_Pixmap* mask, const Gf_Matrix& m);

    // The offscreen step of images under a clip mask.
    struct MaskedGroup {
        bool active = false;  // an offscreen pixmap was made
        Gf_Pixmap* savedDest = nullptr;
        Gf_Pixmap* savedClip = nullptr;
    };
    MaskedGroup beginMaskedGroup(Gf_DisplayNode* node, const Gf_Matrix& ctm);
    void endMaskedGroup(MaskedGroup& group);

    int alphaOnly;
    Pdf_ColorSpaceR colorSpace;
    // Made at the first text drawn (glyphCacheBytes / 24 slots), owned.
    Gf_GlyphCache* glyphCache = nullptr;
    Gf_GlyphCache* textGlyphCache();
    int glyphCacheBytes;
    Gf_IRect clipRect;
    Gf_Pixmap* clipMask = nullptr;
    Gf_Pixmap* softMask = nullptr;
    Gf_Pixmap* dest = nullptr;
    Pdf_GState gstate;
    Gf_Matrix baseMatrix;
    double strokeAlpha = 1.0;
    double fillAlpha = 1.0;
    int blendMode = Gf_Pixmap::BlendNormal;
    bool viewMode = true;
    bool ignoreOptionalContent = false;
    bool imageLevelRule = false;
    bool imageNoCache = false;
    bool skipXObjects = false;
    bool skipPaths = false;
    bool stop = false;
    std::set<std::wstring> hiddenGroups;

    // This renderer's nesting level; nested renderers get depth + 1.
    int depth;

private:
    bool hidden(Gf_DisplayNode* node) const;
    void runTransparencyGroup(Gf_XObjectNode* node, const Gf_Matrix& ctm);
    void runPathNode(Gf_PathNode* path, const Gf_Matrix& ctm);
    void runShadeNode(Gf_DisplayNode* node, const Gf_Matrix& ctm);
    void runTextGroup(Gf_DisplayNode* node, const Gf_Matrix& ctm);
    // The colour record in this renderer's pixel layout.
    void materialBytes(const Pdf_Material& color, double alpha, unsigned char* out) const;

    int nodeDepth_ = 0;
    bool warnedDepth_ = false;  // the depth warning is given once per renderer
    // Packed path elements unpacked for the scan converter, one path at a time.
    std::vector<Gf_PathElement> pathScratch;
};

// Fills target with the soft mask's backdrop: (255, r, g, b) of the /BC
// values in the group's colour space, or zeros.
void gf_FillBackdrop(Pdf_ColorSpaceR groupSpace, Gf_Pixmap* target, Pdf_ExtGStateR state);

// The image reduced to its device size under m when it is larger (the given
// pixmap is released then); otherwise the image itself.
Gf_Pixmap* gf_DownscaleImage(Gf_Pixmap* image, Gf_Matrix& m, const Gf_IRect& clip);
