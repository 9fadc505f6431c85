// Font lookup over fontconfig. One configuration serves the whole process; it
// is loaded on first use and never finalised, since the host may use
// fontconfig as well. Families are always put into patterns as strings
// (FcPatternAddString), never parsed from a name, and fontconfig's
// best-match answer is never taken as proof that a family is installed: a
// listed face counts only when one of its family names equals the asked one.
#include "base/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

FcConfig* config()
{
    static FcConfig* const cfg = FcInitLoadConfigAndFonts();
    return cfg;
}

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, ObjectSetFree>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetFree>;

const FcChar8* u8(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

std::string stringOf(FcPattern* p, const char* object, int n = 0)
{
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return std::string();
    return reinterpret_cast<const char*>(s);
}

int intOf(FcPattern* p, const char* object, int fallback)
{
    int v = 0;
    return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

// Whether one of the face's family names equals name, ignoring case.
bool hasFamily(FcPattern* p, const std::string& name)
{
    FcChar8* s = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &s) == FcResultMatch; ++n)
        if (s && FcStrCmpIgnoreCase(s, u8(name)) == 0) return true;
    return false;
}

// The faces listed for a family; fontconfig's own list matching decides the
// candidates, hasFamily the answer.
FontSetPtr listFamily(const std::string& family)
{
    PatternPtr pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, u8(family))) return nullptr;
    ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                          FC_VARIABLE, static_cast<char*>(nullptr)));
    if (!objects) return nullptr;
    return FontSetPtr(FcFontList(config(), pattern.get(), objects.get()));
}

bool isVariable(FcPattern* p)
{
    FcBool v = FcFalse;
    return FcPatternGetBool(p, FC_VARIABLE, 0, &v) == FcResultMatch && v;
}

std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FontconfigLookup : public Gf_FontLookup {
public:
    bool familyExists(const std::string& family) override
    {
        if (family.empty() || !config()) return false;
        FontSetPtr set = listFamily(family);
        if (!set) return false;
        for (int i = 0; i < set->nfont; ++i)
            if (hasFamily(set->fonts[i], family)) return true;
        return false;
    }

    bool findFace(const std::string& family, bool bold, bool italic, Gf_FontFace* out) override
    {
        if (family.empty() || !config()) return false;
        FontSetPtr set = listFamily(family);
        if (!set) return false;
        const int wantWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
        FcPattern* best = nullptr;
        long bestScore = LONG_MAX;
        std::string bestKey;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            if (!hasFamily(p, family) || isVariable(p)) continue;
            std::string file = stringOf(p, FC_FILE);
            if (file.empty()) continue;
            const int weight = intOf(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
            const bool slanted = intOf(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
            // The slant decides first, then the distance in weight; equal
            // candidates are told apart by file and index so the answer does
            // not depend on the order fontconfig lists them.
            long score = (slanted != italic ? 100000L : 0L) + std::labs(static_cast<long>(weight - wantWeight));
            std::string key = file + '\n' + std::to_string(intOf(p, FC_INDEX, 0));
            if (score < bestScore || (score == bestScore && key < bestKey)) {
                best = p;
                bestScore = score;
                bestKey = key;
            }
        }
        if (!best) return false;
        if (out) {
            out->path = stringOf(best, FC_FILE);
            out->index = intOf(best, FC_INDEX, 0);
            out->family = family;
            out->style = stringOf(best, FC_STYLE);
            out->weight = intOf(best, FC_WEIGHT, FC_WEIGHT_REGULAR);
            out->italic = intOf(best, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
            out->charCount = charCount(out->path, out->index);
        }
        return true;
    }

    int charCount(const std::string& path, int index) override
    {
        if (path.empty() || !config()) return 0;
        PatternPtr pattern(FcPatternCreate());
        if (!pattern || !FcPatternAddString(pattern.get(), FC_FILE, u8(path)) ||
            !FcPatternAddInteger(pattern.get(), FC_INDEX, index))
            return 0;
        ObjectSetPtr objects(FcObjectSetBuild(FC_CHARSET, FC_VARIABLE, static_cast<char*>(nullptr)));
        if (!objects) return 0;
        FontSetPtr set(FcFontList(config(), pattern.get(), objects.get()));
        if (!set) return 0;
        int best = 0;
        for (int i = 0; i < set->nfont; ++i) {
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && chars)
                best = std::max(best, static_cast<int>(FcCharSetCount(chars)));
        }
        return best;
    }

    std::string findFileByName(const std::string& fileName) override
    {
        if (fileName.empty()) return std::string();
        const std::string want = lowerAscii(fileName);
        for (const std::string& path : files())
            if (lowerAscii(baseName(path)) == want) return path;
        return std::string();
    }

private:
    // Every font file the configuration knows, sorted; the configuration is
    // loaded once, so its list does not change afterwards.
    const std::vector<std::string>& files()
    {
        if (!filesLoaded_) {
            filesLoaded_ = true;
            if (!config()) return files_;
            PatternPtr pattern(FcPatternCreate());
            ObjectSetPtr objects(FcObjectSetBuild(FC_FILE, static_cast<char*>(nullptr)));
            if (!pattern || !objects) return files_;
            FontSetPtr set(FcFontList(config(), pattern.get(), objects.get()));
            if (!set) return files_;
            for (int i = 0; i < set->nfont; ++i) {
                std::string file = stringOf(set->fonts[i], FC_FILE);
                if (!file.empty()) files_.push_back(file);
            }
            std::sort(files_.begin(), files_.end());
            files_.erase(std::unique(files_.begin(), files_.end()), files_.end());
        }
        return files_;
    }

    bool filesLoaded_ = false;
    std::vector<std::string> files_;
};

Gf_FontLookup* gOverride = nullptr;

}  // namespace

Gf_FontLookup& gf_FontLookup()
{
    if (gOverride) return *gOverride;
    static FontconfigLookup lookup;
    return lookup;
}

void gf_SetFontLookup(Gf_FontLookup* lookup) { gOverride = lookup; }
