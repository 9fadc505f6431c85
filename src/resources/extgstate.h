// A graphics-state parameter dictionary (/Type /ExtGState), the operand of
// the gs operator: which parameters it sets and their values.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "objects/obj.h"
#include "resources/gstate.h"
#include "resources/res_mgr.h"

class Pdf_ExtGState : public Pdf_Resource {
public:
    // Both alphas 1, everything else zero, false, null or empty.
    Pdf_ExtGState();
    ~Pdf_ExtGState() override = default;

    // Fills the record from the dictionary. Null on success, else the error
    // record ("Syntax Error: in ExtGState/D", "Syntax Error: in
    // ExtGState/Font", "Syntax Error: Missing font resource", "Load xobject
    // for SMask failed."); "Type Invalid" and the exceptions of what it calls
    // pass to the caller. Values are resolved where they are read.
    Gf_Error* load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object, const std::string& name);

    Pdf_StrokeState lineStyle;
    Pdf_FontR font;
    double fontSize = 0;
    double strokeAlpha = 1.0;  // /CA, 0..1
    double fillAlpha = 1.0;    // /ca, 0..1
    bool hasLineWidth = false;
    bool hasLineCap = false;
    bool hasLineJoin = false;
    bool hasMiterLimit = false;
    bool hasDash = false;
    bool hasFont = false;
    bool hasStrokeAlpha = false;
    bool hasFillAlpha = false;
    bool hasBlendMode = false;
    bool overprintStroke = false;  // /OP
    bool overprintFill = false;    // /op
    int overprintMode = 0;         // /OPM
    int blendMode = 0;             // Gf_Pixmap::BlendMode, 0..15
    Pdf_XObjectR softMask;         // the group of /SMask /G
    int softMaskType = 0;          // 0 none given, 1 /None, 2 /Alpha, 3 /Luminosity
    std::vector<double> softMaskBackdrop;  // /SMask /BC
};
