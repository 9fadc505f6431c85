// The display tree: what interpreting a content stream leaves behind. One
// node per painting, state-change and grouping event, in painting order,
// under the root group of a Gf_DisplayList. Containers own their children;
// resources are held by counted handles, and nodes keep the parts of the
// graphics state they need (colours and line styles as shared records, see
// content/node_store.h), so walkers never look back at the interpreter.
//
// Bounds use two special rectangles: all zeros is empty (adds nothing), and
// x0 > x1 (conventionally 1, 1, -1, -1) is unbounded (covers everything).
// Walkers over whole trees (deletion, bounds) use an explicit stack, so the
// depth of a tree costs heap, never the call stack. Nodes come either from
// new or from the tree's store (pooled); gf_DestroyDisplayNode ends both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "content/node_store.h"
#include "resources/gstate.h"

class Gf_ContainerNode;
class Gf_SMaskNode;

// A node's optional-content owner (null: always visible) with the name it
// goes by in the content that drew the node (one group may go by different
// names in different resource dictionaries; empty when unknown). Most nodes
// have none: one pointer, both on the heap only when there is an owner.
class Gf_NodeOwner {
public:
    Gf_NodeOwner() = default;
    Gf_NodeOwner(const Gf_NodeOwner&) = delete;
    Gf_NodeOwner& operator=(const Gf_NodeOwner&) = delete;

    explicit operator bool() const { return record_ != nullptr; }
    Pdf_Properties* get() const;
    operator Pdf_PropertiesR() const;
    const std::string& name() const;
    // Replaces owner and name; a null owner clears both.
    void set(const Pdf_PropertiesR& properties, const std::string& name);

    bool operator==(const Gf_NodeOwner& other) const;
    bool operator==(const Pdf_PropertiesR& other) const;

private:
    struct Record {
        Pdf_PropertiesR properties;
        std::string name;
    };
    std::unique_ptr<Record> record_;
};

class Gf_DisplayNode {
public:
    enum NodeType {
        NodeXObject = 0,
        NodeGroup = 1,
        NodeTransform = 2,
        NodeGState = 3,
        NodePath = 4,
        NodeTextString = 5,
        NodeImage = 6,
        NodeShade = 7,
        NodeTextGroup = 8,
        NodeSMask = 9,
    };

    virtual ~Gf_DisplayNode();
    Gf_DisplayNode(const Gf_DisplayNode&) = delete;
    Gf_DisplayNode& operator=(const Gf_DisplayNode&) = delete;

    // The node's box in device space under ctm.
    virtual Gf_Rect bounds(const Gf_Matrix& ctm) const = 0;
    // Moves the node; nothing moves in the classes here.
    virtual void translate(double dx, double dy);

    // Replaces the optional-content owner (null: always visible) and the
    // name it goes by in the content that drew the node (empty when unknown).
    void setOwner(const Pdf_PropertiesR& owner, const std::string& name = std::string());
    bool isContainer() const { return type == NodeGroup || type == NodeXObject || type == NodeSMask; }

    Gf_ContainerNode* parent = nullptr;
    Gf_NodeOwner owner;
    // Last, so that a derived class's bytes and flags fill the rest of the
    // base's last eight bytes.
    int8_t type = -1;
    // Built in a Gf_NodeStore's blocks: destroyed in place, never freed.
    bool pooled = false;

protected:
    Gf_DisplayNode() = default;
};

class Gf_ContainerNode : public Gf_DisplayNode {
public:
    // Deletes the whole subtree without recursing.
    ~Gf_ContainerNode() override;

    // Appends node (taking ownership), makes this its parent; returns node.
    Gf_DisplayNode* push(Gf_DisplayNode* node);

    // Grown in a block of their own while the container is open; the
    // interpreter settles them into the tree's store when it closes.
    Gf_NodeArray<Gf_DisplayNode*> children;

protected:
    Gf_ContainerNode() = default;
};

class Gf_GroupNode : public Gf_ContainerNode {
public:
    Gf_GroupNode() { type = NodeGroup; }
    // The union of the children, each under the matrices of the transform
    // nodes before it in this group.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;
};

class Gf_TransformNode : public Gf_DisplayNode {
public:
    explicit Gf_TransformNode(const Gf_Matrix& m) : matrix(m) { type = NodeTransform; }
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    Gf_Matrix matrix;  // the operand of one cm
};

class Gf_GStateNode : public Gf_DisplayNode {
public:
    Gf_GStateNode() { type = NodeGState; }
    ~Gf_GStateNode() override;
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    Gf_Matrix matrix;  // always the identity
    Pdf_ExtGStateR state;
    std::string name;
    Gf_SMaskNode* softMask = nullptr;  // owned; null without a soft-mask group
};

class Gf_XObjectNode : public Gf_ContainerNode {
public:
    Gf_XObjectNode() { type = NodeXObject; }
    // The first child's box under matrix x ctm.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    std::string name;  // the resource name
    Gf_Matrix matrix;  // the form's /Matrix; the identity around an image
    Pdf_StrokeState lineStyle;
    Pdf_TextState textState;
    Pdf_Material strokeColor, fillColor;
    Pdf_XObjectR xobject;  // null around an image
};

class Gf_SMaskNode : public Gf_ContainerNode {
public:
    Gf_SMaskNode() { type = NodeSMask; }
    // The first child's box under matrix x ctm.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    Gf_Matrix matrix;  // the group form's /Matrix
    Pdf_StrokeState lineStyle;
    Pdf_TextState textState;
    Pdf_Material strokeColor, fillColor;
    Pdf_XObjectR group;
};

class Gf_ImageNode : public Gf_DisplayNode {
public:
    Gf_ImageNode() { type = NodeImage; }
    // The unit square through ctm.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    Pdf_ImageR image;
    double alpha = 1.0;
    Pdf_Material fillColor;  // the colour of an image mask
    std::string name;        // empty for an inline image
};

class Gf_ShadeNode : public Gf_DisplayNode {
public:
    Gf_ShadeNode() { type = NodeShade; }
    // The shading's /BBox in device space; unbounded for a shading without
    // one (it fills the clip).
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    Pdf_ShadeR shade;
    std::string name;
};

class Gf_PathNode : public Gf_DisplayNode {
public:
    enum PaintKind {
        PaintStroke = 0,
        PaintCloseStroke = 1,
        PaintFill = 2,
        PaintEvenOddFill = 3,
        PaintFillStroke = 4,
        PaintEvenOddFillStroke = 5,
        PaintCloseFillStroke = 6,
        PaintCloseEvenOddFillStroke = 7,
        PaintNone = 8,
    };

    // Fresh line style and colours of the node's own.
    Gf_PathNode() { initFlags(); }
    // The given line style and colours.
    explicit Gf_PathNode(const Gf_SharedPathStyle& s) : style(s) { initFlags(); }
    // The element box under ctm; a stroked path is widened to hold its line
    // (width, the thinnest line a renderer draws, miter tips and square
    // caps) and one more device pixel.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;
    // The box of the element points in user space, close elements left out;
    // a path of one element spans from the origin to its point. Measured on
    // every call: nothing is cached.
    Gf_Rect elementBox() const;

    void moveTo(double x, double y) { elements.push_back({x, y, Gf_PathElement::PathMoveTo}); }
    void lineTo(double x, double y) { elements.push_back({x, y, Gf_PathElement::PathLineTo}); }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Appends a close element unless the path is empty or already closed.
    void closePath();
    // Stores the kind and sets fill, stroke, evenOdd and close from it.
    void setPaintKind(int kind);
    // True for a path that is one axis-aligned rectangle.
    bool isRectangle() const;
    // A clip path (PaintNone) around r.
    static Gf_PathNode* fromRect(const Gf_Rect& r);

    // The kind and the flags are bytes and bits in the base's last eight
    // bytes.
    uint8_t paint = PaintStroke;
    bool clip : 1;
    bool fill : 1;
    bool stroke : 1;
    bool evenOdd : 1;  // the fill rule
    bool close : 1;
    bool onlyRect : 1;
    bool clipEvenOdd : 1;  // the clip rule, when clip is set
    Gf_PathElements elements;
    // The line style and colours: read through the three calls below; the
    // edit and set calls unshare the record first.
    Gf_SharedPathStyle style;

    const Gf_SharedStrokeState& lineStyle() const { return style->line; }
    const Gf_SharedMaterial& strokeColor() const { return style->stroke; }
    const Gf_SharedMaterial& fillColor() const { return style->fill; }
    Pdf_StrokeState& editLineStyle() { return style.edit().line.edit(); }
    void setStrokeColor(const Pdf_Material& m) { style.edit().stroke = m; }
    void setFillColor(const Pdf_Material& m) { style.edit().fill = m; }

private:
    void initFlags()
    {
        type = NodePath;
        clip = stroke = evenOdd = close = clipEvenOdd = false;
        fill = onlyRect = true;
    }
};

// Ends a node and everything it owns: a pooled node is destroyed in place
// (its store frees the memory later), any other node is deleted.
void gf_DestroyDisplayNode(Gf_DisplayNode* node);

// Union of two boxes with the empty and unbounded conventions.
Gf_Rect gf_UnionBounds(const Gf_Rect& acc, const Gf_Rect& r);
// The unbounded rectangle (1, 1, -1, -1).
inline Gf_Rect gf_UnboundedRect() { return Gf_Rect(1, 1, -1, -1); }
