#include "content/display_tree.h"

#include <algorithm>
#include <cmath>

#include "resources/properties.h"
#include "resources/shading/shade.h"

// ---- nodes ----

Gf_DisplayNode::~Gf_DisplayNode() = default;

void Gf_DisplayNode::translate(double, double) {}

void Gf_DisplayNode::setOwner(const Pdf_PropertiesR& newOwner, const std::string& name)
{
    owner.set(newOwner, name);
}

Pdf_Properties* Gf_NodeOwner::get() const
{
    return record_ ? record_->properties.get() : nullptr;
}

Gf_NodeOwner::operator Pdf_PropertiesR() const
{
    return record_ ? record_->properties : Pdf_PropertiesR();
}

bool Gf_NodeOwner::operator==(const Gf_NodeOwner& other) const
{
    return get() == other.get();
}

bool Gf_NodeOwner::operator==(const Pdf_PropertiesR& other) const
{
    return get() == other.get();
}

const std::string& Gf_NodeOwner::name() const
{
    static const std::string none;
    return record_ ? record_->name : none;
}

void Gf_NodeOwner::set(const Pdf_PropertiesR& properties, const std::string& name)
{
    if (!properties) {
        record_.reset();
        return;
    }
    if (!record_) record_.reset(new Record);
    record_->properties = properties;
    record_->name = name;
}

namespace {

// Moves the nodes a node owns (children, a soft-mask node) onto stack, so
// that deleting the node afterwards frees nothing but itself.
void detachOwned(Gf_DisplayNode* node, std::vector<Gf_DisplayNode*>& stack)
{
    if (node->isContainer()) {
        auto* c = static_cast<Gf_ContainerNode*>(node);
        stack.insert(stack.end(), c->children.begin(), c->children.end());
        c->children.clear();
    } else if (node->type == Gf_DisplayNode::NodeGState) {
        auto* g = static_cast<Gf_GStateNode*>(node);
        if (g->softMask) stack.push_back(g->softMask);
        g->softMask = nullptr;
    }
}

}  // namespace

Gf_ContainerNode::~Gf_ContainerNode()
{
    // The children are taken one at a time (a page's root may hold a
    // million), their subtrees through the stack.
    std::vector<Gf_DisplayNode*> stack;
    for (Gf_DisplayNode* child : children) {
        stack.push_back(child);
        while (!stack.empty()) {
            Gf_DisplayNode* node = stack.back();
            stack.pop_back();
            detachOwned(node, stack);
            gf_DestroyDisplayNode(node);
        }
    }
    children.clear();
}

void gf_DestroyDisplayNode(Gf_DisplayNode* node)
{
    if (!node) return;
    if (node->pooled)
        node->~Gf_DisplayNode();
    else
        delete node;
}

Gf_DisplayNode* Gf_ContainerNode::push(Gf_DisplayNode* node)
{
    children.push_back(node);
    node->parent = this;
    return node;
}

Gf_GStateNode::~Gf_GStateNode()
{
    gf_DestroyDisplayNode(softMask);
}

// ---- bounds ----

Gf_Rect gf_UnionBounds(const Gf_Rect& acc, const Gf_Rect& r)
{
    if (acc.x0 > acc.x1 || r.x0 > r.x1) return gf_UnboundedRect();
    if (acc.y0 > acc.y1 || acc.isEmpty()) return r;
    if (r.y0 > r.y1 || r.isEmpty()) return acc;
    return Gf_Rect(std::min(acc.x0, r.x0), std::min(acc.y0, r.y0), std::max(acc.x1, r.x1), std::max(acc.y1, r.y1));
}

namespace {

// One container being measured: a group unions every child under the
// running matrix; an XObject or soft-mask node measures its first child only.
struct BoundsFrame {
    const Gf_ContainerNode* node;
    size_t next;
    Gf_Matrix m;
    Gf_Rect acc;
};

Gf_Matrix containerMatrix(const Gf_ContainerNode* node, const Gf_Matrix& ctm)
{
    if (node->type == Gf_DisplayNode::NodeXObject) return static_cast<const Gf_XObjectNode*>(node)->matrix.concat(ctm);
    if (node->type == Gf_DisplayNode::NodeSMask) return static_cast<const Gf_SMaskNode*>(node)->matrix.concat(ctm);
    return ctm;
}

Gf_Rect containerBounds(const Gf_ContainerNode* root, const Gf_Matrix& ctm)
{
    std::vector<BoundsFrame> stack;
    stack.push_back({root, 0, containerMatrix(root, ctm), Gf_Rect()});
    for (;;) {
        BoundsFrame& top = stack.back();
        bool group = top.node->type == Gf_DisplayNode::NodeGroup;
        size_t limit = group ? top.node->children.size() : std::min<size_t>(1, top.node->children.size());
        if (top.next < limit) {
            const Gf_DisplayNode* child = top.node->children[top.next++];
            if (child->type == Gf_DisplayNode::NodeTransform) {
                if (group) top.m = static_cast<const Gf_TransformNode*>(child)->matrix.concat(top.m);
            } else if (child->isContainer()) {
                auto* c = static_cast<const Gf_ContainerNode*>(child);
                Gf_Matrix m = containerMatrix(c, top.m);
                stack.push_back({c, 0, m, Gf_Rect()});
            } else {
                top.acc = gf_UnionBounds(top.acc, child->bounds(top.m));
            }
            continue;
        }
        Gf_Rect done = top.acc;
        stack.pop_back();
        if (stack.empty()) return done;
        stack.back().acc = gf_UnionBounds(stack.back().acc, done);
    }
}

}  // namespace

Gf_Rect Gf_GroupNode::bounds(const Gf_Matrix& ctm) const
{
    return containerBounds(this, ctm);
}

Gf_Rect Gf_XObjectNode::bounds(const Gf_Matrix& ctm) const
{
    return containerBounds(this, ctm);
}

Gf_Rect Gf_SMaskNode::bounds(const Gf_Matrix& ctm) const
{
    return containerBounds(this, ctm);
}

Gf_Rect Gf_TransformNode::bounds(const Gf_Matrix&) const
{
    return Gf_Rect();
}

Gf_Rect Gf_GStateNode::bounds(const Gf_Matrix&) const
{
    return Gf_Rect();
}

Gf_Rect Gf_ImageNode::bounds(const Gf_Matrix& ctm) const
{
    return ctm.transformRect(Gf_Rect(0, 0, 1, 1));
}

Gf_Rect Gf_ShadeNode::bounds(const Gf_Matrix& ctm) const
{
    // A shading pattern named by sh is drawn in the page's default space,
    // which the node does not know; a node without its shading is measured
    // as one that may paint anywhere.
    if (!shade || shade->patternFlag) return gf_UnboundedRect();
    return shade->deviceBounds(ctm);
}

// ---- paths ----

void Gf_PathNode::curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    elements.push_back({x1, y1, Gf_PathElement::PathCurveTo});
    elements.push_back({x2, y2, Gf_PathElement::PathCurveTo});
    elements.push_back({x3, y3, Gf_PathElement::PathCurveTo});
}

void Gf_PathNode::closePath()
{
    if (elements.empty() || elements.back().command == Gf_PathElement::PathClose) return;
    elements.push_back({0, 0, Gf_PathElement::PathClose});
}

void Gf_PathNode::setPaintKind(int kind)
{
    fill = stroke = evenOdd = close = false;
    paint = uint8_t(kind >= 0 && kind <= PaintNone ? kind : 255);  // 255: no kind of the table
    switch (kind) {
    case PaintStroke: stroke = true; break;
    case PaintCloseStroke: stroke = close = true; break;
    case PaintFill: fill = true; break;
    case PaintEvenOddFill: fill = evenOdd = true; break;
    case PaintFillStroke: fill = stroke = true; break;
    case PaintEvenOddFillStroke: fill = stroke = evenOdd = true; break;
    case PaintCloseFillStroke: fill = stroke = close = true; break;
    case PaintCloseEvenOddFillStroke: fill = stroke = evenOdd = close = true; break;
    default: break;
    }
}

bool Gf_PathNode::isRectangle() const
{
    if (onlyRect) return true;
    size_t n = elements.size();
    if (n < 4 || n > 6) return false;
    Gf_PathElement p[6];
    size_t k = 0;
    for (const Gf_PathElement& e : elements) p[k++] = e;
    for (int i = 0; i < 3; ++i)
        if (p[i].x != p[i + 1].x && p[i].y != p[i + 1].y) return false;
    if (n < 6) return true;
    return p[4].x == p[0].x && p[4].y == p[0].y;
}

Gf_PathNode* Gf_PathNode::fromRect(const Gf_Rect& r)
{
    auto* node = new Gf_PathNode;
    node->elements.reserve(5);
    node->moveTo(r.x0, r.y0);
    node->lineTo(r.x1, r.y0);
    node->lineTo(r.x1, r.y1);
    node->lineTo(r.x0, r.y1);
    node->closePath();
    node->setPaintKind(PaintNone);
    node->clip = true;
    node->onlyRect = true;
    return node;
}

Gf_Rect Gf_PathNode::elementBox() const
{
    Gf_Rect b;
    bool first = elements.size() >= 2;  // the box starts at the first point
    elements.forEach([&](const Gf_PathElement& e) {
        if (first) b = Gf_Rect(e.x, e.y, e.x, e.y);
        first = false;
        if (e.command < 1 || e.command > 14) return;
        b.x0 = std::min(b.x0, e.x);
        b.y0 = std::min(b.y0, e.y);
        b.x1 = std::max(b.x1, e.x);
        b.y1 = std::max(b.y1, e.y);
    });
    return b;
}

Gf_Rect Gf_PathNode::bounds(const Gf_Matrix& ctm) const
{
    const Gf_Rect box = elementBox();
    if (!stroke) return ctm.transformRect(box);
    if (elements.empty()) return Gf_Rect();

    // A stroke reaches half the line width beyond the path, where the line
    // width is at least what a renderer draws (0.65 device pixels); a miter
    // tip reaches at most miterLimit times that, a square cap's corner sqrt(2)
    // times. Widened in user space before the matrix, so a skewed or
    // non-uniform matrix is covered too.
    double scale = ctm.expansion();
    double width = std::fabs(lineStyle()->width);
    if (scale > 0) width = std::max(width, 0.65 / scale);
    double reach = 1.0;
    if (lineStyle()->join == 0) reach = std::max(reach, std::fabs(lineStyle()->miterLimit));
    if (lineStyle()->cap == 2) reach = std::max(reach, std::sqrt(2.0));
    double e = 0.5 * width * reach;
    if (!std::isfinite(e)) return gf_UnboundedRect();
    Gf_Rect user(box.x0 - e, box.y0 - e, box.x1 + e, box.y1 + e);
    Gf_Rect r = ctm.transformRect(user);
    return Gf_Rect(r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1);
}
