// The display tree's store: nodes and path elements in the tree's blocks,
// one shared record per distinct colour and line style, arrays that settle
// into the store, and trees freed with their store whatever mix of pooled
// and allocated nodes they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "content/content_fixture.h"
#include "content/node_store.h"
#include "content/text_node.h"
#include "resources/colour/colorspace.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"
#include "resources/pattern/pattern.h"
#include "resources/shading/shade.h"
#include "tools/tree_counts.h"

namespace {

struct Ran {
    std::unique_ptr<ContentDoc> doc;
    std::unique_ptr<Pdf_ContentInterpreter> in;
};

Ran run(const std::string& content, const std::string& resources = "<< >>", std::vector<std::string> extra = {})
{
    initEngine();
    pdf_InitContentResources();
    Ran r;
    r.doc = pageWith(content, resources, std::move(extra));
    EXPECT_EQ(r.doc->err, nullptr);
    r.in = std::make_unique<Pdf_ContentInterpreter>();
    Gf_Error* err = r.doc->run(*r.in);
    EXPECT_EQ(err, nullptr) << (err ? err->message : "");
    return r;
}

std::vector<const Gf_PathNode*> pathsOf(const Gf_ContainerNode* c)
{
    std::vector<const Gf_PathNode*> out;
    for (const Gf_DisplayNode* n : c->children)
        if (n->type == Gf_DisplayNode::NodePath) out.push_back(static_cast<const Gf_PathNode*>(n));
    return out;
}

}  // namespace

TEST(NodeStore, OneRecordPerDistinctColourAndLineStyle)
{
    // Each row paints paths in the colours and widths listed; the paths of
    // equal settings share one record and the values read back as set.
    struct Path {
        double r, g, b, width;
    };
    struct Case {
        const char* name;
        std::vector<Path> paths;
        size_t colours;  // distinct fills; the initial black stroke is counted apart
        size_t widths;
    };
    const std::vector<Case> cases = {
        {"one colour", {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}, 1, 1},
        {"alternating colours", {{1, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}}, 2, 1},
        {"three colours, two widths", {{1, 0, 0, 2}, {0, 1, 0, 1}, {0, 0, 1, 2}, {0, 1, 0, 2}, {1, 0, 0, 1}}, 3, 2},
        {"every path its own colour", {{0.1, 0, 0, 1}, {0.2, 0, 0, 1}, {0.3, 0, 0, 1}, {0.4, 0, 0, 3}}, 4, 2},
    };
    for (const Case& c : cases) {
        std::string content;
        for (const Path& p : c.paths)
            content += std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b) + " rg " +
                       std::to_string(p.width) + " w 0 0 m 10 10 l B\n";
        Ran r = run(content);
        std::vector<const Gf_PathNode*> paths = pathsOf(r.in->displayList()->root);
        ASSERT_EQ(paths.size(), c.paths.size()) << c.name;
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_DOUBLE_EQ(paths[i]->fillColor()->components[0], c.paths[i].r) << c.name << " path " << i;
            EXPECT_DOUBLE_EQ(paths[i]->fillColor()->components[1], c.paths[i].g) << c.name << " path " << i;
            EXPECT_DOUBLE_EQ(paths[i]->fillColor()->components[2], c.paths[i].b) << c.name << " path " << i;
            EXPECT_DOUBLE_EQ(paths[i]->lineStyle()->width, c.paths[i].width) << c.name << " path " << i;
            for (size_t j = 0; j < i; ++j) {
                const bool sameColour = c.paths[i].r == c.paths[j].r && c.paths[i].g == c.paths[j].g &&
                                        c.paths[i].b == c.paths[j].b;
                EXPECT_EQ(paths[i]->fillColor().sameRecord(paths[j]->fillColor()), sameColour) << c.name << i << j;
                EXPECT_EQ(paths[i]->lineStyle().sameRecord(paths[j]->lineStyle()),
                          c.paths[i].width == c.paths[j].width)
                    << c.name << i << j;
                EXPECT_TRUE(paths[i]->strokeColor().sameRecord(paths[j]->strokeColor())) << c.name;
                // One style record per distinct colour and width.
                EXPECT_EQ(paths[i]->style.sameRecord(paths[j]->style),
                          sameColour && c.paths[i].width == c.paths[j].width)
                    << c.name << i << j;
            }
        }
        const Gf_NodeStore* store = r.in->displayList()->store;
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->materialCount(), c.colours + 1) << c.name;
        EXPECT_EQ(store->strokeStateCount(), c.widths) << c.name;
    }
}

// Records that differ only in which of two separate but alike resources
// they hold are different records, yet they hash alike: the hash follows the
// values and never the resources' addresses, so the store's buckets, and the
// work of finding a record, do not change with where the heap puts them.
TEST(NodeStore, RecordsHashByTheirValuesNotByWhereTheirResourcesLie)
{
    Pdf_ColorSpaceR space1(new Pdf_DeviceRgbColorSpace), space2(new Pdf_DeviceRgbColorSpace);
    Pdf_ColorSpaceR indexed1(new Pdf_DeviceGrayColorSpace), indexed2(new Pdf_DeviceGrayColorSpace);
    Pdf_PatternR pattern1(new Pdf_Pattern), pattern2(new Pdf_Pattern);
    Pdf_ShadeR shade1(new Pdf_Shade), shade2(new Pdf_Shade);
    Pdf_Material a, b;
    for (Pdf_Material* m : {&a, &b}) {
        m->kind = Pdf_Material::MaterialPattern;
        m->components[0] = 0.25;
        m->colorSpaceName = "CS0";
        m->patternName = "P0";
        m->operandCount = 1;
        m->operands[0] = 0.25;
    }
    a.colorSpace = space1;
    b.colorSpace = space2;
    a.indexed = indexed1;
    b.indexed = indexed2;
    a.pattern = pattern1;
    b.pattern = pattern2;
    a.shade = shade1;
    b.shade = shade2;
    EXPECT_FALSE(gf_SameMaterial(a, b));
    EXPECT_EQ(gf_MaterialHash(a), gf_MaterialHash(b));
    // The values themselves are hashed.
    Pdf_Material c = b;
    c.components[0] = 0.5;
    EXPECT_NE(gf_MaterialHash(b), gf_MaterialHash(c));
    c = b;
    c.patternName = "P1";
    EXPECT_NE(gf_MaterialHash(b), gf_MaterialHash(c));

    Pdf_TextState t1, t2;
    t1.font = Pdf_FontR(new Pdf_Font);
    t2.font = Pdf_FontR(new Pdf_Font);
    t1.fontName = t2.fontName = "F1";
    t1.fontSize = t2.fontSize = 12;
    EXPECT_FALSE(gf_SameTextState(t1, t2));
    EXPECT_EQ(gf_TextStateHash(t1), gf_TextStateHash(t2));
    t2.fontSize = 10;
    EXPECT_NE(gf_TextStateHash(t1), gf_TextStateHash(t2));

    // Path styles: separate records of alike values, holding the two colours.
    Gf_PathStyle s1{Gf_SharedStrokeState(Pdf_StrokeState()), Gf_SharedMaterial(a), Gf_SharedMaterial(a)};
    Gf_PathStyle s2{Gf_SharedStrokeState(Pdf_StrokeState()), Gf_SharedMaterial(b), Gf_SharedMaterial(b)};
    EXPECT_EQ(gf_PathStyleHash(s1), gf_PathStyleHash(s2));
    Gf_PathStyle s3{s2.line, s2.stroke, Gf_SharedMaterial(c)};
    EXPECT_NE(gf_PathStyleHash(s2), gf_PathStyleHash(s3));
}

TEST(NodeStore, TextRunsShareTheirStatesAndKeepTheirGlyphs)
{
    Ran r = run("BT /F1 12 Tf 0 g (abc) Tj 1 0 0 rg (de) Tj 0 g (f) Tj ET",
                "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    const Gf_GroupNode* root = r.in->displayList()->root;
    ASSERT_EQ(root->children.size(), 1u);
    ASSERT_EQ(root->children[0]->type, Gf_DisplayNode::NodeTextGroup);
    const auto* group = static_cast<const Gf_TextGroupNode*>(root->children[0]);
    ASSERT_EQ(group->children.size(), 3u);
    const Gf_TextString* a = group->children[0];
    const Gf_TextString* b = group->children[1];
    const Gf_TextString* c = group->children[2];
    EXPECT_EQ(a->glyphs.size(), 3u);
    EXPECT_EQ(b->glyphs.size(), 2u);
    EXPECT_EQ(c->glyphs.size(), 1u);
    EXPECT_EQ((*a->glyphs.begin()).code, 'a');
    EXPECT_EQ((*++b->glyphs.begin()).code, 'e');
    EXPECT_EQ((*c->glyphs.begin()).code, 'f');
    EXPECT_TRUE(a->textState.sameRecord(b->textState));
    EXPECT_TRUE(a->textState.sameRecord(c->textState));
    EXPECT_EQ(a->textState->fontSize, 12);
    EXPECT_FALSE(a->fillMaterial.sameRecord(b->fillMaterial));
    EXPECT_TRUE(a->fillMaterial.sameRecord(c->fillMaterial));  // black again
    EXPECT_DOUBLE_EQ(b->fillMaterial->components[0], 1);
    // The second run starts where the first one ends.
    Gf_TextGlyph g;
    double ax = 0, bx = 0, y;
    Gf_TextCursor onA(*a), onB(*b);
    while (onA.next(&g, &ax, &y)) {
    }
    ASSERT_TRUE(onB.next(&g, &bx, &y));
    EXPECT_GT(bx, ax);
    EXPECT_EQ(bx, onA.pen().e);
}

TEST(NodeStore, PathsTakeAFractionOfAKilobyteEach)
{
    // 40,000 paths of two and five elements, as a large drawing has them:
    // nodes and packed elements come from the store's blocks, about a
    // hundred bytes per path with the blocks' unused tails included (a
    // 56-byte node, 17 or 18 bytes of elements).
    const int count = 40000;
    std::string content;
    content.reserve(size_t(count) * 24);
    for (int i = 0; i < count; ++i)
        content += i % 2 ? std::to_string(i % 500) + " 7 m 9 9 l S\n" : std::to_string(i % 500) + " 3 4 5 re f\n";
    Ran r = run(content);
    const Gf_GroupNode* root = r.in->displayList()->root;
    ASSERT_EQ(root->children.size(), size_t(count));
    for (const Gf_DisplayNode* n : root->children) ASSERT_TRUE(n->pooled);
    const Gf_NodeStore* store = r.in->displayList()->store;
    EXPECT_GE(store->blockBytes(), size_t(count) * sizeof(Gf_PathNode));
    EXPECT_LE(store->blockBytes(), size_t(count) * 112) << store->blockBytes() / count << " bytes per path";
    EXPECT_EQ(store->materialCount(), 1u);
    EXPECT_EQ(store->strokeStateCount(), 1u);
    const auto* rect = static_cast<const Gf_PathNode*>(root->children[0]);
    const auto* line = static_cast<const Gf_PathNode*>(root->children[1]);
    const std::vector<Gf_PathElement> rectElements(rect->elements.begin(), rect->elements.end());
    const std::vector<Gf_PathElement> lineElements(line->elements.begin(), line->elements.end());
    ASSERT_EQ(rectElements.size(), 5u);
    ASSERT_EQ(lineElements.size(), 2u);
    EXPECT_EQ(rectElements[2].x, 4);  // 0 3 4 5 re: the corner (0 + 4, 3 + 5)
    EXPECT_EQ(rectElements[2].y, 8);
    EXPECT_EQ(rectElements[4].command, Gf_PathElement::PathClose);
    EXPECT_EQ(lineElements[0].x, 1);
    EXPECT_EQ(lineElements[1].y, 9);
}

TEST(NodeStore, SharedRecordsAreCopiedBeforeTheyChange)
{
    Gf_SharedMaterial aFill, bFill, aStroke;
    Pdf_Material red;
    red.kind = Pdf_Material::MaterialColor;
    red.components[0] = 1;
    aFill = red;
    bFill = aFill;
    ASSERT_TRUE(aFill.sameRecord(bFill));
    bFill.edit().components[0] = 0.5;
    EXPECT_FALSE(aFill.sameRecord(bFill));
    EXPECT_EQ(aFill->components[0], 1);
    EXPECT_EQ(bFill->components[0], 0.5);
    // Assigning a value to a shared handle leaves the other holder alone.
    aStroke = aFill;
    aStroke = Pdf_Material();
    EXPECT_EQ(aFill->components[0], 1);
    EXPECT_EQ(aStroke->kind, Pdf_Material::MaterialMask);

    // Two paths on one style record: a change through one path leaves the
    // other's line style and colours alone.
    Gf_PathNode a;
    a.setFillColor(red);
    Gf_PathNode b(a.style);
    ASSERT_TRUE(a.style.sameRecord(b.style));
    b.editLineStyle().width = 3;
    b.setStrokeColor(red);
    EXPECT_EQ(a.lineStyle()->width, 1);
    EXPECT_EQ(a.strokeColor()->kind, Pdf_Material::MaterialMask);
    EXPECT_EQ(a.fillColor()->components[0], 1);
    EXPECT_EQ(b.lineStyle()->width, 3);
    EXPECT_EQ(b.strokeColor()->components[0], 1);
    EXPECT_TRUE(a.fillColor().sameRecord(b.fillColor()));  // untouched parts stay shared

    // A store's record keeps its value while nodes edit their copies.
    Gf_NodeStore store;
    Gf_SharedMaterial interned = store.material(red);
    Gf_SharedMaterial copy = interned;
    copy.edit().components[1] = 1;
    EXPECT_TRUE(store.material(red).sameRecord(interned));
    EXPECT_EQ(store.material(red)->components[1], 0);
    EXPECT_EQ(store.materialCount(), 1u);
}

TEST(NodeStore, ArraysSettleIntoTheStoreAndGrowAgainAfterwards)
{
    // Sizes around the store's block sizes, the largest far beyond them,
    // each in a fresh store (whose first block is the smallest) and in one
    // store taking them all: each array reads back as the vector built
    // beside it.
    Gf_NodeStore shared;
    const size_t sizes[] = {0, 1, 5, 100, 1000, 10000, 30000, 200000, 0, 1000};
    for (int k = 0; k < 2 * int(std::size(sizes)); ++k) {
        const size_t n = sizes[k / 2];
        const bool fresh = k % 2 == 0;
        Gf_NodeStore own;
        Gf_NodeStore& store = fresh ? own : shared;
        Gf_PathElements elements;
        std::vector<Gf_PathElement> expected;
        for (size_t i = 0; i < n; ++i) {
            Gf_PathElement e{double(i), -double(i) / 2, int(i % 3) + 1};
            elements.push_back(e);
            expected.push_back(e);
        }
        elements.settle(&store);
        elements.settle(&store);  // a second settle changes nothing
        auto sameAsExpected = [&] {
            if (elements.size() != expected.size()) return false;
            size_t i = 0;
            for (const Gf_PathElement& e : elements) {
                if (e.x != expected[i].x || e.y != expected[i].y || e.command != expected[i].command) return false;
                ++i;
            }
            return i == expected.size();
        };
        EXPECT_TRUE(sameAsExpected()) << n << " elements settled, fresh store " << fresh;
        EXPECT_EQ(elements.packed(), n > 0);
        // Packed: a tag byte and two floats (whole numbers and halves) each.
        EXPECT_GE(store.blockBytes(), n * 9);
        // Growing a settled array unpacks it into a block of its own first.
        elements.push_back({7, 8, Gf_PathElement::PathClose});
        expected.push_back({7, 8, Gf_PathElement::PathClose});
        EXPECT_FALSE(elements.packed());
        EXPECT_NE(elements.building(), nullptr);
        EXPECT_TRUE(sameAsExpected()) << n << " elements grown again, fresh store " << fresh;
    }
}

namespace {

// Paths as the packing meets them: each element list goes in, is packed into
// a store and must come back bit for bit (signs of zero and NaN payloads
// included).
struct PackCase {
    const char* label;
    std::vector<Gf_PathElement> elements;
};

std::vector<PackCase> packCases()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double dmax = std::numeric_limits<double>::max();
    const double fmax = double(std::numeric_limits<float>::max());
    const double fsub = double(std::numeric_limits<float>::denorm_min()) * 3;  // a float, subnormal
    const double dsub = 1e-310;                                              // a double only
    const double x = 0.1, y = 0.2, w = 0.3, h = 0.7;                          // no float among them
    using E = Gf_PathElement;
    const int M = E::PathMoveTo, L = E::PathLineTo, C = E::PathCurveTo, H = E::PathClose;
    return {
        {"empty", {}},
        {"integers", {{1, 2, M}, {300, -400, L}, {16777216, -16777217, L}}},
        {"halves and quarters", {{0.5, -2.5, M}, {1e6 + 0.25, -0.75, L}}},
        {"not floats", {{0.1, 1.0 / 3, M}, {2.0 / 3, -0.2, L}}},
        {"one float, one double", {{0.1, 4, M}, {4, 0.1, L}}},
        {"huge and tiny", {{1e300, -1e300, M}, {dmax, -dmax, L}, {fmax, -fmax, L}, {3.5e38, fsub, L}, {dsub, -dsub, L}}},
        {"zeros of both signs, infinities, NaN", {{-0.0, 0.0, M}, {inf, -inf, L}, {nan, 1, L}, {-nan, -0.0, L}}},
        {"a curve", {{0, 0, M}, {0.1, 10, C}, {20, 1.0 / 7, C}, {30, 40, C}, {0, 0, H}}},
        {"a rectangle of whole numbers", {{10, 20, M}, {14.5, 20, L}, {14.5, 23, L}, {10, 23, L}, {0, 0, H}}},
        {"a rectangle of sizes that are not floats",
         {{x, y, M}, {x + w, y, L}, {x + w, y + h, L}, {x, y + h, L}, {0, 0, H}}},
        {"a huge rectangle with a tiny side",
         {{1e20, 5, M}, {1e20 + 1e-3, 5, L}, {1e20 + 1e-3, 5 + 1e-30, L}, {1e20, 5 + 1e-30, L}, {0, 0, H}}},
        {"two rectangles after a line",
         {{0, 0, M}, {1, 1, L}, {0, 0, M}, {2, 0, L}, {2, 3, L}, {0, 3, L}, {0, 0, H},
          {-0.0, 1, M}, {0.5, 1, L}, {0.5, 1.5, L}, {-0.0, 1.5, L}, {0, 0, H}}},
        {"almost rectangles",
         {{0, 0, M}, {2, 0.5, L}, {2, 3, L}, {0, 3, L}, {0, 0, H},           // a slanted bottom
          {0, 0, M}, {2, 0, L}, {2, 3, L}, {0, 3, L}, {-0.0, 0, H},          // a close at -0
          {0, 0, M}, {2, 0, L}, {2, 3, L}, {0, 3, L}, {0, 0, L},             // no close
          {0, 0, M}, {2, 0, L}, {2, 3, L}, {0, 3, L}}},                       // cut short
        {"closes", {{5, 5, M}, {0, 0, H}, {0, 0, H}, {7, 8, H}, {0.1, -0.0, H}}},
        {"other commands", {{1, 2, 0}, {3.5, 0.1, 5}, {0, 0, 14}, {-1, -1, -1}, {2, 2, 0x4F | 0x100}}},
    };
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult sameElements(const std::vector<Gf_PathElement>& got,
                                        const std::vector<Gf_PathElement>& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " elements instead of " << want.size();
    for (size_t i = 0; i < want.size(); ++i)
        if (!sameBits(got[i].x, want[i].x) || !sameBits(got[i].y, want[i].y) || got[i].command != want[i].command)
            return ::testing::AssertionFailure() << "element " << i << ": (" << got[i].x << ", " << got[i].y << ", "
                                                 << got[i].command << ") instead of (" << want[i].x << ", "
                                                 << want[i].y << ", " << want[i].command << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(NodeStore, PackedElementsReadBackBitForBit)
{
    Gf_NodeStore store;
    std::vector<Gf_PathElement> all;
    for (const PackCase& c : packCases()) {
        SCOPED_TRACE(c.label);
        Gf_PathElements elements;
        for (const Gf_PathElement& e : c.elements) elements.push_back(e);
        elements.settle(&store);
        EXPECT_EQ(elements.packed(), !c.elements.empty());
        EXPECT_EQ(elements.size(), c.elements.size());
        EXPECT_TRUE(sameElements({elements.begin(), elements.end()}, c.elements));
        std::vector<Gf_PathElement> scratch;
        const Gf_PathElement* flat = elements.flat(scratch);
        EXPECT_TRUE(sameElements({flat, flat + elements.size()}, c.elements));
        if (!c.elements.empty()) {
            EXPECT_TRUE(sameElements({elements.back()}, {c.elements.back()}));
        }
        all.insert(all.end(), c.elements.begin(), c.elements.end());
    }
    // Everything in one path: records follow each other whatever their sizes.
    Gf_PathElements elements;
    for (const Gf_PathElement& e : all) elements.push_back(e);
    elements.settle(&store);
    EXPECT_TRUE(sameElements({elements.begin(), elements.end()}, all));
}

TEST(NodeStore, InterpretedPathsReadBackAsBuilt)
{
    // The interpreter's own paths (re, curves, v and y, closes) with numbers
    // that are floats and that are not: the packed tree gives back the
    // elements the interpreter built.
    const std::string content =
        "0.1 0.2 0.3 0.7 re 10 20 4.5 3 re f\n"
        "1 2 m 3.25 4 l 0.1 0.2 0.3 0.4 0.5 0.6 c 7 7 8 8 v 9 9 10 10 y h S\n"
        "0.001 -2 0 0 re W n\n";
    Ran r = run(content);
    std::vector<const Gf_PathNode*> paths = pathsOf(r.in->displayList()->root);
    ASSERT_EQ(paths.size(), 3u);
    for (const Gf_PathNode* p : paths) EXPECT_TRUE(p->elements.packed());
    const double x = 0.1, y = 0.2, w = 0.3, h = 0.7;
    using E = Gf_PathElement;
    const int M = E::PathMoveTo, L = E::PathLineTo, C = E::PathCurveTo, H = E::PathClose;
    EXPECT_TRUE(sameElements({paths[0]->elements.begin(), paths[0]->elements.end()},
                             {{x, y, M}, {x + w, y, L}, {x + w, y + h, L}, {x, y + h, L}, {0, 0, H},
                              {10, 20, M}, {14.5, 20, L}, {14.5, 23, L}, {10, 23, L}, {0, 0, H}}));
    EXPECT_TRUE(sameElements({paths[1]->elements.begin(), paths[1]->elements.end()},
                             {{1, 2, M}, {3.25, 4, L}, {0.1, 0.2, C}, {0.3, 0.4, C}, {0.5, 0.6, C}, {0.5, 0.6, C},
                              {7, 7, C}, {8, 8, C}, {9, 9, C}, {10, 10, C}, {10, 10, C}, {0, 0, H}}));
    // 0.001 wide is widened to 0.1; 0 high to 0.1.
    EXPECT_TRUE(sameElements({paths[2]->elements.begin(), paths[2]->elements.end()},
                             {{1e-3, -2, M}, {1e-3 + 0.1, -2, L}, {1e-3 + 0.1, -2 + 0.1, L}, {1e-3, -2 + 0.1, L},
                              {0, 0, H}}));
}

TEST(NodeStore, ListsOutliveTheirInterpreterAndMixedTreesAreFreed)
{
    // A form (its box clip is a node made with new), a soft mask, text and
    // deep nesting in one tree; a node made with new is pushed into it too.
    // The list is kept after the interpreter is gone and read afterwards;
    // the sanitizers check that everything is freed once.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "q ";
    deep += "0 0 1 rg 1 1 m 2 2 l S ";
    for (int i = 0; i < 200; ++i) deep += "Q ";
    Ran r = run("/Fm Do /GS gs BT /F1 9 Tf (x) Tj ET " + deep,
                "<< /XObject << /Fm 5 0 R >> /ExtGState << /GS << /SMask << /S /Luminosity /G 6 0 R >> >> >> "
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                {streamObj("1 0 0 rg 0 0 5 5 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
                 streamObj("0 0 1 1 re f", "/Type /XObject /Subtype /Form /Group << /S /Transparency >> "
                                           "/BBox [0 0 1 1]")});
    Gf_DisplayList* list = gf_KeepDisplayList(r.in->displayList());
    auto* extra = new Gf_PathNode;
    extra->moveTo(1, 2);
    extra->lineTo(3, 4);
    list->root->push(extra);
    r.in.reset();

    TreeCounts c = countTree(list->root);
    EXPECT_EQ(c.xobjects, 1);
    EXPECT_EQ(c.smasks, 1);
    EXPECT_EQ(c.textRuns, 1);
    EXPECT_GE(c.groups, 200 + 1);  // the nesting and the root, besides those of the soft mask
    EXPECT_GE(c.depth, 200);
    EXPECT_GE(c.paths, 4);
    Gf_Rect box = list->root->bounds(Gf_Matrix());
    EXPECT_LE(box.x0, 0);
    EXPECT_GE(box.x1, 10);
    EXPECT_FALSE(extra->pooled);
    gf_DropDisplayList(list);
}
