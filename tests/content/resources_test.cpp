// The operators that bring resources into the tree (Do, gs, BDC, colours),
// forms and soft masks that run themselves, and annotation appearances.
#include <gtest/gtest.h>


#include "annots/annot.h"
#include "content/content_fixture.h"
#include "document/pdfpage.h"
#include "resources/colour/colorspace.h"
#include "content/time_limit.h"
#include "support/log_capture.h"
#include "tools/tree_counts.h"

namespace {

// Form dictionary prefix shared by the form tests: a 10 by 10 BBox and object 4, the page's own
// resources, so a form resolves the same names as the page; callers append /Matrix or /OC.
const std::string kForm = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 4 0 R ";

// A page (object 3) with resources object 4 and content object 5; objects
// from 6 on are the extras.
struct Page {
    // The document and the interpreter both live in the returned Page, because the display tree
    // the tests walk belongs to the interpreter.
    std::unique_ptr<ContentDoc> doc;
    std::unique_ptr<Pdf_ContentInterpreter> in;
    // Stays empty when the run succeeds; otherwise it holds the error's message, so tests can
    // compare against expected failures.
    std::string error;
    TreeCounts counts;
    // Thread CPU time from just before the interpreter is built until the tree has been counted.
    double seconds = 0;
};

// Builds and runs a one-page document, recording the error instead of failing, then counts the
// resulting tree even after an error.
Page runPage(const std::string& content, const std::string& resources, std::vector<std::string> extra)
{
    pdf_InitContentResources();
    // Resources go in front of the content, so they become objects 4 and 5 and match the
    // references passed on the next line; the caller's extras follow from object 6.
    extra.insert(extra.begin(), {resources, streamObj(content)});
    Page p;
    p.doc = std::make_unique<ContentDoc>("5 0 R", "4 0 R", extra);
    EXPECT_EQ(p.doc->err, nullptr);
    double start = threadSeconds();
    p.in = std::make_unique<Pdf_ContentInterpreter>();
    // A failed run still leaves a partial display list, which is counted on the next line.
    if (Gf_Error* err = p.doc->run(*p.in)) p.error = err->message;
    p.counts = countTree(p.in->displayList()->root);
    p.seconds = threadSeconds() - start;
    return p;
}

// Returns nullptr for an index past the end, so callers can assert on it instead of reading out of
// range; the node is cast to a container without checking its type.
Gf_DisplayNode* child(Gf_DisplayNode* node, size_t i)
{
    auto* c = static_cast<Gf_ContainerNode*>(node);
    return i < c->children.size() ? c->children[i] : nullptr;
}

}  // namespace

// Do on an image gives an XObject node with no xobject and one image child. Do on a form gives an
// XObject node carrying the /Matrix (a 2, f 4). Under it sits a group that opens with a
// five-element clip built from the BBox, whose third element has x 10, followed by the form's
// stroked path.
TEST(ContentResources, ImageAndFormXObjectsBecomeNodes)
{
    Page p = runPage("/Im Do /Fm Do", "<< /XObject << /Im 6 0 R /Fm 7 0 R >> >>",
                     {streamObj("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                        "/ColorSpace /DeviceGray"),
                      streamObj("0 0 m 5 5 l S", kForm + "/Matrix [2 0 0 2 3 4]")});
    ASSERT_EQ(p.error, "");
    Gf_GroupNode* root = p.in->displayList()->root;
    ASSERT_EQ(root->children.size(), 2u);

    auto* image = static_cast<Gf_XObjectNode*>(root->children[0]);
    ASSERT_EQ(image->type, Gf_DisplayNode::NodeXObject);
    EXPECT_EQ(image->name, "Im");
    EXPECT_FALSE(image->xobject);
    ASSERT_EQ(image->children.size(), 1u);
    EXPECT_EQ(image->children[0]->type, Gf_DisplayNode::NodeImage);

    auto* form = static_cast<Gf_XObjectNode*>(root->children[1]);
    ASSERT_EQ(form->type, Gf_DisplayNode::NodeXObject);
    EXPECT_EQ(form->name, "Fm");
    EXPECT_EQ(form->matrix.a, 2);
    EXPECT_EQ(form->matrix.f, 4);
    Gf_DisplayNode* group = child(form, 0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->type, Gf_DisplayNode::NodeGroup);
    auto* clip = static_cast<Gf_PathNode*>(child(group, 0));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->clip);
    const std::vector<Gf_PathElement> clipElements(clip->elements.begin(), clip->elements.end());
    ASSERT_EQ(clipElements.size(), 5u);
    EXPECT_EQ(clipElements[2].x, 10);
    EXPECT_EQ(child(group, 1)->type, Gf_DisplayNode::NodePath);
    // Depth 1 after the run shows that the state pushed for the form was popped again.
    EXPECT_EQ(p.in->stateDepth(), 1u);
}

// gs adds a NodeGState node to the tree, and later operators pick up its values: /CA 0.5 becomes
// the image's alpha and /LW 4 the stroke width.
TEST(ContentResources, GraphicsStateDictionariesSetTheState)
{
    Page p = runPage("/GS1 gs /Im Do 0 0 m 1 1 l S", "<< /ExtGState << /GS1 6 0 R >> /XObject << /Im 7 0 R >> >>",
                     {"<< /Type /ExtGState /CA 0.5 /LW 4 /ca 0.25 >>",
                      streamObj("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                        "/ColorSpace /DeviceGray")});
    ASSERT_EQ(p.error, "");
    Gf_GroupNode* root = p.in->displayList()->root;
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(root->children[0]->type, Gf_DisplayNode::NodeGState);
    auto* image = static_cast<Gf_ImageNode*>(child(root->children[1], 0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->alpha, 0.5);
    EXPECT_EQ(static_cast<Gf_PathNode*>(root->children[2])->lineStyle()->width, 4);

    LogCapture log;
    // An unknown ExtGState name is only logged and does not stop the run.
    Page missing = runPage("/Nope gs", "<< >>", {});
    EXPECT_EQ(missing.error, "");
    EXPECT_TRUE(log.contains("Syntax Error: Missing extgstate resource"));
}

// rg 1.5 -0.2 0.5 is stored as 1, 0, 0.5. Passing two operands to sc under DeviceRGB and naming an
// unknown colour space both end the run with an error. After DeviceCMYK cs the initial fill has K
// (component 3) set to 1.
TEST(ContentResources, DeviceColoursAreClampedAndCountsChecked)
{
    Page p = runPage("1.5 -0.2 0.5 rg 0.3 G 0 0 m f", "<< >>", {});
    ASSERT_EQ(p.error, "");
    auto* path = static_cast<Gf_PathNode*>(p.in->displayList()->root->children[0]);
    EXPECT_EQ(path->fillColor()->components[0], 1);
    EXPECT_EQ(path->fillColor()->components[1], 0);
    EXPECT_EQ(path->fillColor()->components[2], 0.5);
    EXPECT_EQ(path->fillColor()->colorSpace, Pdf_ColorSpace::deviceRgb);
    EXPECT_EQ(path->strokeColor()->components[0], 0.3);

    EXPECT_EQ(runPage("/DeviceRGB cs 0.5 0.5 sc", "<< >>", {}).error, "Syntax Error: in content stream: sc/scn/SC/SCN");
    EXPECT_EQ(runPage("/CS9 cs", "<< >>", {}).error, "Syntax Error: Missing colorspace resource");
    Page cmyk = runPage("/DeviceCMYK cs 0 0 m f", "<< >>", {});
    auto* black = static_cast<Gf_PathNode*>(cmyk.in->displayList()->root->children[0]);
    EXPECT_EQ(black->fillColor()->components[3], 1.0);
}

// Content inside BDC ... EMC answers to the sequence's optional content even
// without a q of its own; an image with /OC keeps its own.
TEST(ContentResources, MarkedContentOwnsItsNodes)
{
    // The root gets four children: the stroked path, the image's XObject node, the group of q, and
    // the path after EMC. Only the last has no owner.
    Page p = runPage("/OC /L1 BDC 0 0 m 1 1 l S /Im Do q Q EMC 0 0 m S",
                     "<< /Properties << /L1 6 0 R >> /XObject << /Im 7 0 R >> >>",
                     {"<< /Type /OCG /Name (Layer) >>",
                      streamObj("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                        "/ColorSpace /DeviceGray")});
    ASSERT_EQ(p.error, "");
    Gf_GroupNode* root = p.in->displayList()->root;
    ASSERT_EQ(root->children.size(), 4u);
    Pdf_PropertiesR owner = root->children[0]->owner;
    EXPECT_TRUE(owner);
    EXPECT_EQ(root->children[1]->owner, owner);            // the image's XObject node
    EXPECT_EQ(child(root->children[1], 0)->owner, owner);  // and the image
    EXPECT_EQ(root->children[2]->owner, owner);            // the group of q
    EXPECT_FALSE(root->children[3]->owner);                // after EMC
}

TEST(ContentResources, FormsWithOptionalContentOwnTheirGroups)
{
    // The form's /OC gives an owner to both the XObject node and its group, and the form leaves no
    // marked content open afterwards.
    Page p = runPage("/Fm Do", "<< /XObject << /Fm 6 0 R >> >>",
                     {streamObj("q Q", kForm + "/OC 7 0 R"), "<< /Type /OCG /Name (Layer) >>"});
    ASSERT_EQ(p.error, "");
    Gf_DisplayNode* form = p.in->displayList()->root->children[0];
    EXPECT_TRUE(form->owner);
    Gf_DisplayNode* group = child(form, 0);
    EXPECT_EQ(group->owner, form->owner);
    EXPECT_EQ(p.in->markedContentDepth(), 0u);
}

// Forms and soft masks that run themselves, forms that fan out, and nesting
// without end: each ends within a second with a bounded tree.
TEST(ContentResources, HostileFormsEndQuickly)
{
    std::string fanout = "<< /XObject << ";
    std::vector<std::string> chain;
    // Form Fi (object 6 + i) draws F(i+1) twice and F29 draws a line. F0 therefore unfolds into 1
    // + 2 + ... + 2^29, about 2^30, form runs, which the form budget must cut short.
    for (int i = 0; i < 30; ++i) {
        fanout += "/F" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R ";
        std::string next = "/F" + std::to_string(i + 1);
        chain.push_back(streamObj(i < 29 ? next + " Do " + next + " Do" : "0 0 m 1 1 l S", kForm));
    }
    // Every form reads object 4, this same dictionary, so each Fi name resolves from inside every
    // form.
    fanout += ">> >>";
    std::string deepQ;
    // A million q with no Q, used both inside a form and directly as page content.
    for (int i = 0; i < 1000000; ++i) deepQ += "q ";

    struct Case {
        const char* label;
        std::string content, resources;
        std::vector<std::string> extra;
        std::string error;
        // A substring expected in the log, or nullptr when nothing in the log is checked.
        const char* warning;
    } cases[] = {
        {"a form that draws itself", "/Self Do 0 0 m S", "<< /XObject << /Self 6 0 R >> >>",
         {streamObj("/Self Do", kForm)}, "", "draws itself"},
        {"forms A, B, A", "/A Do", "<< /XObject << /A 6 0 R /B 7 0 R >> >>",
         {streamObj("/B Do", kForm), streamObj("/A Do", kForm)}, "", "draws itself"},
        {"2^30 runs of fan-out", "/F0 Do", fanout, chain, "content too complex: form budget exhausted", nullptr},
        {"a soft mask that selects its own state", "/GS gs 0 0 m S", "<< /ExtGState << /GS 6 0 R >> >>",
         {"<< /Type /ExtGState /SMask << /S /Alpha /G 7 0 R >> >>", streamObj("/GS gs 0 0 1 1 re f", kForm)},
         "", "uses itself"},
        {"a million q in a form", "/Fm Do 0 0 m S", "<< /XObject << /Fm 6 0 R >> >>", {streamObj(deepQ, kForm)},
         "", "Error in running content stream in XObject"},
        {"a million q on the page", deepQ, "<< >>", {}, "nesting too deep", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        Page p = runPage(c.content, c.resources, c.extra);
        EXPECT_EQ(p.error, c.error);
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
        }
        // The bound allows kMaxNesting levels of state nesting, counted twice, plus two.
        EXPECT_LE(p.counts.depth, 2 * Pdf_ContentInterpreter::kMaxNesting + 2);
        EXPECT_LT(p.seconds, hostileTimeLimit());
    }
}

TEST(ContentResources, AnnotationAppearancesBuildDisplayLists)
{
    // The interpreter is installed and resources initialised before the annotations below load
    // their appearances.
    pdf_InstallContentInterpreter();
    pdf_InitContentResources();
    std::string deepQ;
    for (int i = 0; i < 1000000; ++i) deepQ += "q ";
    // Object 5: an annotation whose normal appearance (6) draws a path, 7:
    // one whose appearance (8) holds a million q.
    ContentDoc doc("4 0 R", "<< >>",
                   {streamObj(""), "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 6 0 R >> >>",
                    streamObj("0 0 m 5 5 l S", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 2 2]"),
                    "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 8 0 R >> >>",
                    streamObj(deepQ, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]")});
    ASSERT_EQ(doc.err, nullptr);

    Pdf_Annot plain;
    plain.load(doc.doc.get(), Gf_RefR(5, 0));
    // The AP dictionary only has /N, so the down appearance 'D' has no interpreter.
    Pdf_CSInterpreter* in = plain.getInterpreter('N');
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(plain.getInterpreter('D'), nullptr);
    Gf_GroupNode* root = in->displayList()->root;
    ASSERT_EQ(root->children.size(), 1u);
    auto* form = static_cast<Gf_XObjectNode*>(root->children[0]);
    ASSERT_EQ(form->type, Gf_DisplayNode::NodeXObject);
    // The appearance is not drawn through a named Do, so the XObject node has an empty name; e is
    // 2 because of the form's /Matrix.
    EXPECT_EQ(form->name, "");
    EXPECT_EQ(form->matrix.e, 2);
    auto* group = static_cast<Gf_GroupNode*>(child(form, 0));
    ASSERT_EQ(group->type, Gf_DisplayNode::NodeGroup);
    EXPECT_TRUE(static_cast<Gf_PathNode*>(group->children[0])->clip);
    // After unloading, no appearance interpreter is returned.
    plain.unloadAppearance();
    EXPECT_EQ(plain.getInterpreter('N'), nullptr);

    // The timer also covers loading the deep annotation, which runs its million q.
    double start = threadSeconds();
    {
        LogCapture log;
        Pdf_Annot deep;
        deep.load(doc.doc.get(), Gf_RefR(7, 0));
        ASSERT_NE(deep.getInterpreter('N'), nullptr);
        // Here the bound is kMaxNesting + 2, tighter than in the page cases. The nesting failure
        // is only logged, and an interpreter is still returned.
        EXPECT_LE(countTree(deep.getInterpreter('N')->displayList()->root).depth,
                  Pdf_ContentInterpreter::kMaxNesting + 2);
        EXPECT_TRUE(log.contains("Error in running content stream in XObject"));
    }
    EXPECT_LT(threadSeconds() - start, hostileTimeLimit());
}
