/*
 * Turns a PNG held in memory into an image XObject. The decoder gives top-down RGBA, which is
 * split into a packed RGB plane and a separate alpha plane. Both planes then go to
 * pdf_CreateImageXObject with 3 components per pixel.
 */
#include <vector>

#include "annots/png.h"
#include "base/error.h"
#include "content/compose.h"
#include "file/file.h"

Gf_RefR importPngImage(Pdf_File* file, const unsigned char* data, size_t size)
{
    PngDecoder decoder;
    std::vector<unsigned char> rgba;
    decoder.decode(data, size, rgba);
    if (decoder.info().error) throw PdfException("Failed to load PNG image");

    // Widened to size_t before multiplying; the decoder's kMaxPixels cap keeps pixels * 4 within
    // range.
    const size_t pixels = size_t(decoder.info().width) * decoder.info().height;
    std::vector<unsigned char> color(pixels * 3);
    std::vector<unsigned char> alpha(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        color[3 * i] = rgba[4 * i];
        color[3 * i + 1] = rgba[4 * i + 1];
        color[3 * i + 2] = rgba[4 * i + 2];
        alpha[i] = rgba[4 * i + 3];
    }
    // Swapping with an empty vector releases the RGBA storage, which clear() would keep, before
    // the XObject is built.
    std::vector<unsigned char>().swap(rgba);
    return pdf_CreateImageXObject(file, color.data(), unsigned(color.size()), int(decoder.info().width),
                                  int(decoder.info().height), 3, alpha.data());
}
