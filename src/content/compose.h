// The content composer writes content-stream text for the pages and forms
// the library creates; beside it are the writers of the dictionaries such
// content refers to: image XObjects with an optional soft mask,
// graphics-state parameter dictionaries and optional-content groups.
#pragma once

#include <set>
#include <string>

#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_File;
class Pdf_FontEmbedder;

// A number as content-stream text: fixed notation with at most six decimals,
// trailing zeros (and a bare point) trimmed, so 12 gives "12", 10.5 "10.5",
// 1234567 "1234567" and 1e-7 "0"; negative zero gives "0". NaN and the
// infinities are no PDF numbers: they throw PdfException.
std::string pdf_FormatNumber(double value);

// A name's bytes as they follow the slash: every byte below 0x21 or above
// 0x7E and each of # % ( ) / < > [ \ ] { } becomes "#" and two uppercase
// hexadecimal digits.
std::string pdf_EscapeName(const std::string& name);

// Content text for one page or form, built operator by operator. Users may
// append operators to `content` directly.
class Pdf_CSComposer {
public:
    Pdf_CSComposer() = default;
    Pdf_CSComposer(const Pdf_CSComposer&) = delete;
    Pdf_CSComposer& operator=(const Pdf_CSComposer&) = delete;

    // "a b c d e f cm"
    void concat(double a, double b, double c, double d, double e, double f);
    // "r g b RG" / "r g b rg"
    void setStrokeColorRGB(const double rgb[3]);
    void setFillColorRGB(const double rgb[3]);
    // "w w"
    void setLineWidth(double width);
    // "/name size Tf"; name goes into the set of font resource names.
    void addFontResource(const std::string& name, double size);
    // "x y Td"
    void moveText(double x, double y);

    // Makes font the current font (with the embedder that writes it, when
    // the library embeds it) and its encoding CMap the current encoding,
    // then addFontResource(name, size).
    void setFont(const std::string& name, Pdf_FontR font, Pdf_FontEmbedder* embedder, double size);
    // One TJ operator showing text with the current font. With an embedder:
    // its codes (one-byte WinAnsi codes or two-byte glyph ids), each
    // character reported to it; surrogate pairs make one character. Any
    // other font: one code per UTF-16 unit, one byte for a simple font and
    // two for a composite one, the unit itself or, for Identity-H and for a
    // substitute face without a CID -> Unicode map, the glyph the face's
    // current map gives the encoded value. The font's ToUnicode map learns
    // every character written. Units below 32 are left out, and codes too
    // wide for their byte count are left out with a warning.
    void showText(const UString& text);
    void showUnicodeText(const UString& text, bool oneByte, bool glyphCodes);
    // The width of text at size as showText writes it with the current
    // font's embedder (its /Widths or /W values); 0 without an embedder.
    double textWidth(const UString& text, double size) const;

    std::string content;
    // Every name passed to addFontResource.
    std::set<std::string> fontResourceNames;
    Pdf_FontEmbedder* embedder = nullptr;  // not owned
    Pdf_CMapR encoding;
    Pdf_FontR font;

private:
    void appendNumbers(const double* values, int count, const char* op);
};

// A new image XObject dictionary: /Type /XObject /Subtype /Image, /Width,
// /Height, /Filter /<filter>, /ColorSpace /<colorSpace> when not empty
// (DeviceCMYK also gets /Decode [1 0 1 0 1 0 1 0]), /BitsPerComponent 8,
// /Interpolate true when asked, /Length 0.
Gf_DictR pdf_WriteImageObject(int width, int height, const std::string& colorSpace, const std::string& filter,
                              bool interpolate);

// Stores 8-bit samples (components per pixel: 1 DeviceGray, 3 DeviceRGB,
// 4 DeviceCMYK, otherwise no colour space) as a new Flate-compressed image
// XObject of file. An alpha plane of width x height bytes that is not 255
// everywhere becomes a DeviceGray /SMask image (created first). Returns the
// image's reference.
Gf_RefR pdf_CreateImageXObject(Pdf_File* file, const unsigned char* samples, unsigned length, int width, int height,
                               int components, const unsigned char* alpha);

// A new indirect graphics-state dictionary << /Type /ExtGState /ca /CA >>
// with the fill and stroke opacities of gs; its reference.
Gf_RefR pdf_CreateExtGState(Pdf_ExtGStateR gs, Pdf_File* file);
// A new indirect optional-content group << /Type /OCG /Name (...) /Usage
// << /Print << /PrintState >> /View << /ViewState >> >> >> from props; its
// reference.
Gf_RefR pdf_CreateOCG(Pdf_PropertiesR props, Pdf_File* file);
