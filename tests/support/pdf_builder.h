// Small PDF files written by the tests themselves.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// The bytes of a classic PDF file: objects[i] is the body of object i + 1,
// written with a correct cross-reference table. The trailer holds /Size and
// then trailerEntries (e.g. "/Root 1 0 R").
inline std::string classicPdf(const std::vector<std::string>& objects, const std::string& trailerEntries)
{
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailerEntries + " >>\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The bytes of a PDF file whose objects are written as given: "num 0 obj",
// a line end and the text, with no "endobj" added (objects whose end is
// lost are written so). A cross-reference table for them and startxref are
// written when withTable; the trailer holds /Size and then trailerEntries.
inline std::string pdfOfObjectsAsWritten(const std::vector<std::pair<int, std::string>>& objects,
                                         const std::string& trailerEntries, bool withTable)
{
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    int size = 1;
    for (const auto& [num, text] : objects) {
        if (num >= size) {
            size = num + 1;
            offsets.resize(static_cast<size_t>(size));
        }
        offsets[static_cast<size_t>(num)] = out.size();
        out += std::to_string(num) + " 0 obj\n" + text + "\n";
    }
    const size_t xref = out.size();
    if (withTable) {
        out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n) {
            char line[32];
            const size_t at = offsets[static_cast<size_t>(n)];
            std::snprintf(line, sizeof line, at ? "%010zu 00000 n \n" : "%010zu 00000 f \n", at);
            out += line;
        }
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + " >>\n";
    if (withTable) out += "startxref\n" + std::to_string(xref) + "\n";
    return out + "%%EOF\n";
}

// The body of a stream object holding data, its dictionary's other entries
// given by dict.
inline std::string streamObject(const std::string& data, const std::string& dict)
{
    return "<< /Length " + std::to_string(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace test_support
