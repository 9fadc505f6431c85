// Saving a whole file to a path.
#pragma once

#include <string>

#include "base/ustring.h"

class Pdf_File;

// Writes the complete file (Pdf_FilePrivate::saveXref) into a new temporary
// file beside path and renames it over path once every byte has reached the
// disk. Throws PdfException when anything fails; no partial output is left
// behind then, and an existing file at path is untouched. path is UTF-8.
void pdf_SaveFile(Pdf_File* file, const std::string& path);
void pdf_SaveFileW(Pdf_File* file, const UString& path);
