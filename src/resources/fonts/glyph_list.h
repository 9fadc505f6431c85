// Glyph names to Unicode: the Adobe Glyph List with the uniXXXX and uXXXX
// naming conventions.
#pragma once

#include <cstdint>
#include <string>

// One glyph-list name: its values are glyphListValues[index .. index + count).
struct Gf_GlyphListEntry {
    const char* name;
    uint8_t count;
    uint16_t index;
};

// Generated from the Adobe Glyph List (glyph_list_data.cpp), sorted by name
// in unsigned byte order.
extern const Gf_GlyphListEntry gf_glyphList[];
extern const uint16_t gf_glyphListValues[];
extern const int gf_glyphListCount;

// Appends the Unicode values of glyphName to values (room for 256 entries)
// and returns how many it appended; 0 when the name means nothing.
int glyphNameToUnicode(const std::string& glyphName, int* values);
