// Shared pieces of the document tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "document/pdf_doc.h"
#include "document/pdf_fixture.h"
#include "document/pdfpage.h"
#include "file/file.h"

// The message of an error record ("" for success).
inline std::string errorText(const Gf_Error* err)
{
    return err ? std::string(err->message) : std::string();
}

// Writes objects as name in dir and opens it.
inline std::unique_ptr<Pdf_Document> openObjects(const TempDir& dir, const std::string& name,
                                                 const std::vector<std::string>& objects,
                                                 const std::string& trailerExtra = "", Gf_Error** error = nullptr)
{
    std::string path = dir.file(name);
    writeFile(path, buildPdf(objects, 1, trailerExtra));
    auto doc = std::make_unique<Pdf_Document>();
    Gf_Error* err = doc->loadW(widen(path), "");
    if (error) *error = err;
    return doc;
}

// A reference "n 0 R" as text.
inline std::string ref(int n)
{
    return std::to_string(n) + " 0 R";
}
