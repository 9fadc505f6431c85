// Simple fonts (Type1, MMType1, TrueType): the face, the 256-code glyph
// table through the font's encoding, and the widths.
#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "resources/fonts/base_encodings.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_base14.h"
#include "resources/fonts/glyph_list.h"

namespace {

// The glyph of code c in the face's current character map; 0 without a map
// or for an id beyond the face.
FT_UInt lookUp(FT_Face face, FT_ULong c)
{
    // Returns 0 without a face or a selected character map; an id at or beyond num_glyphs also
    // becomes 0, so callers can store any result in a 16-bit glyph table as a valid glyph or as
    // "none".
    if (!face || !face->charmap) return 0;
    FT_UInt gid = FT_Get_Char_Index(face, c);
    return gid < static_cast<FT_UInt>(face->num_glyphs) ? gid : 0;
}

FT_UInt lookUpName(FT_Face face, const std::string& name)
{
    if (!face || name.empty()) return 0;
    // An empty name is answered with 0 without asking FreeType; FT_Get_Name_Index also yields 0
    // for a name the face lacks.
    return FT_Get_Name_Index(face, name.c_str());
}

// v + 0.5 truncated toward zero, kept inside the int range.
int roundHalfUp(double v)
{
    // Examples: 2.5 gives trunc(3.0) = 3, -1.5 gives -1, -0.7 gives trunc(-0.2) = 0.
    double r = std::trunc(v + 0.5);
    // A NaN compares unequal to itself and becomes 0; infinities and large values are clamped to
    // the int bounds below.
    if (!(r == r)) return 0;
    return static_cast<int>(std::max(-2147483648.0, std::min(2147483647.0, r)));
}

}  // namespace

void Pdf_Font::loadSimpleFont(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR dict)
{
    Gf_NameR base = file->resolve(dict.getItem("BaseFont")).asName();
    // Without a BaseFont name the font is left unloaded: no face, encoding table or widths are
    // set.
    if (base.isEmpty()) return;  // stays unloaded, without error
    const std::string text = base.toName();
    baseFont = text;
    // The type is set from the name as written; the standard branch below sets it again from the
    // canonical name.
    setFontType(text, dict);
    GF_TRACE("load simple font (%p) {\n", static_cast<void*>(this));
    GF_TRACE("basefont0 %s\n", text.c_str());
    GF_TRACE("basefont1 %s\n", text.c_str());

    Gf_ObjectR descriptorEntry = dict.getItem("FontDescriptor");
    if (descriptorEntry) {
        setFontDescriptor(rm->takeFontDescriptor(file, descriptorEntry, fontName, nullptr, true, false));
    } else {
        const char* standard = canonicalBase14Name(text.c_str());
        if (isBase14Name(text.c_str())) {
            std::string name = standard;
            setFontType(name, dict);
            // loadBuiltInFont throws when no built-in font has that exact name or its file is
            // missing, so this path always yields a face or an exception.
            takeBuiltInFace(loadBuiltInFont(name));
        } else {
            // A name the standard table does not know, without a descriptor:
            // the built-in face its name suggests stands in, so that the
            // steps below always have a face.
            takeBuiltInFace(loadBuiltInFont(builtInSubstituteName(0, text)));
        }
    }
    // Every branch above is expected to leave a face; anything else is an error here, before any
    // face field is read.
    if (!face) throw PdfException("font has no face: %s", text.c_str());

    GF_TRACE("ft name '%s' '%s'\n", face->family_name ? face->family_name : "",
             face->style_name ? face->style_name : "");
    // A face reporting 0 units per em is treated as 1000 units, so the divisions below never
    // divide by zero.
    const double upem = face->units_per_EM ? face->units_per_EM : 1000.0;
    bbox = Gf_Rect(face->bbox.xMin / upem, face->bbox.yMin / upem, face->bbox.xMax / upem, face->bbox.yMax / upem);
    GF_TRACE("ft bbox [%d %d %d %d]\n", static_cast<int>(bbox.x0 * 1000), static_cast<int>(bbox.y0 * 1000),
             static_cast<int>(bbox.x1 * 1000), static_cast<int>(bbox.y1 * 1000));
    // A bbox of zero width falls back to the box from -1 to 2 em on both axes.
    if (bbox.x0 == bbox.x1) bbox = Gf_Rect(-1, -1, 2, 2);

    // The code-to-glyph table is built before the widths, because the width step measures glyphs
    // by code through cidToGid when the font has no Widths.
    buildSimpleFontEncodingTable(file, rm, text, dict, face);
    loadSimpleWidths(file, dict, face);
    GF_TRACE("}\n");
}

void setFreeTypeCharMap(FT_Face face)
{
    const Pdf_Font::FT_FORMAT format = fontFormat(face);
    if (!face || face->num_charmaps <= 0) {
        gf_LogWarning("Freetype could not find any cmaps");
        return;
    }
    // The first map is the fallback. The loop keeps the last matching map, so a face listing (3,1)
    // after (1,0) ends on (3,1).
    FT_CharMap choice = face->charmaps[0];
    for (int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap map = face->charmaps[i];
        if (format == Pdf_Font::FT_FORMAT_TYPE1 || format == Pdf_Font::FT_FORMAT_CFF) {
            if (map->platform_id == 7) choice = map;
        } else if (format == Pdf_Font::FT_FORMAT_TRUETYPE) {
            if ((map->platform_id == 1 && map->encoding_id == 0) || (map->platform_id == 3 && map->encoding_id == 1))
                choice = map;
        }
    }
    FT_Error err = FT_Set_Charmap(face, choice);
    // A failure is only logged; the face keeps whatever map it had.
    if (err) GF_WARN("Freetype failed to set cmap: 0x%x", static_cast<unsigned>(err));
}

void loadEncodingByName(Gf_NameR encodingName, const std::string& baseFontName, std::vector<std::string>& names)
{
    // For these two names the named encoding is ignored and the font's own base encoding is
    // loaded.
    if (baseFontName == "ZapfDingbats")
        loadBaseEncoding("ZapfDingbats", names);
    else if (baseFontName == "Symbol")
        loadBaseEncoding("Symbol", names);
    else
        loadBaseEncoding(encodingName.toName(), names);
}

void loadEncodingDictionary(Gf_DictR encodingDict, std::vector<std::string>& names)
{
    Gf_NameR base = encodingDict.getItem("BaseEncoding").asName();
    // The base encoding goes in first so that Differences can overwrite single entries.
    if (!base.isEmpty()) loadBaseEncoding(base.toName(), names);
    Gf_ArrayR differences = encodingDict.getItem("Differences").asArray();
    if (differences.isEmpty()) return;
    // Differences are runs: a number sets the next code and each name fills it and moves on.
    // Example: [32 /space /A] names 32 space and 33 A.
    int code = 0;
    const int n = differences.size();
    for (int i = 0; i < n; ++i) {
        Gf_ObjectR item = differences.getItem(static_cast<unsigned>(i));
        if (item.getType() == OBJ_NUMERIC) {
            code = item.asNumeric().toInt();
        } else if (item.getType() == OBJ_NAME) {
            names[static_cast<size_t>(code)] = item.asName().toName();
            ++code;
        }
        // After each item the code is clamped to 0..255, so a name at 255 leaves the code at 255
        // and the next name overwrites it; a negative start becomes 0.
        code = std::max(0, std::min(255, code));
    }
}

void Pdf_Font::buildSimpleFontEncodingTable(Pdf_File* file, Pdf_ResourceManager* rm, const std::string& baseFontName,
                                            Gf_DictR dict, FT_Face ftFace)
{
    // Flag value 4 is the Symbolic bit of the font descriptor's Flags.
    const bool symbolic = descriptor && (descriptor->flags & 4);
    setFreeTypeCharMap(ftFace);
    std::vector<std::string> names(256);
    std::vector<uint16_t> gids(256, 0);
    const FT_FORMAT format = fontFormat(ftFace);

    Gf_ObjectR encodingObject = file->resolve(dict.getItem("Encoding"));
    if (!encodingObject || encodingObject.getType() == OBJ_NULL) {
        GF_TRACE("encode builtin\n");
        // A TrueType face whose selected map is the Microsoft symbol encoding keeps its characters
        // at 0xF000 + code; for example code 0x41 is looked up as 0xF041.
        const FT_ULong offset = (format == FT_FORMAT_TRUETYPE && ftFace->charmap &&
                                 ftFace->charmap->encoding == FT_ENCODING_MS_SYMBOL)
                                    ? 0xF000
                                    : 0;
        for (int c = 0; c < 256; ++c) {
            FT_UInt gid = lookUp(ftFace, offset + c);
            // With no offset, a code that finds nothing is tried once more in the 0xF000 range.
            if (gid == 0 && offset == 0) gid = lookUp(ftFace, 0xF000 + c);
            gids[c] = static_cast<uint16_t>(gid);
            char glyphName[32] = {0};
            // Names are recorded only when the face carries glyph names and the name fits the
            // 32-byte buffer.
            if (gid && FT_HAS_GLYPH_NAMES(ftFace) && FT_Get_Glyph_Name(ftFace, gid, glyphName, sizeof glyphName) == 0)
                names[c] = glyphName;
        }
    } else {
        if (encodingObject.getType() == OBJ_NAME)
            loadEncodingByName(encodingObject.asName(), baseFontName, names);
        else if (encodingObject.getType() == OBJ_DICT)
            loadEncodingDictionary(encodingObject.asDict(), names);

        const int platform = ftFace->charmap ? ftFace->charmap->platform_id : -1;
        if (format == FT_FORMAT_TYPE1 || format == FT_FORMAT_CFF) {
            GF_TRACE("encode type1/cff by strings\n");
            for (int c = 0; c < 256; ++c)
                gids[c] = static_cast<uint16_t>(names[c].empty() ? lookUp(ftFace, c) : lookUpName(ftFace, names[c]));
        } else if (format == FT_FORMAT_TRUETYPE && platform == 3) {
            GF_TRACE("encode truetype via unicode\n");
            for (int c = 0; c < 256; ++c) {
                if (names[c].empty()) {
                    gids[c] = static_cast<uint16_t>(lookUp(ftFace, c));
                    continue;
                }
                int values[256];
                // Only a name that maps to exactly one Unicode value is looked up through the
                // Unicode map; for example "A" gives U+0041. Any other count falls back to the
                // glyph name.
                int n = glyphNameToUnicode(names[c], values);
                gids[c] = static_cast<uint16_t>(n == 1 ? lookUp(ftFace, static_cast<FT_ULong>(values[0]))
                                                       : lookUpName(ftFace, names[c]));
            }
        } else if (format == FT_FORMAT_TRUETYPE && platform == 1) {
            GF_TRACE("encode truetype via macroman\n");
            std::vector<std::string> macRoman(256);
            loadBaseEncoding("MacRomanEncoding", macRoman);
            for (int c = 0; c < 256; ++c) {
                if (names[c].empty()) {
                    gids[c] = static_cast<uint16_t>(lookUp(ftFace, c));
                    continue;
                }
                // A name found in MacRoman is looked up by its position there, which is the code
                // the (1,0) map uses.
                auto it = std::find(macRoman.begin(), macRoman.end(), names[c]);
                gids[c] = static_cast<uint16_t>(it != macRoman.end()
                                                    ? lookUp(ftFace, static_cast<FT_ULong>(it - macRoman.begin()))
                                                    : lookUpName(ftFace, names[c]));
            }
        } else if (format == FT_FORMAT_TRUETYPE) {
            GF_TRACE("encode truetype symbolic\n");
            for (int c = 0; c < 256; ++c) {
                // For other TrueType maps the glyph name is tried first and the raw code second.
                FT_UInt gid = lookUpName(ftFace, names[c]);
                gids[c] = static_cast<uint16_t>(gid ? gid : lookUp(ftFace, c));
            }
        }
        // A symbolic TrueType font discards everything above and maps each code straight through
        // the selected character map.
        if (format == FT_FORMAT_TRUETYPE && symbolic)
            for (int c = 0; c < 256; ++c) gids[c] = static_cast<uint16_t>(lookUp(ftFace, c));
    }

    // Codes are single bytes that stand for themselves; codeToGid turns them into glyphs.
    encoding = rm->takeIdentityCMap(0, 1);
    codeCount = 256;
    codeToGid = std::move(gids);
    loadToUnicode(file, rm, dict.getItem("ToUnicode"));
}

void Pdf_Font::loadSimpleWidths(Pdf_File* file, Gf_DictR dict, FT_Face ftFace)
{
    // Codes without a width get the descriptor's MissingWidth, rounded, or 0 when there is no
    // descriptor.
    defaultHMetric.w = descriptor ? roundHalfUp(descriptor->missingWidth) : 0;
    Gf_ObjectR widths = file->resolve(dict.getItem("Widths"));
    if (!widths || widths.getType() == OBJ_NULL) {
        // 1000 in 26.6 units at 72 dpi scales an em to 1000/64 pixels, so advance.x (in 1/64
        // pixel) reads directly in thousandths of an em. For example, a half-em advance reads 500.
        FT_Set_Char_Size(ftFace, 1000, 1000, 72, 72);
        for (int c = 0; c < 256; ++c) {
            int gid = cidToGid(c);
            // A negative glyph id gets width 0 without FreeType being called.
            FT_Error err = gid < 0 ? FT_Err_Invalid_Glyph_Index
                                   : FT_Load_Glyph(ftFace, static_cast<FT_UInt>(gid),
                                                   FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM);
            int w = err ? 0 : static_cast<int>(ftFace->glyph->advance.x);
            // Each code is its own range, with low and high equal.
            hMetrics.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(c), w});
        }
    } else {
        int first = dict.getItem("FirstChar").toInt();
        int last = dict.getItem("LastChar").toInt();
        // An impossible range keeps only code 0. For example, FirstChar 32 with LastChar 300 gives
        // one entry, code 0, taken from element 0.
        if (first < 0 || last > 255 || last < first) first = last = 0;
        Gf_ArrayR array = widths.asArray();
        // An empty or non-array Widths entry throws, even when the range is valid.
        if (array.isEmpty()) throw PdfException(std::string("Type Invalid"));
        for (int i = 0; i <= last - first; ++i) {
            Gf_ObjectR item = array.getItem(static_cast<unsigned>(i));
            // A missing element (past the end) reads as 0 with the warning of
            // toInt; any other non-number as 0.
            int w = (item.isEmpty() || item.getType() == OBJ_NUMERIC) ? item.asNumeric().toInt() : 0;
            const uint16_t code = static_cast<uint16_t>(first + i);
            hMetrics.push_back({code, code, w});
        }
    }
    // The sort is stable, so entries with equal low codes keep their order after sorting by low
    // code.
    std::stable_sort(hMetrics.begin(), hMetrics.end(),
                     [](const Pdf_HMetric& a, const Pdf_HMetric& b) { return compareMetricLo(a, b); });
}
