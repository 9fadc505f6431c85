// Font descriptors: reading the dictionary, choosing where the face comes
// from, and the face openers.
#include "resources/fonts/font_descriptor.h"

#include <cmath>
#include <limits>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "file/parse.h"
#include "objects/packobj.h"
#include "resources/fonts/font_base14.h"

namespace {

// The entry's value when the entry itself is a number; references are not
// followed.
double numberOf(const Gf_ObjectR& value)
{
    Gf_NumericR n = value.asNumeric();
    return n.isEmpty() ? 0.0 : n.toReal();
}

// v + 0.5 truncated toward zero, kept inside the int range.
int roundHalfUp(double v)
{
    // Example: 399.5 gives 400, and -2.6 gives -2 (trunc of -2.1), not -3.
    double r = std::trunc(v + 0.5);
    // r != r only for NaN, which maps to 0.
    if (!(r == r)) return 0;
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

}  // namespace

Pdf_FontDescriptor::~Pdf_FontDescriptor() { ftCloseFace(face, faceGeneration_); }

// The old face is closed before the new one is stored. The generation recorded here lets the later
// close skip a face that belongs to a library that has since been replaced.
void Pdf_FontDescriptor::setFace(FT_Face newFace)
{
    ftCloseFace(face, faceGeneration_);
    face = newFace;
    faceGeneration_ = ftLibraryGeneration();
}

void Pdf_FontDescriptor::load(Pdf_File* file, Gf_ObjectR descriptor, std::string fontName,
                              const char* collection, bool useEmbedded, bool isCid)
{
    Gf_DictR dict = file->resolve(descriptor).asDict();
    GF_TRACE("load fontdescriptor\n");

    Gf_ObjectR family = dict.getItem("FontFamily");
    if (family) {
        Gf_StringR text = family.asString();
        familyName = text.isEmpty() ? UString() : text.toUString();
    }
    flags = dict.getItem("Flags").toInt();
    italicAngle = numberOf(dict.getItem("ItalicAngle"));
    ascent = numberOf(dict.getItem("Ascent"));
    descent = numberOf(dict.getItem("Descent"));
    capHeight = numberOf(dict.getItem("CapHeight"));
    xHeight = numberOf(dict.getItem("XHeight"));
    missingWidth = numberOf(dict.getItem("MissingWidth"));
    fontWeight = roundHalfUp(numberOf(dict.getItem("FontWeight")));

    Gf_ObjectR bboxObject = file->resolve(dict.getItem("FontBBox"));
    // A missing FontBBox falls back to [0 0 1000 1000], which becomes (0, 0, 1, 1) after the
    // scaling below.
    if (!bboxObject) {
        GF_TRACE("Invalid: No FontBBox found in FontDescriptor. Using fallback BBox (0, 0, 1000, 1000)\n");
        bboxObject = packobj("[ 0 0 1000 1000 ]");
    }
    Gf_Rect box = pdf_ToRect(file->resolve(bboxObject).asArray());
    GF_TRACE("bbox [%g %g %g %g]\n", box.x0, box.y0, box.x1, box.y1);
    // Scales thousandths to em units. Example: 1000 becomes 1.0.
    fontBBox = Gf_Rect(box.x0 * 0.001, box.y0 * 0.001, box.x1 * 0.001, box.y1 * 0.001);
    GF_TRACE("flags %d\n", flags);

    Gf_ObjectR programEntry = dict.getItem("FontFile");
    if (!programEntry) programEntry = dict.getItem("FontFile2");
    if (!programEntry) programEntry = dict.getItem("FontFile3");

    // When embedded programs are ignored, an already opened face is kept; the metrics above are
    // still refreshed. Otherwise the program entry is dropped, so the built-in or system path is
    // chosen.
    if (!useEmbedded) {
        if (face) return;
        programEntry = Gf_ObjectR();
    }

    // Example: "Arial,Bold" gives "Helvetica-Bold". A standard name, or a name that is not in the
    // table, equals its canonical form.
    const std::string canonical = canonicalBase14Name(fontName.c_str());
    // The embedded path needs a program entry that is a reference and resolves to an object.
    if (file->resolve(programEntry) && programEntry.getType() == OBJ_REF) {
        loadEmbeddedFont(file, programEntry.asRef());
    } else if (!isCid && fontName != canonical) {
        setFace(loadBuiltInFont(canonical));
    } else {
        Gf_NameR nameEntry = dict.getItem("FontName").asName();
        // The descriptor's own FontName is preferred for the system lookup. baseName still serves
        // as a fallback step inside the chain.
        std::string systemName = nameEntry.isEmpty() ? fontName : std::string(nameEntry.toName());
        GF_TRACE("fontname %s\n", systemName.c_str());
        loadSystemFont(fontName, systemName.c_str(), collection);
    }
}

bool Pdf_FontDescriptor::openMemoryFace(int faceIndex, FT_Error* error)
{
    FT_Face opened = nullptr;
    // FreeType reads program in place, so program must not change while the face lives. An empty
    // program fails without calling FreeType.
    FT_Error err = program.empty()
                       ? FT_Err_Invalid_Argument
                       : FT_New_Memory_Face(gFreeTypeLibrary, program.data(), static_cast<FT_Long>(program.size()),
                                            faceIndex, &opened);
    // A success code without a face is treated as a failure.
    if (!err && !opened) err = FT_Err_Invalid_Argument;
    *error = err;
    if (err) return false;
    setFace(opened);
    return true;
}

void Pdf_FontDescriptor::loadEmbeddedFont(Pdf_File* file, Gf_RefR programRef)
{
    GF_TRACE("load embedded font\n");
    setFace(nullptr);  // the old face may read the program about to change
    program.clear();
    file->loadStream(programRef, program);
    FT_Error err = 0;
    if (!openMemoryFace(0, &err))
        throw PdfException("freetype could not load embedded font: 0x%x", static_cast<unsigned>(err));
}

bool Pdf_FontDescriptor::loadFontFromFile(const std::string& path, int faceIndex)
{
    GF_TRACE("Loading system font '%s'\n", path.c_str());
    FT_Face opened = nullptr;
    FT_Error err = path.empty() ? FT_Err_Cannot_Open_Resource
                                : FT_New_Face(gFreeTypeLibrary, path.c_str(), faceIndex, &opened);
    if (!err && !opened) err = FT_Err_Invalid_Argument;
    if (err) {
        GF_WARN("Freetype failed to load font: 0x%x", static_cast<unsigned>(err));
        return false;
    }
    setFace(opened);
    return true;
}

bool Pdf_FontDescriptor::loadFontFromData(const std::string& data)
{
    // The string overload always opens face 0.
    return loadFontFromData(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()), 0);
}

bool Pdf_FontDescriptor::loadFontFromData(const unsigned char* data, unsigned length, int faceIndex)
{
    GF_TRACE("Loading font from data\n");
    setFace(nullptr);
    program.assign(data, data + length);
    FT_Error err = 0;
    if (openMemoryFace(faceIndex, &err)) return true;
    GF_WARN("Freetype failed to load font: 0x%x", static_cast<unsigned>(err));
    return false;
}

void Pdf_FontDescriptor::loadSystemFont(std::string baseName, const char* fontName, const char* collection)
{
    // Both flags are set before the chain runs. Only the last step, the built-in substitute,
    // clears isSystemFont.
    isSubstitute = true;
    isSystemFont = true;
    const std::string name = fontName ? fontName : "";
    // Steps are tried in order: a provided font, the descriptor name, the base name, a CJK font
    // for the collection, Batang, and finally the built-in substitute.
    if (loadProvidedFont(fontName)) return;
    if (loadSubstituteFont(name)) return;
    if (loadSubstituteFont(baseName)) return;
    if (loadCjkFont(name, collection ? collection : "")) return;
    if (loadSubstituteFont("Batang")) return;
    isSystemFont = false;
    loadBuiltInSubstitute(name);
}
