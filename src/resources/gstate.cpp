/*
 * Builds the default values of the graphics-state records: a fresh material takes MaterialMask,
 * the shared DeviceGray space and zero components, and a fresh text state takes size -1.
 */
#include "resources/gstate.h"

#include "resources/colour/colorspace.h"

Pdf_Material::Pdf_Material() : kind(MaterialMask), colorSpace(Pdf_ColorSpace::deviceGray)
{
    for (double& c : components) c = 0;
}

Pdf_TextState::Pdf_TextState()
    : charSpacing(0), wordSpacing(0), horizontalScale(1.0), leading(0), renderMode(0), rise(0), fontSize(-1.0)
{
}

Pdf_StrokeState& Pdf_StrokeState::operator=(const Pdf_StrokeState& other)
{
    width = other.width;
    cap = other.cap;
    join = other.join;
    miterLimit = other.miterLimit;
    dashCount = other.dashCount;
    dashPhase = other.dashPhase;
    // The dash lengths are copied only from another record; the scalar fields are copied either
    // way, which leaves them unchanged on self-assignment.
    if (this != &other) {
        for (int i = 0; i < kMaxDashes; ++i) dashes[i] = other.dashes[i];
    }
    return *this;
}
