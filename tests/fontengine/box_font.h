// A test font whose glyphs are rectangles of a chosen size.
#pragma once

#include <memory>

#include "resources/fonts/font.h"
#include "resources/fonts/glyph.h"

// Rectangles filled with a pattern that depends on the code; records
// what it was asked for.
class BoxFont : public Pdf_Font {
public:
    void render(Gf_Glyph* glyph, int cid, Gf_Matrix m, int width, bool stroke, int depth) override
    {
        ++calls;
        lastMatrix = m;
        lastWidth = width;
        lastStroke = stroke;
        lastDepth = depth;
        if (w == 0 || h == 0) return;  // a space: no coverage
        glyph->reset();
        glyph->x = x;
        glyph->y = y;
        glyph->width = w;
        glyph->height = h;
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[size_t(w) * size_t(h)]);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) bytes[i] = static_cast<unsigned char>(cid + i);
        glyph->adopt(std::move(bytes));
    }
    int w = 10, h = 20, x = -1, y = -3;
    int calls = 0;
    Gf_Matrix lastMatrix;
    int lastWidth = -1;
    bool lastStroke = false;
    int lastDepth = -1;
};

