// Span entry points of the blend-mode compositors, for writers that
// composite runs of coverage straight into four-channel pixels (the scan
// converter's span blender) without going through Gf_Pixmap::blendAny.
#pragma once

#include "base/pixmap.h"

// Composites the four-channel source pixel src (alpha byte, three straight
// colour bytes) onto count destination pixels starting at dst. With covers
// given, pixel i is weighted by covers[i]; without, every pixel by cover.
// The effective alpha of a pixel is ((src[0] + 1) * cover) >> 8.
using Gf_BlendSpanFn = void (*)(unsigned char* dst, const unsigned char* src, const unsigned char* covers,
                                unsigned cover, int count);

// The span function of one mode. Modes 12 to 14 and values above 15 give
// the Normal one (the caller decides whether to warn).
Gf_BlendSpanFn gf_BlendSpanFunction(int mode);

// The warning logged for modes that are drawn as Normal.
extern const char* const gf_UnsupportedBlendWarning;
