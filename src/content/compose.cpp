/*
 * Turns numbers and names into content-stream text, appends simple operator lines to a composer's
 * content, and builds the image, soft-mask, ExtGState and optional-content dictionaries that such
 * content refers to. Each composer method adds exactly one newline-terminated line of the form
 * "operands operator". addFontResource also records the unescaped name in fontResourceNames.
 * pdf_CreateImageXObject gets its dictionaries from pdf_WriteImageObject and stores the soft mask
 * before the image, so the image dictionary can hold the mask's reference.
 */
#include "content/compose.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "file/file.h"
#include "resources/extgstate.h"
#include "resources/properties.h"

std::string pdf_FormatNumber(double value)
{
    // Checked first so that snprintf never writes "nan" or "inf" into content.
    if (!std::isfinite(value)) throw PdfException("A content-stream number is not finite.");
    char small[64];
    // snprintf returns the length the full text needs, so a result below 64 means the local buffer
    // holds all of it.
    int n = std::snprintf(small, sizeof small, "%.6f", value);
    std::string text;
    if (n >= 0 && n < int(sizeof small)) {
        text.assign(small, size_t(n));
    } else {
        // Beyond 1e56 or so: as many digits as it takes.
        text.resize(size_t(n) + 1);
        std::snprintf(&text[0], text.size(), "%.6f", value);
        text.resize(size_t(n));
    }
    // Every finite "%.6f" text has a point, so find_last_not_of stops at the point or after it:
    // "10.500000" keeps "10.5", and "12.000000" ends at the point and keeps "12".
    size_t point = text.find('.');
    if (point != std::string::npos) {
        size_t end = text.find_last_not_of('0');
        text.erase(end == point ? point : end + 1);
    }
    // A tiny negative value such as -1e-7 prints "-0.000000", which trims to "-0".
    if (text == "-0") text = "0";
    return text;
}

std::string pdf_EscapeName(const std::string& name)
{
    // Indexed by the byte's high and low four bits.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        // Bytes outside printable ASCII are escaped, so "A B" becomes "A#20B".
        bool escape = c < 0x21 || c > 0x7E;
        switch (c) {
        // The delimiters and '#' itself are escaped as well, so "#" becomes "#23".
        case '#': case '%': case '(': case ')': case '/': case '<': case '>':
        case '[': case '\\': case ']': case '{': case '}':
            escape = true;
            break;
        default:
            break;
        }
        if (escape) {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

void Pdf_CSComposer::appendNumbers(const double* values, int count, const char* op)
{
    // The operands are built apart from content, so a non-finite value throws before content
    // changes.
    std::string line;
    for (int i = 0; i < count; ++i) {
        line += pdf_FormatNumber(values[i]);
        line += ' ';
    }
    // Each number already has a trailing space, giving lines such as "1 0 0 1 0 0 cm".
    content += line;
    content += op;
    content += '\n';
}

void Pdf_CSComposer::concat(double a, double b, double c, double d, double e, double f)
{
    const double m[6] = {a, b, c, d, e, f};
    appendNumbers(m, 6, "cm");
}

// The components are written as given, with no clamping to 0..1.
void Pdf_CSComposer::setStrokeColorRGB(const double rgb[3]) { appendNumbers(rgb, 3, "RG"); }

void Pdf_CSComposer::setFillColorRGB(const double rgb[3]) { appendNumbers(rgb, 3, "rg"); }

void Pdf_CSComposer::setLineWidth(double width) { appendNumbers(&width, 1, "w"); }

void Pdf_CSComposer::addFontResource(const std::string& name, double size)
{
    // Formatted before anything else, so a non-finite size throws with neither the name recorded
    // nor content changed.
    std::string size_text = pdf_FormatNumber(size);
    fontResourceNames.insert(name);
    content += '/';
    // Only the written name is escaped; the set keeps the name as given, so "F 1" is written as
    // "/F#201 12 Tf".
    content += pdf_EscapeName(name);
    content += ' ';
    content += size_text;
    content += " Tf\n";
}

void Pdf_CSComposer::moveText(double x, double y)
{
    const double xy[2] = {x, y};
    appendNumbers(xy, 2, "Td");
}

Gf_DictR pdf_WriteImageObject(int width, int height, const std::string& colorSpace, const std::string& filter,
                              bool interpolate)
{
    Gf_DictR dict(true);
    dict.putName("Type", "XObject");
    dict.putName("Subtype", "Image");
    dict.putInt("Width", width);
    dict.putInt("Height", height);
    dict.putName("Filter", filter);
    if (!colorSpace.empty()) {
        // Under the PDF Decode rule, [1 0] for each of the four components reads every CMYK sample
        // inverted.
        if (colorSpace == "DeviceCMYK") {
            Gf_ArrayR decode(8);
            for (int i = 0; i < 4; ++i) {
                decode.pushInt(1);
                decode.pushInt(0);
            }
            dict.putItem("Decode", decode);
        }
        // An empty name leaves out /ColorSpace, which is what any component count other than 1, 3
        // or 4 gets.
        dict.putName("ColorSpace", colorSpace);
    }
    dict.putInt("BitsPerComponent", 8);
    if (interpolate) dict.putBool("Interpolate", true);
    dict.putInt("Length", 0);
    return dict;
}

Gf_RefR pdf_CreateImageXObject(Pdf_File* file, const unsigned char* samples, unsigned length, int width, int height,
                               int components, const unsigned char* alpha)
{
    std::string colorSpace;
    if (components == 1) colorSpace = "DeviceGray";
    else if (components == 3) colorSpace = "DeviceRGB";
    else if (components == 4) colorSpace = "DeviceCMYK";

    Gf_DictR dict = pdf_WriteImageObject(width, height, colorSpace, "FlateDecode", false);
    // The alpha plane is only read for positive dimensions; the pixel count is computed in size_t
    // so the product cannot overflow int.
    if (alpha && width > 0 && height > 0) {
        const size_t count = size_t(width) * size_t(height);
        bool opaque = true;
        // The scan stops at the first byte below 255; a plane that is 255 everywhere adds no mask.
        for (size_t i = 0; i < count && opaque; ++i) opaque = alpha[i] == 255;
        if (!opaque) {
            Gf_DictR mask = pdf_WriteImageObject(width, height, "DeviceGray", "FlateDecode", false);
            // The mask is stored first so its reference is ready for the image's /SMask entry.
            Gf_RefR maskRef = file->addFlateStream(alpha, unsigned(count), mask);
            dict.putItem("SMask", maskRef);
        }
    }
    // The samples and their length go to the file as given.
    return file->addFlateStream(samples, length, dict);
}

Gf_RefR pdf_CreateExtGState(Pdf_ExtGStateR gs, Pdf_File* file)
{
    Gf_DictR dict(true);
    dict.putName("Type", "ExtGState");
    // ca holds the fill opacity and CA the stroke opacity.
    dict.putReal("ca", gs->fillAlpha);
    dict.putReal("CA", gs->strokeAlpha);
    return file->addObject(dict);
}

Gf_RefR pdf_CreateOCG(Pdf_PropertiesR props, Pdf_File* file)
{
    Gf_DictR print(true), view(true), usage(true), group(true);
    print.putName("PrintState", props->print ? "ON" : "OFF");
    view.putName("ViewState", props->view ? "ON" : "OFF");
    usage.putItem("Print", print);
    usage.putItem("View", view);
    group.putName("Type", "OCG");
    // The group's /Name is a string object made from displayName.
    group.putItem("Name", Gf_StringR(props->displayName));
    group.putItem("Usage", usage);
    return file->addObject(group);
}
