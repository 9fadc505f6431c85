// The object parser: PDF values from the tokens of pdf_lex. Nothing here
// follows references.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "file/lex.h"
#include "objects/obj.h"

namespace streams {
class InputStream;
}

// Arrays and dictionaries nested deeper than this fail as corrupt.
constexpr int PDF_MAX_NESTING = 512;

// After "[": up to and including the matching "]". Throws PdfException
// "Syntax Error: corrupt array".
Gf_ArrayR pdf_ParseArray(streams::InputStream* in, Pdf_LexBuf* buf);
// After "<<": up to and including ">>" (or the keyword ID of an inline image).
// Whatever stands where a key should is skipped up to the next name (or to a
// keyword that cannot be inside an object, such as endobj or stream, which
// ends the dictionary). Both, and bad values, are logged warnings; throws
// only for nesting deeper than PDF_MAX_NESTING ("Syntax Error: corrupt
// dictionary, nesting too deep") or from a nested array.
Gf_DictR pdf_ParseDict(streams::InputStream* in, Pdf_LexBuf* buf);
// One object starting at the next token. Throws PdfException
// "Syntax Error: corrupt object stream".
Gf_ObjectR pdf_ParseDirectObject(streams::InputStream* in, Pdf_LexBuf* buf);
// "num gen obj", the value and the token after it. Output pointers may be
// null; streamOffset is where stream data begins, or 0 without a stream.
// Throws PdfException "Syntax Error: corrupt indirect object (%d %d)".
Gf_ObjectR pdf_ParseIndirectObject(streams::InputStream* in, Pdf_LexBuf* buf, unsigned* num,
                                   unsigned* gen, int64_t* streamOffset);

// Items 0..3 as a normalised rectangle (missing or non-numbers count as 0).
// Throws PdfException "Type Invalid" when array holds no array.
Gf_Rect pdf_ToRect(Gf_ArrayR array);
// Items 0..5 as a b c d e f (missing or non-numbers count as 0).
// Throws PdfException "Type Invalid" when array holds no array.
Gf_Matrix pdf_ToMatrix(Gf_ArrayR array);
