// Colour spaces: the abstract base, the three device spaces and the Lab
// space, with the four shared instances of the process.
//
// A space converts colours and whole pixmaps into another space. A space may
// know a direct rule for a target (the device spaces do for each other);
// otherwise the generic route goes through three intermediate values
// (convertToXyz of the source, convertFromXyz of the target). The device
// spaces' intermediate values are red, green and blue intensities; Lab works
// in CIE XYZ relative to its white point, which DeviceRGB's convertFromXyz
// reads.
//
// The shared instances are compared by identity: the direct rules recognise
// a target by comparing it with deviceGray, deviceRgb and deviceCmyk.
#pragma once

#include <string>

#include "base/error.h"
#include "objects/obj.h"
#include "resources/limits.h"
#include "resources/res_mgr.h"

class Gf_Pixmap;

class Pdf_ColorSpace : public Pdf_Resource {
public:
    Pdf_ColorSpace();
    ~Pdf_ColorSpace() override = default;

    // Converts every pixel of src (this space) into dst (the target space);
    // both have the same width and height. Pixels are the alpha byte, then
    // one byte per component; a pixmap of exactly componentCount bytes per
    // pixel has no alpha byte.
    virtual void convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst);
    // convertColor, then each of the target's components as a byte (clamped,
    // NaN as 0).
    virtual void convertColorToBytes(Pdf_ColorSpaceR target, const double* src, unsigned char* dst);
    // componentCount floats widened to doubles, then convertColor.
    virtual void convertFloatColor(Pdf_ColorSpaceR target, const float* src, double* dst);
    // The same object: a copy of componentCount values. Otherwise the
    // generic route, each of the target's values clamped to [0, 1].
    virtual void convertColor(Pdf_ColorSpaceR target, const double* src, double* dst);
    // The three intermediate values of a colour.
    virtual void convertToXyz(const double* src, double* xyz) = 0;
    virtual void convertFromXyz(const double* xyz, double* dst) = 0;

    // The base space of an Indexed space; null for every other space.
    virtual Pdf_ColorSpaceR baseSpace() const { return Pdf_ColorSpaceR(); }
    // This space when it is an Indexed space (its name field is "Indexed"),
    // else null.
    Pdf_ColorSpaceR asIndexed();

    // Creates the four shared instances (Gray, RGB, CMYK, Lab) the first
    // time; later calls do nothing.
    static void initDeviceColorSpaces();
    // "DeviceGray", "DeviceRGB", "DeviceCMYK", "G", "RGB", "CMYK" and
    // "Pattern" (the Lab instance), case-sensitive; null for anything else
    // and before initDeviceColorSpaces.
    static Pdf_ColorSpaceR getDeviceColorSpace(const std::string& name);

    // Defined by the colour-space loading module: turns a colour-space object
    // (a name or an array) into a space; null error record for success.
    static Gf_Error* loadColorSpace(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object,
                                    Pdf_ColorSpaceR& out);
    // Defined by the same module: the colorants, alternate space and tint
    // transform of [/Separation name alternate tint] or [/DeviceN names
    // alternate tint]; sets this space's componentCount and name.
    Gf_Error* loadSeparation(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array,
                             Pdf_ColorSpaceR& alternate, Pdf_FunctionR& tint);

    static Pdf_ColorSpaceR deviceGray;
    static Pdf_ColorSpaceR deviceRgb;
    static Pdf_ColorSpaceR deviceCmyk;
    static Pdf_ColorSpaceR deviceLab;

    // For a four-component space used as a DeviceN alternate: the process
    // colour (1 cyan, 2 magenta, 3 yellow, 4 black) of each tint output.
    int channelOrder[4];
    int componentCount;
    // "ICCBased", "Separation", "DeviceN", "Indexed"; empty for the device
    // spaces and Lab. (Pdf_Resource::name keeps the resource name.)
    char name[16];

    // Copies text into the name field, bounded to 15 characters.
    void setName(const char* text);
};

class Pdf_DeviceColorSpace : public Pdf_ColorSpace {
};

class Pdf_DeviceGrayColorSpace : public Pdf_DeviceColorSpace {
public:
    Pdf_DeviceGrayColorSpace();
    void convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst) override;
    void convertColor(Pdf_ColorSpaceR target, const double* src, double* dst) override;
    void convertToXyz(const double* src, double* xyz) override;
    void convertFromXyz(const double* xyz, double* dst) override;
};

class Pdf_DeviceRgbColorSpace : public Pdf_DeviceColorSpace {
public:
    Pdf_DeviceRgbColorSpace();
    void convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst) override;
    void convertColor(Pdf_ColorSpaceR target, const double* src, double* dst) override;
    void convertToXyz(const double* src, double* xyz) override;
    void convertFromXyz(const double* xyz, double* dst) override;
};

class Pdf_DeviceCmykColorSpace : public Pdf_DeviceColorSpace {
public:
    Pdf_DeviceCmykColorSpace();
    void convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst) override;
    void convertColor(Pdf_ColorSpaceR target, const double* src, double* dst) override;
    void convertToXyz(const double* src, double* xyz) override;
    void convertFromXyz(const double* xyz, double* dst) override;
};

// CIE L*a*b*: colours in L 0..100 and a, b in their own units. Pixmap bytes
// s stand for L = 100 s / 255 and a, b = -100 + 200 s / 255 (the default
// /Decode ranges).
class Pdf_LabColorSpace : public Pdf_ColorSpace {
public:
    Pdf_LabColorSpace();
    void convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst) override;
    void convertToXyz(const double* src, double* xyz) override;
    void convertFromXyz(const double* xyz, double* dst) override;

    // X, Y, Z; (1, 1, 1), the white that convertToXyz's white-relative
    // values assume.
    double whitePoint[3];
};

// CMYK to RGB by interpolating over the sixteen corners of the CMYK cube.
void cmykToRgb(const double* cmyk, double* rgb);
