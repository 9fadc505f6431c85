// Reading CMap program text (the CMap streams of documents, and the files of
// the built-in CMaps) and loading a CMap stream of a document.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "file/lex.h"
#include "resources/cmap/cmap.h"
#include "streams/stream.h"

namespace {

// Codes made one by one from bfrange entries (a destination that is not a
// single 16-bit value) are capped per CMap, so a few bytes of program text
// cannot ask for billions of ranges.
const int64_t kMaxExpandedCodes = int64_t(1) << 16;

// Pairs a keyword's spelling with the token that lexCMapToken returns in place of LEX_KEYWORD.
struct Keyword {
    const char* text;
    int token;
};

// Matched by exact, case-sensitive comparison; a keyword not listed stays LEX_KEYWORD, and
// parseCMap's default branch skips it.
const Keyword kKeywords[] = {
    {"usecmap", LEX_USECMAP},
    {"begincodespacerange", LEX_BEGIN_CODESPACE_RANGE},
    {"endcodespacerange", LEX_END_CODESPACE_RANGE},
    {"beginbfchar", LEX_BEGIN_BF_CHAR},
    {"endbfchar", LEX_END_BF_CHAR},
    {"beginbfrange", LEX_BEGIN_BF_RANGE},
    {"endbfrange", LEX_END_BF_RANGE},
    {"begincidchar", LEX_BEGIN_CID_CHAR},
    {"endcidchar", LEX_END_CID_CHAR},
    {"begincidrange", LEX_BEGIN_CID_RANGE},
    {"endcidrange", LEX_END_CID_RANGE},
    {"end", LEX_END},
};

// The big-endian value of a string's bytes in 32 bits (of a longer string
// the last four bytes count).
int32_t codeOf(const char* buf, int len)
{
    // Each byte shifts the value left by eight, so <0102> gives 0x0102, while <0102030405> keeps
    // only 0x02030405 because the first byte is shifted out; an empty string gives 0.
    uint32_t c = 0;
    for (int i = 0; i < len; ++i) c = (c << 8) | static_cast<unsigned char>(buf[i]);
    return int32_t(c);
}

// The 16-bit units of a destination string (an odd last byte is ignored).
int unitsOf(const char* buf, int len, int32_t* units)
{
    // Bytes are read in big-endian pairs, so <00660069> gives the units 0x66 and 0x69; the
    // caller's array needs len/2 slots, and the 256-byte token buffers stay within the 128 slots
    // that the callers pass.
    int n = len / 2;
    for (int i = 0; i < n; ++i)
        units[i] = (static_cast<unsigned char>(buf[2 * i]) << 8) | static_cast<unsigned char>(buf[2 * i + 1]);
    return n;
}

void copyField(char* field, size_t size, const char* text, size_t len)
{
    // Copies at most size - 1 bytes and always writes a terminating zero, so size must be at least
    // 1; longer text is cut without notice.
    size_t n = std::min(len, size - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}

// The CMap streams of documents being loaded now, by file and object, so
// that a UseCMap chain that leads back into itself is not followed again.
std::set<std::tuple<const Pdf_File*, int, int>>& loadingEmbedded()
{
    // One set is shared by every load, keyed by file pointer, object number and generation; an
    // entry exists only while a LoadingGuard holds it.
    static std::set<std::tuple<const Pdf_File*, int, int>> set;
    return set;
}

// Records one embedded CMap object in loadingEmbedded for as long as its load runs.
class LoadingGuard {
public:
    LoadingGuard(const Pdf_File* file, int num, int gen) : key_(file, num, gen)
    {
        // The insert fails when the key is already present, and in that case this guard owns no
        // entry.
        added_ = loadingEmbedded().insert(key_).second;
    }
    ~LoadingGuard()
    {
        // Erasing only what this guard inserted keeps an outer load's entry in place when an inner
        // guard met a duplicate key.
        if (added_) loadingEmbedded().erase(key_);
    }
    bool added() const { return added_; }

private:
    std::tuple<const Pdf_File*, int, int> key_;
    bool added_;
};

// Parents come through the resource cache, which caches them; without a
// cache they are loaded directly.
Pdf_CMapR takeSystem(Pdf_ResourceManager* rm, const std::string& name)
{
    // A failure to load a system CMap turns into a null result here rather than an exception, and
    // the caller raises its own error on null.
    if (rm) return rm->takeSystemCMap(name);
    Pdf_CMapR m(new Pdf_CMap);
    try {
        m->loadSystemCMap(name);
    } catch (const PdfException&) {
        return Pdf_CMapR();
    }
    return m;
}

Pdf_CMapR takeEmbedded(Pdf_File* file, Pdf_ResourceManager* rm, const Gf_RefR& ref)
{
    // Unlike takeSystem, this passes any exception from loading an embedded CMap on to the caller.
    if (rm) return rm->takeEmbeddedCMap(file, ref);
    Pdf_CMapR m(new Pdf_CMap);
    m->loadEmbeddedCMap(file, rm, ref);
    return m;
}

}  // namespace

int lexCMapToken(streams::InputStream* in, char* buf, int capacity, int* length)
{
    // Strings, names, numbers and other tokens come back as pdf_lexText classified them; only
    // keywords are looked up further.
    int t = pdf_lexText(in, buf, capacity, length);
    if (t == LEX_KEYWORD) {
        for (const Keyword& k : kKeywords)
            if (std::strcmp(buf, k.text) == 0) return k.token;
    }
    return t;
}

// Records one code's destination. A single unit becomes the range's value directly. Several units
// go into the shared table as a count followed by the units, and the range's value is the table
// index of that count. For example, <0041> mapped to <00660069> adds 2, 0x66, 0x69 to the table.
// Returns false when there is no room.
bool Pdf_CMap::mapUnits(int code, const int32_t* units, int n)
{
    if (n == 1) {
        addRange(code, code, CMAP_SINGLE, units[0]);
        return true;
    }
    // The n units plus their count must fit in the table; on overflow nothing is added and callers
    // stop expanding.
    if (data->tableCount + n + 1 > Pdf_CMapData::kMaxTable) {
        GF_WARN("cmap table is full; ignoring additional entries");
        return false;
    }
    int idx = data->tableCount;
    addTable(n);
    for (int i = 0; i < n; ++i) addTable(units[i]);
    addRange(code, code, CMAP_MULTI, idx);
    return true;
}

void Pdf_CMap::parseCMap(streams::InputStream* in)
{
    char buf[256];
    // Holds the most recent name that none of the branches below handles, and usecmap takes it as
    // the parent's name; it starts as ".notdef" when no name came before.
    char lastName[256] = ".notdef";
    int len = 0;
    for (;;) {
        int t = lexCMapToken(in, buf, sizeof buf, &len);
        switch (t) {
        case LEX_EOF:
            // Ranges are sorted only when the text ends; a syntax error thrown earlier leaves them
            // unsorted.
            sortRanges();
            return;
        case LEX_NAME:
            if (std::strcmp(buf, "CMapName") == 0) {
                // The name is read into at most 64 bytes of the buffer.
                if (lexCMapToken(in, buf, 64, &len) != LEX_NAME)
                    throw PdfException("Syntax Error: in CMap after /CMapName");
                copyField(data->cmapName, sizeof data->cmapName, buf, std::strlen(buf));
            } else if (std::strcmp(buf, "WMode") == 0) {
                if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_INT)
                    throw PdfException("Syntax Error: in CMap after /WMode");
                // A WMode in the document's dictionary, if present, replaces this value later in
                // loadEmbeddedCMap.
                data->wmode = std::atoi(buf);
            } else if (std::strcmp(buf, "CIDSystemInfo") == 0) {
                parseCIDSystemInfo(in);
            } else {
                // Any other name, such as the parent in "/Parent usecmap", is kept for a following
                // usecmap.
                copyField(lastName, sizeof lastName, buf, std::strlen(buf));
            }
            break;
        case LEX_USECMAP:
            copyField(data->usecmapName, sizeof data->usecmapName, lastName, std::strlen(lastName));
            break;
        case LEX_BEGIN_CODESPACE_RANGE:
            for (;;) {
                t = lexCMapToken(in, buf, sizeof buf, &len);
                if (t == LEX_END_CODESPACE_RANGE) break;
                if (t != LEX_STRING) throw PdfException("Syntax Error: in CMap codespacerange section");
                // Value of the low end; the code length passed to addCodeSpace is the byte count
                // of the high end's string, which is read next.
                int32_t lo = codeOf(buf, len);
                if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_STRING)
                    throw PdfException("Syntax Error: in CMap codespacerange section");
                // Codes of 0 or more than 4 bytes have no place in the model:
                // addCodeSpace skips them.
                addCodeSpace(unsigned(lo), unsigned(codeOf(buf, len)), len);
            }
            break;
        case LEX_BEGIN_BF_CHAR:
            parseBfChar(in);
            break;
        case LEX_BEGIN_BF_RANGE:
            parseBfRange(in);
            break;
        case LEX_BEGIN_CID_CHAR:
            for (;;) {
                t = lexCMapToken(in, buf, sizeof buf, &len);
                if (t == LEX_END_CID_CHAR) break;
                if (t != LEX_STRING) throw PdfException("Syntax Error: in CMap cidchar section");
                // A cidchar entry maps one code to the decimal CID after it, stored as a
                // single-code range.
                int32_t code = codeOf(buf, len);
                if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_INT)
                    throw PdfException("Syntax Error: in CMap cidchar section");
                addRange(code, code, CMAP_SINGLE, std::atoi(buf));
            }
            break;
        case LEX_BEGIN_CID_RANGE:
            for (;;) {
                t = lexCMapToken(in, buf, sizeof buf, &len);
                if (t == LEX_END_CID_RANGE) break;
                if (t != LEX_STRING) throw PdfException("Syntax Error: in CMap cidrange section");
                int32_t lo = codeOf(buf, len);
                if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_STRING)
                    throw PdfException("Syntax Error: in CMap cidrange section");
                int32_t hi = codeOf(buf, len);
                if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_INT)
                    throw PdfException("Syntax Error: in CMap cidrange section");
                // A range whose two ends are equal is stored as a single code; otherwise the
                // values count up from the CID, so <20><7e> 1 maps 0x20 to 1 and 0x7e to 95.
                addRange(lo, hi, lo != hi ? CMAP_RANGE : CMAP_SINGLE, std::atoi(buf));
            }
            break;
        default:
            // Anything else is dropped with the byte after it.
            in->readByte();
            break;
        }
    }
}

void Pdf_CMap::parseCIDSystemInfo(streams::InputStream* in)
{
    char buf[256];
    int len = 0;
    for (;;) {
        int t = lexCMapToken(in, buf, sizeof buf, &len);
        // Reading stops at end, at end of input, or, further down, right after Supplement.
        if (t == LEX_END || t == LEX_EOF) return;
        // A stray ")" is a token that consumes nothing: step over it.
        if (t == LEX_ERROR) in->readByte();
        // Values of other keys, and any token that is not a name, are passed over one token at a
        // time.
        if (t != LEX_NAME) continue;
        if (std::strcmp(buf, "Registry") == 0 || std::strcmp(buf, "Ordering") == 0) {
            // The first letter tells the two keys apart: R means Registry, anything else means
            // Ordering.
            char* field = buf[0] == 'R' ? data->registry : data->ordering;
            if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_STRING)
                throw PdfException("Syntax Error: in CMap CIDSystemInformation section");
            // Cut to the 31 bytes the field holds.
            copyField(field, 32, buf, size_t(len));
        } else if (std::strcmp(buf, "Supplement") == 0) {
            if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_INT)
                throw PdfException("Syntax Error: in CMap CIDSystemInformation section");
            // Returning here leaves any keys after Supplement to parseCMap's main loop.
            data->supplement = std::atoi(buf);
            return;
        }
    }
}

// Reads pairs up to endbfchar: a source code string, then a destination string of 16-bit units
// handed to mapUnits.
void Pdf_CMap::parseBfChar(streams::InputStream* in)
{
    char buf[256];
    int len = 0;
    int32_t units[128];
    for (;;) {
        int t = lexCMapToken(in, buf, sizeof buf, &len);
        if (t == LEX_END_BF_CHAR) return;
        if (t != LEX_STRING) throw PdfException("Syntax Error: in CMap bfchar section");
        int32_t code = codeOf(buf, len);
        if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_STRING)
            throw PdfException("Syntax Error: in CMap bfchar section");
        int n = unitsOf(buf, len, units);
        // An empty or one-byte destination has no units and maps nothing; when the table is full,
        // mapUnits drops the entry with a warning.
        if (n > 0) mapUnits(code, units, n);
    }
}

// Reads bfrange entries up to endbfrange: two code strings, then a destination that is either a
// string or an array of strings.
void Pdf_CMap::parseBfRange(streams::InputStream* in)
{
    char buf[256];
    int len = 0;
    int32_t units[128];
    for (;;) {
        int t = lexCMapToken(in, buf, sizeof buf, &len);
        if (t == LEX_END_BF_RANGE) return;
        if (t != LEX_STRING) throw PdfException("Syntax Error: in CMap bfrange section");
        int32_t lo = codeOf(buf, len);
        if (lexCMapToken(in, buf, sizeof buf, &len) != LEX_STRING)
            throw PdfException("Syntax Error: in CMap bfrange section");
        int32_t hi = codeOf(buf, len);

        t = lexCMapToken(in, buf, sizeof buf, &len);
        // A two-byte destination becomes one arithmetic range, so <20><7e><0020> maps each code to
        // 0x20 plus its offset from the low end.
        if (t == LEX_STRING && len == 2) {
            addRange(lo, hi, lo != hi ? CMAP_RANGE : CMAP_SINGLE, int32_t(codeOf(buf, 2)));
        } else if (t == LEX_STRING) {
            int n = unitsOf(buf, len, units);
            if (n == 0) continue;
            // Each code of the range on its own: the last unit counts up.
            // The counter is 64-bit and the total is capped per CMap.
            int64_t count = int64_t(hi) - int64_t(lo) + 1;
            for (int64_t k = 0; k < count; ++k) {
                // expanded_ is a member, so the cap counts codes across every bfrange section of
                // this CMap, not per entry.
                if (expanded_ >= kMaxExpandedCodes) {
                    GF_WARN("cmap bfrange too large; ignoring additional entries");
                    break;
                }
                ++expanded_;
                if (!mapUnits(int32_t(uint32_t(lo) + uint32_t(k)), units, n)) break;
                // Unsigned addition lets the unit wrap around instead of overflowing a signed int.
                units[n - 1] = int32_t(uint32_t(units[n - 1]) + 1u);
            }
        } else if (t == LEX_OPEN_ARRAY) {
            // Array elements map to lo, lo + 1 and so on, in order; an empty string maps nothing
            // but still moves the code on.
            uint32_t code = uint32_t(lo);
            for (;;) {
                t = lexCMapToken(in, buf, sizeof buf, &len);
                if (t == LEX_CLOSE_ARRAY) break;
                if (t != LEX_STRING) throw PdfException("Syntax Error: in CMap bfrange array section");
                int n = unitsOf(buf, len, units);
                if (n > 0) mapUnits(int32_t(code), units, n);
                ++code;
            }
        } else {
            throw PdfException("Syntax Error: in CMap bfrange section");
        }
    }
}

void Pdf_CMap::loadEmbeddedCMap(Pdf_File* file, Pdf_ResourceManager* rm, Gf_RefR ref)
{
    // A direct object gives 0 0, and the guard still records that key.
    int num = ref.asRef() ? ref.getNum() : 0;
    int gen = ref.asRef() ? ref.getGen() : 0;
    GF_TRACE("load embedded cmap %d %d {\n", num, gen);
    // The guard is set before parsing so that a UseCMap reference back to this object is caught
    // while it loads.
    LoadingGuard guard(file, num, gen);

    // If ref does not resolve to a dictionary, dict is null and only the program text counts.
    Gf_DictR dict = file->resolve(ref).asDict();
    std::vector<unsigned char> bytes;
    file->loadStream(ref, bytes);
    streams::MemoryInputStream in(bytes.data(), bytes.size());
    parseCMap(&in);

    if (dict) {
        Gf_ObjectR wmode = dict.getItem("WMode");
        // Applied after parseCMap, so the dictionary's WMode wins over one given in the program
        // text.
        if (wmode && wmode.getType() == OBJ_NUMERIC) {
            GF_TRACE("wmode %d\n", wmode.toInt());
            data->wmode = wmode.toInt();
        }
        Gf_ObjectR use = dict.getItem("UseCMap");
        // A name selects a built-in CMap through takeSystem, and failing to get one is an error.
        if (Gf_NameR name = use.asName()) {
            GF_TRACE("usecmap /%s\n", name.toName());
            Pdf_CMapR p = takeSystem(rm, name.toName());
            if (!p) throw PdfException("Failed to load System CMap.");
            setUseCMap(p);
        } else if (Gf_RefR pref = use.asRef()) {
            // Object number 0 is never followed.
            if (pref.getNum() != 0) {
                // The chain stops with a warning both on a loop and once the number of CMaps
                // loading at once reaches kMaxChainDepth; the CMap then keeps its own mappings
                // without a parent.
                if (loadingEmbedded().count({file, pref.getNum(), pref.getGen()})) {
                    GF_WARN("UseCMap %d %d leads back to a CMap being loaded; not followed", pref.getNum(),
                            pref.getGen());
                } else if (loadingEmbedded().size() >= size_t(kMaxChainDepth)) {
                    GF_WARN("UseCMap chain deeper than %d; not followed", kMaxChainDepth);
                } else {
                    Pdf_CMapR p = takeEmbedded(file, rm, pref);
                    if (!p) throw PdfException("Failed to load embedded CMap object.");
                    setUseCMap(p);
                }
            }
        }
    }
    GF_TRACE("}\n");
}
