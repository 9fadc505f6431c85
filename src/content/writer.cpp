// Display tree to content text. See writer.h.
#include "content/writer.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/compose.h"
#include "content/text_node.h"
#include "resources/cmap/cmap.h"
#include "resources/colour/colorspace.h"
#include "resources/extgstate.h"
#include "resources/fonts/font.h"
#include "resources/image.h"
#include "resources/properties.h"
#include "resources/xobject.h"

namespace {

const double kUnknown = std::nan("");

void number(std::string& out, double v)
{
    pdf_AppendFixedNumber(out, v);
    out += ' ';
}

void name(std::string& out, const std::string& text)
{
    out += '/';
    out += pdf_EscapeName(text);
}

// A tracked value that is not a number (unknown) always differs.
bool differs(double tracked, double value)
{
    return !(tracked == value);
}

int componentsOf(const Pdf_ColorSpaceR& space)
{
    if (!space) return 0;
    return std::min(std::max(space.get()->componentCount, 0), PDF_MAX_COLOR_COMPONENTS);
}

void writeColor(std::string& out, const Pdf_Material& m, bool fill)
{
    const char* csOp = fill ? "cs " : "CS ";
    const char* scnOp = fill ? "scn " : "SCN ";
    const std::string& spaceName = m.colorSpaceName;
    if (m.kind == Pdf_Material::MaterialPattern || m.kind == Pdf_Material::MaterialShade) {
        // Uncoloured patterns carry their components before the name.
        bool patternSpace = spaceName.empty() || spaceName == "Pattern";
        name(out, patternSpace ? std::string("Pattern") : spaceName);
        out += ' ';
        out += csOp;
        if (m.patternName.empty()) return;
        if (!patternSpace)
            for (int i = 0; i < m.operandCount; ++i) number(out, m.operands[i]);
        name(out, m.patternName);
        out += ' ';
        out += scnOp;
        return;
    }
    if (!spaceName.empty()) {
        name(out, spaceName);
        out += ' ';
        out += csOp;
        // The operands as given: an Indexed colour keeps its index, a Lab
        // colour its L*a*b* values. Without any, the space's initial colour.
        if (m.operandCount > 0) {
            for (int i = 0; i < m.operandCount; ++i) number(out, m.operands[i]);
            out += scnOp;
        }
        return;
    }
    const Pdf_ColorSpace* space = m.colorSpace.get();
    if (!space) return;
    int n = 0;
    const char* op = nullptr;
    if (space == Pdf_ColorSpace::deviceGray.get()) {
        n = 1;
        op = fill ? "g " : "G ";
    } else if (space == Pdf_ColorSpace::deviceRgb.get()) {
        n = 3;
        op = fill ? "rg " : "RG ";
    } else if (space == Pdf_ColorSpace::deviceCmyk.get()) {
        n = 4;
        op = fill ? "k " : "K ";
    } else {
        return;
    }
    n = std::min(n, componentsOf(m.colorSpace) > 0 ? componentsOf(m.colorSpace) : n);
    for (int i = 0; i < n; ++i) number(out, m.components[i]);
    out += op;
}

void markUnknownAfterGState(Pdf_WriteTracker* tracker, const Pdf_ExtGState* e)
{
    Pdf_GState& s = tracker->state;
    if (!e) {
        // Nothing is known of what an unloaded dictionary sets.
        s.lineStyle.width = s.lineStyle.miterLimit = kUnknown;
        s.lineStyle.cap = s.lineStyle.join = -1;
        tracker->dashKnown = false;
        s.textState.font = Pdf_FontR();
        s.textState.fontSize = kUnknown;
        return;
    }
    if (e->hasLineWidth) s.lineStyle.width = kUnknown;
    if (e->hasLineCap) s.lineStyle.cap = -1;
    if (e->hasLineJoin) s.lineStyle.join = -1;
    if (e->hasMiterLimit) s.lineStyle.miterLimit = kUnknown;
    if (e->hasDash) tracker->dashKnown = false;
    if (e->hasFont) {
        s.textState.font = Pdf_FontR();
        s.textState.fontSize = kUnknown;
    }
}

// An owner that hides the node from this tracker.
bool hidden(const Pdf_WriteTracker* tracker, const Gf_DisplayNode* node)
{
    return node->owner && tracker->hiddenNames.count(node->owner.get()->name) != 0;
}

// The marked-content name to wrap the node in, or empty. Forms and images
// drawn by name carry their own /OC, which answers for them.
std::string ownerName(const Gf_DisplayNode* node)
{
    if (!node->owner) return std::string();
    if (node->type == Gf_DisplayNode::NodeGroup || node->type == Gf_DisplayNode::NodeTransform ||
        node->type == Gf_DisplayNode::NodeGState)
        return std::string();
    if (node->type == Gf_DisplayNode::NodeXObject) {
        auto* x = static_cast<const Gf_XObjectNode*>(node);
        if (x->xobject && x->xobject.get()->optionalContent) return std::string();
        if (!x->xobject && !x->children.empty() && x->children[0]->type == Gf_DisplayNode::NodeImage) {
            auto* image = static_cast<const Gf_ImageNode*>(x->children[0]);
            if (image->image && image->image.get()->imageDict && image->image.get()->imageDict.hasItem("OC"))
                return std::string();
        }
    }
    // The name valid in the content the node came from; the group's first
    // name where that is unknown.
    return node->owner.name().empty() ? node->owner.get()->name : node->owner.name();
}

// BT, the runs, ET (below).
void writeTextGroup(std::string& out, Pdf_WriteTracker* tracker, const Gf_TextGroupNode* group);

// A leaf node (everything but a group), inside its marked-content wrapper.
void writeLeaf(std::string& out, Pdf_WriteTracker* tracker, Gf_DisplayNode* node)
{
    std::string owner = ownerName(node);
    size_t start = out.size();
    if (!owner.empty()) {
        out += "/OC ";
        name(out, owner);
        out += " BDC\n";
    }
    size_t body = out.size();
    switch (node->type) {
    case Gf_DisplayNode::NodeTransform: pdf_WriteMatrix(out, static_cast<Gf_TransformNode*>(node)); break;
    case Gf_DisplayNode::NodeGState: {
        auto* g = static_cast<Gf_GStateNode*>(node);
        name(out, g->name);
        out += " gs\n";
        markUnknownAfterGState(tracker, g->state.get());
        break;
    }
    case Gf_DisplayNode::NodeXObject: {
        auto* x = static_cast<Gf_XObjectNode*>(node);
        // What the form or image inherits from the invoking content.
        pdf_WriteStrokeState(out, tracker, x->lineStyle);
        if (x->xobject) pdf_WriteTextState(out, tracker, x->textState);
        pdf_WriteMaterial(out, tracker, x->strokeColor, x->fillColor);
        name(out, x->name);
        out += " Do \n";
        break;
    }
    case Gf_DisplayNode::NodeShade: {
        auto* s = static_cast<Gf_ShadeNode*>(node);
        name(out, s->name);
        out += " sh\n";
        break;
    }
    case Gf_DisplayNode::NodeImage: {
        auto* i = static_cast<Gf_ImageNode*>(node);
        const Pdf_Image* image = i->image.get();
        // Image XObjects are written as their Do; only inline samples go here.
        if (!image || image->imageRef || image->width <= 0 || image->height <= 0) break;
        if (image->isMask()) {
            Pdf_Material stroke = tracker->state.strokeColor;
            pdf_WriteMaterial(out, tracker, stroke, i->fillColor);
        }
        image->writeInlineImage(out);
        break;
    }
    case Gf_DisplayNode::NodePath: pdf_WritePath(out, tracker, static_cast<Gf_PathNode*>(node)); break;
    case Gf_DisplayNode::NodeTextGroup: writeTextGroup(out, tracker, static_cast<Gf_TextGroupNode*>(node)); break;
    default: break;
    }
    if (out.size() == body) {
        out.resize(start);  // nothing written: no empty wrapper
    } else if (!owner.empty()) {
        out += "EMC\n";
    }
}

// ---- text ----

// The string bytes of a glyph (its CID after the encoding) in one encoding:
// a code whose bytes read back as that code and whose lookup gives the glyph,
// as the interpreter reads it (an unmapped code shows glyph 0).
class GlyphCodes {
public:
    explicit GlyphCodes(const Pdf_CMap* cmap) : cmap_(cmap)
    {
        const Pdf_CMapData* d = cmap->data;
        for (int i = 0; i < d->codespaceCount; ++i)
            if (d->codespace[i].nbytes != d->codespace[0].nbytes) uniform_ = false;
    }

    // Codes of one length only: glyphs may share one string.
    bool uniform() const { return uniform_; }

    // Empty when no code of the encoding shows the glyph.
    const std::string& bytes(int glyph)
    {
        auto found = cache_.find(glyph);
        if (found != cache_.end()) return found->second;
        std::string& b = cache_[glyph];
        find(glyph, b);
        return b;
    }

private:
    bool encodes(uint32_t code, int glyph, std::string& out) const
    {
        const Pdf_CMapData* d = cmap_->data;
        auto tryLength = [&](int n) {
            if (n < 1 || n > 4 || (n < 4 && (code >> (8 * n)) != 0)) return false;
            unsigned char b[4] = {0, 0, 0, 0};
            for (int j = 0; j < n; ++j) b[j] = static_cast<unsigned char>(code >> (8 * (n - 1 - j)));
            int back = -1;
            if (cmap_->decodeCharCode(b, b + n, &back) != b + n || uint32_t(back) != code) return false;
            int mapped = cmap_->lookup(back);
            if ((mapped == -1 ? 0 : mapped) != glyph) return false;
            out.assign(reinterpret_cast<const char*>(b), size_t(n));
            return true;
        };
        if (d->codespaceCount == 0) return code == 0 && tryLength(1);
        for (int i = 0; i < d->codespaceCount; ++i)
            if (tryLength(d->codespace[i].nbytes)) return true;
        return false;
    }

    void find(int glyph, std::string& out) const
    {
        int code = cmap_->reverseLookup(glyph);
        if (code != -1 && encodes(uint32_t(code), glyph, out)) return;
        // The reverse lookup answers from the end of a usecmap chain only;
        // any range of the chain may hold the code.
        int depth = 0;
        for (const Pdf_CMap* m = cmap_; m && depth <= Pdf_CMap::kMaxChainDepth; m = m->parent.get(), ++depth) {
            const Pdf_CMapData* d = m->data;
            for (int i = 0; i < d->rangeCount; ++i) {
                const Pdf_CMapRange& r = d->ranges[i];
                int64_t base;
                if (r.kind == CMAP_SINGLE || r.kind == CMAP_RANGE) {
                    base = r.value;
                } else if (r.kind == CMAP_TABLE && r.value >= 0 && r.value < d->tableCount) {
                    base = d->table[r.value];
                } else {
                    continue;
                }
                int64_t span = r.kind == CMAP_SINGLE ? 0 : int64_t(r.hi) - int64_t(r.lo);
                if (glyph < base || glyph > base + span) continue;
                if (encodes(uint32_t(int64_t(r.lo) + glyph - base), glyph, out)) return;
            }
        }
        // Glyph 0 is also what codes without a mapping show.
        if (glyph != 0) return;
        const Pdf_CMapData* d = cmap_->data;
        for (int i = 0; i < d->codespaceCount; ++i) {
            const Pdf_CMapCodeSpace& cs = d->codespace[i];
            uint32_t lo = 0, hi = 0;
            for (int j = 0; j < cs.nbytes && j < 4; ++j) {
                lo = (lo << 8) | cs.lo[j];
                hi = (hi << 8) | cs.hi[j];
            }
            if (encodes(lo, 0, out) || encodes(hi, 0, out)) return;
        }
    }

    const Pdf_CMap* cmap_;
    bool uniform_ = true;
    std::unordered_map<int, std::string> cache_;
};

}  // namespace

// The encodings met so far, in the order they were met. A stream uses a few
// encodings, mostly the last one again, so they are looked for one by one,
// the last one first; nothing here depends on where the encodings lie in
// memory. A deque keeps every entry in place.
struct Pdf_WriteCodes {
    using Entry = std::pair<const Pdf_CMap*, GlyphCodes>;

    Pdf_WriteCodes() = default;
    Pdf_WriteCodes(const Pdf_WriteCodes&) = delete;
    Pdf_WriteCodes& operator=(const Pdf_WriteCodes&) = delete;

    GlyphCodes& of(const Pdf_CMap* cmap)
    {
        if (last && last->first == cmap) return last->second;
        last = find(cmap);
        if (!last) {
            encodings.emplace_back(cmap, GlyphCodes(cmap));
            last = &encodings.back();
        }
        return last->second;
    }
    Entry* find(const Pdf_CMap* cmap)
    {
        for (Entry& entry : encodings)
            if (entry.first == cmap) return &entry;
        return nullptr;
    }

    std::deque<Entry> encodings;
    Entry* last = nullptr;
};

namespace {

void writeTextGroup(std::string& out, Pdf_WriteTracker* tracker, const Gf_TextGroupNode* group)
{
    out += "BT\n";
    tracker->textMatrix = Gf_Matrix();
    tracker->textMatrixKnown = true;
    for (const Gf_TextString* run : group->children)
        if (run && run->type == Gf_DisplayNode::NodeTextString) pdf_WriteTextString(out, tracker, run);
    tracker->textMatrixKnown = false;
    out += "ET\n";
}

}  // namespace

void pdf_WriteContentStream(std::string& out, Gf_DisplayList* list)
{
    out += "/DeviceRGB cs\n";
    if (!list || !list->root) return;
    Pdf_WriteTracker tracker;
    tracker.state.ctm = Gf_Matrix();
    tracker.state.lineStyle = Pdf_StrokeState();
    tracker.state.strokeColor = Pdf_Material();
    tracker.state.fillColor = Pdf_Material();
    tracker.state.textState = Pdf_TextState();
    tracker.state.alpha = 1.0;
    pdf_WriteDisplayNode(out, &tracker, list->root);
}

void pdf_WriteDisplayNode(std::string& out, Pdf_WriteTracker* tracker, Gf_DisplayNode* node)
{
    if (!node || hidden(tracker, node)) return;
    if (node->type != Gf_DisplayNode::NodeGroup) {
        writeLeaf(out, tracker, node);
        return;
    }
    struct Open {
        Gf_GroupNode* group;
        size_t next;
        Pdf_WriteTracker saved;
    };
    std::vector<Open> stack;
    out += "q \n";
    stack.push_back({static_cast<Gf_GroupNode*>(node), 0, *tracker});
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next >= top.group->children.size()) {
            *tracker = top.saved;
            out += "Q \n";
            stack.pop_back();
            continue;
        }
        Gf_DisplayNode* child = top.group->children[top.next++];
        if (!child || hidden(tracker, child)) continue;
        if (child->type == Gf_DisplayNode::NodeGroup) {
            out += "q \n";
            Pdf_WriteTracker saved = *tracker;
            stack.push_back({static_cast<Gf_GroupNode*>(child), 0, std::move(saved)});
        } else {
            writeLeaf(out, tracker, child);
        }
    }
}

void pdf_WriteStrokeState(std::string& out, Pdf_WriteTracker* tracker, const Pdf_StrokeState& line)
{
    Pdf_StrokeState& t = tracker->state.lineStyle;
    if (differs(t.width, line.width)) {
        number(out, line.width);
        out += "w ";
        t.width = line.width;
    }
    char text[32];
    if (t.cap != line.cap) {
        std::snprintf(text, sizeof text, "%d J ", line.cap);
        out += text;
        t.cap = line.cap;
    }
    if (t.join != line.join) {
        std::snprintf(text, sizeof text, "%d j ", line.join);
        out += text;
        t.join = line.join;
    }
    if (differs(t.miterLimit, line.miterLimit)) {
        number(out, line.miterLimit);
        out += "M ";
        t.miterLimit = line.miterLimit;
    }
    int count = std::min<int>(line.dashCount, Pdf_StrokeState::kMaxDashes);
    bool same = tracker->dashKnown && t.dashCount == line.dashCount && !differs(t.dashPhase, line.dashPhase);
    for (int i = 0; same && i < count; ++i) same = t.dashes[i] == line.dashes[i];
    if (!same) {
        // An empty array returns to a solid line.
        out += "[";
        for (int i = 0; i < count; ++i) {
            if (i) out += ' ';
            pdf_AppendFixedNumber(out, line.dashes[i]);
        }
        out += "] ";
        number(out, count ? line.dashPhase : 0.0);
        out += "d ";
        t.dashCount = uint8_t(count);
        for (int i = 0; i < Pdf_StrokeState::kMaxDashes; ++i) t.dashes[i] = line.dashes[i];
        t.dashPhase = line.dashPhase;
        tracker->dashKnown = true;
    }
}

void pdf_WriteTextState(std::string& out, Pdf_WriteTracker* tracker, const Pdf_TextState& text)
{
    Pdf_TextState& t = tracker->state.textState;
    auto one = [&](double& tracked, double value, double written, const char* op) {
        if (!differs(tracked, value)) return;
        number(out, written);
        out += op;
        tracked = value;
    };
    one(t.charSpacing, text.charSpacing, text.charSpacing, "Tc ");
    one(t.wordSpacing, text.wordSpacing, text.wordSpacing, "Tw ");
    one(t.horizontalScale, text.horizontalScale, text.horizontalScale * 100, "Tz ");
    one(t.leading, text.leading, text.leading, "TL ");
    if (t.renderMode != text.renderMode) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d Tr ", int(text.renderMode));
        out += buffer;
        t.renderMode = text.renderMode;
    }
    one(t.rise, text.rise, text.rise, "Ts ");
    if (text.fontName.empty()) return;  // no Tf has run (or the font came from a gs)
    if (t.font.get() != text.font.get() || t.fontName != text.fontName || differs(t.fontSize, text.fontSize)) {
        t.font = text.font;
        t.fontName = text.fontName;
        t.fontSize = text.fontSize;
        name(out, text.fontName);
        out += ' ';
        pdf_AppendFixedNumber(out, text.fontSize);
        out += " Tf\n";
    }
}

void pdf_WriteMaterial(std::string& out, Pdf_WriteTracker* tracker, const Pdf_Material& stroke,
                       const Pdf_Material& fill)
{
    writeColor(out, fill, true);
    writeColor(out, stroke, false);
    tracker->state.fillColor = fill;
    tracker->state.strokeColor = stroke;
}

void pdf_WriteMatrix(std::string& out, const Gf_TransformNode* node)
{
    const Gf_Matrix& m = node->matrix;
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) number(out, v);
    out += "cm \n";
}

void pdf_WritePath(std::string& out, Pdf_WriteTracker* tracker, const Gf_PathNode* node)
{
    pdf_WriteStrokeState(out, tracker, node->lineStyle());
    pdf_WriteMaterial(out, tracker, node->strokeColor(), node->fillColor());
    // A curve element takes the next two elements as its other points,
    // whatever their commands; a curve cut short by the end writes nothing.
    double curve[6];
    int curvePoints = 0;
    for (const Gf_PathElement& e : node->elements) {
        switch (curvePoints ? 3 : e.command & 15) {
        case 1:
            number(out, e.x);
            number(out, e.y);
            out += "m \n";
            break;
        case 2:
            number(out, e.x);
            number(out, e.y);
            out += "l \n";
            break;
        case 3:
            curve[2 * curvePoints] = e.x;
            curve[2 * curvePoints + 1] = e.y;
            if (++curvePoints < 3) break;
            for (double v : curve) number(out, v);
            out += "c \n";
            curvePoints = 0;
            break;
        case 15: out += "h \n"; break;
        default: break;
        }
    }
    if (node->clip) out += node->clipEvenOdd ? "W* \n" : "W \n";
    static const char* const kPaint[] = {"S \n", "s \n", "f \n", "f* \n", "B \n", "B* \n", "b \n", "b* \n", "n \n"};
    if (node->paint <= Gf_PathNode::PaintNone) out += kPaint[node->paint];
}

void pdf_WriteTextString(std::string& out, Pdf_WriteTracker* tracker, const Gf_TextString* run)
{
    pdf_WriteStrokeState(out, tracker, run->strokeState);
    pdf_WriteMaterial(out, tracker, run->strokeMaterial, run->fillMaterial);
    pdf_WriteTextState(out, tracker, run->textState);
    // A run that goes on where the previous one ended keeps the reader's own
    // advance, as the source content stream did; any other starts from its
    // matrix.
    const Gf_Matrix& m = run->textMatrix;
    const Gf_Matrix& t = tracker->textMatrix;
    const bool continues =
        tracker->textMatrixKnown && m.a == t.a && m.b == t.b && m.c == t.c && m.d == t.d && m.e == t.e && m.f == t.f;
    if (!continues) {
        for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) number(out, v);
        out += "Tm\n";
    }
    const Pdf_TextState& ts = run->textState;
    const Pdf_Font* font = ts.font.get();
    const Pdf_CMap* cmap = font ? font->encoding.get() : nullptr;
    if (!tracker->codes) tracker->codes = std::make_shared<Pdf_WriteCodes>();
    GlyphCodes* codes = cmap ? &tracker->codes->of(cmap) : nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    bool open = false;  // a hex string is open
    auto close = [&]() {
        if (open) out += '>';
        open = false;
    };
    out += '[';
    for (const Gf_TextGlyph g : run->glyphs) {
        if (g.kind == Gf_TextGlyph::KindWordSpace) continue;  // Tw above says it
        if (g.kind != Gf_TextGlyph::KindGlyph) {
            close();
            number(out, g.adjustment);
            continue;
        }
        const std::string* bytes = codes ? &codes->bytes(g.code) : nullptr;
        if (!bytes || bytes->empty()) {
            // No code shows the glyph: its advance as a displacement.
            close();
            if (!font || !(ts.fontSize != 0) || !std::isfinite(ts.fontSize)) continue;
            double w = font->wmode == 1 ? font->lookupVMetric(g.code).w : font->lookupHMetric(g.code);
            number(out, -(w + ts.charSpacing * 1000 / ts.fontSize));
            continue;
        }
        if (open && !codes->uniform()) close();
        if (!open) out += '<';
        open = true;
        for (unsigned char c : *bytes) {
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    close();
    out += "] TJ\n";
    tracker->textMatrix = run->endMatrix();
    tracker->textMatrixKnown = true;
}
