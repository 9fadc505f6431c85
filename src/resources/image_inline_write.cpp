// Writing an image back into content text as an inline image.
//
// Inline images are stored with their samples decoded and normalised: a
// 1-bit image read with Decode [1 0], and every image mask, keep their bits
// inverted with the decode swapped back. The writer undoes that in the text
// it appends, so the image reads back as the same samples and decode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "objects/obj_print.h"
#include "resources/image.h"

void pdf_AppendFixedNumber(std::string& out, double value)
{
    if (!std::isfinite(value) || value == 0) {
        out += '0';
        return;
    }
    int decimals = 6;
    double magnitude = std::fabs(value);
    if (magnitude < 1) {
        int zeros = int(std::floor(-std::log10(magnitude)));
        decimals = std::min(6 + zeros, 12);
    }
    char buffer[400];  // the largest double in fixed notation needs 309 digits
    int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (n <= 0 || n >= int(sizeof buffer)) {
        out += '0';
        return;
    }
    std::string text(buffer, size_t(n));
    size_t point = text.find('.');
    if (point != std::string::npos) {
        size_t end = text.find_last_not_of('0');
        if (end == point) --end;
        text.resize(end + 1);
    }
    if (text == "-0") text = "0";
    out += text;
}

namespace {

void appendObject(std::string& out, Gf_ObjectR object)
{
    int length = printObjectToBuffer(object, true, nullptr, 0);
    if (length <= 0) return;
    std::vector<char> buffer(size_t(length) + 1);
    printObjectToBuffer(object, true, buffer.data(), length + 1);
    out.append(buffer.data(), size_t(length));
}

}  // namespace

void Pdf_Image::writeInlineImage(std::string& out) const
{
    if (!imageDict || imageDict.getType() != OBJ_DICT) throw PdfException("Type Invalid");
    const size_t rowsBytes = size_t(std::max(stride, 0)) * size_t(std::max(height, 0));
    // An image XObject keeps its undecoded stream, never inline samples: it
    // is drawn by name, so writing it here would lose its data.
    if (imageRef || inlineData.size() < rowsBytes) throw PdfException("Image has no inline data");

    char line[64];
    out += "BI\n";
    std::snprintf(line, sizeof line, "/W %d\n/H %d\n/BPC %d\n", width, height, bitsPerComponent);
    out += line;

    if (!imageMask) {
        Gf_ObjectR cs = imageDict.getItem("ColorSpace", "CS");
        if (cs && (cs.asName() || cs.asArray())) {
            out += "/CS ";
            appendObject(out, cs);
            out += '\n';
        }
    }

    // The decode to write, and whether the stored bits are inverted for it.
    bool invert = false;
    std::vector<double> written;
    if (imageMask) {
        // Stored as alpha: Decode [0 1] after the swap of loading. The file
        // form of that is the default decode with the bits inverted.
        if (decode[0] == 0 && decode[1] == 1) {
            invert = true;
        } else {
            written = {decode[1], decode[0]};
        }
    } else {
        int count = indexedSpace ? 2 : 2 * components;
        if (count > kDecodeValues) count = kDecodeValues;
        bool isDefault = true;
        for (int i = 0; i < count; ++i) {
            double expected = indexedSpace ? (i == 0 ? 0.0 : double((1 << bitsPerComponent) - 1)) : double(i & 1);
            if (decode[i] != expected) isDefault = false;
        }
        if (!isDefault) written.assign(decode, decode + count);
    }
    if (!written.empty()) {
        out += "/D [";
        for (size_t i = 0; i < written.size(); ++i) {
            if (i) out += ' ';
            pdf_AppendFixedNumber(out, written[i]);
        }
        out += "]\n";
    }
    if (imageMask) out += "/IM true\n";
    out += "ID\n";
    if (invert) {
        size_t at = out.size();
        out.append(reinterpret_cast<const char*>(inlineData.data()), rowsBytes);
        for (size_t i = at; i < out.size(); ++i) out[i] = char(~static_cast<unsigned char>(out[i]));
    } else {
        out.append(reinterpret_cast<const char*>(inlineData.data()), rowsBytes);
    }
    out += "\nEI\n";
}
