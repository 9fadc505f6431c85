// The named base encodings of simple fonts: WinAnsiEncoding,
// MacRomanEncoding, MacExpertEncoding and the built-in encodings of the
// Symbol and ZapfDingbats fonts (256 glyph names each, by code).
#pragma once

#include <string>
#include <vector>

// For one of the five keys, overwrites the 256 entries of names (an absent
// entry becomes the empty text) and returns true; any other key changes
// nothing and returns false. names must already hold 256 entries.
bool loadBaseEncoding(const std::string& key, std::vector<std::string>& names);
