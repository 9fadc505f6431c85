// CMaps: character codes to CIDs (the encodings of composite fonts), to
// Unicode values (ToUnicode maps) or to the codes of another encoding. One
// class serves the CMap programs of documents, the built-in CMaps, the
// Identity CMaps of the resource cache and the ToUnicode maps the library
// writes.
#pragma once

#include <cstdint>
#include <string>

#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_File;
namespace streams {
class InputStream;
}

enum Pdf_CMapRangeKind {
    CMAP_SINGLE = 0,  // value of lo (lo == hi)
    CMAP_RANGE = 1,   // value of lo; the following codes follow in step
    CMAP_TABLE = 2,   // index in table of the value of lo
    CMAP_MULTI = 3,   // index in table of n, followed by n 16-bit values
};

// Token codes of the CMap program reader, continuing Pdf_Token.
enum Pdf_CMapToken {
    LEX_USECMAP = 24,
    LEX_BEGIN_CODESPACE_RANGE = 25,
    LEX_END_CODESPACE_RANGE = 26,
    LEX_BEGIN_BF_CHAR = 27,
    LEX_END_BF_CHAR = 28,
    LEX_BEGIN_BF_RANGE = 29,
    LEX_END_BF_RANGE = 30,
    LEX_BEGIN_CID_CHAR = 31,
    LEX_END_CID_CHAR = 32,
    LEX_BEGIN_CID_RANGE = 33,
    LEX_END_CID_RANGE = 34,
    LEX_END = 35,
};

// One code-space range: codes of nbytes bytes (1 to 4), each byte between
// lo[j] and hi[j] (most significant first).
struct Pdf_CMapCodeSpace {
    int32_t nbytes;
    uint8_t lo[4];
    uint8_t hi[4];
};

struct Pdf_CMapRange {
    int32_t lo;
    int32_t hi;
    int32_t kind;  // Pdf_CMapRangeKind
    int32_t value;
};

// The mapping record of a CMap.
struct Pdf_CMapData {
    static constexpr int kMaxCodeSpaces = 40;  // at most 39 are filled
    static constexpr int kMaxTable = 65536;

    char registry[32];
    char ordering[32];
    int32_t supplement;
    int32_t wmode;
    int32_t codespaceCount;
    Pdf_CMapCodeSpace codespace[kMaxCodeSpaces];
    int32_t rangeCount;
    int32_t rangeCapacity;
    Pdf_CMapRange* ranges;
    int32_t tableCount;
    int32_t tableCapacity;
    int32_t* table;
    char cmapName[64];
    char usecmapName[64];
};

class Pdf_CMap : public Pdf_Resource {
public:
    // Chains of usecmap parents are followed at most this deep.
    static constexpr int kMaxChainDepth = 8;

    Pdf_CMap();  // empty, with a fresh record
    ~Pdf_CMap() override;

    // Building.
    void addCodeSpace(unsigned lo, unsigned hi, int nbytes);
    void addRange(int lo, int hi, int kind, int value);
    void addTable(int value);
    // 0 when a mapping of the one code was inserted (the ranges stay
    // sorted), -1 when a range already covers the code.
    int insertMapping(int code, int value);
    void setUseCMap(Pdf_CMapR parent);
    // Sorts the ranges by their first code (compareCMapRange).
    void sortRanges();

    // Reading.
    int lookup(int code) const;
    int reverseLookup(int value) const;
    // Reads one code at p (never at or past end) into *code and returns the
    // position after it; bytes that match no code-space range give code 0
    // and one byte consumed.
    const unsigned char* decodeCharCode(const unsigned char* p, const unsigned char* end, int* code) const;

    // Loaders (cmap_parse.cpp, cmap_builtin.cpp); all throw PdfException.
    void loadEmbeddedCMap(Pdf_File* file, Pdf_ResourceManager* rm, Gf_RefR ref);
    void loadSystemCMap(const std::string& name);
    void parseCMap(streams::InputStream* in);

    // The map as ToUnicode CMap program text (cmap_write.cpp): codes of
    // codeBytes bytes (1 or 2), at most 100 lines to a block; empty text for
    // a map without ranges.
    std::string writeToUnicodeCMap(int codeBytes = 2) const;
    // The same text, zero-terminated, into out, which holds at least
    // (rangeCount + 16) * 32 bytes.
    void writeToUnicodeCMap(char* out, int codeBytes = 2) const;

    Pdf_CMapData* data;
    void (*freeData)(Pdf_CMapData*);
    Pdf_CMapR parent;

private:
    void parseCIDSystemInfo(streams::InputStream* in);
    void parseBfChar(streams::InputStream* in);
    void parseBfRange(streams::InputStream* in);
    void loadSystemCMapAt(const std::string& name, int depth);
    // Maps code to n units (one range, or a table entry and a CMAP_MULTI
    // range); false when the table has no room left.
    bool mapUnits(int code, const int32_t* units, int n);

    int64_t expanded_ = 0;  // codes made one by one from bfrange entries
};

// qsort comparator of two Pdf_CMapRange by lo, signed.
int compareCMapRange(const void* a, const void* b);

// Reads one token of CMap program text: pdf_lexText's tokens, with the CMap
// keywords turned into their own codes.
int lexCMapToken(streams::InputStream* in, char* buf, int capacity, int* length);

// The names of the built-in table (257, sorted), and whether a name has a
// source and so loads.
const char* const* pdf_BuiltInCMapNames(int* count);
bool pdf_IsBuiltInCMapAvailable(const std::string& name);
