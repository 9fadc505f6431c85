// TrueType font programs: reading a font or one face of a collection (the
// names, metrics, bounding box, character map and widths that the PDF font
// objects need), recording the glyphs that written text uses, and writing a
// stand-alone program that keeps only those glyphs.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class Gf_ArrayR;

class Gf_TrueTypeFont {
public:
    struct TableEntry {
        char tag[4];
        uint32_t checkSum;
        uint32_t offset;
        uint32_t length;
    };
    struct NameRecord {
        uint16_t platformID, encodingID, languageID, nameID, length, offset;
    };
    struct HMetric {
        uint16_t advanceWidth;
        int16_t leftSideBearing;
    };

    Gf_TrueTypeFont();
    ~Gf_TrueTypeFont();
    Gf_TrueTypeFont(const Gf_TrueTypeFont&) = delete;
    Gf_TrueTypeFont& operator=(const Gf_TrueTypeFont&) = delete;

    // Opens the file as a stream the font owns, then load().
    void loadFromFile(const std::string& path, int faceIndex);
    // Reads the font (of a collection: face faceIndex). The caller keeps the
    // stream unless it sets ownsStream.
    void load(std::istream* in, int faceIndex);

    // Glyph id of a character code (Unicode for a (3,1) map, Mac Roman for a
    // (1,0) map); 0 when the font maps nothing.
    int charToGlyph(int code) const;
    // Box of the code's glyph in 1/1000 em (xMin, yMin, xMax, yMax); all zero
    // for glyph 0.
    void glyphBBox(int code, int box[4]);
    // Records a glyph, and every glyph its composite parts use, for the subset.
    void markGlyphUsed(int glyph);
    // A tag of exactly 6 characters goes in front of fontName with a "+".
    void setSubsetTag(const char* tag);
    // Writes the subset program and sets totalLength.
    void writeSubset(std::ostream& out);
    // The same program into program (replacing what it held), built in place.
    void writeSubset(std::string& program);
    // One W-array entry: cid and [width] unless the width is 1000.
    void addWidth(Gf_ArrayR& w, int cid, int glyph) const;
    // Advance width of a glyph in font units (0 outside the font).
    int advanceWidth(int glyph) const;
    // Advance width in 1/1000 em, rounded as the PDF widths are.
    int advanceWidth1000(int glyph) const;

    // Offset table and directory.
    uint32_t sfntVersion = 0;
    uint16_t numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
    std::vector<TableEntry> tables;
    // head.
    uint8_t headVersion[4] = {};
    uint32_t fontRevision = 0, checkSumAdjustment = 0, magicNumber = 0;
    uint16_t headFlags = 0, unitsPerEm = 0;
    uint8_t created[8] = {}, modified[8] = {};
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint16_t macStyle = 0, lowestRecPPEM = 0;
    int16_t fontDirectionHint = 0, indexToLocFormat = 0, glyphDataFormat = 0;

    uint32_t glyfOffset = 0;
    std::vector<uint32_t> loca;       // numGlyphs + 1 entries as stored
    std::vector<uint8_t> glyphKept;   // 1 = in the subset
    uint16_t numGlyphs = 0;
    // name.
    uint16_t nameFormat = 0, nameCount = 0, stringOffset = 0;
    std::vector<NameRecord> nameRecords;
    uint16_t numberOfHMetrics = 0;
    // The character map read: format 4 of (3,1), or format 0 of (1,0).
    uint16_t cmapFormat = 0, cmapLength = 0, cmapLanguage = 0, segCountX2 = 0;
    uint16_t cmapSearchRange = 0, cmapEntrySelector = 0, cmapRangeShift = 0;
    std::vector<uint16_t> endCode;
    uint16_t reservedPad = 0;
    std::vector<uint16_t> startCode, idDelta, idRangeOffset, glyphIdArray;
    int glyphIdCount = 0;

    std::string fontName;    // at most 127 bytes, with the subset tag once set
    std::string subsetTag;   // 6 letters and "+"
    uint32_t totalLength = 0;
    bool subset = false;
    bool charMapFound = false;
    std::vector<HMetric> hmtx;
    bool ownsStream = false;
    std::istream* stream = nullptr;
    std::set<std::string> keptTables;
    std::string familyName;  // at most 127 bytes, without the tag
    uint16_t usWeightClass = 0;
    int16_t capHeight = 0, xHeight = 0, ascent = 0, descent = 0;
    int bbox1000[4] = {};

private:
    void parse(uint32_t offset);
    const TableEntry* findTable(const char* tag) const;
    const TableEntry& requireTable(const char* tag) const;
    void readAt(uint64_t pos, void* buf, size_t n) const;
    void readCMap(const TableEntry& t);
    void readNames(const TableEntry& t);
    // Byte range of a glyph's data inside glyf; false for an empty or
    // damaged entry.
    bool glyphRange(int glyph, uint64_t* start, uint64_t* length) const;
    int to1000(int value) const;

    uint64_t fileSize_ = 0;
    uint64_t glyfLength_ = 0;
    std::vector<uint8_t> head_;  // the head table as read
    std::vector<uint8_t> hhea_;  // the hhea table as read
};
