// Value records of the graphics state: the colour record (Pdf_Material), the
// text state (Pdf_TextState), the line style (Pdf_StrokeState) and the whole
// graphics state of the interpreter's save stack (Pdf_GState).
//
// They are plain values copied member by member; the shared resources they
// name (colour spaces, patterns, shadings, fonts) are held through counted
// handles, so a copy shares them and never duplicates them.
#pragma once

#include <cstdint>
#include <string>

#include "base/geometry.h"
#include "resources/limits.h"
#include "resources/res_mgr.h"

class Pdf_Material {
public:
    enum Kind : int32_t {
        MaterialMask = 0,     // no colour may be set (a fresh record)
        MaterialColor = 1,    // components in colorSpace
        MaterialLab = 2,      // components in a space named "Lab"
        MaterialIndexed = 3,  // an index into `indexed`; colorSpace is its base
        MaterialPattern = 4,  // a tiling pattern (components for uncoloured ones)
        MaterialShade = 5,    // a shading used as a pattern
    };

    // Kind MaterialMask, the shared DeviceGray space (null before the shared
    // spaces exist), components 0, no other resources, empty names.
    Pdf_Material();
    Pdf_Material(const Pdf_Material& other) = default;
    // Each handle takes the new resource before releasing the old one.
    Pdf_Material& operator=(const Pdf_Material& other) = default;
    // Frees the names, then releases shade, pattern, indexed and colorSpace
    // (the reverse of the member order).
    ~Pdf_Material() = default;

    Kind kind;
    Pdf_ColorSpaceR colorSpace;
    double components[PDF_MAX_COLOR_COMPONENTS];
    Pdf_ColorSpaceR indexed;
    Pdf_PatternR pattern;
    Pdf_ShadeR shade;
    std::string colorSpaceName;  // operand of the CS/cs that chose the space
    std::string patternName;     // operand of the SCN/scn that chose the pattern
    // The numbers of the last SC/SCN/sc/scn as they stood in the content (an
    // index, Lab values, the components before a pattern name); 0 after a
    // colour-space operator, when the space's initial colour applies.
    int32_t operandCount = 0;
    double operands[PDF_MAX_COLOR_COMPONENTS] = {};
};

class Pdf_TextState {
public:
    // Spacing 0, horizontal scale 1, leading 0, render mode 0, rise 0, no
    // font, empty name, size -1 (no Tf has run).
    Pdf_TextState();
    Pdf_TextState(const Pdf_TextState& other) = default;
    Pdf_TextState& operator=(const Pdf_TextState& other) = default;
    // Frees the font name, then releases the font.
    ~Pdf_TextState() = default;

    double charSpacing;      // Tc
    double wordSpacing;      // Tw
    double horizontalScale;  // Tz / 100
    double leading;          // TL
    int8_t renderMode;       // Tr
    double rise;             // Ts
    Pdf_FontR font;
    std::string fontName;    // resource name, first operand of Tf
    double fontSize;         // Tf size; -1 until a Tf has run
};

// The line style.
struct Pdf_StrokeState {
    static constexpr int kMaxDashes = 8;

    double width = 1.0;
    int cap = 0;
    int join = 0;
    double miterLimit = 10.0;
    uint8_t dashCount = 0;  // 0..kMaxDashes; 0 is a solid line
    double dashPhase = 0;
    float dashes[kMaxDashes] = {0, 0, 0, 0, 0, 0, 0, 0};

    Pdf_StrokeState() = default;
    Pdf_StrokeState(const Pdf_StrokeState& other) = default;
    // Copies every field; the dash lengths only from another record.
    Pdf_StrokeState& operator=(const Pdf_StrokeState& other);
};

// One graphics state of the interpreter's save stack. Users build their
// base state member by member: identity ctm, the default line style, the two
// materials and the text state as their constructors make them, alpha 1.
class Pdf_GState {
public:
    Pdf_GState() = default;
    Pdf_GState(const Pdf_GState& other) = default;
    Pdf_GState& operator=(const Pdf_GState& other) = default;
    // Destroys the text state, then the fill colour, then the stroke colour.
    ~Pdf_GState() = default;

    Gf_Matrix ctm;
    Pdf_StrokeState lineStyle;
    Pdf_Material strokeColor;
    Pdf_Material fillColor;
    Pdf_TextState textState;
    double alpha = 1.0;  // stroke alpha, from /CA of a gs dictionary
};
