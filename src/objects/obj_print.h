// The object printer: PDF syntax in the tight layout (used when saving) or
// the indented layout (readable, one dictionary entry per line). Numbers are
// written the same in every locale and never in exponent notation.
#pragma once

#include "objects/obj.h"

namespace streams {
class OutputStream;
}

// Stores at most capacity bytes (a terminating zero when there is room) and
// returns the full length of the text; with buf null it only measures.
int printObjectToBuffer(Gf_ObjectR obj, bool tight, char* buf, int capacity);
// Prints obj with one write; returns its result (1 success, 0 failure).
int printObject(Gf_ObjectR obj, streams::OutputStream* out, bool tight);
// Prints obj indented to standard output (diagnostics).
void dumpObject(Gf_ObjectR obj);
// A number the library computes itself (a width from font metrics, say),
// rounded to six significant digits before it is stored: the printer writes
// every real with the digits that read back exactly, and 74.08800000000001
// in a form's box would be noise.
double pdf_RoundComputedReal(double v);
// printf-style formatting in the "C" numeric conventions (whatever the
// process locale), written with one write; returns its result.
int streamPrintf(streams::OutputStream* out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
