// The FreeType set-up, the built-in faces against fontconfig's view of the
// installed URW files, and the face owners' life across a released library.
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "resources/fonts/font_descriptor.h"
#include "resources/fonts/font_engine.h"
#include "support/log_capture.h"
#include "support/test_util.h"

namespace {

// Each name is resolved by builtInFontPath and opened by loadBuiltInFont; there are fifteen names:
// the four Courier, four Helvetica and four Times styles, Symbol, ZapfDingbats and Chancery.
const char* const kBuiltIns[] = {
    "Courier",     "Courier-Bold",      "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
    "Times-Italic", "Times-BoldItalic",  "Symbol",          "ZapfDingbats",        "Chancery",
};

// A second initEngine must reuse the FreeType library it already made, so calling init from every
// test and fixture costs nothing and leaves no faces stranded.
TEST(FontEngine, InitTwiceKeepsTheLibrary)
{
    initEngine();
    FT_Library first = gFreeTypeLibrary;
    ASSERT_NE(first, nullptr);
    initEngine();
    EXPECT_EQ(gFreeTypeLibrary, first);
}

TEST(FontEngine, BuiltInFacesAreTheInstalledUrwFaces)
{
    ASSERT_TRUE(test_support::haveTool("fc-query"));
    initEngine();
    for (const char* name : kBuiltIns) {
        SCOPED_TRACE(name);
        std::string path = builtInFontPath(name);
        ASSERT_FALSE(path.empty());
        std::string out;
        // The format prints the first family name on one line and the first style name on the
        // next, which are the two values set against the face FreeType opens.
        ASSERT_EQ(test_support::run("fc-query --format '%{family[0]}\\n%{style[0]}' " + test_support::shellQuote(path),
                                    &out),
                  0);
        // Splits at the first newline; if fc-query printed none, find gives npos, so family takes
        // the whole output and npos + 1 wraps to 0, making style the whole output too, and the
        // checks fail.
        std::string family = out.substr(0, out.find('\n')), style = out.substr(out.find('\n') + 1);
        FT_Face face = loadBuiltInFont(name);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(family, face->family_name);
        EXPECT_EQ(style, face->style_name);
        // Closing needs the current library generation; a face handed a generation whose library
        // is gone is left alone, as the released-library test relies on.
        ftCloseFace(face, ftLibraryGeneration());
    }
}

TEST(FontEngine, BuiltInNamesAreExact)
{
    initEngine();
    // Lookup is exact: a lower-case name, a name that is not built in, the empty name and a
    // trailing blank must all throw "font not found: " followed by the name.
    for (const char* name : {"helvetica-bold", "Arial", "", "Helvetica "}) {
        try {
            FT_Face face = loadBuiltInFont(name);
            // Reached only if the load wrongly succeeded, so the face is closed before the failure
            // is recorded.
            ftCloseFace(face, ftLibraryGeneration());
            ADD_FAILURE() << name;
        } catch (const PdfException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("font not found: ") + name);
        }
    }
}

TEST(FontEngine, FacesOfAReleasedLibraryAreNeverClosed)
{
    initEngine();
    // The descriptor is on the heap because holder owns it and deletes it when reset below, after
    // the library it got its face from is gone.
    auto* descriptor = new Pdf_FontDescriptor();
    Pdf_ResourceR holder(descriptor);
    descriptor->setFace(loadBuiltInFont("Times-Roman"));
    // Both faces below come from this generation of the library.
    const unsigned long generation = ftLibraryGeneration();
    FT_Face loose = loadBuiltInFont("Symbol");
    releaseEngine();
    EXPECT_EQ(gFreeTypeLibrary, nullptr);
    EXPECT_FALSE(ftFaceAlive(generation));
    initEngine();  // a new library, perhaps at the old address
    // A new library does not revive the old generation, so a face is judged by its generation and
    // not by the library's address.
    EXPECT_FALSE(ftFaceAlive(generation));
    ftCloseFace(loose, generation);  // no effect: its library is gone
    holder = Pdf_ResourceR();        // the descriptor dies without touching its face
    // A face of the new library is closed normally.
    FT_Face fresh = loadBuiltInFont("Courier");
    // Faces of the new library are alive, so this one is really closed.
    EXPECT_TRUE(ftFaceAlive(ftLibraryGeneration()));
    ftCloseFace(fresh, ftLibraryGeneration());
}

TEST(FontEngine, FileOpenerWarnsAndFails)
{
    initEngine();
    Pdf_FontDescriptor descriptor;
    LogCapture log;
    // An empty path fails with exactly one logged line carrying FreeType's error code in
    // hexadecimal.
    EXPECT_FALSE(descriptor.loadFontFromFile("", 0));
    EXPECT_TRUE(log.contains("Freetype failed to load font: 0x"));
    EXPECT_EQ(log.lines.size(), 1u);
    // The file exists but has no face at index 7, and the failure leaves the descriptor without a
    // face.
    EXPECT_FALSE(descriptor.loadFontFromFile(builtInFontPath("Helvetica"), 7));  // no such face
    EXPECT_EQ(descriptor.face, nullptr);
    // Empty data and data that are not a font both fail; the real program's bytes then load from
    // memory.
    EXPECT_FALSE(descriptor.loadFontFromData(std::string()));
    EXPECT_FALSE(descriptor.loadFontFromData(std::string("not a font at all")));
    EXPECT_TRUE(descriptor.loadFontFromData(test_support::readFile(builtInFontPath("Helvetica"))));
    ASSERT_NE(descriptor.face, nullptr);
    EXPECT_STREQ(descriptor.face->family_name, "Nimbus Sans");
}

TEST(FontEngine, CjkFallbackIsDroidSansFallbackFull)
{
    initEngine();
    std::string path = cjkFallbackFontPath();
    ASSERT_FALSE(path.empty());
    Pdf_FontDescriptor descriptor;
    ASSERT_TRUE(descriptor.loadFontFromFile(path, 0));
    EXPECT_STREQ(descriptor.face->family_name, "Droid Sans Fallback");
    // Checks that the fallback face maps the code point to a real glyph rather than glyph 0.
    EXPECT_NE(FT_Get_Char_Index(descriptor.face, 0xAC00), 0u);  // 가
}

}  // namespace
