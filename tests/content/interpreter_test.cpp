// The token loop, the dispatch, and the graphics-state and path operators.
#include <gtest/gtest.h>


#include "content/content_fixture.h"
#include "content/time_limit.h"
#include "support/log_capture.h"
#include "tools/tree_counts.h"

namespace {

// Every test reads the display tree from this root group, which the interpreter keeps in its
// display list.
Gf_GroupNode* rootOf(Pdf_ContentInterpreter& in)
{
    return in.displayList()->root;
}

// Only the root's direct children are searched, so paths inside a q…Q group are skipped. The first
// path found is returned, or nullptr if there is none.
const Gf_PathNode* onlyPath(Pdf_ContentInterpreter& in)
{
    for (Gf_DisplayNode* n : rootOf(in)->children)
        if (n->type == Gf_DisplayNode::NodePath) return static_cast<const Gf_PathNode*>(n);
    return nullptr;
}

// The document and the interpreter are kept together so that the display list stays valid while a
// test reads it.
struct Ran {
    std::unique_ptr<ContentDoc> doc;
    std::unique_ptr<Pdf_ContentInterpreter> in;
    std::string error;  // empty on success
};

// Each call builds a fresh page and a fresh interpreter. A load failure is recorded by EXPECT_EQ,
// but the run still goes ahead. A failed run leaves its message in error, and skipGraphics is
// passed through unchanged.
Ran run(const std::string& content, bool skipGraphics = false)
{
    Ran r;
    r.doc = pageWith(content);
    EXPECT_EQ(r.doc->err, nullptr);
    r.in = std::make_unique<Pdf_ContentInterpreter>();
    Gf_Error* err = r.doc->run(*r.in, skipGraphics);
    if (err) r.error = err->message;
    return r;
}

}  // namespace

// q opens a group and cm adds a transform node inside it. After Q, the translation e is back to 0
// and only the base state is left, so the depth is 1.
TEST(Interpreter, QAndCmBuildAGroupHoldingATransform)
{
    Ran r = run("q 1 0 0 1 10 10 cm Q");
    ASSERT_EQ(r.error, "");
    auto* root = rootOf(*r.in);
    ASSERT_EQ(root->children.size(), 1u);
    ASSERT_EQ(root->children[0]->type, Gf_DisplayNode::NodeGroup);
    auto* group = static_cast<Gf_GroupNode*>(root->children[0]);
    ASSERT_EQ(group->children.size(), 1u);
    EXPECT_EQ(group->children[0]->type, Gf_DisplayNode::NodeTransform);
    EXPECT_EQ(r.in->state().ctm.e, 0);  // restored
    EXPECT_EQ(r.in->stateDepth(), 1u);
}

// Thirty operands are accepted and the thirty-first overflows. With "1 2 3 w" the test expects a
// width of 1.
TEST(Interpreter, OperandStackHoldsThirtyNumbers)
{
    std::string thirty, thirtyOne;
    for (int i = 0; i < 30; ++i) thirty += "1 ";
    thirtyOne = thirty + "1 ";
    EXPECT_EQ(run(thirty + "w").error, "");
    EXPECT_EQ(run(thirtyOne + "w").error, "stack overflow in content stream");
    // Extra numbers in front shift the operands.
    Ran r = run("1 2 3 w 0 0 m 1 1 l S");
    EXPECT_EQ(onlyPath(*r.in)->lineStyle()->width, 1);
}

// The streams are joined before tokenizing. "10" ends one stream and "10 l" starts the next, so
// they form one lineto. The q in one stream and the Q in the next make one group besides the root,
// which gives two groups in all.
TEST(Interpreter, OperatorsAndOperandsMaySpanStreamsOfAnArray)
{
    auto doc = std::make_unique<ContentDoc>("[4 0 R 5 0 R 6 0 R]", "<< >>",
                                            std::vector<std::string>{streamObj("0 0 m 10"), streamObj("10 l S q"),
                                                                     streamObj("Q")});
    Pdf_ContentInterpreter in;
    ASSERT_EQ(doc->run(in), nullptr);
    TreeCounts c = countTree(rootOf(in));
    EXPECT_EQ(c.paths, 1);
    EXPECT_EQ(c.groups, 2);

    // A second element that does not load adds nothing; the others run as one.
    auto gap = std::make_unique<ContentDoc>("[4 0 R 9 0 R 5 0 R]", "<< >>",
                                            std::vector<std::string>{streamObj("0 0 m"), streamObj("5 5 l S")});
    Pdf_ContentInterpreter in2;
    ASSERT_EQ(gap->run(in2), nullptr);
    ASSERT_NE(onlyPath(in2), nullptr);
    EXPECT_EQ(onlyPath(in2)->elements.size(), 2u);

    // An empty contents array runs without error and leaves the root empty.
    auto empty = std::make_unique<ContentDoc>("[]", "<< >>", std::vector<std::string>{});
    Pdf_ContentInterpreter in3;
    EXPECT_EQ(empty->run(in3), nullptr);
    EXPECT_TRUE(rootOf(in3)->children.empty());
}

// The array refers to itself. The run still ends, returns no error and draws the stream's path
// once.
TEST(Interpreter, ContentsArrayThatHoldsItselfEnds)
{
    // Object 4 is an array holding its own reference and a stream.
    auto doc = std::make_unique<ContentDoc>("[4 0 R]", "<< >>",
                                            std::vector<std::string>{"[4 0 R 5 0 R]", streamObj("0 0 m 1 1 l S")});
    Pdf_ContentInterpreter in;
    EXPECT_EQ(doc->run(in), nullptr);
    EXPECT_EQ(countTree(rootOf(in)).paths, 1);
}

// A bad operand inside a TJ array is logged at Error level, and the path after it is still drawn.
// An unknown operator is logged with its name. Between BX and EX, and with skipGraphics, no
// warning is logged.
TEST(Interpreter, TokenErrorsAreLoggedAndTheRunGoesOn)
{
    {
        LogCapture log;
        Ran r = run("[(a) /n (b)] TJ 0 0 m 1 1 l S");
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(log.contains("Syntax Error: in content stream", Gf_LogLevel::Error));
        EXPECT_EQ(countTree(rootOf(*r.in)).paths, 1);
    }
    {
        LogCapture log;
        run("xyz");
        EXPECT_TRUE(log.contains("Syntax Error in content stream: xyz"));
    }
    {
        LogCapture log;
        run("BX xyz EX x");
        EXPECT_FALSE(log.any(Gf_LogLevel::Warning));
    }
    {
        LogCapture log;
        run("xyz", true);  // skipGraphics reports nothing
        EXPECT_FALSE(log.any(Gf_LogLevel::Warning));
    }
}

// "EIX" inside the data does not end the image; only a separate EI does. With no EI at all, the
// run fails with the message shown.
TEST(Interpreter, InlineImageDataIsSkippedUpToARealEI)
{
    // The data holds "EIX", which does not end it.
    Ran r = run("BI /W 3 /H 1 /BPC 8 /CS /G ID EIX EI 0 0 m 1 1 l S");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(countTree(rootOf(*r.in)).paths, 1);
    Ran skip = run("BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI 0 0 m 1 1 l S", true);
    EXPECT_EQ(skip.error, "");
    EXPECT_EQ(run("BI /W 1 /H 1 ID abcdef").error, "Failed to find EI operator in parsing an inline image");
}

TEST(Interpreter, LineStyleOperators)
{
    // The cap 2.9 is read as 2 and the join -0.5 as 0. The dash array and the phase are taken as
    // given.
    Ran r = run("[3 2] 1 d 2.9 J -0.5 j 7 M 0 0 m 1 1 l S");
    const Gf_PathNode* p = onlyPath(*r.in);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lineStyle()->dashCount, 2);
    EXPECT_EQ(p->lineStyle()->dashes[0], 3);
    EXPECT_EQ(p->lineStyle()->dashes[1], 2);
    EXPECT_EQ(p->lineStyle()->dashPhase, 1);
    EXPECT_EQ(p->lineStyle()->cap, 2);
    EXPECT_EQ(p->lineStyle()->join, 0);
    EXPECT_EQ(p->lineStyle()->miterLimit, 7);

    // An empty dash array clears the dashes but keeps the earlier phase of 1. A ten-entry array
    // keeps only 8 entries. A number in place of the array is a type error.
    Ran keep = run("[3 2] 1 d [] 0 d 0 0 m S");
    EXPECT_EQ(onlyPath(*keep.in)->lineStyle()->dashCount, 0);
    EXPECT_EQ(onlyPath(*keep.in)->lineStyle()->dashPhase, 1);
    Ran ten = run("[1 2 3 4 5 6 7 8 9 10] 0 d 0 0 m S");
    EXPECT_EQ(onlyPath(*ten.in)->lineStyle()->dashCount, 8);
    EXPECT_EQ(run("5 d").error, "Type Invalid");

    // The width of 5 applies only inside q…Q. onlyPath therefore finds the root-level path drawn
    // after Q, which has width 1.
    Ran inner = run("q 5 w 0 0 m S Q 0 0 m S");
    TreeCounts c = countTree(rootOf(*inner.in));
    EXPECT_EQ(c.paths, 2);
    EXPECT_EQ(onlyPath(*inner.in)->lineStyle()->width, 1);  // the root's path, after Q
}

TEST(Interpreter, PathConstruction)
{
    // In these cases, closes show as command 79 with (0,0). For re, sizes under 0.1 become 0.1 and
    // keep their sign: 0.05 gives 0.1 and -0.02 gives -0.1. v with no current point starts from
    // (0,0). After h, v starts from the subpath's start (5,5). y repeats its end point, h alone
    // leaves no elements, and two h in a row close only once.
    struct Case {
        const char* content;
        std::vector<Gf_PathElement> elements;
    } cases[] = {
        {"0 0 0.05 -0.02 re f",
         {{0, 0, 1}, {0.1, 0, 2}, {0.1, -0.1, 2}, {0, -0.1, 2}, {0, 0, 79}}},
        {"0 0 0 0 re f", {{0, 0, 1}, {0.1, 0, 2}, {0.1, 0.1, 2}, {0, 0.1, 2}, {0, 0, 79}}},
        {"5 5 m 10 5 l h 7 7 10 10 v S",
         {{5, 5, 1}, {10, 5, 2}, {0, 0, 79}, {5, 5, 3}, {7, 7, 3}, {10, 10, 3}}},
        {"7 7 10 10 v S", {{0, 0, 3}, {7, 7, 3}, {10, 10, 3}}},
        {"1 2 3 4 y S", {{1, 2, 3}, {3, 4, 3}, {3, 4, 3}}},
        {"h S", {}},
        {"0 0 m h h s", {{0, 0, 1}, {0, 0, 79}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Ran r = run(c.content);
        const Gf_PathNode* p = onlyPath(*r.in);
        ASSERT_NE(p, nullptr);
        // The elements are copied out through begin/end, because the stored elements may be
        // packed.
        const std::vector<Gf_PathElement> elements(p->elements.begin(), p->elements.end());
        ASSERT_EQ(p->elements.size(), c.elements.size());
        ASSERT_EQ(elements.size(), c.elements.size());
        for (size_t i = 0; i < c.elements.size(); ++i) {
            EXPECT_NEAR(elements[i].x, c.elements[i].x, 1e-12);
            EXPECT_NEAR(elements[i].y, c.elements[i].y, 1e-12);
            EXPECT_EQ(elements[i].command, c.elements[i].command);
        }
    }
    // onlyRect holds only when the path is a single re with nothing before it.
    EXPECT_TRUE(onlyPath(*run("1 1 5 5 re f").in)->onlyRect);
    EXPECT_FALSE(onlyPath(*run("1 1 5 5 re 1 1 5 5 re f").in)->onlyRect);
    EXPECT_FALSE(onlyPath(*run("0 0 m 1 1 5 5 re f").in)->onlyRect);
}

// W* and f* set separate flags, and each can be even-odd on its own. W n clips with the nonzero
// rule. f* alone does not clip.
TEST(Interpreter, FillRuleAndClipRuleStayApart)
{
    struct Case {
        const char* content;
        bool clip, fillEvenOdd, clipEvenOdd;
    } cases[] = {
        {"0 0 m 5 5 l W* f", true, false, true},
        {"0 0 m 5 5 l W f*", true, true, false},
        {"0 0 m 5 5 l W* f*", true, true, true},
        {"10 10 m W n", true, false, false},
        {"0 0 m f*", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // A plain stroked path is added so the test can check that the pending clip applied to the
        // first path only.
        Ran r = run(std::string(c.content) + " 0 0 m 1 1 l S");
        auto* root = rootOf(*r.in);
        ASSERT_EQ(root->children.size(), 2u);
        auto* p = static_cast<Gf_PathNode*>(root->children[0]);
        EXPECT_EQ(p->clip, c.clip);
        EXPECT_EQ(p->evenOdd, c.fillEvenOdd);
        if (c.clip) {
            EXPECT_EQ(p->clipEvenOdd, c.clipEvenOdd);
        }
        EXPECT_FALSE(static_cast<Gf_PathNode*>(root->children[1])->clip);  // the clip was used up
    }
}

// A Q with no saved state is ignored. Depth stays 1 and later drawing still works.
TEST(Interpreter, RestoreWithoutSaveChangesNothing)
{
    Ran r = run("Q Q 0 0 m 1 1 l S");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.in->stateDepth(), 1u);
    EXPECT_EQ(countTree(rootOf(*r.in)).paths, 1);
}

TEST(Interpreter, MarkedContentBalances)
{
    // BDC and BMC each raise the depth and each EMC lowers it. The second run ends with one BMC
    // still open.
    Ran r = run("/OC /L1 BDC /X BMC 0 0 m S EMC EMC");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.in->markedContentDepth(), 0u);
    Ran open = run("/X BMC /Y BMC EMC");
    EXPECT_EQ(open.in->markedContentDepth(), 1u);
}

// Hostile streams: each ends quickly with an error or a clean result.
TEST(Interpreter, HostileStreamsEndQuickly)
{
    // A million q go far beyond kMaxNesting, so the run must stop with "nesting too deep".
    std::string nestedQ;
    nestedQ.reserve(2000000);
    for (int i = 0; i < 1000000; ++i) nestedQ += "q ";
    // A 400-digit real and a million-element dash array must parse without error.
    std::string bigReal = "0." + std::string(400, '7') + " w";
    std::string bigArray = "[";
    for (int i = 0; i < 1000000; ++i) bigArray += "0 ";
    bigArray += "] 0 d";
    std::string thirtyOne;
    for (int i = 0; i < 31; ++i) thirtyOne += "1 ";

    struct Case {
        const char* label;
        std::string content;
        std::string error;
    } cases[] = {
        {"a million nested q", nestedQ, "nesting too deep"},
        {"31 operands", thirtyOne, "stack overflow in content stream"},
        {"a 400-digit real", bigReal, ""},
        {"BI without EI", "BI /W 1 /H 1 ID " + std::string(100000, 'x'),
         "Failed to find EI operator in parsing an inline image"},
        {"a million-element array", bigArray, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Thread time is measured. The interpreter is reset inside the timed span, so freeing the
        // tree counts toward the limit.
        double start = threadSeconds();
        Ran r = run(c.content);
        EXPECT_EQ(r.error, c.error);
        // The tree's depth may be at most kMaxNesting groups plus the root, whatever the input.
        EXPECT_LE(countTree(rootOf(*r.in)).depth, Pdf_ContentInterpreter::kMaxNesting + 1);
        r.in.reset();
        double seconds = threadSeconds() - start;
        EXPECT_LT(seconds, hostileTimeLimit());
    }
}
