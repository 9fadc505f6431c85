// The font resource: construction, the factory, and what every kind of font
// shares.
#include "resources/fonts/font.h"

#include <cstring>
#include <memory>

#include FT_FONT_FORMATS_H

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "resources/fonts/type3_font.h"

Pdf_Font::Pdf_Font() : Pdf_Resource(Pdf_ResourceKind::Font) {}

// Only the owned built-in face is closed here: a face taken from the descriptor is borrowed.
Pdf_Font::~Pdf_Font() { ftCloseFace(builtInFace_, builtInGeneration_); }

void Pdf_Font::takeBuiltInFace(FT_Face builtIn)
{
    // Closes any earlier built-in face, so that replacing one does not leave the old face open.
    ftCloseFace(builtInFace_, builtInGeneration_);
    builtInFace_ = builtIn;
    // Records the FreeType library generation in use now. The close can then tell whether that
    // library has since gone.
    builtInGeneration_ = ftLibraryGeneration();
    face = builtIn;
}

Pdf_Font* Pdf_Font::loadFont(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR fontDict, bool loadMetrics)
{
    Gf_NameR subtype = fontDict.getItem("Subtype").asName();
    if (subtype.isEmpty()) throw PdfException(std::string("Type Invalid"));
    const std::string type = subtype.toName();
    // If a loader throws, the half-built font is freed. It reaches the caller only through release
    // after a successful load.
    std::unique_ptr<Pdf_Font> font;  // destroyed when a loader throws
    if (type == "Type0") {
        font.reset(new Pdf_Font());
        font->loadType0Font(file, rm, fontDict, loadMetrics);
    } else if (type == "Type1" || type == "MMType1" || type == "TrueType") {
        font.reset(new Pdf_Font());
        font->loadSimpleFont(file, rm, fontDict);
    } else if (type == "Type3") {
        Pdf_Type3Font* type3 = new Pdf_Type3Font();
        font.reset(type3);
        type3->loadType3Font(file, rm, fontDict);
    } else {
        // Any other subtype throws, with its name in the message.
        throw PdfException("%s fonts are not supported.", type.c_str());
    }
    return font.release();
}

void Pdf_Font::setFontType(const std::string& name, Gf_DictR dict)
{
    Gf_NameR subtype = dict.getItem("Subtype").asName();
    if (subtype.isEmpty()) throw PdfException(std::string("Type Invalid"));
    const std::string type = subtype.toName();
    // An unrecognised subtype leaves kind unchanged (FONT_UNSET on a new font), but the dictionary
    // and name are still stored.
    if (type == "Type0")
        kind = FONT_TYPE0;
    else if (type == "Type1" || type == "MMType1")
        kind = FONT_TYPE1;
    else if (type == "TrueType")
        kind = FONT_TRUETYPE;
    else if (type == "Type3")
        kind = FONT_TYPE3;
    fontDict = dict;
    fontName = name;
}

void Pdf_Font::setFontDescriptor(Pdf_FontDescriptorR d)
{
    // A null descriptor keeps the current face and bbox, but it still replaces the stored
    // descriptor.
    if (d) {
        face = d->face;
        bbox = d->fontBBox;
    }
    descriptor = d;
}

// With no face the CID is returned unchanged. With cidToUnicode, the result goes CID to Unicode to
// the face's charmap, and glyph 0 or an out-of-range id gives -1. Otherwise codeToGid answers for
// CIDs 0 to codeCount-1, and any other CID passes through, e.g. cid 5 with codeCount 3 gives 5.
int Pdf_Font::cidToGid(int cid) const
{
    if (!face) return cid;
    if (cidToUnicode) {
        if (!face->charmap) return -1;
        int u = cidToUnicode->lookup(cid);
        if (u < 0) return -1;
        FT_UInt gid = FT_Get_Char_Index(face, static_cast<FT_ULong>(u));
        if (gid != 0 && gid < static_cast<FT_UInt>(face->num_glyphs)) return static_cast<int>(gid);
        return -1;
    }
    if (cid >= 0 && cid < codeCount) return codeToGid[static_cast<size_t>(cid)];
    return cid;
}

// The identity: glyphs are measured in em units. Type 3 fonts override this.
Gf_Matrix Pdf_Font::fontMatrix() const { return Gf_Matrix(1, 0, 0, 1, 0, 0); }

// A null face, a null name or any format name not listed below gives FT_FORMAT_OTHER.
Pdf_Font::FT_FORMAT fontFormat(FT_Face face)
{
    if (!face) return Pdf_Font::FT_FORMAT_OTHER;
    const char* name = FT_Get_Font_Format(face);
    if (!name) return Pdf_Font::FT_FORMAT_OTHER;
    GF_TRACE("Freetype Font Format: %s\n", name);
    if (std::strcmp(name, "Type 1") == 0) return Pdf_Font::FT_FORMAT_TYPE1;
    if (std::strcmp(name, "CFF") == 0) return Pdf_Font::FT_FORMAT_CFF;
    if (std::strcmp(name, "TrueType") == 0) return Pdf_Font::FT_FORMAT_TRUETYPE;
    if (std::strcmp(name, "CID Type 1") == 0) return Pdf_Font::FT_FORMAT_CID_TYPE1;
    return Pdf_Font::FT_FORMAT_OTHER;
}
