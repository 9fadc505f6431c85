// Embedding installed typefaces: the font program of an installed TrueType
// face is read, the PDF font objects are created in the output file (a simple
// TrueType font with WinAnsiEncoding for small typefaces whose text WinAnsi
// can carry, otherwise a Type0 font with Identity-H and one CIDFontType2
// descendant), the characters the content uses are recorded, and the subset
// font program and the ToUnicode map are written at the end.
//
//   Pdf_FontEmbedder embedder;
//   Gf_ObjectR font = embedder.createFont(file, u"NanumGothic", true, text);
//   embedder.writeFontFile(file);          // a program without glyphs yet
//   ... write the text; for every character: embedder.useChar(unicode, glyph)
//   embedder.writeToUnicode(file, toUnicode);
//   embedder.writeFontFile(file);          // now with the glyphs used
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/mapped_file.h"
#include "base/ustring.h"
#include "objects/obj.h"
#include "resources/fonts/truetype.h"
#include "resources/res_mgr.h"

class Pdf_File;
class Pdf_CMap;

// Typefaces with more characters than this become Type0 fonts.
constexpr int kSimpleFontCharacterLimit = 2500;

// Appends the font program of an installed typeface (a stand-alone TrueType
// program; a face of a collection is extracted) to data. kind receives 0
// (not found), 1 (found, at most 2,500 characters) or 5 (found, more). The
// typeface may carry ",Bold" or "Italic"; the family is the text before the
// first comma.
bool loadWindowsFontData(const std::string& typefaceUtf8, std::string& data, int& kind);
// Whether an installed family answers to faceName.
bool fontExists(const UString& faceName, bool bold);
// Appends face faceIndex of a TrueType collection (the whole file, size
// bytes at collection) as a stand-alone TrueType program. False, with nothing
// appended, for data that is no collection or does not hold the face.
bool extractTtcFace(const char* collection, size_t size, int faceIndex, std::string& data);

// A stand-alone TrueType program in memory: a whole font file, mapped, or
// one face extracted from a collection. Programs are read once per font
// engine set-up and shared by the embedders that use them.
struct Pdf_FontProgram {
    std::unique_ptr<Gf_MappedFile> file;  // when the program is the file itself
    std::string extracted;                // when it is a face of a collection
    const char* data = nullptr;
    size_t size = 0;
};

// The WinAnsiEncoding code of a Unicode value, through the encoding's glyph
// names; -1 when WinAnsi has none.
int pdf_WinAnsiCode(uint32_t unicode);

class Pdf_FontEmbedder {
public:
    Pdf_FontEmbedder();
    ~Pdf_FontEmbedder();
    Pdf_FontEmbedder(const Pdf_FontEmbedder&) = delete;
    Pdf_FontEmbedder& operator=(const Pdf_FontEmbedder&) = delete;

    // Creates the font objects for typeface in file and returns the
    // reference of the font dictionary. text is what the font will carry: a
    // simple WinAnsi font is made only when every character of it has a
    // WinAnsi code. Throws PdfException when no font program can be read.
    Gf_ObjectR createFont(Pdf_File* file, const UString& typeface, bool subset, const UString& text);
    Gf_ObjectR createFont(Pdf_File* file, const std::string& typefaceUtf8, bool subset, const UString& text);

    // One character written with this font: its Unicode value and the code
    // written for it (codeOf). The glyph drawn for it is kept in the subset
    // (for the Type0 font the glyph id written; for the simple font the
    // glyph its WinAnsi glyph name leads to) and the ToUnicode map gains
    // code -> Unicode value (a code already mapped keeps its first value).
    void useChar(int unicode, int code);

    // Writes the font program (the glyphs used so far) as a new FontFile2
    // stream and links it from the font descriptor. A program that a later
    // call replaces before the file is saved (the one that only lets the
    // font load while its text is written) need not be compressed.
    void writeFontFile(Pdf_File* file, bool compress = true);
    // Writes toUnicode as the font's ToUnicode stream; null does nothing.
    void writeToUnicode(Pdf_File* file, Pdf_CMap* toUnicode);

    // True for the simple WinAnsi font (one-byte codes), false for Type0
    // (two-byte glyph ids).
    bool isSimple() const { return codesAreUnicode; }
    // The glyph the font maps a Unicode value to (0 when none).
    int glyphOf(uint32_t unicode) const;
    // The code written for a Unicode value: its WinAnsi code for the simple
    // font, its glyph id for the Type0 font.
    int codeOf(uint32_t unicode) const;
    // Advance of a code in thousandths of an em (the /Widths or /W value).
    double codeWidth(int code) const;
    // The face's descender in em (negative below the baseline).
    double descent() const;

    Gf_DictR fontDict;
    Gf_DictR cidFontDict;
    Gf_RefR fontFileRef;
    Gf_RefR descriptorRef;
    Gf_RefR fontRef;
    Pdf_CMapR encodingCMap;
    // Code -> Unicode of every character written, for the ToUnicode stream.
    Pdf_CMapR toUnicode;
    int codeLimit = 0xFFFF;
    bool codesAreUnicode = false;
    Gf_TrueTypeFont trueTypeFont;

private:
    void createTrueTypeFont(Pdf_File* file, const std::string& encodingName, bool subset);
    void createType0Font(Pdf_File* file, const std::string& encodingName, bool subset);
    void createFontDescriptor(Pdf_File* file);
    // The W array of the Type0 font: the width of every glyph but those of
    // the default 1000.
    Gf_ArrayR glyphWidths() const;
    void openFace(std::shared_ptr<const Pdf_FontProgram> program, int faceIndex);
    int widthOfGlyph(int glyph) const;

    // The program the font was read from, and a FreeType face over it for
    // character look-ups through every Unicode map the font has.
    std::shared_ptr<const Pdf_FontProgram> program_;
    struct Face;
    std::unique_ptr<Face> face_;
};
