// Font search and substitution, and the lookup chain steps of the font
// descriptor that use them.
#include "resources/fonts/font_subs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/ustring.h"
#include "resources/fonts/font_descriptor.h"
#include "resources/fonts/font_engine.h"
#include "resources/fonts/font_base14.h"

namespace {

// Searched after the installed fonts the lookup knows; "$" is HOME.
const char* const kFontDirs[] = {
    "$/.fonts",
    "$/Library/Fonts",
    "/usr/X11R6/lib/X11/fonts/TTF",
    "/usr/X11R6/lib/X11/fonts/TrueType",
    "/usr/share/fonts/arphic",
    "/usr/share/fonts/baekmuk",
    "/usr/share/fonts/kochi",
    "/System/Library/Fonts",
    "/Library/Fonts",
    "/usr/share/fonts",
    "/system/fonts",
};

// One CJK fallback file. collection is the number csiFromCollection gives for a CID collection (2
// CNS1, 3 GB1, 4 Japan, 5 Korea), and face is the face index passed to loadFontFromFile.
struct CjkFallback {
    int collection;
    // 1 for the rows loadCjkFont picks when the serif bit (0x2) is clear, 0 for the rows it picks
    // when that bit is set.
    int sans;
    const char* file;  // UTF-8
    int face;
};

// Searched in this order. The Hiragino names keep their katakana decomposed
// (base kana and U+3099), as the files name them.
const CjkFallback kCjkFallbacks[] = {
    {2, 0, "bkai00mp.ttf", 0},
    {2, 1, "bsmi00lp.ttf", 0},
    {2, 0, "\xE5\x84\xB7\xE5\xAE\x8B Pro.ttf", 0},
    {2, 1, "\xE5\x84\xB7\xE9\xBB\x91 Pro.ttf", 0},
    {2, 0, "simsun.ttc", 0},
    {2, 1, "simhei.ttf", 0},
    {3, 0, "gkai00mp.ttf", 0},
    {3, 1, "gbsn00lp.ttf", 0},
    {3, 0, "\xE5\x8D\x8E\xE6\x96\x87\xE5\xAE\x8B\xE4\xBD\x93.ttf", 0},
    {3, 1, "\xE5\x8D\x8E\xE6\x96\x87\xE6\xA5\xB7\xE4\xBD\x93.ttf", 0},
    {3, 0, "mingliu.ttc", 0},
    {3, 1, "mingliu.ttc", 0},
    {4, 0, "kochi-mincho.ttf", 0},
    {4, 1, "kochi-gothic.ttf", 0},
    {4, 0, "\xE3\x83\x92\xE3\x83\xA9\xE3\x82\xAD\xE3\x82\x99\xE3\x83\x8E\xE6\x98\x8E\xE6\x9C\x9D Pro W3.otf", 0},
    {4, 1, "\xE3\x83\x92\xE3\x83\xA9\xE3\x82\xAD\xE3\x82\x99\xE3\x83\x8E\xE8\xA7\x92\xE3\x82\xB3\xE3\x82\x99 Pro W3.otf", 0},
    {4, 0, "msmincho.ttf", 0},
    {4, 1, "msgothic.ttc", 0},
    {4, 0, "msmincho.ttc", 0},
    {5, 0, "batang.ttc", 0},
    {5, 1, "gulim.ttc", 3},
    {5, 0, "AppleMyungjo.dfont", 0},
    {5, 1, "AppleGothic.dfont", 0},
};

// The Korean default typefaces of Windows and the installed families that
// stand for them. Keys are compared after normalizeFontName; each name is
// given in UTF-8 and in CP949.
struct KoreanAlias {
    // Matched against the requested name only after both go through normalizeFontName.
    const char* key;
    // Family name handed to the font lookup's findFace.
    const char* family;
};
// Several keys share one family; koreanAliasFace stops at the first key that matches.
const KoreanAlias kKoreanAliases[] = {
    {"\xEA\xB5\xB4\xEB\xA6\xBC", "NanumGothic"},                      // Gulim
    {"\xB1\xBC\xB8\xB2", "NanumGothic"},
    {"Gulim", "NanumGothic"},
    {"\xEA\xB5\xB4\xEB\xA6\xBC\xEC\xB2\xB4", "NanumGothic"},          // GulimChe
    {"\xB1\xBC\xB8\xB2\xC3\xBC", "NanumGothic"},
    {"\xEB\x8F\x8B\xEC\x9B\x80", "NanumGothic"},                      // Dotum
    {"\xB5\xB8\xBF\xF2", "NanumGothic"},
    {"Dotum", "NanumGothic"},
    {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "NanumGothic"},  // Malgun Gothic
    {"\xB8\xBC\xC0\xBA \xB0\xED\xB5\xF1", "NanumGothic"},
    {"HY\xEA\xB2\xAC\xEA\xB3\xA0\xEB\x94\x95", "NanumGothicExtraBold"},  // HY Gyeon Gothic
    {"HY\xB0\xDF\xB0\xED\xB5\xF1", "NanumGothicExtraBold"},
    {"\xEB\xB0\x94\xED\x83\x95", "NanumMyeongjo"},                    // Batang
    {"\xB9\xD9\xC5\xC1", "NanumMyeongjo"},
    {"Batang", "NanumMyeongjo"},
    {"\xEB\xB0\x94\xED\x83\x95\xEC\xB2\xB4", "NanumMyeongjo"},        // BatangChe
    {"\xB9\xD9\xC5\xC1\xC3\xBC", "NanumMyeongjo"},
    {"\xEA\xB6\x81\xEC\x84\x9C", "NanumMyeongjo"},                    // Gungsuh
    {"\xB1\xC3\xBC\xAD", "NanumMyeongjo"},
    {"Gungsuh", "NanumMyeongjo"},
};

// A path counts only if it can be opened for reading, so an existing but unreadable file is passed
// over.
bool readable(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Copies at most capacity - 1 bytes and always writes the terminator, so longer text is cut short.
// A null src gives an empty string. capacity must be at least 1.
void copyText(char* dst, size_t capacity, const char* src)
{
    std::strncpy(dst, src ? src : "", capacity - 1);
    dst[capacity - 1] = 0;
}

}  // namespace

std::string findFontFile(const std::string& fileName)
{
    // Names come from the tables above; one with a folder in it is none of them.
    if (fileName.empty() || fileName.find('/') != std::string::npos) return std::string();
    // The readable check lets an entry whose file cannot be opened fall through to the folder
    // search.
    std::string path = gf_FontLookup().findFileByName(fileName);
    if (!path.empty() && readable(path)) return path;
    const char* home = std::getenv("HOME");
    for (const char* dir : kFontDirs) {
        std::string candidate = dir;
        // A leading "$" becomes HOME, or nothing when HOME is unset; "$/.fonts" with HOME
        // "/home/u" gives "/home/u/.fonts".
        if (!candidate.empty() && candidate[0] == '$') candidate = std::string(home ? home : "") + candidate.substr(1);
        candidate += "/";
        candidate += fileName;
        if (readable(candidate)) return candidate;
    }
    return std::string();
}

int replaceAll(std::string& s, const std::string& what, const std::string& with)
{
    // An empty pattern would match at every position and never advance, so it replaces nothing and
    // returns 0.
    if (what.empty()) return 0;
    int count = 0;
    size_t pos = 0;
    while ((pos = s.find(what, pos)) != std::string::npos) {
        s.replace(pos, what.size(), with);
        // Resuming after the inserted text keeps a replacement that contains the pattern from
        // being scanned again: "a" to "aa" in "aa" gives "aaaa" and returns 2.
        pos += with.size();
        ++count;
    }
    return count;
}

std::string normalizeFontName(std::string name)
{
    // Only ASCII capitals change; bytes of UTF-8 or CP949 text lie outside A..Z and pass through
    // unchanged, so "Times New-Roman," becomes "timesnewroman".
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    replaceAll(name, " ", "");
    replaceAll(name, "-", "");
    replaceAll(name, ",", "");
    return name;
}

unsigned fontNameStyleFlags(unsigned flags, const std::string& name)
{
    // The tests are case sensitive, so "bold" sets nothing. Bits are only added to flags, never
    // cleared.
    if (name.find("Black") != std::string::npos || name.find("Bold") != std::string::npos) flags |= 0x40000;
    if (name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos) flags |= 0x40;
    if (name.find("Times") != std::string::npos) flags |= 0x2;
    return flags;
}

int csiFromCollection(const std::string& collection)
{
    if (collection == "Adobe-CNS1") return 2;
    if (collection == "Adobe-GB1") return 3;
    if (collection == "Adobe-Japan1" || collection == "Adobe-Japan2") return 4;
    if (collection == "Adobe-Korea1") return 5;
    if (collection == "Adobe-Identity") return 1;
    gf_LogWarning("unknown cid collection: " + collection);
    return 0;
}

// A linear scan that normalises each row's key on every call; the first matching row wins. An
// entry whose scriptClass is 0 means no row matched.
Pdf_FontSubstEntry lookupFontSubst(std::string name)
{
    Pdf_FontSubstEntry entry{};
    const std::string want = normalizeFontName(std::move(name));
    for (int i = 0; i < kFontSubstRowCount; ++i) {
        const Pdf_FontSubstRow& row = kFontSubstRows[i];
        if (normalizeFontName(row.fontName) != want) continue;
        entry.scriptClass = row.scriptClass;
        entry.faceIndex = row.faceIndex;
        copyText(entry.fileName, sizeof entry.fileName, row.fileName);
        copyText(entry.fontName, sizeof entry.fontName, row.fontName);
        break;
    }
    return entry;
}

bool koreanAliasFace(const std::string& name, bool bold, Gf_FontFace* out)
{
    const std::string want = normalizeFontName(name);
    // A name that normalises to nothing matches no key, so it is refused before the scan.
    if (want.empty()) return false;
    for (const KoreanAlias& alias : kKoreanAliases)
        if (normalizeFontName(alias.key) == want) return gf_FontLookup().findFace(alias.family, bold, false, out);
    return false;
}

bool findInstalledFont(const std::string& typefaceUtf8, Gf_FontFace* out, bool* aliased)
{
    if (aliased) *aliased = false;
    // Text that is not UTF-8, or empty, names nothing installed.
    if (gf_Utf8ToUString(typefaceUtf8).empty()) return false;
    // The style is taken from the whole text, case sensitive, before the family is split off.
    const bool bold = typefaceUtf8.find("Bold") != std::string::npos;
    const bool italic = typefaceUtf8.find("Italic") != std::string::npos;
    // Without a comma the whole text is the family.
    const std::string faceName = typefaceUtf8.substr(0, typefaceUtf8.find(','));
    Gf_FontLookup& lookup = gf_FontLookup();
    // An installed family of the exact name is preferred to the alias, and *aliased stays false.
    if (lookup.familyExists(faceName)) return lookup.findFace(faceName, bold, italic, out);
    if (!koreanAliasFace(faceName, bold, out)) return false;
    if (aliased) *aliased = true;
    return true;
}

std::string findSubstituteFontFile(std::string name, int* faceIndex)
{
    Pdf_FontSubstEntry row = lookupFontSubst(name);
    // No row: *faceIndex is -1, which loadSubstituteFont takes as "nothing to load".
    if (!row.scriptClass) {
        if (faceIndex) *faceIndex = -1;
        return std::string();
    }
    // The row's face is reported even when the file search below then comes up empty.
    if (faceIndex) *faceIndex = row.faceIndex;
    std::string path = findFontFile(row.fileName);
    if (!path.empty()) return path;
    Gf_FontFace face;
    // Bold is requested when the name contains "Black" or "Bold" (the 0x40000 bit).
    if (koreanAliasFace(name, fontNameStyleFlags(0, name) & 0x40000, &face)) {
        if (faceIndex) *faceIndex = face.index;
        return face.path;
    }
    return std::string();
}

// ---- The lookup chain steps of Pdf_FontDescriptor ----

bool Pdf_FontDescriptor::loadProvidedFont(const char* fontName)
{
    if (!fontName) return false;
    Pdf_FontSubstEntry row = lookupFontSubst(fontName);
    // The file search runs only when the table has a row for the name.
    std::string path = row.scriptClass ? findFontFile(row.fileName) : std::string();
    if (row.scriptClass && !path.empty()) return loadFontFromFile(path, row.faceIndex);
    // The installed typeface of that name (or the face standing for it).
    Gf_FontFace face;
    // Without a table row or its file, the installed typeface of that name is used, or its Korean
    // alias.
    if (!findInstalledFont(fontName, &face)) return false;
    return loadFontFromFile(face.path, face.index);
}

bool Pdf_FontDescriptor::loadSubstituteFont(const std::string& name)
{
    int faceIndex = -1;
    std::string path = findSubstituteFontFile(name, &faceIndex);
    // Only a missing table row is refused here; the path and face index go to loadFontFromFile.
    if (faceIndex < 0) return false;
    return loadFontFromFile(path, faceIndex);
}

bool Pdf_FontDescriptor::loadCjkFont(const std::string& fontName, const std::string& collection)
{
    const int number = csiFromCollection(collection);
    // Identity (1) and unknown collections (0) have no CJK fallback files.
    if (number == 0 || number == 1) return false;
    const unsigned styled = fontNameStyleFlags(static_cast<unsigned>(flags), fontName);
    // Text flags and the name decide the style: any "Times" or a set serif bit selects the rows
    // with sans 0.
    const int sans = (styled & 0x2) ? 0 : 1;
    for (const CjkFallback& row : kCjkFallbacks) {
        if (row.collection != number || row.sans != sans) continue;
        // Rows are tried in table order. A file that is not found gives an empty path, and the
        // loop continues whenever loadFontFromFile reports failure.
        if (loadFontFromFile(findFontFile(row.file), row.face)) return true;
    }
    // Last resort once no row of the collection and style loads: the file cjkFallbackFontPath
    // names, face 0.
    return loadFontFromFile(cjkFallbackFontPath(), 0);
}

std::string builtInSubstituteName(unsigned flags, const std::string& fontName)
{
    flags = fontNameStyleFlags(flags, fontName);
    std::string name;
    // Bit 0x8 is checked before 0x4, and both before 0x1 and 0x2. Within the last branch 0x1 wins
    // over 0x2. For "Times-BoldItalic" with no flags set, the bits 0x2, 0x40 and 0x40000 are added
    // from the name, giving "TimesNewRoman-BoldItalic".
    if (flags & 0x8) {
        name = "Chancery";
    } else if (flags & 0x4) {
        name = "Symbol";
    } else {
        name = (flags & 0x1) ? "CourierNew" : (flags & 0x2) ? "TimesNewRoman" : "Arial";
        const bool italic = flags & 0x40, bold = flags & 0x40000;
        if (italic && bold)
            name += "-BoldItalic";
        else if (italic)
            name += "-Italic";
        else if (bold)
            name += "-Bold";
    }
    // The built name is mapped through canonicalBase14Name before it is returned.
    return canonicalBase14Name(name.c_str());
}

bool Pdf_FontDescriptor::loadBuiltInSubstitute(const std::string& fontName)
{
    std::string name = builtInSubstituteName(static_cast<unsigned>(flags), fontName);
    // Reports success whatever loadBuiltInFont returns; its result goes straight to setFace.
    setFace(loadBuiltInFont(name));
    return true;
}
