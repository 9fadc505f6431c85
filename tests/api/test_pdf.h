// Small PDF documents made by the tests themselves: a page tree of text pages
// (optionally each with a small image), written with a correct classic
// cross-reference table.
#pragma once

#include <string>
#include <vector>

#include "support/pdf_builder.h"

struct TestPdfSpec {
    int pages = 1;
    bool images = false;      // an 8x8 RGB image on every page
    bool countZero = false;   // a page tree with /Count 0 and no kids
    bool annots = false;      // the first page already has a /Annots array with one link
    std::string textPrefix = "Sealed page";
};

inline std::string makeTestPdf(const TestPdfSpec& spec)
{
    std::vector<std::string> objects; // object i+1
    auto add = [&](const std::string& body) {
        objects.push_back(body);
        return int(objects.size());
    };
    int catalog = add("");  // filled in below
    int pagesObj = add("");
    int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    int image = 0;
    if (spec.images) {
        std::string data;
        for (int i = 0; i < 8 * 8; ++i) {
            data += char(i * 4);
            data += char(255 - i * 4);
            data += char((i * 37) & 0xFF);
        }
        image = add("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Length " +
                    std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    int link = 0;
    if (spec.annots) link = add("<< /Type /Annot /Subtype /Link /Rect [ 10 10 50 50 ] /Border [ 0 0 0 ] >>");
    std::string kids;
    int count = spec.countZero ? 0 : spec.pages;
    for (int p = 0; p < count; ++p) {
        std::string text = "BT /F1 18 Tf 72 700 Td (" + spec.textPrefix + " " + std::to_string(p + 1) +
                           ") Tj 0 -24 Td (The quick brown fox jumps over the lazy dog.) Tj ET\n";
        if (image) text += "q 100 0 0 100 72 500 cm /Im0 Do Q\n";
        int contents = add("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream");
        std::string res = "<< /Font << /F1 " + std::to_string(font) + " 0 R >>";
        if (image) res += " /XObject << /Im0 " + std::to_string(image) + " 0 R >>";
        res += " >>";
        std::string page = "<< /Type /Page /Parent " + std::to_string(pagesObj) + " 0 R /MediaBox [ 0 0 612 792 ] /Contents " +
                           std::to_string(contents) + " 0 R /Resources " + res;
        if (p == 0 && link) page += " /Annots [ " + std::to_string(link) + " 0 R ]";
        page += " >>";
        int pageObj = add(page);
        kids += std::to_string(pageObj) + " 0 R ";
    }
    objects[catalog - 1] = "<< /Type /Catalog /Pages " + std::to_string(pagesObj) + " 0 R >>";
    objects[pagesObj - 1] = "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(count) + " >>";

    return test_support::classicPdf(objects, "/Root " + std::to_string(catalog) + " 0 R");
}
