// Helpers shared by the renderer's source files.
#pragma once

#include <memory>

#include "base/pixmap.h"
#include "resources/shading/shade.h"

// One reference to a pixmap, released by gf_DropPixmap.
struct PixmapDrop {
    void operator()(Gf_Pixmap* p) const { gf_DropPixmap(p); }
};
using PixmapHold = std::unique_ptr<Gf_Pixmap, PixmapDrop>;

// A shading loaded from a pattern dictionary is placed in pattern space.
inline bool shadeIsPattern(const Pdf_Shade* shade) { return shade && shade->patternFlag; }
