// Composite fonts (Type0 with one CIDFontType0 or CIDFontType2 descendant):
// the encoding CMap, the collection, the face, the CID -> glyph table and the
// horizontal and vertical metrics.
#include <algorithm>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "resources/fonts/font.h"

namespace {

// Pairs a "Registry-Ordering" collection name with the system CMap name that
// collectionUcs2CMapName asks the resource manager for.
struct CollectionUcs2 {
    const char* collection;
    const char* cmap;
};
const CollectionUcs2 kUcs2CMaps[] = {
    {"Adobe-CNS1", "Adobe-CNS1-UCS2"},   {"Adobe-GB1", "Adobe-GB1-UCS2"},     {"Adobe-Japan1", "Adobe-Japan1-UCS2"},
    {"Adobe-Japan2", "Adobe-Japan2-UCS2"}, {"Adobe-Korea1", "Adobe-Korea1-UCS2"},
};

// An element's integer value when it is a number, else 0.
int intOrZero(const Gf_ObjectR& item) { return item.getType() == OBJ_NUMERIC ? item.asNumeric().toInt() : 0; }

// The text of a string up to its first zero byte.
std::string stringText(const Gf_ObjectR& value)
{
    // A missing entry or a non-string value throws, so both Registry and Ordering are required.
    Gf_StringR s = value.asString();
    if (s.isEmpty()) throw PdfException(std::string("Type Invalid"));
    std::string bytes = s.getBytes();
    // Example: bytes "Adobe\0x" give "Adobe". With no zero byte, find returns npos and substr
    // keeps the whole text.
    return bytes.substr(0, bytes.find('\0'));
}

void throwIfTooMany(size_t count)
{
    // Callers pass the size the table would reach after the group is added, so the check runs
    // before any element of that group is pushed.
    if (count > Pdf_Font::kMaxMetrics) throw PdfException("Too many glyph metrics in font (more than %zu)", Pdf_Font::kMaxMetrics);
}

}  // namespace

// Builds the "Registry-Ordering" form that kUcs2CMaps is keyed on. For example, Registry "Adobe"
// and Ordering "Japan1" give "Adobe-Japan1". Throws when CIDSystemInfo is not a dictionary or
// either string is missing.
std::string cidCollectionName(Gf_DictR cidDict, Pdf_File* file)
{
    Gf_DictR info = file->resolve(cidDict.getItem("CIDSystemInfo")).asDict();
    if (info.isEmpty()) throw PdfException(std::string("Type Invalid"));
    std::string registry = stringText(file->resolve(info.getItem("Registry")));
    std::string ordering = stringText(file->resolve(info.getItem("Ordering")));
    return registry + "-" + ordering;
}

// With a null descriptorObject, the descriptor comes from fontDict's FontDescriptor entry. Returns
// the first present entry among FontFile, FontFile2 and FontFile3, unresolved, and null when none
// exists. This is the same priority Pdf_FontDescriptor::load uses.
Gf_ObjectR Pdf_Font::fontFileObject(Pdf_File* file, Gf_ObjectR descriptorObject)
{
    Gf_DictR dict = descriptorObject ? file->resolve(descriptorObject).asDict()
                                     : fontDict.getResolvedDict(file, "FontDescriptor");
    Gf_ObjectR program = dict.getItem("FontFile");
    if (program) return program;
    program = dict.getItem("FontFile2");
    if (program) return program;
    return dict.getItem("FontFile3");
}

// The collection must match exactly. A collection that is not listed, such as "Adobe-Identity",
// gives an empty CMap reference.
Pdf_CMapR Pdf_Font::collectionUcs2CMapName(Pdf_ResourceManager* rm)
{
    for (const CollectionUcs2& row : kUcs2CMaps)
        if (collection == row.collection) return rm->takeSystemCMap(row.cmap);
    return Pdf_CMapR();
}

void Pdf_Font::loadType0Font(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR type0Dict, bool loadMetrics)
{
    Gf_ObjectR descendants = file->resolve(type0Dict.getItem("DescendantFonts"));
    if (!descendants) throw PdfException(std::string("Failed to find 'DescendantFonts' item"));
    Gf_ArrayR array = descendants.asArray();
    // Only the first descendant is used. An empty array leaves cidDict empty instead of indexing
    // into it.
    Gf_DictR cidDict = array.isEmpty() ? Gf_DictR() : file->resolve(array.getItem(0)).asDict();
    Gf_ObjectR subtype = cidDict.getItem("Subtype");
    Gf_ObjectR encodingObject = type0Dict.getItem("Encoding");
    Gf_ObjectR toUnicodeObject = type0Dict.getItem("ToUnicode");
    // A ToUnicode on the Type0 dictionary takes precedence over one on the descendant.
    if (!toUnicodeObject) toUnicodeObject = cidDict.getItem("ToUnicode");
    Gf_NameR subtypeName = subtype.asName();
    if (subtypeName.isEmpty()) throw PdfException(std::string("Type Invalid"));
    const std::string type = subtypeName.toName();
    if (type != "CIDFontType0" && type != "CIDFontType2") throw PdfException(std::string("Syntax Error: unknown cid font type"));
    loadCidFont(file, rm, cidDict, encodingObject, toUnicodeObject, loadMetrics);
}

// Order matters: font type, collection, encoding CMap, descriptor and face, bbox and writing mode,
// CID-to-glyph table, ToUnicode, and only then the metrics. The metrics read wmode and codeCount,
// which are set earlier.
void Pdf_Font::loadCidFont(Pdf_File* file, Pdf_ResourceManager* rm, Gf_DictR cidDict, Gf_ObjectR encodingObject,
                           Gf_ObjectR toUnicodeObject, bool loadMetrics)
{
    Gf_NameR baseName = cidDict.getItem("BaseFont").asName();
    baseFont = baseName.isEmpty() ? std::string() : std::string(baseName.toName());
    // The font type is set even for a font that returns early on the next check.
    setFontType(baseFont, cidDict);

    Gf_ObjectR program = fontFileObject(file, Gf_ObjectR());
    // A font with neither a program nor a BaseFont returns here without an encoding, face or
    // metrics.
    if (!program && baseName.isEmpty()) return;  // stays unloaded, without error
    // The collection is computed before the descriptor is taken, because it is passed along to the
    // descriptor load.
    collection = cidCollectionName(cidDict, file);

    if (!encodingObject) throw PdfException(std::string("Syntax Error: font missing encoding"));
    // A name selects a built-in identity CMap (Identity-H or Identity-V, which differ only in the
    // first argument) or a system CMap. A reference selects an embedded CMap stream. Any other
    // object type throws.
    if (encodingObject.getType() == OBJ_NAME) {
        const std::string name = encodingObject.asName().toName();
        GF_TRACE("encoding /%s\n", name.c_str());
        if (name == "Identity-H")
            encoding = rm->takeIdentityCMap(0, 2);
        else if (name == "Identity-V")
            encoding = rm->takeIdentityCMap(1, 2);
        else
            encoding = rm->takeSystemCMap(name);
        if (!encoding) throw PdfException(std::string("Failed to load CMap."));
    } else if (encodingObject.getType() == OBJ_REF) {
        Gf_RefR ref = encodingObject.asRef();
        GF_TRACE("encoding %d %d R\n", ref.getNum(), ref.getGen());
        encoding = rm->takeEmbeddedCMap(file, ref);
        if (!encoding) throw PdfException(std::string("Failed to load embedded CMap object."));
    } else {
        throw PdfException(std::string("Syntax Error: font missing encoding"));
    }
    GF_TRACE("load cid font (%p) {\n", static_cast<void*>(this));
    GF_TRACE("basefont %s\n", baseFont.c_str());
    GF_TRACE("collection %s\n", collection.c_str());

    // face is checked right after this call because every step below reads it.
    setFontDescriptor(
        rm->takeFontDescriptor(file, cidDict.getItem("FontDescriptor"), fontName, collection.c_str(), loadMetrics, true));
    if (!face) throw PdfException("font has no face: %s", baseFont.c_str());

    const FT_FORMAT format = fontFormat(face);
    // A zero units_per_EM falls back to 1000. Example: an xMin of -100 in a 2048-unit em gives
    // about -0.049.
    const double upem = face->units_per_EM ? face->units_per_EM : 1000.0;
    bbox = Gf_Rect(face->bbox.xMin / upem, face->bbox.yMin / upem, face->bbox.xMax / upem, face->bbox.yMax / upem);
    GF_TRACE("ft bbox [%d %d %d %d]\n", static_cast<int>(bbox.x0 * 1000), static_cast<int>(bbox.y0 * 1000),
             static_cast<int>(bbox.x1 * 1000), static_cast<int>(bbox.y1 * 1000));
    // A bbox of zero width is replaced by (-1, -1, 2, 2) in em units.
    if (bbox.x0 == bbox.x1) bbox = Gf_Rect(-1, -1, 2, 2);
    // The writing mode comes from the encoding CMap's data and is 0 when there is none. A value of
    // 1 enables the vertical metrics below.
    wmode = encoding->data ? encoding->data->wmode : 0;
    GF_TRACE("wmode %d\n", wmode);

    const bool trueTypeOrCff = format == FT_FORMAT_TRUETYPE || format == FT_FORMAT_CFF;
    // For a substitute TrueType or CFF face, glyphs are found through Unicode: the face's Unicode
    // charmap is selected and the collection's UCS-2 CMap is kept in cidToUnicode. Otherwise an
    // embedded CIDToGIDMap stream is read.
    if (trueTypeOrCff && descriptor && descriptor->isSubstitute) {
        GF_TRACE("emulate ttf cidfont\n");
        // A nonzero result from FT_Select_Charmap is a failure. It only logs a warning, and
        // loading goes on.
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE))
            gf_LogWarning("fonterror: no unicode cmap when emulating CID font");
        cidToUnicode = collectionUcs2CMapName(rm);
    } else if (trueTypeOrCff) {
        Gf_ObjectR map = cidDict.getItem("CIDToGIDMap");
        // Only a stream reference fills codeToGid. A name, such as Identity, or an absent entry
        // leaves the table empty and codeCount unchanged.
        if (map.getType() == OBJ_REF) {
            GF_TRACE("cidtogidmap stream\n");
            std::vector<unsigned char> bytes;
            file->loadStreamData(map.asRef(), bytes);
            // One glyph id per 16-bit CID at most.
            size_t count = std::min(bytes.size() / 2, static_cast<size_t>(kMaxCodeToGid));
            codeToGid.resize(count);
            for (size_t i = 0; i < count; ++i)
                codeToGid[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            codeCount = static_cast<int>(count);
        }
    }

    // The ToUnicode map is loaded even when loadMetrics is false.
    loadToUnicode(file, rm, toUnicodeObject);
    if (!loadMetrics) return;

    // With no DW entry, the default width is 1000, which is one em in thousandths.
    defaultHMetric.w = cidDict.hasItem("DW") ? cidDict.getItem("DW").toInt() : 1000;

    Gf_ObjectR w = file->resolve(cidDict.getItem("W"));
    if (w) {
        Gf_ArrayR array = w.asArray();
        if (array.isEmpty()) throw PdfException(std::string("Type Invalid"));
        const int size = array.size();
        // Room for every entry at once (a font of many glyphs would otherwise
        // regrow the table many times): the lengths of the direct width
        // arrays, one entry for each other group, at most the limit.
        size_t entries = 0;
        // The first pass only sizes the reservation and stops once the count passes the limit. A
        // group whose second item is an array is counted as that array's length. Any other group
        // is counted as one entry and takes three items.
        for (int i = 0; i < size && entries <= Pdf_Font::kMaxMetrics;) {
            Gf_ArrayR widths = array.getItem(static_cast<unsigned>(i + 1)).asArray();
            entries += widths.isEmpty() ? 1 : static_cast<size_t>(widths.size());
            i += widths.isEmpty() ? 3 : 2;
        }
        hMetrics.reserve(hMetrics.size() + std::min(entries, Pdf_Font::kMaxMetrics));
        for (int i = 0; i < size;) {
            const int first = array.getItem(static_cast<unsigned>(i)).toInt();
            Gf_ObjectR next = file->resolve(array.getItem(static_cast<unsigned>(i + 1)));
            Gf_ArrayR widths = next.asArray();
            if (!widths.isEmpty()) {
                const int n = widths.size();
                // Example: W [1 [500 600] 10 20 700] gives {1,1,500}, {2,2,600} and {10,20,700}.
                throwIfTooMany(hMetrics.size() + static_cast<size_t>(n));
                for (int j = 0; j < n; ++j) {
                    // first + j is truncated to 16 bits.
                    const uint16_t code = static_cast<uint16_t>(first + j);
                    hMetrics.push_back({code, code, widths.getItem(static_cast<unsigned>(j)).toInt()});
                }
                i += 2;
            } else {
                throwIfTooMany(hMetrics.size() + 1);
                hMetrics.push_back({static_cast<uint16_t>(first), static_cast<uint16_t>(next.toInt()),
                                    array.getItem(static_cast<unsigned>(i + 2)).toInt()});
                i += 3;
            }
        }
    }

    // Without W but with a CIDToGIDMap table, widths come from the face. A char size of 1000/64
    // points at 72 dpi makes advance.x (in 1/64 pixel, unhinted) roughly equal to the advance in
    // thousandths of an em. Example: an advance of 1024 in a 2048-unit em gives about 500.
    if (hMetrics.empty() && codeCount > 0) {
        FT_Set_Char_Size(face, 1000, 1000, 72, 72);
        for (int c = 0; c < codeCount; ++c) {
            int gid = cidToGid(c);
            // A negative glyph id or a glyph that fails to load gets width 0.
            FT_Error err = gid < 0 ? FT_Err_Invalid_Glyph_Index
                                   : FT_Load_Glyph(face, static_cast<FT_UInt>(gid),
                                                   FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM);
            const uint16_t code = static_cast<uint16_t>(c);
            hMetrics.push_back({code, code, err ? 0 : static_cast<int32_t>(face->glyph->advance.x)});
        }
    }
    // Widths are usually listed in ascending order already; a stable sort
    // would leave such a table as it is.
    const auto byLo = [](const Pdf_HMetric& a, const Pdf_HMetric& b) { return compareMetricLo(a, b); };
    // The widths are ordered by low code, so lookups can rely on ascending order.
    if (!std::is_sorted(hMetrics.begin(), hMetrics.end(), byLo)) std::stable_sort(hMetrics.begin(), hMetrics.end(), byLo);

    // Vertical metrics are read only when the encoding's writing mode is 1.
    if (wmode == 1) {
        Gf_ObjectR dw2 = cidDict.getItem("DW2");
        if (dw2) {
            Gf_ArrayR array = dw2.asArray();
            if (array.isEmpty()) throw PdfException(std::string("Type Invalid"));
            // DW2 [y w]: the first element goes to defaultVMetric.y and the second to
            // defaultVMetric.w.
            defaultVMetric.y = static_cast<int16_t>(array.getItem(0).toInt());
            defaultVMetric.w = static_cast<int16_t>(array.getItem(1).toInt());
        }
        Gf_ObjectR w2 = file->resolve(cidDict.getItem("W2"));
        if (w2) {
            // W2 has two group forms: c [w1y v1x v1y ...], with one triple per CID, or cfirst
            // clast w1y vx vy, which uses five items. In each metric the array order is rotated so
            // that vx and vy come before w1y.
            for (int i = 0;;) {
                Gf_ArrayR array = w2.asArray();
                if (array.isEmpty()) throw PdfException(std::string("Type Invalid"));
                if (i >= array.size()) break;
                const int first = array.getItem(static_cast<unsigned>(i)).toInt();
                Gf_ArrayR group = file->resolve(array.getItem(static_cast<unsigned>(i + 1))).asArray();
                if (!group.isEmpty()) {
                    const int n = group.size();
                    // The n/3 + 1 allowance covers a trailing partial triple.
                    throwIfTooMany(vMetrics.size() + static_cast<size_t>(n / 3 + 1));
                    for (int j = 0; j < n; j += 3) {
                        // Example: W2 [5 [-1000 500 880]] gives code 5 the values 500, 880 and
                        // -1000.
                        const uint16_t code = static_cast<uint16_t>(first + j / 3);
                        vMetrics.push_back({code, code, static_cast<int16_t>(intOrZero(group.getItem(j + 1))),
                                            static_cast<int16_t>(intOrZero(group.getItem(j + 2))),
                                            static_cast<int16_t>(intOrZero(group.getItem(j)))});
                    }
                    i += 2;
                } else {
                    throwIfTooMany(vMetrics.size() + 1);
                    const int last = file->resolve(array.getItem(static_cast<unsigned>(i + 1))).toInt();
                    vMetrics.push_back({static_cast<uint16_t>(first), static_cast<uint16_t>(last),
                                        static_cast<int16_t>(intOrZero(array.getItem(i + 3))),
                                        static_cast<int16_t>(intOrZero(array.getItem(i + 4))),
                                        static_cast<int16_t>(intOrZero(array.getItem(i + 2)))});
                    // Example: [10 20 -1000 500 880] gives {10, 20, 500, 880, -1000}.
                    i += 5;
                }
            }
            // Unlike hMetrics, vMetrics is sorted without first checking whether it is already in
            // order.
            std::stable_sort(vMetrics.begin(), vMetrics.end(),
                             [](const Pdf_VMetric& a, const Pdf_VMetric& b) { return compareMetricLo(a, b); });
        }
    }
    GF_TRACE("}\n");
}
