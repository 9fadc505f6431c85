// Display tree to content text. See writer.h.
#include "content/writer.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "content/compose.h"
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
    return node->owner.get()->name;
}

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
    default: break;
    }
    if (out.size() == body) {
        out.resize(start);  // nothing written: no empty wrapper
    } else if (!owner.empty()) {
        out += "EMC\n";
    }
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
    if (text.fontName.empty() || !(text.fontSize >= 0)) return;  // no Tf has run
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
    pdf_WriteStrokeState(out, tracker, node->lineStyle);
    pdf_WriteMaterial(out, tracker, node->strokeColor, node->fillColor);
    const std::vector<Gf_PathElement>& e = node->elements;
    for (size_t i = 0; i < e.size(); ++i) {
        switch (e[i].command & 15) {
        case 1:
            number(out, e[i].x);
            number(out, e[i].y);
            out += "m \n";
            break;
        case 2:
            number(out, e[i].x);
            number(out, e[i].y);
            out += "l \n";
            break;
        case 3:
            if (i + 2 >= e.size()) {
                i = e.size();  // a curve without its two points ends the path
                break;
            }
            for (int k = 0; k < 3; ++k) {
                number(out, e[i + size_t(k)].x);
                number(out, e[i + size_t(k)].y);
            }
            out += "c \n";
            i += 2;
            break;
        case 15: out += "h \n"; break;
        default: break;
        }
    }
    if (node->clip) out += node->clipEvenOdd ? "W* \n" : "W \n";
    static const char* const kPaint[] = {"S \n", "s \n", "f \n", "f* \n", "B \n", "B* \n", "b \n", "b* \n", "n \n"};
    if (node->paint >= 0 && node->paint <= Gf_PathNode::PaintNone) out += kPaint[node->paint];
}
