// Small PDF files for the document tests: object bodies numbered from 1,
// written with a correct classic cross-reference table, into a temporary
// folder that lives as long as the fixture.
#pragma once

#include <string>
#include <vector>

#include "base/ustring.h"
#include "support/test_util.h"

class TempDir : public test_support::TempDir {
public:
    TempDir() : test_support::TempDir("document") {}
};

// The bytes of a PDF file whose object n is objects[n - 1] ("<< ... >>" or a
// dictionary followed by "stream ... endstream"). trailerExtra goes into the
// trailer after /Size and /Root (the catalog is object rootNumber).
std::string buildPdf(const std::vector<std::string>& objects, int rootNumber = 1,
                     const std::string& trailerExtra = "");
// A stream object body holding data, with its /Length.
std::string streamObject(const std::string& data, const std::string& extraDict = "");
// A content stream showing text with Helvetica at (72, 700) (object fontNumber
// is the font dictionary the page's /Resources name /F1).
std::string textContent(const std::string& text);

using test_support::readFile;
using test_support::writeFile;

UString widen(const std::string& utf8);

// Runs a shell command and returns its standard output; *status gets the
// exit status. Arguments must already be quoted.
std::string runCommand(const std::string& command, int* status = nullptr);
using test_support::haveTool;
using test_support::shellQuote;
