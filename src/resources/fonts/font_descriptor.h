// The font descriptor resource: the FreeType face of one /FontDescriptor
// dictionary (the embedded program, a built-in standard font or a substitute
// found by the lookup chain) with the descriptor's flags and metrics.
#pragma once

#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/ustring.h"
#include "objects/obj.h"
#include "resources/fonts/font_engine.h"
#include "resources/res_mgr.h"

class Pdf_File;

class Pdf_FontDescriptor : public Pdf_Resource {
public:
    Pdf_FontDescriptor() : Pdf_Resource(Pdf_ResourceKind::FontDescriptor) {}
    // Closes the face unless its FreeType library is already gone.
    ~Pdf_FontDescriptor() override;

    // Reads the descriptor dictionary and opens the face. collection is the
    // CID font's "Registry-Ordering" or null for a simple font; useEmbedded
    // false ignores the embedded program. Throws PdfException.
    void load(Pdf_File* file, Gf_ObjectR descriptor, std::string fontName, const char* collection,
              bool useEmbedded, bool isCid);

    // ---- face openers ----
    // Face 0 of the decoded program stream. Throws
    // "freetype could not load embedded font: 0x%x".
    void loadEmbeddedFont(Pdf_File* file, Gf_RefR programRef);
    // False (with a warning) when FreeType cannot open the face.
    bool loadFontFromFile(const std::string& path, int faceIndex);
    bool loadFontFromData(const std::string& data);
    bool loadFontFromData(const unsigned char* data, unsigned length, int faceIndex);
    // The lookup chain for a font without a usable program; ends with a face
    // or an exception.
    void loadSystemFont(std::string baseName, const char* fontName, const char* collection);

    // ---- steps of the lookup chain (font_subs.cpp) ----
    bool loadProvidedFont(const char* fontName);
    bool loadSubstituteFont(const std::string& name);
    bool loadCjkFont(const std::string& fontName, const std::string& collection);
    bool loadBuiltInSubstitute(const std::string& fontName);

    // Takes ownership of a face opened in the current library, closing the
    // previous one.
    void setFace(FT_Face newFace);

    FT_Face face = nullptr;
    UString familyName;
    int flags = 0;
    double italicAngle = 0;
    double ascent = 0;
    double descent = 0;
    double capHeight = 0;
    double xHeight = 0;
    double missingWidth = 0;
    int fontWeight = 0;
    Gf_Rect fontBBox{0, 0, 0, 0};
    bool isSystemFont = false;
    bool isSubstitute = false;
    // Bytes a face opened from memory reads for as long as it lives.
    std::vector<unsigned char> program;

private:
    bool openMemoryFace(int faceIndex, FT_Error* error);
    unsigned long faceGeneration_ = 0;
};

// The standard font a built-in substitute of a font with these flags and
// this name takes (Chancery, Symbol, or a Courier, Times or Helvetica style).
std::string builtInSubstituteName(unsigned flags, const std::string& fontName);
