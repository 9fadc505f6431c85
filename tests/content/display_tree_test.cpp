// The display tree: bounds with the empty and unbounded conventions, stroke
// widening, the rectangle test, and deep trees freed and measured without
// recursion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content/display_tree.h"
#include "resources/shading/shade.h"
#include "tools/tree_counts.h"

namespace {

void expectRect(const Gf_Rect& r, double x0, double y0, double x1, double y1)
{
    EXPECT_NEAR(r.x0, x0, 1e-9);
    EXPECT_NEAR(r.y0, y0, 1e-9);
    EXPECT_NEAR(r.x1, x1, 1e-9);
    EXPECT_NEAR(r.y1, y1, 1e-9);
}

Gf_PathNode* path(std::initializer_list<std::pair<double, double>> points)
{
    auto* p = new Gf_PathNode;
    bool first = true;
    for (auto& pt : points) {
        if (first) p->moveTo(pt.first, pt.second);
        else p->lineTo(pt.first, pt.second);
        first = false;
    }
    p->onlyRect = false;
    p->setPaintKind(Gf_PathNode::PaintFill);
    return p;
}

}  // namespace

TEST(DisplayTree, GroupBoundsFollowTheEmptyAndUnboundedRules)
{
    Gf_GroupNode empty;
    expectRect(empty.bounds(Gf_Matrix()), 0, 0, 0, 0);

    Gf_GroupNode stateOnly;
    stateOnly.push(new Gf_TransformNode(Gf_Matrix(2, 0, 0, 2, 0, 0)));
    stateOnly.push(new Gf_GStateNode);
    expectRect(stateOnly.bounds(Gf_Matrix()), 0, 0, 0, 0);

    Gf_GroupNode shaded;
    shaded.push(new Gf_ShadeNode);
    shaded.push(path({{1, 1}, {2, 2}}));
    Gf_Rect r = shaded.bounds(Gf_Matrix());
    EXPECT_GT(r.x0, r.x1);

    // A single move spans from the origin; two points span their box.
    Gf_GroupNode one;
    one.push(path({{5, 5}}));
    expectRect(one.bounds(Gf_Matrix()), 0, 0, 5, 5);
    Gf_GroupNode two;
    two.push(path({{5, 5}, {7, 9}}));
    expectRect(two.bounds(Gf_Matrix()), 5, 5, 7, 9);
}

TEST(DisplayTree, ShadingNodesMeasureTheShadingsBox)
{
    // /BBox [10 20 30 60] under a quarter turn and a shift by 100: x' = 100 - y,
    // y' = x; the group adds a path's box through the same matrix.
    const Gf_Matrix ctm(0, 1, -1, 0, 100, 0);
    Pdf_ShadeR boxed(new Pdf_Shade());
    boxed->bbox = Gf_Rect(10, 20, 30, 60);
    auto* node = new Gf_ShadeNode;
    node->shade = boxed;
    expectRect(node->bounds(ctm), 40, 10, 80, 30);
    Gf_GroupNode g;
    g.push(node);
    g.push(path({{0, 0}, {5, 5}}));
    expectRect(g.bounds(ctm), 40, 0, 100, 30);

    // No /BBox: it fills whatever clip it meets. A shading pattern given to
    // sh is drawn in the page's default space, which the node cannot know.
    Pdf_ShadeR open(new Pdf_Shade());
    Pdf_ShadeR pattern(new Pdf_Shade());
    pattern->bbox = Gf_Rect(10, 20, 30, 60);
    pattern->patternFlag = true;
    for (const Pdf_ShadeR& shade : {open, pattern}) {
        Gf_ShadeNode n;
        n.shade = shade;
        const Gf_Rect r = n.bounds(ctm);
        EXPECT_GT(r.x0, r.x1);
    }
}

TEST(DisplayTree, TransformsApplyInStreamOrderWithinTheirGroup)
{
    Gf_GroupNode g;
    g.push(new Gf_TransformNode(Gf_Matrix(1, 0, 0, 1, 10, 0)));  // later nodes: translate
    g.push(new Gf_TransformNode(Gf_Matrix(2, 0, 0, 2, 0, 0)));   // then scale first
    g.push(path({{1, 1}, {2, 2}}));
    expectRect(g.bounds(Gf_Matrix()), 12, 2, 14, 4);

    // A transform inside a nested group does not reach its later siblings.
    Gf_GroupNode outer;
    auto* inner = new Gf_GroupNode;
    inner->push(new Gf_TransformNode(Gf_Matrix(1, 0, 0, 1, 100, 100)));
    outer.push(inner);
    outer.push(path({{1, 1}, {2, 2}}));
    expectRect(outer.bounds(Gf_Matrix()), 1, 1, 2, 2);

    // An XObject node measures its first child under its matrix.
    Gf_GroupNode root;
    auto* x = new Gf_XObjectNode;
    x->matrix = Gf_Matrix(1, 0, 0, 1, 50, 0);
    auto* body = new Gf_GroupNode;
    body->push(path({{0, 0}, {1, 1}}));
    x->push(body);
    x->push(path({{500, 500}, {600, 600}}));  // not the first child: ignored
    root.push(x);
    expectRect(root.bounds(Gf_Matrix()), 50, 0, 51, 1);
}

TEST(DisplayTree, StrokeBoundsHoldTheLineItsJoinsAndCaps)
{
    struct Case {
        const char* label;
        double width, miter, scale;
        int join, cap;
        double expectedReach;  // device units beyond the path box
    } cases[] = {
        {"round join, width 2, scale 3", 2, 10, 3, 1, 0, 3 + 1},
        {"miter join, limit 10", 2, 10, 3, 0, 0, 0.5 * 2 * 10 * 3 + 1},
        {"square cap", 2, 10, 3, 2, 2, 0.5 * 2 * std::sqrt(2.0) * 3 + 1},
        {"hairline gets 0.65 px", 0, 10, 4, 1, 0, 0.5 * 0.65 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Gf_PathNode* p = path({{0, 0}, {10, 10}});
        p->setPaintKind(Gf_PathNode::PaintStroke);
        p->editLineStyle().width = c.width;
        p->editLineStyle().miterLimit = c.miter;
        p->editLineStyle().join = c.join;
        p->editLineStyle().cap = c.cap;
        Gf_Rect r = p->bounds(Gf_Matrix(c.scale, 0, 0, c.scale, 0, 0));
        expectRect(r, -c.expectedReach, -c.expectedReach, 10 * c.scale + c.expectedReach,
                   10 * c.scale + c.expectedReach);
        delete p;
    }
}

TEST(DisplayTree, PackedPathsMeasureAsTheirElements)
{
    // Each path twice: packed into a store and as plain elements; both give
    // the same bounds for filled, stroked and clipping paths under a few
    // matrices, and a fill or clip gives the box of the element points
    // (close elements left out; the origin joins paths of one element).
    using E = Gf_PathElement;
    const int M = E::PathMoveTo, L = E::PathLineTo, C = E::PathCurveTo, H = E::PathClose;
    const std::vector<std::vector<Gf_PathElement>> shapes = {
        {},
        {{5, 5, M}},
        {{-3, 2, M}, {0, 0, H}},
        {{0.1, 0.2, M}, {0.4, 0.2, L}, {0.4, 0.9, L}, {0.1, 0.9, L}, {0, 0, H}},
        {{10, 10, M}, {-4.5, 30, C}, {60, 1.0 / 3, C}, {20, 12, C}, {0, 0, H}},
        {{1e6, -1e6, M}, {1e6 + 0.5, -1e6, L}, {0, 0, H}, {7, 8, M}, {9, 1, L}},
    };
    const Gf_Matrix matrices[] = {Gf_Matrix(), Gf_Matrix(2, 0, 0, -3, 10, 700), Gf_Matrix(0.8, 0.6, -0.6, 0.8, 5, 5)};
    const int kinds[] = {Gf_PathNode::PaintFill, Gf_PathNode::PaintStroke, Gf_PathNode::PaintCloseFillStroke,
                         Gf_PathNode::PaintNone};
    Gf_NodeStore store;
    for (size_t s = 0; s < shapes.size(); ++s) {
        Gf_Rect box;
        for (size_t i = 0; i < shapes[s].size(); ++i) {
            const Gf_PathElement& e = shapes[s][i];
            if (i == 0 && shapes[s].size() >= 2) box = Gf_Rect(e.x, e.y, e.x, e.y);
            if (e.command == H) continue;
            box = Gf_Rect(std::min(box.x0, e.x), std::min(box.y0, e.y), std::max(box.x1, e.x), std::max(box.y1, e.y));
        }
        for (int kind : kinds) {
            Gf_PathNode packed, plain;
            for (Gf_PathNode* p : {&packed, &plain}) {
                for (const Gf_PathElement& e : shapes[s]) p->elements.push_back(e);
                p->setPaintKind(kind);
                p->clip = kind == Gf_PathNode::PaintNone;
                p->editLineStyle().width = 3;
            }
            packed.elements.settle(&store);
            ASSERT_EQ(packed.elements.packed(), !shapes[s].empty());
            for (const Gf_Matrix& m : matrices) {
                SCOPED_TRACE("shape " + std::to_string(s) + ", paint " + std::to_string(kind));
                const Gf_Rect a = packed.bounds(m), b = plain.bounds(m);
                EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1);
                const Gf_Rect e = packed.elementBox();
                EXPECT_TRUE(e.x0 == box.x0 && e.y0 == box.y0 && e.x1 == box.x1 && e.y1 == box.y1);
                if (!packed.stroke) {
                    const Gf_Rect want = m.transformRect(box);
                    EXPECT_TRUE(a.x0 == want.x0 && a.y0 == want.y0 && a.x1 == want.x1 && a.y1 == want.y1);
                }
            }
        }
    }
}

TEST(DisplayTree, RectangleTest)
{
    Gf_PathNode* closed = path({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    closed->closePath();
    EXPECT_TRUE(closed->isRectangle());
    Gf_PathNode* skew = path({{0, 0}, {10, 1}, {10, 10}, {0, 10}});
    EXPECT_FALSE(skew->isRectangle());
    Gf_PathNode fresh;
    EXPECT_TRUE(fresh.isRectangle());
    Gf_PathNode* clip = Gf_PathNode::fromRect(Gf_Rect(1, 2, 3, 4));
    EXPECT_TRUE(clip->clip);
    EXPECT_FALSE(clip->fill);
    EXPECT_EQ(clip->elements.size(), 5u);
    delete closed;
    delete skew;
    delete clip;
}

TEST(DisplayTree, DeepTreesAreMeasuredAndFreedWithoutRecursion)
{
    // 100,000 nested groups with soft-mask nodes along the way: deeper than
    // a call stack would allow.
    auto* root = new Gf_GroupNode;
    Gf_ContainerNode* at = root;
    for (int i = 0; i < 100000; ++i) {
        if (i % 1000 == 0) {
            auto* gs = new Gf_GStateNode;
            gs->softMask = new Gf_SMaskNode;
            gs->softMask->push(path({{0, 0}, {1, 1}}));
            at->push(gs);
        }
        auto* g = new Gf_GroupNode;
        at->push(g);
        at = g;
    }
    at->push(path({{3, 4}, {5, 6}}));
    expectRect(root->bounds(Gf_Matrix()), 3, 4, 5, 6);
    TreeCounts c = countTree(root);
    EXPECT_EQ(c.groups, 100001);
    EXPECT_EQ(c.smasks, 100);
    delete root;
}
