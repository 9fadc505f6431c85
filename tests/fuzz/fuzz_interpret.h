// What the content fuzz targets share: a fuzz input run as a content stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "content/cs_interpreter.h"
#include "document/pdf_doc.h"
#include "file/file.h"
#include "streams/stream.h"

// Runs content as a content stream of doc against resources; a PdfException
// ends the stream and leaves what was built so far in the interpreter.
inline void fuzzInterpret(Pdf_Document& doc, Gf_DictR resources, const uint8_t* content, size_t size,
                          bool skipGraphics, Pdf_ContentInterpreter& interpreter)
{
    Pdf_File* file = doc.getFile();
    try {
        streams::MemoryInputStream in(content, size);
        interpreter.runContentStreamInterpreter(file, file->resourceManager, resources, &in, skipGraphics);
    } catch (const PdfException&) {
    }
}
