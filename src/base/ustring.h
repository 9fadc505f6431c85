// Wide text of the engine (UTF-16 code units) and its conversions to and
// from 8-bit text. Characters outside the Basic Multilingual Plane travel as
// surrogate pairs; a lone surrogate is refused in both directions.
#pragma once

#include <locale>
#include <cstdint>
#include <string>
#include <vector>

using UString = std::u16string;

// Units the UTF-8 input makes (only counts when out is null); 0 on failure or
// empty input. A 4-byte sequence makes two units (a surrogate pair).
int gf_Utf8ToUtf16(const unsigned char* in, unsigned inLength, unsigned short* out, int outCapacity);
// UTF-8 bytes the units make (only counts when out is null); 0 on failure or
// empty input. A valid surrogate pair makes one 4-byte sequence.
int gf_Utf16ToUtf8(const unsigned short* in, int inLength, char* out, int outCapacity);

inline int gf_Utf8ToUtf16(const unsigned char* in, unsigned inLength, char16_t* out, int outCapacity)
{
    return gf_Utf8ToUtf16(in, inLength, reinterpret_cast<unsigned short*>(out), outCapacity);
}
inline int gf_Utf16ToUtf8(const char16_t* in, int inLength, char* out, int outCapacity)
{
    return gf_Utf16ToUtf8(reinterpret_cast<const unsigned short*>(in), inLength, out, outCapacity);
}

// Invalid input gives empty text; the result ends at the first zero unit.
UString gf_Utf8ToUString(const std::string& utf8);
// Text with a lone surrogate gives ""; the result ends at the first zero byte.
std::string gf_UStringToUtf8(const UString& text);

// Narrows each unit through the given locale's wide-to-narrow facet (units
// below 0x80 come out unchanged). Never changes the process-wide locale.
// Throws std::runtime_error "can't convert UString to string" for a unit the
// locale cannot narrow. The result ends at the first zero byte.
std::string gf_UStringToString(const UString& text, const std::locale& locale);
// The same with the current global locale (read, never set).
std::string gf_UStringToString(const UString& text);

// Unicode values of text with surrogate pairs joined, for writing text in a
// font: units below 32 are left out and a lone surrogate becomes U+FFFD.
std::vector<uint32_t> gf_TextCodePoints(const UString& text);
