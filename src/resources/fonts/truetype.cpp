// Reading TrueType programs. Every offset and length from the file is checked
// in 64 bits against the file's size before anything is read, every read is
// checked, and every loop is bounded by the table it walks.
#include "resources/fonts/truetype.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/error.h"
#include "objects/obj.h"

namespace {

// Message for nearly every load failure; only the missing-table, bad TTC index and bad unitsPerEm
// cases use their own text.
const char kLoadFailed[] = "Failed load TrueType Font table";

// Big-endian readers; the caller must already have bounds-checked the bytes. bes16 reinterprets
// the same 16 bits as signed, so bytes FF FE give -2.
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
int16_t bes16(const uint8_t* p) { return int16_t(be16(p)); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

}  // namespace

// Fills keptTables with ten four-byte tags; "cvt " keeps its trailing space because tags are
// compared as exactly four bytes.
Gf_TrueTypeFont::Gf_TrueTypeFont()
{
    for (const char* tag : {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"})
        keptTables.insert(tag);
}

// A caller-supplied stream is left alone; only a stream opened by loadFromFile, or one the caller
// marked as owned, is deleted.
Gf_TrueTypeFont::~Gf_TrueTypeFont()
{
    if (ownsStream) delete stream;
}

// The new stream becomes owned before the open check, so a file that fails to open is still freed
// by the destructor after the throw.
void Gf_TrueTypeFont::loadFromFile(const std::string& path, int faceIndex)
{
    auto* in = new std::ifstream(path, std::ios::binary);
    if (ownsStream) delete stream;
    stream = in;
    ownsStream = true;
    if (!in->is_open()) throw PdfException(kLoadFailed);
    load(in, faceIndex);
}

// Checking pos against fileSize_ first keeps fileSize_ - pos from wrapping, and comparing n to
// that difference avoids overflow in pos + n. clear() drops eof or fail flags left by an earlier
// read so that seekg can work, and a short read throws instead of leaving stale bytes in buf.
void Gf_TrueTypeFont::readAt(uint64_t pos, void* buf, size_t n) const
{
    if (n == 0) return;
    if (pos > fileSize_ || n > fileSize_ - pos) throw PdfException(kLoadFailed);
    stream->clear();
    stream->seekg(std::streamoff(pos));
    stream->read(static_cast<char*>(buf), std::streamsize(n));
    if (!*stream || size_t(stream->gcount()) != n) throw PdfException(kLoadFailed);
}

// Reads the file size by seeking to the end (tellg gives -1 on failure), then finds the offset
// table. A plain font starts at 0 and ignores faceIndex. A collection ("ttcf") holds numFonts at
// byte 8 and 4-byte offsets from byte 12, so face 2 takes its offset from byte 20.
void Gf_TrueTypeFont::load(std::istream* in, int faceIndex)
{
    // A previously owned, different stream is freed here, and the new one is treated as the
    // caller's.
    if (stream != in && ownsStream) {
        delete stream;
        ownsStream = false;
    }
    stream = in;
    if (!in) throw PdfException(kLoadFailed);
    in->clear();
    in->seekg(0, std::ios::end);
    std::streamoff size = in->tellg();
    if (!*in || size < 0) throw PdfException(kLoadFailed);
    fileSize_ = uint64_t(size);

    uint8_t head[12];
    readAt(0, head, 4);
    uint32_t offset = 0;
    if (std::memcmp(head, "ttcf", 4) == 0) {
        readAt(0, head, 12);
        uint32_t numFonts = be32(head + 8);
        if (faceIndex < 0 || uint32_t(faceIndex) >= numFonts) throw PdfException("Invalid TTC index");
        uint8_t b[4];
        readAt(12 + 4 * uint64_t(faceIndex), b, 4);
        offset = be32(b);
    }
    parse(offset);
}

// Linear scan in directory order; with duplicate tags the first entry wins.
const Gf_TrueTypeFont::TableEntry* Gf_TrueTypeFont::findTable(const char* tag) const
{
    for (const TableEntry& t : tables)
        if (std::memcmp(t.tag, tag, 4) == 0) return &t;
    return nullptr;
}

const Gf_TrueTypeFont::TableEntry& Gf_TrueTypeFont::requireTable(const char* tag) const
{
    const TableEntry* t = findTable(tag);
    if (!t) {
        if (std::strcmp(tag, "glyf") == 0) throw PdfException("Missing glyf table in TrueType Font");
        throw PdfException("Missing %s table in TrueType Font", tag);
    }
    return *t;
}

// For example, 1024 with unitsPerEm 2048 gives 500.5, then 500. Because of the truncation, -100
// gives -48.8 + 0.5 = -48.3, then -48, so negative values round toward zero differently.
int Gf_TrueTypeFont::to1000(int value) const
{
    // value * 1000 / unitsPerEm + 0.5, truncated toward zero.
    return int(double(value) * 1000.0 / unitsPerEm + 0.5);
}

// The step order matters: head supplies unitsPerEm before to1000 is used, maxp supplies numGlyphs
// before hhea, hmtx and loca are sized, and cmap must be read before step 11 can look up 'H' and
// 'x'.
void Gf_TrueTypeFont::parse(uint32_t offset)
{
    uint8_t b[64];
    // 1. Offset table and directory.
    readAt(offset, b, 12);
    sfntVersion = be32(b);
    numTables = be16(b + 4);
    searchRange = be16(b + 6);
    entrySelector = be16(b + 8);
    rangeShift = be16(b + 10);
    // Caps the directory at 625 * 16 = 10000 bytes.
    if (numTables > 625) throw PdfException(kLoadFailed);
    std::vector<uint8_t> dir(size_t(numTables) * 16);
    readAt(uint64_t(offset) + 12, dir.data(), dir.size());
    tables.clear();
    for (int i = 0; i < numTables; ++i) {
        const uint8_t* e = dir.data() + 16 * i;
        TableEntry t;
        std::memcpy(t.tag, e, 4);
        t.checkSum = be32(e + 4);
        t.offset = be32(e + 8);
        t.length = be32(e + 12);
        // A table must lie inside the file.
        if (uint64_t(t.offset) + t.length > fileSize_) throw PdfException(kLoadFailed);
        tables.push_back(t);
    }

    // 2. head.
    const TableEntry& headT = requireTable("head");
    // The 54 bytes reach through glyphDataFormat at offset 52.
    if (headT.length < 54) throw PdfException(kLoadFailed);
    head_.resize(54);
    readAt(headT.offset, head_.data(), 54);
    const uint8_t* h = head_.data();
    std::memcpy(headVersion, h, 4);
    fontRevision = be32(h + 4);
    checkSumAdjustment = be32(h + 8);
    magicNumber = be32(h + 12);
    headFlags = be16(h + 16);
    unitsPerEm = be16(h + 18);
    std::memcpy(created, h + 20, 8);
    std::memcpy(modified, h + 28, 8);
    xMin = bes16(h + 36);
    yMin = bes16(h + 38);
    xMax = bes16(h + 40);
    yMax = bes16(h + 42);
    macStyle = be16(h + 44);
    lowestRecPPEM = be16(h + 46);
    fontDirectionHint = bes16(h + 48);
    indexToLocFormat = bes16(h + 50);
    glyphDataFormat = bes16(h + 52);
    // Checked before any to1000 call, so the division below never sees zero.
    if (unitsPerEm < 16 || unitsPerEm > 16384) throw PdfException("Invalid unitsPerEm in TrueType Font");
    // 0 means 2-byte loca entries holding half offsets, and 1 means 4-byte entries; glyphRange
    // relies on one of the two.
    if (indexToLocFormat != 0 && indexToLocFormat != 1) throw PdfException(kLoadFailed);
    bbox1000[0] = to1000(xMin);
    bbox1000[1] = to1000(yMin);
    bbox1000[2] = to1000(xMax);
    bbox1000[3] = to1000(yMax);

    // 3. maxp.
    const TableEntry& maxpT = requireTable("maxp");
    if (maxpT.length < 6) throw PdfException(kLoadFailed);
    readAt(maxpT.offset, b, 6);
    numGlyphs = be16(b + 4);
    // Zero glyphs is refused because hmtx and loca are both sized from numGlyphs.
    if (numGlyphs == 0) throw PdfException(kLoadFailed);

    // 4. hhea. numberOfHMetrics counts from 1 to numGlyphs.
    const TableEntry& hheaT = requireTable("hhea");
    if (hheaT.length < 36) throw PdfException(kLoadFailed);
    hhea_.resize(36);
    readAt(hheaT.offset, hhea_.data(), 36);
    ascent = int16_t(to1000(bes16(hhea_.data() + 4)));
    descent = int16_t(to1000(bes16(hhea_.data() + 6)));
    numberOfHMetrics = be16(hhea_.data() + 34);
    if (numberOfHMetrics == 0) throw PdfException(kLoadFailed);
    if (numberOfHMetrics > numGlyphs) numberOfHMetrics = numGlyphs;

    // 5. cmap (optional).
    charMapFound = false;
    if (const TableEntry* cmapT = findTable("cmap")) readCMap(*cmapT);

    // 6. hmtx: numberOfHMetrics pairs, then one side bearing per glyph.
    const TableEntry& hmtxT = requireTable("hmtx");
    // For example, 3 pairs and 5 glyphs need 3 * 4 + 2 * 2 = 16 bytes.
    uint64_t hmtxNeed = 4 * uint64_t(numberOfHMetrics) + 2 * uint64_t(numGlyphs - numberOfHMetrics);
    if (hmtxT.length < hmtxNeed) {
        // A count above what the table holds (numberOfHMetrics beyond
        // numGlyphs, cut to it above): keep as many pairs as fit.
        if (hmtxT.length < 2 * uint64_t(numGlyphs) + 2) throw PdfException(kLoadFailed);
        // k pairs need 2k + 2 * numGlyphs bytes, so k is the largest count that fits. For example,
        // 5 glyphs in 14 bytes give k = 2. The guard above ensures k is at least 1.
        numberOfHMetrics = uint16_t((hmtxT.length - 2 * uint64_t(numGlyphs)) / 2);
        hmtxNeed = 4 * uint64_t(numberOfHMetrics) + 2 * uint64_t(numGlyphs - numberOfHMetrics);
    }
    std::vector<uint8_t> hm(hmtxNeed);
    readAt(hmtxT.offset, hm.data(), hm.size());
    hmtx.assign(numGlyphs, HMetric{0, 0});
    for (int i = 0; i < numberOfHMetrics; ++i) hmtx[size_t(i)] = {be16(&hm[4 * size_t(i)]), bes16(&hm[4 * size_t(i) + 2])};
    // Glyphs past the last pair reuse that pair's advance; index numberOfHMetrics - 1 is valid
    // because the count is at least 1.
    for (int i = numberOfHMetrics; i < numGlyphs; ++i)
        hmtx[size_t(i)] = {hmtx[size_t(numberOfHMetrics) - 1].advanceWidth,
                           bes16(&hm[4 * size_t(numberOfHMetrics) + 2 * size_t(i - numberOfHMetrics)])};

    // 7. loca.
    const TableEntry& locaT = requireTable("loca");
    size_t entry = indexToLocFormat ? 4 : 2;
    // numGlyphs + 1 is computed as int, so 65535 does not wrap.
    uint64_t locaNeed = uint64_t(numGlyphs + 1) * entry;
    if (locaT.length < locaNeed) throw PdfException(kLoadFailed);
    std::vector<uint8_t> lb(locaNeed);
    readAt(locaT.offset, lb.data(), lb.size());
    loca.assign(size_t(numGlyphs) + 1, 0);
    // Values are kept as stored; short entries are doubled later, in glyphRange.
    for (size_t i = 0; i <= numGlyphs; ++i) loca[i] = entry == 4 ? be32(&lb[4 * i]) : be16(&lb[2 * i]);
    glyphKept.assign(numGlyphs, 0);

    // 8. name (optional).
    fontName.clear();
    familyName.clear();
    if (const TableEntry* nameT = findTable("name")) readNames(*nameT);

    // 9. OS/2 (optional).
    usWeightClass = 0;
    // usWeightClass sits at byte 4 of OS/2 and stays 0 when the table is absent or too short.
    if (const TableEntry* os2 = findTable("OS/2")) {
        if (os2->length >= 6) {
            readAt(uint64_t(os2->offset) + 4, b, 2);
            usWeightClass = be16(b);
        }
    }

    // 10. glyf.
    const TableEntry& glyfT = requireTable("glyf");
    glyfOffset = glyfT.offset;
    glyfLength_ = glyfT.length;

    // 11. Heights of H and x.
    capHeight = xHeight = 0;
    // Only the top edge of each box is used; a letter that maps to glyph 0 leaves its height at 0.
    if (charMapFound) {
        int box[4];
        glyphBBox('H', box);
        capHeight = int16_t(box[3]);
        glyphBBox('x', box);
        xHeight = int16_t(box[3]);
    }
}

// Reads the whole table, then walks the encoding records while each fits inside it. A later
// matching record replaces an earlier one, and a (3,1) format 4 map is preferred over a (1,0)
// format 0 map.
void Gf_TrueTypeFont::readCMap(const TableEntry& t)
{
    if (t.length < 4) return;
    std::vector<uint8_t> c(t.length);
    readAt(t.offset, c.data(), c.size());
    const uint8_t* p = c.data();
    uint64_t len = t.length;
    uint16_t version = be16(p), count = be16(p + 2);
    if (version != 0 || count == 0) return;
    int64_t windows = -1, mac = -1;
    for (uint64_t i = 0; i < count && 4 + 8 * (i + 1) <= len; ++i) {
        const uint8_t* r = p + 4 + 8 * i;
        uint16_t platform = be16(r), encoding = be16(r + 2);
        uint32_t off = be32(r + 4);
        // Ensures the 2-byte format field lies inside the table.
        if (uint64_t(off) + 2 > len) continue;
        uint16_t format = be16(p + off);
        if (platform == 3 && encoding == 1 && format == 4) windows = off;
        if (platform == 1 && encoding == 0 && format == 0) mac = off;
    }
    if (windows >= 0) {
        const uint8_t* s = p + windows;
        uint64_t avail = len - uint64_t(windows);
        if (avail < 14) return;
        uint16_t length = be16(s + 2);
        // The declared length, capped at the bytes actually present.
        uint64_t sub = std::min<uint64_t>(length, avail);
        uint16_t segX2 = be16(s + 6);
        uint16_t segCount = segX2 / 2;
        // 14 header bytes, four arrays of 2 * segCount bytes and 2 pad bytes; 3 segments need 40.
        if (segCount == 0 || 16 + 8 * uint64_t(segCount) > sub) return;
        cmapFormat = 4;
        cmapLength = length;
        cmapLanguage = be16(s + 4);
        segCountX2 = segX2;
        cmapSearchRange = be16(s + 8);
        cmapEntrySelector = be16(s + 10);
        cmapRangeShift = be16(s + 12);
        endCode.resize(segCount);
        startCode.resize(segCount);
        idDelta.resize(segCount);
        idRangeOffset.resize(segCount);
        const uint8_t* q = s + 14;
        for (int i = 0; i < segCount; ++i) endCode[size_t(i)] = be16(q + 2 * i);
        q += 2 * segCount;
        reservedPad = be16(q);
        q += 2;
        for (int i = 0; i < segCount; ++i) startCode[size_t(i)] = be16(q + 2 * i);
        q += 2 * segCount;
        for (int i = 0; i < segCount; ++i) idDelta[size_t(i)] = be16(q + 2 * i);
        q += 2 * segCount;
        for (int i = 0; i < segCount; ++i) idRangeOffset[size_t(i)] = be16(q + 2 * i);
        q += 2 * segCount;
        // The rest of the subtable is taken as glyph ids; with sub 50 and arrays ending at byte
        // 40, that is 5 ids.
        glyphIdCount = int((sub - uint64_t(q - s)) / 2);
        glyphIdArray.resize(size_t(glyphIdCount));
        for (int i = 0; i < glyphIdCount; ++i) glyphIdArray[size_t(i)] = be16(q + 2 * i);
        charMapFound = true;
    } else if (mac >= 0) {
        const uint8_t* s = p + mac;
        // A 6-byte header plus 256 one-byte glyph ids.
        if (len - uint64_t(mac) < 262) return;
        cmapFormat = 0;
        cmapLength = be16(s + 2);
        cmapLanguage = be16(s + 4);
        glyphIdCount = 256;
        glyphIdArray.resize(256);
        for (int i = 0; i < 256; ++i) glyphIdArray[size_t(i)] = s[6 + i];
        charMapFound = true;
    }
}

// Records are 12 bytes starting at offset 6, read only while they fit. Family is nameID 1 and
// style is nameID 2. A Mac Roman (1,0) record is preferred over a Windows (3,1) US English one,
// and later records of the same kind replace earlier ones.
void Gf_TrueTypeFont::readNames(const TableEntry& t)
{
    if (t.length < 6) return;
    std::vector<uint8_t> n(t.length);
    readAt(t.offset, n.data(), n.size());
    const uint8_t* p = n.data();
    uint64_t len = t.length;
    nameFormat = be16(p);
    nameCount = be16(p + 2);
    stringOffset = be16(p + 4);
    nameRecords.clear();
    for (uint64_t i = 0; i < nameCount && 6 + 12 * (i + 1) <= len; ++i) {
        const uint8_t* r = p + 6 + 12 * i;
        nameRecords.push_back({be16(r), be16(r + 2), be16(r + 4), be16(r + 6), be16(r + 8), be16(r + 10)});
    }
    const NameRecord *macFamily = nullptr, *macStyle = nullptr, *winFamily = nullptr, *winStyle = nullptr;
    for (const NameRecord& r : nameRecords) {
        if (uint64_t(stringOffset) + r.offset + r.length > len) continue;  // string outside the table
        if (r.platformID == 1 && r.encodingID == 0) {
            if (r.nameID == 1) macFamily = &r;
            if (r.nameID == 2) macStyle = &r;
        }
        if (r.platformID == 3 && r.encodingID == 1 && r.languageID == 0x409) {
            if (r.nameID == 1) winFamily = &r;
            if (r.nameID == 2) winStyle = &r;
        }
    }
    const NameRecord* family = macFamily ? macFamily : winFamily;
    const NameRecord* style = macStyle ? macStyle : winStyle;
    if (!family || !style) return;
    // Mac strings have one byte per character; Windows strings are UTF-16 with two bytes per
    // character, rounded up. For example, 20 + 4 + 8 = 32 fits the 127 limit.
    auto chars = [](const NameRecord* r, bool mac) { return mac ? r->length : r->length / 2 + (r->length & 1); };
    if (chars(family, family == macFamily) + chars(style, style == macStyle) + 8 > 127) return;
    // For Windows strings only the low byte of each big-endian UTF-16 unit, at odd positions, is
    // kept.
    auto text = [&](const NameRecord* r, bool mac) {
        const uint8_t* s = p + stringOffset + r->offset;
        std::string out;
        if (mac)
            out.assign(reinterpret_cast<const char*>(s), r->length);
        else
            for (int i = 1; i < r->length; i += 2) out += char(s[i]);
        return out;
    };
    familyName = text(family, family == macFamily);
    std::string styleText = text(style, style == macStyle);
    fontName = familyName;
    // A style beginning "Regular" leaves the family name alone; otherwise spaces are dropped, so
    // "Bold Italic" gives "Family,BoldItalic".
    if (styleText.compare(0, 7, "Regular") != 0) {
        styleText.erase(std::remove(styleText.begin(), styleText.end(), ' '), styleText.end());
        fontName = (familyName + "," + styleText).substr(0, 127);
    }
}

// Format 0 indexes by the low byte. Format 4 takes the first segment whose end is at least code,
// so a code below that segment's start maps to 0.
int Gf_TrueTypeFont::charToGlyph(int code) const
{
    if (!charMapFound) return 0;
    if (cmapFormat == 0) return glyphIdArray.size() == 256 ? glyphIdArray[size_t(code & 0xFF)] : 0;
    int segCount = int(endCode.size());
    for (int i = 0; i < segCount; ++i) {
        if (endCode[size_t(i)] < code) continue;
        if (code < startCode[size_t(i)]) return 0;
        // Arithmetic modulo 65536: code 0x41 with delta 0xFFE3 gives 65 + 65507 - 65536 = 36.
        if (idRangeOffset[size_t(i)] == 0) return (code + idDelta[size_t(i)]) & 0xFFFF;
        // idRangeOffset is a byte offset from the segment's own entry, and glyphIdArray follows
        // the idRangeOffset array, so the remaining (segCount - i) entries are subtracted. For
        // example, segCount 2, i 0, offset 4 and code - start 1 give 2 + 1 - 2 = 1.
        int64_t index = int64_t(idRangeOffset[size_t(i)] / 2) + (code - startCode[size_t(i)]) - (segCount - i);
        if (index < 0 || index >= glyphIdCount) return 0;
        int g = glyphIdArray[size_t(index)];
        return g == 0 ? 0 : (g + idDelta[size_t(i)]) & 0xFFFF;
    }
    return 0;
}

// An entry whose end does not pass its start is an empty glyph, and an end beyond glyf is refused.
// The directory check already placed glyf inside the file.
bool Gf_TrueTypeFont::glyphRange(int glyph, uint64_t* start, uint64_t* length) const
{
    if (glyph < 0 || glyph >= numGlyphs || loca.size() != size_t(numGlyphs) + 1) return false;
    uint64_t scale = indexToLocFormat ? 1 : 2;
    uint64_t a = uint64_t(loca[size_t(glyph)]) * scale, b = uint64_t(loca[size_t(glyph) + 1]) * scale;
    if (b <= a || b > glyfLength_) return false;
    *start = uint64_t(glyfOffset) + a;
    *length = b - a;
    return true;
}

// The box follows the 2-byte contour count in the glyph header, so 10 bytes are needed. Integer
// division truncates without the 0.5 that to1000 adds: 1466 * 1000 / 2048 gives 715.
void Gf_TrueTypeFont::glyphBBox(int code, int box[4])
{
    box[0] = box[1] = box[2] = box[3] = 0;
    int glyph = charToGlyph(code);
    uint64_t start, length;
    if (glyph == 0 || !glyphRange(glyph, &start, &length) || length < 10) return;
    uint8_t b[8];
    readAt(start + 2, b, 8);
    for (int i = 0; i < 4; ++i) box[i] = bes16(b + 2 * i) * 1000 / unitsPerEm;
}

// Prefixes whatever fontName currently holds, cut to 127 bytes.
void Gf_TrueTypeFont::setSubsetTag(const char* tag)
{
    if (!tag || std::strlen(tag) != 6) return;
    subsetTag = std::string(tag) + "+";
    fontName = (subsetTag + fontName).substr(0, 127);
}

int Gf_TrueTypeFont::advanceWidth(int glyph) const
{
    if (glyph < 0 || size_t(glyph) >= hmtx.size()) return 0;
    return hmtx[size_t(glyph)].advanceWidth;
}

// Guards the division when no font has been parsed and unitsPerEm is still 0.
int Gf_TrueTypeFont::advanceWidth1000(int glyph) const
{
    return unitsPerEm ? to1000(advanceWidth(glyph)) : 0;
}

// Appends the cid followed by a one-element array, for example 5 [600]; a width of exactly 1000
// adds nothing.
void Gf_TrueTypeFont::addWidth(Gf_ArrayR& w, int cid, int glyph) const
{
    int width = advanceWidth1000(glyph);
    if (width == 1000) return;
    Gf_ArrayR one(1);
    one.pushInt(width);
    w.pushInt(cid);
    w.pushItem(one);
}
