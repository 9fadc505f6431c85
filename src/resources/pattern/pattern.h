// Tiling patterns: the cell content interpreted once into a display tree,
// the box one copy of the cell covers, the pattern matrix and whether the
// pattern is uncoloured (a mask).
#pragma once

#include <string>

#include "base/error.h"
#include "base/geometry.h"
#include "objects/obj.h"
#include "resources/res_mgr.h"

struct Gf_DisplayList;
class Pdf_File;

class Pdf_Pattern : public Pdf_Resource {
public:
    Pdf_Pattern();
    // Drops the pattern's reference to the cell.
    ~Pdf_Pattern() override;

    // Loads the pattern stream of reference and interprets its content into
    // the cell, taking resources through manager (a cell that selects its
    // own pattern meets the cache's loading set: that inner take fails with a
    // warning and the cell is drawn without it). Null on success; an error
    // record for a pattern without /Resources ("Syntax Error: Pattern missing
    // Resources"), a box, matrix or step that is not a finite number ("Syntax
    // Error: Pattern geometry is not finite"), or content the interpreter
    // cannot run (its record). A missing or non-array /BBox and a non-array
    // /Matrix throw "Type Invalid". The name is not used.
    Gf_Error* load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference, const std::string& name);

    // The cell box mapped through matrix x ctm (the pattern matrix first);
    // the empty rectangle when that is not finite.
    Gf_Rect deviceBounds(const Gf_Matrix& ctm) const;

    int32_t mask = 0;   // 1 for /PaintType 2 (uncoloured), else 0
    Gf_Matrix matrix;   // /Matrix: pattern space to the default space of the user
    Gf_Rect bbox;       // /BBox normalised, narrowed to the steps
    Gf_DisplayList* cell = nullptr;  // the cell's display tree; one reference held
    // The lattice of the copies in pattern space: |/XStep| and |/YStep|, or
    // the cell box's width and height when a step is absent or 0.
    double xStep = 0;
    double yStep = 0;
};
