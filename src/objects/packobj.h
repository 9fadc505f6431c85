// Object templates: one PDF value from a fixed template text with printf-like
// specifiers (%# data+length, %b bool, %f double, %i int, %n name, %r num+gen,
// %s string). References are written "!num gen" or %r.
#pragma once

#include <cstdarg>

#include "base/error.h"
#include "objects/obj.h"

// Parses one object from the start of format. Throws PdfException with the
// gf_FormatError text of the parse error.
Gf_ObjectR packobj(const char* format, ...);
// Parses one object at *cursor into *out and advances *cursor; null on
// success, else the error record (function "parseobj"/"parseDict", file
// "obj_parse"). With args null, "%" is no specifier.
Gf_Error* parseobj(Gf_ObjectR* out, const char** cursor, va_list* args);
// False for white space, the delimiters % ( ) / < > [ ] { } and 0xFF.
bool isRegularChar(int ch);
