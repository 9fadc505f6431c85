// ToUnicode maps with values beyond the Basic Multilingual Plane: written as
// UTF-16 surrogate pairs, ranges split where their values leave the plane or
// cross into the next high surrogate; read back by the CMap reader.
#include <gtest/gtest.h>

#include "cmap_test_util.h"

namespace {

TEST(ToUnicodeWriter, ValuesBeyondThePlaneBecomeSurrogatePairs)
{
    Pdf_CMapR m(new Pdf_CMap);
    m->insertMapping(0x24, 0x41);
    m->insertMapping(0x14FD, 0x10300);
    m->addRange(0x100, 0x104, CMAP_RANGE, 0xFFFE);   // U+FFFE, U+FFFF, U+10000 ...
    m->addRange(0x2000, 0x2003, CMAP_RANGE, 0x103FE);  // ... U+103FF, U+10400 ...
    m->sortRanges();
    std::string text = m->writeToUnicodeCMap(2);
    for (const char* line : {"<0024><0024><0041>\n", "<14fd><14fd><d800df00>\n", "<0100><0101><fffe>\n",
                             "<0102><0104><d800dc00>\n", "<2000><2001><d800dffe>\n", "<2002><2003><d801dc00>\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_NE(text.find("6 beginbfrange"), std::string::npos) << text;

    // Read back: every code gives its character as UTF-16 units.
    Pdf_CMapR back = parsedCMap(text);
    auto multi = multiValues(back.get());
    EXPECT_EQ(back->lookup(0x24), 0x41);
    EXPECT_EQ(back->lookup(0x101), 0xFFFF);
    EXPECT_EQ(multi[0x14FD], (std::vector<int>{0xD800, 0xDF00}));
    EXPECT_EQ(multi[0x102], (std::vector<int>{0xD800, 0xDC00}));
    EXPECT_EQ(multi[0x104], (std::vector<int>{0xD800, 0xDC02}));
    EXPECT_EQ(multi[0x2001], (std::vector<int>{0xD800, 0xDFFF}));
    EXPECT_EQ(multi[0x2003], (std::vector<int>{0xD801, 0xDC01}));
}

TEST(ToUnicodeWriter, OneByteCodesKeepTwoDigits)
{
    Pdf_CMapR m(new Pdf_CMap);
    m->insertMapping(0x80, 0x20AC);
    m->insertMapping(0x41, 0x1F600);
    std::string text = m->writeToUnicodeCMap(1);
    EXPECT_NE(text.find("<00><ff>"), std::string::npos) << text;
    EXPECT_NE(text.find("<80><80><20ac>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<41><41><d83dde00>\n"), std::string::npos) << text;
}

} // namespace
