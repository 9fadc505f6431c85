// The font resource of one PDF font dictionary: the FreeType face that draws
// its glyphs (borrowed from its descriptor, or a built-in face it owns), the
// code -> CID -> glyph tables, the ToUnicode map and the declared metrics.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/ustring.h"
#include "objects/obj.h"
#include "resources/cmap/cmap.h"
#include "resources/fonts/font_descriptor.h"
#include "resources/fonts/font_engine.h"
#include "resources/res_mgr.h"

class Pdf_File;
struct Gf_Glyph;
struct Gf_DisplayList;

// Widths in thousandths of an em; one record stands for codes lo..hi.
struct Pdf_HMetric {
    uint16_t lo;
    uint16_t hi;
    int32_t w;
};

// (x, y): horizontal origin to vertical origin; w: vertical advance.
struct Pdf_VMetric {
    uint16_t lo;
    uint16_t hi;
    int16_t x;
    int16_t y;
    int16_t w;
};

// A record sorts before another when its first code is smaller.
bool compareMetricLo(const Pdf_HMetric& a, const Pdf_HMetric& b);
bool compareMetricLo(const Pdf_VMetric& a, const Pdf_VMetric& b);

class Pdf_Font : public Pdf_Resource {
public:
    enum FontKind { FONT_TYPE0 = 0, FONT_TYPE1 = 1, FONT_TYPE3 = 2, FONT_TRUETYPE = 3, FONT_UNSET = 4 };
    enum FT_FORMAT {
        FT_FORMAT_OTHER = 0,
        FT_FORMAT_TYPE1 = 1,
        FT_FORMAT_CFF = 2,
        FT_FORMAT_TRUETYPE = 3,
        FT_FORMAT_CID_TYPE1 = 4,
    };

    // Records made from /W and /W2 arrays at most (the arrays may share
    // elements, so their walk is bounded by what it makes).
    static constexpr size_t kMaxMetrics = size_t(1) << 20;
    // A CID -> glyph table holds at most one entry per 16-bit CID.
    static constexpr int kMaxCodeToGid = 65536;

    Pdf_Font();
    ~Pdf_Font() override;

    // The factory: a new font (count 0) of any supported /Subtype, or a
    // PdfException.
    static Pdf_Font* loadFont(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR fontDict, bool loadMetrics);

    void setFontType(const std::string& name, Gf_DictR dict);
    void setFontDescriptor(Pdf_FontDescriptorR d);
    // Glyph id of a CID in the face, or -1.
    int cidToGid(int cid) const;

    // ---- glyphs (glyph_render.cpp; Type 3 fonts override all five) ----
    // Draws the glyph of cid into glyph under m (the em square to device
    // pixels, the sub-pixel offset in e and f): filled and thickened by
    // width (1/64 px; 0 for none), or stroked with radius width. The
    // coverage is the glyph's own (Gf_Glyph::owned). A CID without glyph,
    // or a probe that fails, leaves glyph as passed; any other failure
    // leaves it empty. depth counts the renderers around this one (glyph
    // procedures draw with a renderer of their own). Never throws.
    virtual void render(Gf_Glyph* glyph, int cid, Gf_Matrix m, int width, bool stroke, int depth);
    // The glyph's outline box and the box of its advance cell, in em units.
    virtual Gf_Rect advanceBox(int cid);
    virtual Gf_Rect glyphBBox(int cid);
    // The display list of a glyph procedure: {1, no root} for a plain font.
    virtual Gf_DisplayList charProc(int code);
    virtual Gf_Matrix fontMatrix() const;

    // ---- simple fonts (font_simple.cpp) ----
    void loadSimpleFont(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR fontDict);
    void buildSimpleFontEncodingTable(Pdf_File* file, Pdf_ResourceManager* rm, const std::string& baseFontName,
                                      Gf_DictR fontDict, FT_Face ftFace);
    void loadSimpleWidths(Pdf_File* file, Gf_DictR fontDict, FT_Face ftFace);

    // ---- composite fonts (font_composite.cpp) ----
    void loadType0Font(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR type0Dict, bool loadMetrics);
    void loadCidFont(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR cidDict, Gf_ObjectR encodingObject,
                     Gf_ObjectR toUnicodeObject, bool loadMetrics);
    Gf_ObjectR fontFileObject(Pdf_File* file, Gf_ObjectR descriptorObject);
    Pdf_CMapR collectionUcs2CMapName(Pdf_ResourceManager* rm);

    // ---- ToUnicode and metrics (font_unicode.cpp) ----
    void loadToUnicode(Pdf_File* file, Pdf_ResourceManager* rm, Gf_ObjectR toUnicodeObject);
    int addToUnicode(int code, int unicode);
    int lookupHMetric(int cid) const;
    Pdf_VMetric lookupVMetric(int cid) const;
    double charWidth(uint16_t code, double size) const;
    double textWidth(const UString& text, double size) const;

    Gf_Rect bbox{0, 0, 1, 1};
    Pdf_HMetric defaultHMetric{0, 0xFFFF, 0};
    std::vector<Pdf_HMetric> hMetrics;
    Pdf_VMetric defaultVMetric{0, 0xFFFF, 0, 880, -1000};
    std::vector<Pdf_VMetric> vMetrics;
    FontKind kind = FONT_UNSET;
    std::string fontName;
    Pdf_CMapR toUnicode;
    Pdf_CMapR encoding;
    Pdf_CMapR cidToUnicode;
    int wmode = 0;
    int codeCount = 0;
    std::vector<uint16_t> codeToGid;
    std::map<int, Gf_Rect> glyphBBoxCache;
    Gf_DictR fontDict;
    FT_Face face = nullptr;  // borrowed from the descriptor, or builtInFace
    std::string baseFont;
    std::string collection;
    Pdf_FontDescriptorR descriptor;

protected:
    // A built-in face this font opened itself (a simple font without a
    // descriptor); closed with the font unless its library is gone.
    void takeBuiltInFace(FT_Face builtIn);

private:
    FT_Face builtInFace_ = nullptr;
    unsigned long builtInGeneration_ = 0;
};

// The face's format by FreeType's format name.
Pdf_Font::FT_FORMAT fontFormat(FT_Face face);

// Chooses the character map that the simple-font encoding reads.
void setFreeTypeCharMap(FT_Face face);
void loadEncodingByName(Gf_NameR encodingName, const std::string& baseFont, std::vector<std::string>& names);
void loadEncodingDictionary(Gf_DictR encodingDict, std::vector<std::string>& names);

// "Registry-Ordering" of a CIDFont's /CIDSystemInfo.
std::string cidCollectionName(Gf_DictR cidDict, Pdf_File* file);
