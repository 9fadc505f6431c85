/*
 * Maps a font name to one of the 14 standard font names through a fixed table, where each row
 * holds a standard name, then its other spellings, then a null. findRow scans the rows in order
 * and compares each entry exactly and case-sensitively. On a match it returns the row's first
 * entry. canonicalBase14Name falls back to the pointer it was given, and isBase14Name only tests
 * whether there was a match. A null name matches no row.
 */
#include "resources/fonts/font_base14.h"

#include <cstring>

namespace {

// The standard name first, then its other names; null ends a row.
const char* const kBase14[][7] = {
    {"Courier", "CourierNew", "CourierNewPSMT", nullptr},
    {"Courier-Bold", "CourierNew,Bold", "Courier,Bold", "CourierNewPS-BoldMT", "CourierNew-Bold", nullptr},
    {"Courier-Oblique", "CourierNew,Italic", "Courier,Italic", "CourierNewPS-ItalicMT", "CourierNew-Italic", nullptr},
    {"Courier-BoldOblique", "CourierNew,BoldItalic", "Courier,BoldItalic", "CourierNewPS-BoldItalicMT",
     "CourierNew-BoldItalic", nullptr},
    {"Helvetica", "ArialMT", "Arial", nullptr},
    {"Helvetica-Bold", "Arial-BoldMT", "Arial,Bold", "Arial-Bold", "Helvetica,Bold", nullptr},
    {"Helvetica-Oblique", "Arial-ItalicMT", "Arial,Italic", "Arial-Italic", "Helvetica,Italic", "Helvetica-Italic",
     nullptr},
    {"Helvetica-BoldOblique", "Arial-BoldItalicMT", "Arial,BoldItalic", "Arial-BoldItalic", "Helvetica,BoldItalic",
     "Helvetica-BoldItalic", nullptr},
    {"Times-Roman", "TimesNewRomanPSMT", "TimesNewRoman", "TimesNewRomanPS", nullptr},
    {"Times-Bold", "TimesNewRomanPS-BoldMT", "TimesNewRoman,Bold", "TimesNewRomanPS-Bold", "TimesNewRoman-Bold",
     nullptr},
    {"Times-Italic", "TimesNewRomanPS-ItalicMT", "TimesNewRoman,Italic", "TimesNewRomanPS-Italic",
     "TimesNewRoman-Italic", nullptr},
    {"Times-BoldItalic", "TimesNewRomanPS-BoldItalicMT", "TimesNewRoman,BoldItalic", "TimesNewRomanPS-BoldItalic",
     "TimesNewRoman-BoldItalic", nullptr},
    {"Symbol", nullptr},
    {"ZapfDingbats", nullptr},
};

// The first row that holds name wins. The result points into the static table, so it stays valid
// for the whole run.
const char* findRow(const char* name)
{
    if (!name) return nullptr;
    for (const auto& row : kBase14)
        for (int i = 0; row[i]; ++i)
            if (std::strcmp(row[i], name) == 0) return row[0];
    return nullptr;
}

}  // namespace

const char* canonicalBase14Name(const char* name)
{
    const char* standard = findRow(name);
    // Example: "Arial,Bold" gives "Helvetica-Bold", while "Arial Black" comes back as the same
    // pointer.
    return standard ? standard : name;
}

bool isBase14Name(const char* name) { return findRow(name) != nullptr; }
