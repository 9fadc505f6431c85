// Smooth image scaling: a separable cubic filter in integer fixed point
// (taps in 1/256) that resamples 8-bit pixels to any size and position,
// mirrored along either axis, optionally clipped. Source rows are visited
// once, in order, so a source can also be streamed row by row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/geometry.h"

class Gf_Pixmap;

// The taps of one axis. Every covered destination pixel has a record: its
// first source index, its tap count, then the taps. Vertical tables are in
// ring order: each record has maxTaps taps, slot s weighting the source row
// whose index modulo maxTaps is s.
struct Gf_Weights {
    bool mirrored = false;
    int entryCount = -1;  // ends as the number of covered destination pixels
    int maxTaps = 0;
    int componentCount = 0;
    bool openEntry = false;
    int firstDest = 0;
    std::vector<int> block;  // record positions (one per covered pixel), then the records

    const int* record(int k) const { return block.data() + block[size_t(k)]; }
};
using Gf_WeightsPtr = std::unique_ptr<Gf_Weights>;

// The kernel 1 - 3x^2 + 2x^3 on [0, 1), 0 beyond.
double smoothKernel(double x);

// The table of one axis for a source of S samples placed with sub-pixel
// offset o over an extent D (> 0) of C destination pixels, covering the
// destination pixels P0 to P1 - 1. Null when it would exceed the byte budget
// or cannot be allocated.
Gf_WeightsPtr buildWeightTable(int S, double o, double D, int64_t C, int P0, int P1, int n, bool mirrored,
                               bool vertical);

// Places the destination box (x, y, w, h; negative sizes mirror), clips it
// and builds both tables (none along an axis of one source sample). Returns
// the new, unfilled pixmap at the clipped corner, or null when the clipped
// box is empty, a value is not finite, or a table or the pixmap would exceed
// the byte budget.
Gf_Pixmap* prepareSmoothScale(int srcW, int srcH, int n, double x, double y, double w, double h,
                              const Gf_IRect* clip, Gf_IRect& patch, Gf_WeightsPtr& vertical,
                              Gf_WeightsPtr& horizontal);

// Gives source row r (srcW x n bytes, rows counted from the top), or null
// when it cannot be had.
using Gf_RowSource = std::function<const unsigned char*(int row)>;

// Fills out through both tables, reading source rows in order (row
// srcH - 1 - i for source index i when mirrorV). False, leaving out partly
// written, when the ring would exceed the byte budget or a row is missing.
bool scaleTwoPass(const Gf_RowSource& rows, int srcH, Gf_Pixmap* out, const Gf_Weights& vertical,
                  const Gf_Weights& horizontal, bool mirrorV);

// The source resampled to (x, y, w, h) within clip (may be null): a new
// pixmap with one reference for the caller, or null when nothing results.
Gf_Pixmap* smoothScalePixmap(const Gf_Pixmap* src, double x, double y, double w, double h,
                             const Gf_IRect* clip);

// The source scaled for an image matrix: to the device box when the matrix
// is axis-aligned or a quarter turn (the matrix then becomes the box of the
// result, one sample per device pixel), otherwise to w x h with the matrix
// unchanged. Null when nothing results or the matrix is not finite.
Gf_Pixmap* smoothScaleForMatrix(const Gf_Pixmap* src, Gf_Matrix& matrix, int w, int h, const Gf_IRect* clip);
