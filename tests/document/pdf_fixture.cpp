/*
 * Builds the PDF bytes, stream bodies and text content the document tests load, leaving the file
 * layout to test_support::classicPdf, and wraps UTF-8 widening and shell commands.
 */
#include "document/pdf_fixture.h"

#include "support/pdf_builder.h"

std::string buildPdf(const std::vector<std::string>& objects, int rootNumber, const std::string& trailerExtra)
{
    return test_support::classicPdf(objects, "/Root " + std::to_string(rootNumber) + " 0 R " + trailerExtra);
}

std::string streamObject(const std::string& data, const std::string& extraDict)
{
    // /Length counts only data, not the newline that comes before endstream.
    return "<< /Length " + std::to_string(data.size()) + " " + extraDict + " >>\nstream\n" + data + "\nendstream";
}

std::string textContent(const std::string& text)
{
    return "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
}

UString widen(const std::string& utf8)
{
    return gf_Utf8ToUString(utf8);
}

std::string runCommand(const std::string& command, int* status)
{
    std::string output;
    int rc = test_support::run(command, &output, test_support::Stderr::Keep);
    // status may be null, in which case the exit code is dropped.
    if (status) *status = rc;
    return output;
}
