// TEMPORARY stand-ins for the resource records until the resource cache lands
// on main; replaced by its headers. Not to be merged.
#pragma once

#include <cstdint>
#include <string>

#include "base/geometry.h"
#include "resources/res_mgr.h"

using Pdf_PropertiesR = Pdf_ResourceR;
using Pdf_ExtGStateR = Pdf_ResourceR;
using Pdf_XObjectR = Pdf_ResourceR;
using Pdf_ImageR = Pdf_ResourceR;
using Pdf_ShadeR = Pdf_ResourceR;
using Pdf_ColorSpaceR = Pdf_ResourceR;
using Pdf_PatternR = Pdf_ResourceR;
using Pdf_FontR = Pdf_ResourceR;

// Line style of a stroke. Width 1 and miter limit 10 are the defaults, and dashes holds room for
// eight dash lengths beside dashCount.
struct Pdf_StrokeState {
    double width = 1.0;
    int cap = 0;
    int join = 0;
    double miterLimit = 10.0;
    uint8_t dashCount = 0;
    double dashPhase = 0;
    float dashes[8] = {};
};

// A colour or paint. kind picks which of the colour space, components, indexed space, pattern or
// shade the record is read by, and components has room for eight numbers.
struct Pdf_Material {
    enum Kind { MaterialMask, MaterialColor, MaterialLab, MaterialIndexed, MaterialPattern, MaterialShade };
    int kind = MaterialMask;
    Pdf_ColorSpaceR colorSpace;
    double components[8] = {};
    Pdf_ColorSpaceR indexed;
    Pdf_PatternR pattern;
    Pdf_ShadeR shade;
    std::string colorSpaceName;
    std::string patternName;
};

// Text parameters read by Gf_TextCursor and bounds. fontSize starts at -1, and renderMode 3 means
// invisible while modes above 3 add the outlines to the clip.
struct Pdf_TextState {
    double charSpacing = 0, wordSpacing = 0, horizontalScale = 1.0, leading = 0;
    int8_t renderMode = 0;
    double rise = 0;
    Pdf_FontR font;
    std::string fontName;
    double fontSize = -1.0;
};

// The graphics state in full: CTM, line style, both colours, the text state and alpha, which
// starts at 1.
struct Pdf_GState {
    Gf_Matrix ctm;
    Pdf_StrokeState lineStyle;
    Pdf_Material strokeColor, fillColor;
    Pdf_TextState textState;
    double alpha = 1.0;
};
