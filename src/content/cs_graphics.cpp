// Graphics-state, path and clipping operators, and marked content.
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "content/cs_interpreter.h"
#include "content/cs_private.h"

namespace {

int truncToInt(double v)
{
    // NaN fails both comparisons, so NaN and any value outside the int range give 0 rather than
    // reaching the cast, where an out-of-range double-to-int conversion is undefined; in range it
    // truncates toward zero, so -3.7 gives -3 and 3e9 gives 0.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return int(v);
}

}  // namespace

// Pushes a copy of the current state and opens a group node as the new current container, so every
// node pushed until the matching grestore lands inside the group; the depth check counts open q
// levels plus active form and soft-mask runs.
void Pdf_ContentInterpreter::gsave()
{
    if (nestingDepth() >= kMaxNesting) throw PdfException("nesting too deep");
    states_.push_back(states_.back());
    auto* group = nodes().make<Gf_GroupNode>();
    container()->push(group);
    ownByMarkedContent(group);
    containers_.push_back(group);
}

// The base state is never popped, so an unmatched Q is ignored. The root container is never popped
// either, and a group's children are settled against the node store before it stops being the
// current container.
void Pdf_ContentInterpreter::grestore()
{
    if (states_.empty()) throw PdfException("gstate underflow in content stream");
    if (states_.size() == 1) return;
    states_.pop_back();
    if (containers_.size() > 1) {
        containers_.back()->children.settle(&nodes());
        containers_.pop_back();
    }
}

bool Pdf_ContentInterpreter::runGraphicsStateOperator(Pdf_File* file, Pdf_ResourceManager* manager,
                                                      Gf_DictR resources, int op, bool skipGraphics)
{
    // Only these operators belong to this family; returning false lets runOperator try the next
    // family.
    switch (op) {
    case OP("w"): case OP("J"): case OP("j"): case OP("M"): case OP("d"): case OP("ri"): case OP("i"):
    case OP("gs"): case OP("q"): case OP("Q"): case OP("cm"): break;
    default: return false;
    }
    // With no state there is nothing to change, so the operator is still consumed, with a warning.
    if (states_.empty()) {
        limitedWarning("GState underflow");
        return true;
    }
    Pdf_StrokeState& line = state().lineStyle;
    switch (op) {
    case OP("w"): line.width = operands_[0]; break;
    case OP("J"): line.cap = truncToInt(operands_[0]); break;
    case OP("j"): line.join = truncToInt(operands_[0]); break;
    case OP("M"): line.miterLimit = operands_[0]; break;
    case OP("d"): {
        Gf_ArrayR dashes = compound_.asArray();
        // At most the first 8 entries are kept, so a 10-entry dash array keeps entries 0 to 7.
        int n = std::min(dashes.size(), 8);  // "Type Invalid" without an array
        line.dashCount = uint8_t(n);
        // An empty array leaves the previous dash phase in place.
        if (n == 0) break;
        for (int i = 0; i < n; ++i) {
            Gf_NumericR v = dashes.getItem(unsigned(i)).asNumeric();
            // A non-numeric entry becomes a zero-length dash.
            line.dashes[i] = v.isEmpty() ? 0.0f : float(v.toReal());
        }
        line.dashPhase = operands_[0];
        break;
    }
    case OP("gs"): runGsOperator(file, manager, resources, skipGraphics); break;
    case OP("q"): gsave(); break;
    case OP("Q"): grestore(); break;
    case OP("cm"): {
        Gf_Matrix m(operands_[0], operands_[1], operands_[2], operands_[3], operands_[4], operands_[5]);
        // The new CTM is m concatenated with the current one. The transform node makes later nodes
        // in the container draw under m as well.
        state().ctm = m.concat(state().ctm);
        container()->push(nodes().make<Gf_TransformNode>(m));
        break;
    }
    // ri and i are accepted and have no effect.
    default: break;  // ri, i
    }
    return true;
}

// ---- paths ----

namespace {

// The point a v operator starts from: the last element's point; after a
// close, the point of the subpath's move; (0, 0) for an empty path.
void currentPoint(const Gf_PathElements& path, double& x, double& y)
{
    x = y = 0;
    if (path.empty()) return;
    const Gf_PathElement* elements = path.building();
    // A null from building() means the elements are packed, so a forward pass tracks the latest
    // move. For example, m 1 2, l 3 4, h gives (1, 2).
    if (!elements) {
        // Packed elements (not while the interpreter builds a path): one pass.
        double moveX = 0, moveY = 0;
        for (const Gf_PathElement& e : path) {
            if (e.command == Gf_PathElement::PathMoveTo) moveX = e.x, moveY = e.y;
            if (e.command == Gf_PathElement::PathClose)
                x = moveX, y = moveY;
            else
                x = e.x, y = e.y;
        }
        return;
    }
    const Gf_PathElement& last = elements[path.size() - 1];
    if (last.command != Gf_PathElement::PathClose) {
        x = last.x;
        y = last.y;
        return;
    }
    // After a close, the point is that of the nearest preceding move.
    for (size_t i = path.size(); i-- > 0;) {
        if (elements[i].command == Gf_PathElement::PathMoveTo) {
            x = elements[i].x;
            y = elements[i].y;
            return;
        }
    }
}

double minimumExtent(double v)
{
    // Magnitudes under 0.1 grow to 0.1 and keep their sign: -0.05 gives -0.1, and both 0 and -0.0
    // give +0.1, because v != 0 is false for both. NaN fails the test and passes through
    // unchanged.
    if (std::fabs(v) < 0.1) return std::signbit(v) && v != 0 ? -0.1 : 0.1;
    return v;
}

}  // namespace

bool Pdf_ContentInterpreter::runPathOperator(int op)
{
    const double* o = operands_;
    Gf_PathNode* p = path_;
    switch (op) {
    // Any construction other than re (and h) marks the path as no longer made only of rectangles.
    case OP("m"): p->moveTo(o[0], o[1]); p->onlyRect = false; break;
    case OP("l"): p->lineTo(o[0], o[1]); p->onlyRect = false; break;
    case OP("c"): p->curveTo(o[0], o[1], o[2], o[3], o[4], o[5]); p->onlyRect = false; break;
    case OP("v"): {
        double x, y;
        currentPoint(p->elements, x, y);
        p->curveTo(x, y, o[0], o[1], o[2], o[3]);
        p->onlyRect = false;
        break;
    }
    case OP("y"): p->curveTo(o[0], o[1], o[2], o[3], o[2], o[3]); p->onlyRect = false; break;
    case OP("h"): p->closePath(); break;
    case OP("re"): {
        // Only a re that starts an empty path leaves onlyRect as it was; a second re clears it.
        if (!p->elements.empty()) p->onlyRect = false;
        // For example, re 10 20 0 5 draws a rectangle 0.1 wide and 5 high.
        double x = o[0], y = o[1], w = minimumExtent(o[2]), h = minimumExtent(o[3]);
        p->moveTo(x, y);
        p->lineTo(x + w, y);
        p->lineTo(x + w, y + h);
        p->lineTo(x, y + h);
        p->closePath();
        break;
    }
    // W and W* only record the rule (1 nonzero, 2 even-odd); the clip is applied by the next
    // painting operator, n included.
    case OP("W"): pendingClip_ = 1; break;
    case OP("W*"): pendingClip_ = 2; break;
    case OP("S"): finishPath(Gf_PathNode::PaintStroke); break;
    case OP("s"): finishPath(Gf_PathNode::PaintCloseStroke); break;
    case OP("f"): case OP("F"): finishPath(Gf_PathNode::PaintFill); break;
    case OP("f*"): finishPath(Gf_PathNode::PaintEvenOddFill); break;
    case OP("B"): finishPath(Gf_PathNode::PaintFillStroke); break;
    case OP("B*"): finishPath(Gf_PathNode::PaintEvenOddFillStroke); break;
    case OP("b"): finishPath(Gf_PathNode::PaintCloseFillStroke); break;
    case OP("b*"): finishPath(Gf_PathNode::PaintCloseEvenOddFillStroke); break;
    case OP("n"): finishPath(Gf_PathNode::PaintNone); break;
    default: return false;
    }
    return true;
}

void Pdf_ContentInterpreter::finishPath(int paintKind)
{
    // The node is detached from path_ before it is handed to the container, and a fresh path
    // replaces it at the end.
    Gf_PathNode* node = path_;
    path_ = nullptr;
    node->setPaintKind(paintKind);
    if (node->close) node->closePath();
    pushPath(node);
    if (pendingClip_) {
        node->clip = true;
        node->clipEvenOdd = pendingClip_ == 2;  // the fill rule stays the paint's own
        pendingClip_ = 0;
    }
    path_ = newPath();
}

// The default style is only a placeholder; pushPath replaces it with the style of the state at
// paint time.
Gf_PathNode* Pdf_ContentInterpreter::newPath()
{
    Gf_NodeStore& store = nodes();
    return store.make<Gf_PathNode>(
        store.pathStyle(store.defaultStrokeState(), store.defaultMaterial(), store.defaultMaterial()));
}

Gf_TextString* Pdf_ContentInterpreter::newTextRun()
{
    Gf_NodeStore& store = nodes();
    return store.make<Gf_TextString>(store.defaultTextState(), store.defaultStrokeState(), store.defaultMaterial());
}

void Pdf_ContentInterpreter::pushPath(Gf_PathNode* node)
{
    // Stroke and fill colours and the line style are read from the state current when the path is
    // painted, not when it was built.
    const Pdf_GState& s = state();
    Gf_NodeStore& store = nodes();
    node->style = store.pathStyle(store.strokeState(s.lineStyle), store.material(s.strokeColor),
                                  store.material(s.fillColor));
    node->elements.settle(&store);
    // Inside marked content the node answers to the innermost sequence's
    // optional content, also without a q of its own.
    ownByMarkedContent(node);
    container()->push(node);
}

// ---- marked content ----

bool Pdf_ContentInterpreter::runMarkedContentOperator(Pdf_File* file, Pdf_ResourceManager* manager,
                                                      Gf_DictR resources, int op)
{
    switch (op) {
    // BMC pushes an entry with no owner, so each EMC still pops the entry its own sequence pushed.
    case OP("BMC"): markedContent_.push_back(MarkedContent()); break;
    case OP("BDC"):
        markedContentText_ = true;
        runBDC(file, manager, resources);
        break;
    case OP("EMC"):
        markedContentText_ = false;
        // An EMC without an open sequence is ignored; the text flag is cleared even when an outer
        // BDC is still open.
        if (!markedContent_.empty()) markedContent_.pop_back();
        break;
    // DP and MP are consumed without effect.
    case OP("DP"): case OP("MP"): break;
    default: return false;
    }
    return true;
}
