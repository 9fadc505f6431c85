// Small PDF files for the document tests: object bodies numbered from 1,
// written with a correct classic cross-reference table, into a temporary
// folder that lives as long as the fixture.
#pragma once

#include <string>
#include <vector>

#include "base/ustring.h"

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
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

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

UString widen(const std::string& utf8);

// Runs a shell command and returns its standard output; *status gets the
// exit status. Arguments must already be quoted.
std::string runCommand(const std::string& command, int* status = nullptr);
bool toolAvailable(const char* tool);
std::string shellQuote(const std::string& text);
