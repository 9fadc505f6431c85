// Loading colour-space names and arrays through the resource cache.
#include <cstring>

#include "colorspace/colorspace_fixture.h"

namespace colorspace_test {
namespace {

TEST(ColorSpaceLoad, NamesAndArraysOfSharedSpaces)
{
    struct Row {
        const char* object;
        Pdf_ColorSpaceR* shared;
    };
    // Calibrated spaces, the short names /RGB and /G, and Pattern spaces all resolve to a shared
    // device space; a Pattern space without a base gives deviceLab.
    const Row rows[] = {
        {"/DeviceGray", &Pdf_ColorSpace::deviceGray},
        {"/RGB", &Pdf_ColorSpace::deviceRgb},
        {"/Pattern", &Pdf_ColorSpace::deviceLab},
        {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", &Pdf_ColorSpace::deviceGray},
        {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", &Pdf_ColorSpace::deviceRgb},
        {"[/CalCMYK << >>]", &Pdf_ColorSpace::deviceCmyk},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", &Pdf_ColorSpace::deviceLab},
        {"[/Pattern]", &Pdf_ColorSpace::deviceLab},
        {"[/Pattern /DeviceRGB]", &Pdf_ColorSpace::deviceRgb},
        {"[/Pattern [/CalGray << >>]]", &Pdf_ColorSpace::deviceGray},
        {"[/G]", &Pdf_ColorSpace::deviceGray},
        {"[/DeviceCMYK]", &Pdf_ColorSpace::deviceCmyk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        SpaceFile f;
        f.object(5, row.object);
        Pdf_ColorSpaceR cs = f.take(5);
        // The handles are compared, so each entry must give the shared space itself rather than a
        // new space of the same kind.
        EXPECT_TRUE(cs == *row.shared);
    }
}

TEST(ColorSpaceLoad, Errors)
{
    struct Row {
        const char* object;
        const char* error;
    };
    // Names are matched case by case, so DeviceGrey and devicergb are unknown.
    const Row rows[] = {
        {"/DeviceGrey", "unknown colorspace: DeviceGrey"},
        {"/devicergb", "unknown colorspace: devicergb"},
        {"[/Foo]", "Syntax Error: unknown colorspace Foo"},
        {"[1 /DeviceRGB]", "Syntax Error: could not parse color space"},
        {"12", "Syntax Error: could not parse color space"},
        {"<< /N 3 >>", "Syntax Error: could not parse color space"},
        {"[/Pattern /Nothing]", "Failed to load colorspace."},
        {"[/ICCBased 6 0 R]", "Syntax Error: ICCBased must have 1, 3 or 4 components"},
        {"[/ICCBased /DeviceRGB]", "Syntax Error: ICCBased must have 1, 3 or 4 components"},
        {"[/Indexed /Nothing 1 <000000FFFFFF>]", "Failed to load Color Space"},
        {"[/Separation /Spot /Nothing 7 0 R]", "Failed to load Color Space"},
        {"[/Separation /Spot /DeviceRGB 8 0 R]", "Function loading error"},
        {"[/DeviceN [/A /B /C /D /E /F /G /H /I] /DeviceCMYK 7 0 R]", "DeviceN color space has too many colorants"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        SpaceFile f;
        f.object(5, row.object);
        // Object 6 is a stream with /N 2, which no ICCBased space accepts.
        f.stream(6, "/N 2", "profile");
        f.object(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
        // Object 8's C0 and C1 arrays differ in length, so loading it as a function fails.
        f.object(8, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>");
        EXPECT_EQ(f.loadError(5), row.error);
        LogCapture log;
        // The same failure through the cache gives a null handle and an error log line, and stores
        // nothing under the reference.
        EXPECT_FALSE(f.take(5));
        EXPECT_TRUE(log.contains("getColorSpace failed.", Gf_LogLevel::Error));
        EXPECT_TRUE(f.cache()->byRef.empty());  // nothing cached
    }
}

TEST(ColorSpaceLoad, DeviceNWithMoreThanEightColorantsIsRefusedWithAWarning)
{
    SpaceFile f;
    f.object(5, "[/DeviceN [/A /B /C /D /E /F /G /H /I] /DeviceCMYK 7 0 R]");
    f.object(6, "[/DeviceN [/A /B /C /D /E /F /G /H] /DeviceCMYK 7 0 R]");
    // The program pops four of the eight inputs and leaves four values on the stack for
    // DeviceCMYK.
    f.stream(7, "/FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
             "{ pop pop pop pop }");
    LogCapture log;
    // Through the cache, nine colorants give a null handle and a warning naming the count, while
    // eight still load.
    EXPECT_FALSE(f.take(5));
    EXPECT_TRUE(log.contains("DeviceN color space with 9 colorants"));
    Pdf_ColorSpaceR eight = f.take(6);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->componentCount, 8);
    EXPECT_STREQ(eight->name, "DeviceN");
}

TEST(ColorSpaceLoad, ColorantThatIsNotANameThrows)
{
    SpaceFile f;
    f.object(5, "[/DeviceN [/Cyan 3] /DeviceCMYK 6 0 R]");
    f.object(6, "<< /FunctionType 2 /Domain [0 1 0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>");
    try {
        // A colorant that is not a name throws through take instead of being turned into a null
        // handle.
        f.take(5);
        FAIL() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Type Invalid");
    }
}

TEST(ColorSpaceLoad, IndexedTables)
{
    SpaceFile f;
    f.object(5, "[/I /DeviceRGB 1 <000000FFFFFF>]");
    f.object(6, "[/Indexed /DeviceRGB 1 <000000FFFF>]");  // one byte short
    f.object(7, "[/Indexed 9 0 R 2 10 0 R]");
    f.object(9, "/DeviceGray");
    const std::string table = "\x10\x80\xf0 and more than the table needs";
    f.stream(10, "", table);
    Pdf_ColorSpaceR full = f.take(5), shortTable = f.take(6), fromStream = f.take(7);
    ASSERT_TRUE(full && shortTable && fromStream);
    auto* idx = as<Pdf_IndexedColorSpace>(full);
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->hival, 1);
    // componentCount is the size of the lookup table: two RGB entries give 6.
    EXPECT_EQ(idx->componentCount, 6);
    EXPECT_EQ(idx->lookup, (std::vector<unsigned char>{0, 0, 0, 255, 255, 255}));
    EXPECT_STREQ(idx->name, "Indexed");
    EXPECT_TRUE(idx->base == Pdf_ColorSpace::deviceRgb);
    EXPECT_TRUE(full->asIndexed() == full);
    EXPECT_FALSE(Pdf_ColorSpace::deviceRgb->asIndexed());
    // A table shorter than (hival+1)*3 bytes leaves lookup empty, but the space still loads.
    EXPECT_TRUE(as<Pdf_IndexedColorSpace>(shortTable)->lookup.empty());
    auto* gray = as<Pdf_IndexedColorSpace>(fromStream);
    EXPECT_TRUE(gray->base == Pdf_ColorSpace::deviceGray);
    EXPECT_EQ(gray->lookup.size(), table.size());  // a stream is read whole
    // An index goes through its entry into the base space's intermediate
    // values; indices beyond the table clip to the last entry.
    auto viaBase = [](double gray) {
        double xyz[3], rgb[3];
        Pdf_ColorSpace::deviceGray->convertToXyz(&gray, xyz);
        Pdf_ColorSpace::deviceRgb->convertFromXyz(xyz, rgb);
        return std::vector<int>{pdf_ColorToByte(rgb[0]), pdf_ColorToByte(rgb[1]), pdf_ColorToByte(rgb[2])};
    };
    // Index 1 takes entry 0x80; 99 is past hival 2 and takes the last entry 0xf0; -5 takes the
    // first entry 0x10.
    EXPECT_EQ(toRgbBytes(fromStream, {1}), viaBase(0x80 / 255.0));
    EXPECT_EQ(toRgbBytes(fromStream, {99}), viaBase(0xf0 / 255.0));
    EXPECT_EQ(toRgbBytes(fromStream, {-5}), viaBase(0x10 / 255.0));
}

// A highest index outside 0..255 is clamped with a warning, as other readers
// do, so the page still draws; a table written for the larger index keeps
// the entries the clamped one uses.
TEST(ColorSpaceLoad, IndexedHighestIndexIsClampedToOneByte)
{
    std::string big;
    // There are 300 entries of three equal bytes each, entry i holding i&0xff, so entry 255 is
    // white. The hex lambda writes them as an uppercase hex string in angle brackets.
    for (int i = 0; i < 300; ++i) big += std::string(3, char(i & 0xff));
    auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string out = "<";
        for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
        return out + ">";
    };
    SpaceFile f;
    f.object(5, "[/Indexed /DeviceRGB -1 <102030>]");
    f.object(6, "[/Indexed /DeviceRGB 2147483647 " + hex(big) + "]");
    f.object(7, "[/Indexed /DeviceRGB 299 " + hex(big) + "]");
    LogCapture log;
    // A hival of -1 clamps to 0 and keeps only the first entry. Both 2147483647 and 299 clamp to
    // 255, and the table is cut to 768 bytes.
    Pdf_ColorSpaceR low = f.take(5), huge = f.take(6), over = f.take(7);
    ASSERT_TRUE(low && huge && over);
    EXPECT_TRUE(log.contains("clamped to 0..255", Gf_LogLevel::Warning));
    auto* lowIdx = as<Pdf_IndexedColorSpace>(low);
    EXPECT_EQ(lowIdx->hival, 0);
    EXPECT_EQ(lowIdx->lookup, (std::vector<unsigned char>{0x10, 0x20, 0x30}));
    for (const Pdf_ColorSpaceR& space : {huge, over}) {
        auto* idx = as<Pdf_IndexedColorSpace>(space);
        EXPECT_EQ(idx->hival, 255);
        EXPECT_EQ(idx->componentCount, 256 * 3);
        ASSERT_EQ(idx->lookup.size(), 256u * 3);
        EXPECT_EQ(idx->lookup[255 * 3], 255);
        EXPECT_EQ(toRgbBytes(space, {255}), (std::vector<int>{255, 255, 255}));
    }
}

TEST(ColorSpaceLoad, ICCBasedByComponentCount)
{
    SpaceFile f;
    f.object(5, "[/ICCBased 6 0 R]");
    // /N 3 decides the space even though /Alternate names DeviceGray.
    f.stream(6, "/N 3 /Alternate /DeviceGray", "not really a profile");
    f.object(7, "[/ICCBased 8 0 R]");
    f.stream(8, "/N 4", "cmyk profile");
    Pdf_ColorSpaceR rgb = f.take(5), cmyk = f.take(7);
    ASSERT_TRUE(rgb && cmyk);
    auto* icc = as<Pdf_ICCBasedColorSpace>(rgb);
    ASSERT_TRUE(icc);
    EXPECT_TRUE(icc->alternate == Pdf_ColorSpace::deviceRgb);  // /Alternate is not read
    // The profile bytes are kept as the stream holds them.
    EXPECT_EQ(std::string(icc->profile.begin(), icc->profile.end()), "not really a profile");
    EXPECT_STREQ(icc->name, "ICCBased");
    const std::vector<double> colour = {0.2, 0.6, 0.9};
    EXPECT_EQ(toRgbBytes(rgb, colour), toRgbBytes(Pdf_ColorSpace::deviceRgb, colour));
    EXPECT_EQ(toRgbBytes(cmyk, {0.1, 0.2, 0.3, 0.4}), toRgbBytes(Pdf_ColorSpace::deviceCmyk, {0.1, 0.2, 0.3, 0.4}));
    double gray = -1;
    rgb->convertColor(Pdf_ColorSpace::deviceGray, colour.data(), &gray);
    // Gray from RGB uses the weights 0.3, 0.59 and 0.11, so 0.2, 0.6, 0.9 give 0.06 + 0.354 +
    // 0.099 = 0.513.
    EXPECT_NEAR(gray, 0.3 * 0.2 + 0.59 * 0.6 + 0.11 * 0.9, 1e-12);
}

TEST(ColorSpaceLoad, TakingTwiceGivesTheSameSpaceAndSharesParts)
{
    SpaceFile f;
    f.object(5, "[/Separation /Spot 7 0 R 8 0 R]");
    f.object(6, "[/Separation /Other 7 0 R 8 0 R]");
    f.object(7, "[/ICCBased 9 0 R]");
    f.object(8, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>");
    f.stream(9, "/N 3", "p");
    // Objects 5 and 6 both use object 7 as the alternate and object 8 as the tint transform, and
    // taking object 5 a second time comes from the cache.
    Pdf_ColorSpaceR a = f.take(5), b = f.take(6), again = f.take(5);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a == again);
    auto* sa = as<Pdf_SeperationColorSpace>(a);
    auto* sb = as<Pdf_SeperationColorSpace>(b);
    // The shared alternate and tint transform are one object each, reached through the cache by
    // their references.
    EXPECT_TRUE(sa->alternate == sb->alternate);
    EXPECT_TRUE(sa->tint == sb->tint);
    EXPECT_STREQ(sa->name, "Separation");
    EXPECT_EQ(sa->componentCount, 1);
}

// Spaces and tint transforms that refer to themselves, directly or through
// others, fail without recursing further than the loading set allows.
TEST(ColorSpaceLoad, SelfReferencesGiveNull)
{
    struct Row {
        const char* label;
        std::vector<std::pair<int, std::string>> objects;
    };
    // The stitching function lists itself, object 6, as its only subfunction.
    const std::string stitchSelf = "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>";
    const Row rows[] = {
        {"indexed base", {{5, "[/Indexed 5 0 R 1 <0000>]"}}},
        {"separation alternate", {{5, "[/Separation /S 5 0 R 6 0 R]"}, {6, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}},
        {"pattern base", {{5, "[/Pattern 5 0 R]"}}},
        {"pattern through another", {{5, "[/Pattern 7 0 R]"}, {7, "[/Pattern [/Pattern 5 0 R]]"}}},
        {"indexed through a separation", {{5, "[/Indexed 7 0 R 1 <0000>]"}, {7, "[/Separation /S 5 0 R 6 0 R]"},
                                          {6, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}},
        {"stitching tint", {{5, "[/Separation /S /DeviceGray 6 0 R]"}, {6, stitchSelf}}},
        {"stitching tint through another", {{5, "[/Separation /S /DeviceGray 6 0 R]"},
                                            {6, "<< /FunctionType 3 /Domain [0 1] /Functions [7 0 R] /Bounds [] /Encode [0 1] >>"},
                                            {7, "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SpaceFile f;
        for (const auto& o : row.objects) f.object(o.first, o.second);
        LogCapture log;
        EXPECT_FALSE(f.take(5));
        EXPECT_TRUE(log.contains("refers to itself"));
        // A failed load leaves nothing in the cache, so the second take parses again and fails the
        // same way.
        EXPECT_FALSE(f.take(5));  // nothing was cached; the second try fails the same way
    }
}

}  // namespace
}  // namespace colorspace_test
