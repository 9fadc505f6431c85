// Helpers of the exported functions: text conversion at the interface, the
// owner password and whole-file reads.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "base/ustring.h"

// Converts text from the code set of the process's locale to UTF-16 ("C" and
// "POSIX" count as UTF-8). False (no result) for a null pointer, text of more
// than 0x3FFFFFFE bytes, or bytes that are not valid in the code set.
bool ansiToWide(const char* text, UString& out);

// A new owner password: the upper-case text of a version-4 UUID whose random
// bits come from the system's cryptographic source.
std::string makeOwnerPassword();

// Everything an open stream holds, from its start. Throws PdfException when
// the stream cannot be measured or read, or holds more than maxBytes.
std::vector<unsigned char> readFileBytes(std::istream& in, size_t maxBytes);

// The whole regular file at path (a narrow path, bytes as given). Throws
// PdfException "Failed to read PNG image" when it is no readable regular file.
std::vector<unsigned char> readPngFile(const std::string& path);

// True when path names a regular file that opens for reading.
bool isReadableRegularFile(const std::string& utf8Path);
