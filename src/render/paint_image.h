// Painting one pixmap into another through an affine matrix, by nearest
// sample in 16.16 fixed point. The source stands for the unit square of
// image space, its top row at y = 1.
#pragma once

#include "base/geometry.h"
#include "base/pixmap.h"

// box is clipped to dst, then painted in bands with no colour. alpha is the
// constant alpha (255 opaque; 0 or less paints nothing).
void gf_PaintImage(Gf_Pixmap* dst, Gf_Pixmap* src, Gf_IRect box, const Gf_Matrix& imageToDevice, int alpha);

// Six bands for boxes of 128 rows or more, one otherwise. With color given
// (alpha byte, then dst's colour bytes) src is a one-channel coverage that
// paints the colour.
void gf_PaintImageBands(Gf_Pixmap* dst, Gf_Pixmap* src, const Gf_Matrix& imageToDevice, const unsigned char* color,
                        int alpha, Gf_IRect box);

// One band (x0, y0)-(x1, y1) in device pixels. Singular or non-finite
// matrices, and matrices whose steps leave the 64-bit range, paint nothing.
void gf_PaintImageAffine(Gf_Pixmap* dst, Gf_Pixmap* src, const Gf_Matrix& imageToDevice, const unsigned char* color,
                         int alpha, double x0, double y0, double x1, double y1);
