// Engine limits shared by the resources, the interpreter and the renderer.
//
// - Colour values live in fixed arrays of PDF_MAX_COLOR_COMPONENTS doubles
//   (materials, conversion buffers); a colour space with more components
//   than that is refused when it loads.
// - Every buffer whose size comes from file values (image samples, colour
//   tables, pixmaps) is sized in 64 bits and checked against one byte
//   budget, the image filters' streams::imageByteLimit().
// - Takes of the resource cache nest at most PDF_MAX_NESTED_TAKES deep, and
//   the cache keeps the set of keys being loaded (Pdf_ResourceManager::
//   LoadScope), so a resource that takes itself fails instead of recursing.
// - Colour values become bytes or fixed point only through
//   pdf_ClampUnit / pdf_ColorToByte: clamped to [0, 1], NaN taken as 0.
#pragma once

#include <cstdint>
#include <initializer_list>

constexpr int PDF_MAX_COLOR_COMPONENTS = 8;
// Colour-key masks keep a minimum and a maximum per component.
constexpr int PDF_MAX_COLOR_KEY_VALUES = 2 * PDF_MAX_COLOR_COMPONENTS;
constexpr int PDF_MAX_NESTED_TAKES = 32;

// The byte budget of any one buffer sized from file values.
int64_t pdf_ByteBudget();

// The product of the factors in 64 bits, or -1 when a factor is negative or
// the product exceeds the byte budget (an overflowing product always does).
int64_t pdf_BudgetedSize(std::initializer_list<int64_t> factors);

// v clamped to [0, 1]; NaN gives 0.
inline double pdf_ClampUnit(double v)
{
    if (!(v > 0.0)) return 0.0;  // NaN and negatives
    return v < 1.0 ? v : 1.0;
}

// A colour value as a byte: (int)(clamp(v) * 255 + 0.5).
inline unsigned char pdf_ColorToByte(double v)
{
    return static_cast<unsigned char>(static_cast<int>(pdf_ClampUnit(v) * 255.0 + 0.5));
}
