// Type 3 fonts: loading (metrics, encoding, CharProcs into display lists)
// and drawing glyphs through the installed glyph-procedure renderer.
#include "resources/fonts/type3_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/pixmap.h"
#include "file/file.h"
#include "file/parse.h"
#include "resources/fonts/base_encodings.h"

namespace {

// The glyph-procedure renderer installed by the renderer module; render reads it once per glyph
// and draws nothing while it is null.
Gf_GlyphProcRenderer g_glyphProcRenderer = nullptr;

// The integer part of v, saturated to the int range; NaN gives 0.
int truncToInt(double v)
{
    // A NaN is the only value unequal to itself, so it is caught here before any cast, since
    // converting NaN or an out-of-range double to int is undefined in C++.
    if (!(v == v)) return 0;
    // Out-of-range values saturate: 3e9 gives 2147483647 and -3e9 gives the int minimum, while
    // 12.7 and -12.7 truncate to 12 and -12.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
}

// Pins a code into one byte, so -5 gives 0 and 300 gives 255.
int clampCode(int v) { return std::max(0, std::min(255, v)); }

// Through the interpreter module: the nodes' classes live above this library.
Gf_Rect rootBounds(const Gf_DisplayList* list, const Gf_Matrix& m) { return pdf_DisplayListBounds(list, m); }

}  // namespace

void gf_InstallGlyphProcRenderer(Gf_GlyphProcRenderer renderer) { g_glyphProcRenderer = renderer; }

Gf_GlyphProcRenderer gf_GlyphProcRendererInstalled() { return g_glyphProcRenderer; }

Gf_Error* runCharProc(Pdf_File* file, Gf_DisplayList** out, Pdf_ResourceManager* manager, Gf_DictR resources,
                      Gf_ObjectR proc)
{
    *out = nullptr;
    // *out was cleared first, so a missing interpreter returns an error with a null list.
    std::unique_ptr<Pdf_CSInterpreter> interpreter(pdf_NewCSInterpreter());
    if (!interpreter)
        return gf_Throw0("runCharProc", __FILE__, __LINE__, "no content interpreter to run glyph procedures");
    Gf_Error* err = interpreter->runStream(file, manager, resources, proc, false);
    *out = gf_KeepDisplayList(interpreter->displayList());
    return err;
}

Pdf_Type3Font::Pdf_Type3Font() = default;

Pdf_Type3Font::~Pdf_Type3Font()
{
    // Releases the one reference each slot holds and clears the slot.
    for (Gf_DisplayList*& list : charProcs_) {
        gf_DropDisplayList(list);
        list = nullptr;
    }
}

void Pdf_Type3Font::loadType3Font(Pdf_File* file, Pdf_ResourceManager* resources, Gf_DictR dict)
{
    // A CharProc may show text in this very font before the font is cached:
    // the font's dictionary stays in the loading set until it is loaded.
    Pdf_ResourceManager::LoadScope loading(resources, Gf_ObjectR(dict));
    // LoadScope fails when this dictionary is already in the loading set, which happens when one
    // of its own CharProcs shows text in this font; throwing ends that recursion.
    if (!loading.ok()) throw PdfException(std::string("Type3 font is already being loaded"));

    Gf_NameR nameObject = dict.getItem("Name").asName();
    const std::string name = nameObject.isEmpty() ? std::string("Unnamed-T3") : nameObject.toName();
    setFontType(name, dict);
    kind = FONT_TYPE3;
    GF_TRACE("load type3 font {\n");
    GF_TRACE("name %s\n", name.c_str());

    fontMatrix_ = pdf_ToMatrix(file->resolve(dict.getItem("FontMatrix")).asArray());
    // FontBBox is given in glyph space; transforming it through FontMatrix keeps bbox in text
    // space, like the widths.
    bbox = fontMatrix_.transformRect(pdf_ToRect(file->resolve(dict.getItem("FontBBox")).asArray()));

    // One glyph name per code; codes the encoding leaves empty are skipped when CharProcs are run
    // below.
    std::vector<std::string> names(256);
    Gf_ObjectR encodingObject = file->resolve(dict.getItem("Encoding"));
    if (encodingObject.getType() == OBJ_NAME)
        loadBaseEncoding(encodingObject.asName().toName(), names);
    else if (encodingObject.getType() == OBJ_DICT)
        loadEncodingDictionary(encodingObject.asDict(), names);

    // Failing to obtain the identity CMap aborts the load, since the font has no other encoding.
    encoding = resources->takeIdentityCMap(0, 1);
    if (!encoding) throw PdfException(std::string("Failed to make an Identity CMap."));
    loadToUnicode(file, resources, dict.getItem("ToUnicode"));

    // Widths: codes outside one byte have no glyph, so the range is clamped
    // before it sizes anything.
    defaultHMetric.w = 0;
    const int first = clampCode(file->resolve(dict.getItem("FirstChar")).toInt());
    const int last = clampCode(file->resolve(dict.getItem("LastChar")).toInt());
    Gf_ObjectR widthsObject = file->resolve(dict.getItem("Widths"));
    if (!widthsObject) throw PdfException(std::string("Syntax Error: Type3 font missing Widths"));
    Gf_ArrayR widths = widthsObject.asArray();
    if (widths.isEmpty()) throw PdfException(std::string("Type Invalid"));
    for (int code = first; code <= last; ++code) {
        // Widths is indexed from FirstChar: with FirstChar 32, code 65 reads entry 33; a
        // non-numeric entry gives width 0.
        Gf_ObjectR w = file->resolve(widths.getItem(unsigned(code - first)));
        const double value = w.getType() == OBJ_NUMERIC ? w.toReal() : 0.0;
        // Widths are stored in thousandths of text space: FontMatrix a = 0.001 and a width of 500
        // give 0.001 * 500 * 1000 + 0.5 = 500.5, truncated to 500.
        hMetrics.push_back({uint16_t(code), uint16_t(code), truncToInt(fontMatrix_.a * value * 1000 + 0.5)});
    }
    std::sort(hMetrics.begin(), hMetrics.end(),
              [](const Pdf_HMetric& a, const Pdf_HMetric& b) { return compareMetricLo(a, b); });

    // A box much wider or narrower than the widest glyph is rescaled to it.
    int maxWidth = 0;
    for (int code = 0; code < 255; ++code) maxWidth = std::max(maxWidth, lookupHMetric(code));
    const double boxWidth = bbox.x1 - bbox.x0;
    if (boxWidth > 0) {
        // Example: a box (0, 0, 1, 1) with a widest glyph of 600 gives ratio 0.6, so the box
        // becomes (0, 0, 0.6, 0.6); with h = 0.6 it then grows to y0 = -0.06 and y1 = 1.14, twice
        // its height.
        const double ratio = maxWidth / 1000.0 / boxWidth;
        if (ratio < 0.9 || ratio > 1.1) {
            bbox = Gf_Rect(bbox.x0 * ratio, bbox.y0 * ratio, bbox.x1 * ratio, bbox.y1 * ratio);
            const double h = bbox.y1 - bbox.y0;
            bbox.y0 -= 0.1 * h;
            bbox.y1 += 0.9 * h;
        }
    } else if (boxWidth == 0) {
        // A zero-width box becomes the widest advance wide and one unit tall; a negative width
        // leaves the box as given.
        bbox = Gf_Rect(0, 0, maxWidth / 1000.0, 1.0);
    }

    Gf_DictR procResources = file->resolve(dict.getItem("Resources")).asDict();
    Gf_DictR procs = file->resolve(dict.getItem("CharProcs")).asDict();
    for (int code = 0; code < 256 && !procs.isEmpty(); ++code) {
        if (names[size_t(code)].empty()) continue;
        Gf_ObjectR proc = procs.getItem(names[size_t(code)]);
        if (!proc) continue;
        GF_TRACE("load charproc %s {\n", names[size_t(code)].c_str());
        Gf_DisplayList* list = nullptr;
        // A failing procedure is only logged, and its partial list still fills the slot; any list
        // left from an earlier load is released before it is replaced.
        Gf_Error* err = runCharProc(file, &list, resources, procResources, proc);
        if (err) GF_WARN("%s", err->message);
        gf_DropDisplayList(charProcs_[code]);
        charProcs_[code] = list;
        GF_TRACE("}\n");
    }
    GF_TRACE("}\n");
}

Gf_DisplayList* Pdf_Type3Font::charProcList(int code) const
{
    return code >= 0 && code <= 255 ? charProcs_[code] : nullptr;
}

void Pdf_Type3Font::render(Gf_Glyph* glyph, int code, Gf_Matrix m, int width, bool stroke, int depth)
{
    (void)width;
    (void)stroke;
    if (code < 0 || code > 255) {
        GF_WARN("RangeCheck: glyph out of range");
        return;
    }
    // A code without a procedure yields an empty glyph, while an out-of-range code leaves glyph
    // untouched.
    Gf_DisplayList* list = charProcs_[code];
    if (!list) {
        glyph->reset();
        return;
    }
    // Every glyph procedure draws with a renderer of its own, one level
    // deeper than the renderer that asks for the glyph.
    if (depth + 1 >= gf_MaxRenderDepth) {
        GF_WARN("Type3 glyph nested too deep");
        return;
    }
    // M takes glyph space through text space to device space; any infinite or NaN entry would make
    // the bounds and pixmap size meaningless.
    const Gf_Matrix M = fontMatrix_.concat(m);
    for (double v : {M.a, M.b, M.c, M.d, M.e, M.f})
        if (!std::isfinite(v)) {
            GF_WARN("Type3 glyph matrix out of range");
            return;
        }
    Gf_Rect bounds = rootBounds(list, M);
    // rootBounds signals content without bounds by an inverted rectangle (x0 > x1).
    if (bounds.x0 > bounds.x1) bounds = m.transformRect(bbox);  // unbounded: the font's box
    const Gf_IRect box = gf_IRectFromRect(bounds);
    // The sides are subtracted in 64 bits so that extreme integer coordinates cannot overflow.
    if (!gf_GlyphSizeUsable(int64_t(box.x1) - box.x0, int64_t(box.y1) - box.y0)) {
        GF_WARN("Type3 glyph too large");
        return;
    }
    Gf_GlyphProcRenderer renderer = g_glyphProcRenderer;
    if (!renderer) {
        GF_WARN("Type3 glyphs cannot be drawn: no renderer installed");
        return;
    }

    Gf_Pixmap* pixmap = nullptr;
    Gf_Error* err = renderer(&pixmap, list, M, box, depth + 1);
    // held releases the pixmap on every return below, including the error paths.
    std::unique_ptr<Gf_Pixmap, void (*)(Gf_Pixmap*)> held(pixmap, gf_DropPixmap);
    if (err || !pixmap) {
        if (err) GF_WARN("%s", err->message);
        return;
    }
    if (!gf_GlyphSizeUsable(pixmap->w, pixmap->h)) {
        GF_WARN("Type3 glyph too large");
        return;
    }
    const size_t count = size_t(pixmap->w) * size_t(pixmap->h);
    // Only one-channel samples are copied; any other pixmap leaves zeroed coverage of the same
    // size, and an empty one leaves the reset glyph with nothing adopted.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[count ? count : 1]());
    if (pixmap->n == 1 && count) std::memcpy(bytes.get(), pixmap->samples, count);
    glyph->reset();
    glyph->x = pixmap->x;
    glyph->y = pixmap->y;
    glyph->width = pixmap->w;
    glyph->height = pixmap->h;
    if (count) glyph->adopt(std::move(bytes));
}

Gf_Rect Pdf_Type3Font::advanceBox(int code)
{
    // The advance runs from the origin to the code's width, converted from thousandths, between
    // the box's bottom and top.
    return Gf_Rect(0, bbox.y0, lookupHMetric(code) / 1000.0, bbox.y1);
}

Gf_Rect Pdf_Type3Font::glyphBBox(int code)
{
    if (code < 0 || code > 255 || !charProcs_[code]) return Gf_Rect();
    Gf_Rect& box = glyphBoxes_[code];
    // An empty or inverted slot counts as not yet computed; its bounds are measured in glyph space
    // and mapped through FontMatrix.
    if (box.x0 >= box.x1 || box.y0 >= box.y1) {
        const Gf_Rect bounds = rootBounds(charProcs_[code], Gf_Matrix());
        // Content without bounds (a shading filling the clip) takes the font's box.
        box = bounds.x0 > bounds.x1 ? bbox : fontMatrix_.transformRect(bounds);
    }
    return box;
}

Gf_DisplayList Pdf_Type3Font::charProc(int code)
{
    if (code < 0 || code > 255 || !charProcs_[code]) return Gf_DisplayList();
    return *charProcs_[code];
}
