// The scan converter's entry points for display-tree paths: a path node's
// fill and stroke into one-channel coverage masks, and its stroke straight
// into a pixmap with a colour converted from its colour space into the
// pixmap's.
#pragma once

#include "base/geometry.h"
#include "base/pixmap.h"
#include "resources/res_mgr.h"

#include <vector>

#include "content/node_store.h"
#include "render/scan_convert.h"

class Gf_PathNode;

// The scan converter's view of the path's elements; packed elements are
// unpacked into scratch, which must outlive the view.
Gf_PathView gf_PathViewOf(const Gf_PathNode* path, std::vector<Gf_PathElement>& scratch);

// The path's fill under ctm (the node's evenOdd flag selects the rule)
// rasterised into the one-channel target over box; other pixels are not
// touched.
void gf_FillPathMask(Gf_Pixmap* target, Gf_PathNode* path, Gf_IRect box, const Gf_Matrix& ctm);

// The stroke outline of the path (its line style) rasterised into the
// one-channel target over box.
void gf_StrokePathMask(Gf_Pixmap* target, Gf_PathNode* path, Gf_IRect box, const Gf_Matrix& ctm);

// Strokes the path into target (one, two or four channels) over box, within
// the path's bounds under ctm. components are a colour of colorSpace: a
// one-channel target gets 255 minus the first component as coverage;
// otherwise the colour is converted into targetSpace and composited with
// the stroke alpha (0..1), the coverage mask when given and the blend mode.
void gf_StrokePath(Gf_PathNode* path, Gf_Pixmap* target, Pdf_ColorSpaceR targetSpace, Pdf_ColorSpaceR colorSpace,
                   const double* components, Gf_Pixmap* mask, Gf_Pixmap::BlendMode mode, const Gf_Matrix& ctm,
                   Gf_IRect box, double alpha);
