// The FreeType library, the built-in fonts and the CJK fallback face.
#include "resources/fonts/font_engine.h"

#include <cstdio>

#include "base/error.h"
#include "base/font_lookup.h"
#include "base/log.h"
#include "resources/colour/colorspace.h"

FT_Library gFreeTypeLibrary = nullptr;

namespace {

unsigned long gGeneration = 1;

struct BuiltInFont {
    const char* name;
    const char* file;  // installed Type 1 program (fonts-urw-base35)
};

// Searched in this order; names compare byte for byte.
const BuiltInFont kBuiltInFonts[] = {
    {"Courier", "NimbusMonoPS-Regular.t1"},
    {"Courier-Bold", "NimbusMonoPS-Bold.t1"},
    {"Courier-Oblique", "NimbusMonoPS-Italic.t1"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic.t1"},
    {"Helvetica", "NimbusSans-Regular.t1"},
    {"Helvetica-Bold", "NimbusSans-Bold.t1"},
    {"Helvetica-Oblique", "NimbusSans-Italic.t1"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic.t1"},
    {"Times-Roman", "NimbusRoman-Regular.t1"},
    {"Times-Bold", "NimbusRoman-Bold.t1"},
    {"Times-Italic", "NimbusRoman-Italic.t1"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic.t1"},
    {"Symbol", "StandardSymbolsPS.t1"},
    {"ZapfDingbats", "D050000L.t1"},
    {"Chancery", "Z003-MediumItalic.t1"},
};

const char kBuiltInDir[] = "/usr/share/fonts/type1/urw-base35/";
const char kCjkFallbackFile[] = "DroidSansFallbackFull.ttf";
const char kCjkFallbackDir[] = "/usr/share/fonts/truetype/droid/";

bool readable(const std::string& path)
{
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// An installed file by name: first among the files the font lookup knows,
// then in the folder its package installs it to.
std::string installedFile(const char* file, const char* dir)
{
    std::string path = gf_FontLookup().findFileByName(file);
    if (readable(path)) return path;
    path = std::string(dir) + file;
    return readable(path) ? path : std::string();
}

const BuiltInFont* findBuiltIn(const std::string& name)
{
    for (const BuiltInFont& row : kBuiltInFonts)
        if (name == row.name) return &row;
    return nullptr;
}

}  // namespace

void initEngine()
{
    if (gFreeTypeLibrary) return;
    FT_Library library = nullptr;
    FT_Error err = FT_Init_FreeType(&library);
    if (err) throw PdfException("freetype failed initialisation: 0x%x", static_cast<unsigned>(err));
    gFreeTypeLibrary = library;
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    if (major == 2 && minor == 1 && patch < 7)
        throw PdfException("freetype version too old: %d.%d.%d", major, minor, patch);
    // The lexer's character classes are constant data; nothing to fill.
    // The shared device colour spaces are made the first time only.
    Pdf_ColorSpace::initDeviceColorSpaces();
}

void releaseEngine()
{
    if (!gFreeTypeLibrary) return;
    FT_Done_FreeType(gFreeTypeLibrary);
    gFreeTypeLibrary = nullptr;
    ++gGeneration;
}

unsigned long ftLibraryGeneration() { return gGeneration; }

bool ftFaceAlive(unsigned long generation) { return gFreeTypeLibrary && generation == gGeneration; }

void ftCloseFace(FT_Face face, unsigned long generation)
{
    if (face && ftFaceAlive(generation)) FT_Done_Face(face);
}

std::string builtInFontPath(const std::string& name)
{
    const BuiltInFont* row = findBuiltIn(name);
    return row ? installedFile(row->file, kBuiltInDir) : std::string();
}

std::string cjkFallbackFontPath() { return installedFile(kCjkFallbackFile, kCjkFallbackDir); }

FT_Face loadBuiltInFont(const std::string& name)
{
    const BuiltInFont* row = findBuiltIn(name);
    if (!row) throw PdfException("font not found: %s", name.c_str());
    GF_TRACE("load builtin font %s\n", name.c_str());
    std::string path = installedFile(row->file, kBuiltInDir);
    FT_Face face = nullptr;
    // A program that is not installed counts as FreeType's invalid argument.
    FT_Error err = path.empty() ? FT_Err_Invalid_Argument : FT_New_Face(gFreeTypeLibrary, path.c_str(), 0, &face);
    if (err || !face) throw PdfException("freetype: could not load font: 0x%x", static_cast<unsigned>(err));
    return face;
}
