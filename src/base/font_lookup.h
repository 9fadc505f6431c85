// Finding installed fonts: whether a family exists, which file and face hold
// a family in a given style, how many characters a face covers, and where a
// font file of a given name lives. One implementation per platform (the
// Linux one sits over fontconfig and is the only user of its headers); tests
// may install a fake.
#pragma once

#include <string>

struct Gf_FontFace {
    std::string path;    // font file
    int index = 0;       // face in a collection
    std::string family;  // the family name as asked (UTF-8)
    std::string style;   // first style name of the face
    int weight = 0;      // fontconfig weight scale: 80 regular, 200 bold
    bool italic = false; // italic or oblique
    int charCount = 0;   // characters the face covers
};

class Gf_FontLookup {
public:
    virtual ~Gf_FontLookup() = default;

    // True when some installed face has a family name, in any of the
    // languages it gives, equal to family ignoring case. An empty name
    // exists nowhere.
    virtual bool familyExists(const std::string& familyUtf8) = 0;

    // The face of that family nearest the asked weight and slant (the regular
    // face when nothing nearer); false when the family is not installed.
    virtual bool findFace(const std::string& familyUtf8, bool bold, bool italic, Gf_FontFace* out) = 0;

    // The number of characters the face at path and index covers; 0 when the
    // face is unknown.
    virtual int charCount(const std::string& path, int index) = 0;

    // The path of an installed font file whose base name equals fileName
    // ignoring ASCII case; empty when there is none.
    virtual std::string findFileByName(const std::string& fileName) = 0;
};

// The process-wide lookup: the installed fake when there is one, else the
// platform's own.
Gf_FontLookup& gf_FontLookup();
// Replaces the lookup for tests; null restores the platform's own. The caller
// keeps ownership.
void gf_SetFontLookup(Gf_FontLookup* lookup);
