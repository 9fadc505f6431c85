// PNG pictures for annotation appearances: a self-contained decoder with its
// own inflate, and the import that writes a picture into a document as an
// image XObject with a soft mask for its alpha channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Pdf_File;
class Gf_RefR;

class PngDecoder {
public:
    struct Info {
        unsigned width = 0;
        unsigned height = 0;
        unsigned colorType = 0;
        unsigned bitDepth = 0;
        unsigned compressionMethod = 0;
        unsigned filterMethod = 0;
        unsigned interlaceMethod = 0;
        unsigned keyRed = 0;
        unsigned keyGreen = 0;
        unsigned keyBlue = 0;
        bool keyDefined = false;
        std::vector<unsigned char> palette; // R, G, B, A per entry
        int error = 0;
    };

    // Error codes beyond the classic table (the decoder's own limits).
    enum : int {
        ErrRepeatWithoutPrevious = 54, // code length 16 as the very first length
        ErrDistanceTooFar = 56,        // a match reaching before the start of the output
        ErrEmptyImage = 90,            // width or height 0
        ErrImageTooLarge = 91,         // dimensions beyond the caps below
        ErrInflateTooLong = 92,        // more inflated data than the scanlines need
        ErrInflateTooShort = 93,       // less inflated data than the scanlines need
    };

    // Limits on what the decoder accepts: each side at most kMaxSide pixels and
    // at most kMaxPixels pixels in all (the RGBA result is 4 bytes a pixel).
    static constexpr uint64_t kMaxSide = 1u << 16;
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

    // Decodes a whole PNG file held in memory. On success info().error is 0 and
    // rgba holds width x height x 4 bytes, rows from the top; otherwise
    // info().error holds the code of the first failure.
    void decode(const unsigned char* data, size_t size, std::vector<unsigned char>& rgba);

    const Info& info() const { return info_; }
    Info& info() { return info_; }

private:
    Info info_;
};

// Inflates a zlib stream (RFC 1950/1951) into out, refusing to produce more
// than maxOut bytes. Returns 0 or one of the decoder's error codes.
int png_Inflate(const unsigned char* in, size_t size, std::vector<unsigned char>& out, size_t maxOut);

// Decodes a PNG file held in memory and writes it into file as a new image
// XObject (DeviceRGB, with a DeviceGray soft mask when some pixel is not fully
// opaque). Throws PdfException "Failed to load PNG image" when decoding fails.
Gf_RefR importPngImage(Pdf_File* file, const unsigned char* data, size_t size);
