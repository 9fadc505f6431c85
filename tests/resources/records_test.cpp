// Colour, text-state, line-style and graphics-state records: defaults and
// the references they hold.
#include "res_fixture.h"
#include "resources/gstate.h"

namespace {

// A resource of the pattern kind, standing in for a tiling pattern.
struct FakePattern : Pdf_Resource {
    FakePattern() : Pdf_Resource(Pdf_ResourceKind::Pattern) {}
};

}  // namespace

TEST(Records, MaterialHoldsOneReferenceToTheSharedGray)
{
    Pdf_ColorSpace::initDeviceColorSpaces();
    int before = Pdf_ColorSpace::deviceGray->refCount;
    {
        Pdf_Material m;
        EXPECT_EQ(m.kind, Pdf_Material::MaterialMask);
        EXPECT_EQ(m.colorSpace, Pdf_ColorSpace::deviceGray);
        EXPECT_EQ(Pdf_ColorSpace::deviceGray->refCount, before + 1);
        for (double c : m.components) EXPECT_EQ(c, 0);
        EXPECT_FALSE(m.indexed);
        EXPECT_TRUE(m.colorSpaceName.empty());
    }
    EXPECT_EQ(Pdf_ColorSpace::deviceGray->refCount, before);
}

TEST(Records, CopiesShareResourcesAndReleaseThemOnce)
{
    Pdf_ColorSpace::initDeviceColorSpaces();
    // The pattern class is not needed to hold one: the typed handle only
    // checks the kind.
    FakePattern* fake = new FakePattern();
    Pdf_PatternR pattern(Pdf_ResourceR{fake});
    ASSERT_TRUE(pattern);
    EXPECT_FALSE(Pdf_ShadeR(Pdf_ResourceR(pattern)));
    const int32_t& count = fake->refCount;
    EXPECT_EQ(count, 1);
    {
        Pdf_GState state;
        state.fillColor.kind = Pdf_Material::MaterialPattern;
        state.fillColor.pattern = pattern;
        state.fillColor.patternName = "P0";
        EXPECT_EQ(count, 2);
        {
            Pdf_GState copy(state);
            EXPECT_EQ(count, 3);
            EXPECT_EQ(copy.fillColor.patternName, "P0");
            Pdf_Material other;
            other = copy.fillColor;
            EXPECT_EQ(count, 4);
            other = other;  // self-assignment changes nothing
            EXPECT_EQ(count, 4);
        }
        EXPECT_EQ(count, 2);
    }
    EXPECT_EQ(count, 1);
}

TEST(Records, TextStateAndLineStyleDefaults)
{
    Pdf_TextState t;
    EXPECT_EQ(t.fontSize, -1.0);
    EXPECT_EQ(t.horizontalScale, 1.0);
    EXPECT_EQ(t.renderMode, 0);
    EXPECT_FALSE(t.font);

    Pdf_GState g;
    EXPECT_EQ(g.lineStyle.width, 1.0);
    EXPECT_EQ(g.lineStyle.miterLimit, 10.0);
    EXPECT_EQ(g.lineStyle.dashCount, 0);
    EXPECT_EQ(g.alpha, 1.0);
    EXPECT_EQ(g.ctm.a, 1.0);

    // Assignment copies the eight lengths even with no dash in use.
    Pdf_StrokeState a, b;
    for (int i = 0; i < 8; ++i) a.dashes[i] = float(i + 1);
    a.dashCount = 0;
    b = a;
    EXPECT_EQ(b.dashes[7], 8.0f);
    b = b;
    EXPECT_EQ(b.dashes[7], 8.0f);
}
