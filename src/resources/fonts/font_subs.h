// Finding a font file that can stand in for a font: where font files are
// searched, how font names compare, the substitution table of Windows font
// files, the CJK fallback files, and the installed typefaces (with the Korean
// default typefaces of Windows mapped to the Nanum faces).
#pragma once

#include <string>

#include "base/font_lookup.h"

// One row of the substitution table; the all-zero row stands for "none".
struct Pdf_FontSubstEntry {
    int scriptClass;  // non-zero in every real row
    int faceIndex;
    char fileName[128];
    char fontName[256];
};

// The path of the first readable font file of that name: an installed file
// the font lookup knows (the name compared ignoring case), then the file in
// each folder of the search list; empty when none.
std::string findFontFile(const std::string& fileName);

// ASCII capitals lowered, then every space, hyphen and comma removed.
std::string normalizeFontName(std::string name);

// flags plus ForceBold (0x40000) for "Black" or "Bold", Italic (0x40) for
// "Italic" or "Oblique", Serif (0x2) for "Times" found in name.
unsigned fontNameStyleFlags(unsigned flags, const std::string& name);

// 2 CNS1, 3 GB1, 4 Japan1/Japan2, 5 Korea1, 1 Identity; 0 with a warning for
// anything else.
int csiFromCollection(const std::string& collection);

// The substitution row whose key normalises like name; the all-zero row when
// none does.
Pdf_FontSubstEntry lookupFontSubst(std::string name);

// The path of the substitution row's file (empty when no row or no file);
// *faceIndex receives the row's face, or -1 without a row. A Korean default
// typeface whose file is missing gives the installed face that stands for it.
std::string findSubstituteFontFile(std::string name, int* faceIndex);

// Replaces every occurrence of what (not empty) and counts them.
int replaceAll(std::string& s, const std::string& what, const std::string& with);

// The face a Korean default typeface of Windows (Gulim, Dotum, Batang,
// Gungsuh, Malgun Gothic, HY Gyeon Gothic, in Korean or English, UTF-8 or
// CP949) stands for here; false when name is none of them or the face is not
// installed.
bool koreanAliasFace(const std::string& name, bool bold, Gf_FontFace* out);

// The installed face of a typeface given as "Family" or "Family,Style":
// "Bold" and "Italic" anywhere in the text ask for that style, the family is
// the text before the first comma. The family itself when installed, else
// its Korean alias. *aliased tells which (may be null).
bool findInstalledFont(const std::string& typefaceUtf8, Gf_FontFace* out, bool* aliased = nullptr);

// The rows of the substitution table in search order (without the all-zero
// row); font_subs_table.cpp.
struct Pdf_FontSubstRow {
    int scriptClass;
    int faceIndex;
    const char* fileName;
    const char* fontName;
};
extern const Pdf_FontSubstRow kFontSubstRows[];
extern const int kFontSubstRowCount;
