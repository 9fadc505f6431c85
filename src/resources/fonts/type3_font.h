// Type 3 fonts: every glyph is a small content stream (a CharProc), run
// through the content interpreter once at load time into a display list and
// drawn by a private one-channel renderer when the glyph cache misses.
//
// Guards:
// - codes, /FirstChar and /LastChar are clamped to 0..255;
// - a font whose CharProcs (directly or through other fonts) load the font
//   itself is refused while it loads (the set of Type 3 font dictionaries
//   being loaded), so loading never recurses into itself;
// - a glyph box is at most gf_MaxGlyphSide pixels a side and within the byte
//   budget; a glyph drawn gf_MaxRenderDepth renderers deep draws nothing.
#pragma once

#include "base/error.h"
#include "content/interpreter.h"
#include "resources/fonts/font.h"
#include "resources/fonts/glyph.h"

class Gf_Pixmap;

// Draws a glyph procedure: the renderer module installs it. It renders list
// under m into a new one-channel (alpha only, DeviceGray) pixmap over box,
// with a renderer whose depth is depth (its glyph cache of 4,096 bytes gets
// that depth too), and hands the pixmap out with one reference. Null on
// success; on failure the error record and no pixmap.
using Gf_GlyphProcRenderer = Gf_Error* (*)(Gf_Pixmap** out, Gf_DisplayList* list, const Gf_Matrix& m,
                                          const Gf_IRect& box, int depth);
// Installs the renderer of glyph procedures (null removes it).
void gf_InstallGlyphProcRenderer(Gf_GlyphProcRenderer renderer);
Gf_GlyphProcRenderer gf_GlyphProcRendererInstalled();

class Pdf_Type3Font : public Pdf_Font {
public:
    Pdf_Type3Font();
    ~Pdf_Type3Font() override;

    // Throws PdfException.
    void loadType3Font(Pdf_File* file, Pdf_ResourceManager* resources, Gf_DictR dict);

    // width and stroke are not used: the procedure paints the glyph.
    void render(Gf_Glyph* glyph, int code, Gf_Matrix m, int width, bool stroke, int depth) override;
    Gf_Rect advanceBox(int code) override;
    // In text space; the all-zero rectangle for codes without a procedure.
    Gf_Rect glyphBBox(int code) override;
    // A copy of the code's record as stored (no reference added), or {1, no
    // root} for codes without a procedure.
    Gf_DisplayList charProc(int code) override;
    Gf_Matrix fontMatrix() const override { return fontMatrix_; }

    // The list of a code (one reference held by the font), or null.
    Gf_DisplayList* charProcList(int code) const;

private:
    Gf_Matrix fontMatrix_;
    Gf_DisplayList* charProcs_[256] = {};
    Gf_Rect glyphBoxes_[256];
};

// Runs one CharProc through a fresh interpreter; *out receives its display
// list with one reference of the caller's (or null when no interpreter is
// installed). Returns the interpreter's error, null on success.
Gf_Error* runCharProc(Pdf_File* file, Gf_DisplayList** out, Pdf_ResourceManager* manager, Gf_DictR resources,
                      Gf_ObjectR proc);
