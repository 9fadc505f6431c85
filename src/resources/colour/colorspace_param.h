// The parameterised colour spaces: ICCBased (a device space chosen by /N),
// Indexed (a colour table over a base space), Separation and DeviceN (a tint
// transform into an alternate space). Pdf_ColorSpace::loadColorSpace builds
// them from colour-space arrays; their parts come through the resource cache.
#pragma once

#include <vector>

#include "resources/colour/colorspace.h"
#include "resources/function/function.h"

class Pdf_ICCBasedColorSpace : public Pdf_ColorSpace {
public:
    // Reads /N and the profile of the stream; /N other than 1, 3 or 4 is an
    // error ("Syntax Error: ICCBased must have 1, 3 or 4 components").
    Gf_Error* load(Pdf_File* file, Gf_RefR stream);

    void convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst) override;
    void convertColor(Pdf_ColorSpaceR target, const double* src, double* dst) override;
    // Through the alternate space.
    void convertToXyz(const double* src, double* xyz) override;
    void convertFromXyz(const double* xyz, double* dst) override;

    Pdf_ColorSpaceR alternate;          // DeviceGray, DeviceRGB or DeviceCMYK by /N
    std::vector<unsigned char> profile;  // the decoded profile, kept as it is
};

class Pdf_IndexedColorSpace : public Pdf_ColorSpace {
public:
    // [/Indexed base hival lookup]; componentCount becomes the table's size,
    // (hival + 1) times the base's component count.
    Gf_Error* load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array);

    // An index (src[0], rounded and clipped to 0..hival) through the table
    // into the base space; an entry beyond a short table reads as zeros.
    void convertToXyz(const double* src, double* xyz) override;
    void convertFromXyz(const double* xyz, double* dst) override;
    Pdf_ColorSpaceR baseSpace() const override { return base; }

    Pdf_ColorSpaceR base;
    int hival = 0;
    std::vector<unsigned char> lookup;  // base components of each entry, one byte each
};

// Separation (one colorant) and, through Pdf_DeviceNColorSpace, DeviceN
// (up to PDF_MAX_COLOR_COMPONENTS colorants): a tint transform from the
// colorant values to the alternate space's components, in the alternate's
// own component order.
class Pdf_SeperationColorSpace : public Pdf_ColorSpace {
public:
    Gf_Error* load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array);

    void convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst) override;
    void convertColor(Pdf_ColorSpaceR target, const double* src, double* dst) override;
    void convertToXyz(const double* src, double* xyz) override;
    void convertFromXyz(const double* xyz, double* dst) override;

    // A colour to DeviceRGB: the tint transform, then the alternate's rule.
    void sepToRgb(const double* src, double* dst);
    // A pixmap (alpha byte first when it has componentCount + 1 bytes per
    // pixel) to DeviceRGB. Tint evaluation errors leave as exceptions.
    void sepPixmapToRgb(Gf_Pixmap* src, Gf_Pixmap* dst);

    Pdf_ColorSpaceR alternate;
    Pdf_FunctionR tint;
};

class Pdf_DeviceNColorSpace : public Pdf_SeperationColorSpace {
public:
    Gf_Error* load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array);
};
