// The FreeType library of the process and the fonts the engine can always
// open: fifteen built-in faces (the standard 14 and one chancery script,
// read at run time from the installed URW base-35 Type 1 files) and the
// CJK fallback face.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

// The process-wide library handle; null while none exists.
extern FT_Library gFreeTypeLibrary;

// Creates the library when none exists and, in that case, does the engine's
// other first-time set-up. Throws PdfException.
void initEngine();

// Releases the library and every face opened in it, and sets the handle back
// to null. Faces opened before must not be closed afterwards: owners check
// ftFaceAlive first.
void releaseEngine();

// A number that changes each time the library is released; a face opened
// while it had a given value belongs to that library.
unsigned long ftLibraryGeneration();

// True while the library the face was opened in (by its generation) exists.
bool ftFaceAlive(unsigned long generation);

// Closes face when it is not null and its library still exists.
void ftCloseFace(FT_Face face, unsigned long generation);

// Opens face 0 of the built-in font whose name equals name exactly. The
// caller owns the face (close it with ftCloseFace and the generation current
// at the call). Throws "font not found: %s" or "freetype: could not load
// font: 0x%x"; never returns null.
FT_Face loadBuiltInFont(const std::string& name);

// The path of the installed font file of a built-in name; empty when the
// name is not built in or its file is missing.
std::string builtInFontPath(const std::string& name);

// The path of the CJK fallback face (face 0 of the file); empty when missing.
std::string cjkFallbackFontPath();
