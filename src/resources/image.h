// Image resources: an image XObject (kept as its undecoded stream data) or
// an inline image of a content stream (kept as its decoded packed samples),
// with the parameters, colour space, decode ranges and masks read at load.
//
// Sizes from the file are checked at load: a negative width or height, bits
// per component other than 1, 2, 4, 8 or 16, more colour components than
// PDF_MAX_COLOR_COMPONENTS, or packed data beyond the byte budget fail the
// load. A width or height of 0 is a successful empty load.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/geometry.h"
#include "objects/obj.h"
#include "resources/limits.h"
#include "resources/res_mgr.h"

class Gf_Pixmap;
class Gf_TempFile;

namespace streams {
class InputStream;
}

enum ImageCompression {
    CompressionOther = 0,
    CompressionJpx = 1,
    CompressionJbig2 = 2,
    CompressionDct = 3,
    CompressionFlate = 4,
};

class Pdf_Image : public Pdf_Resource {
public:
    static constexpr int kDecodeValues = 32;  // minimum and maximum for 16 components
    static constexpr int kColorKeyValues = PDF_MAX_COLOR_KEY_VALUES;
    static constexpr int kCacheComponents = 4;   // target component counts 1..4
    static constexpr int kCacheReductions = 256;  // reduction factors

    Pdf_Image();
    // Drops every cached pixmap, then releases the handles and vectors.
    ~Pdf_Image() override;

    // Loads the image XObject of reference. Null on success, else the error
    // record ("Failed to load Color Space.", "Error: LoadResource for mask
    // image failed.", "Syntax Error: SMask must be DeviceGray", "Failed to
    // load image stream", or a size check); other failures pass as
    // PdfException. The name only appears in trace lines.
    Gf_Error* load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference, const std::string& name);
    // Loads an inline image whose data starts at the stream's position;
    // failures throw PdfException. Does not look for EI.
    void loadInline(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_DictR dict,
                    streams::InputStream* stream);
    // Fills decode from /Decode, or with the defaults.
    void readDecodeParam();
    // Creates the pixmap cache when width x height > 1024.
    void initPixmapCache();
    // ---- samples (image_samples.cpp) ----
    // Decodes rawData into packed rows: the JPEG path reduced by the decoder
    // for DCT images (a JPEG error falls back to the filter chain), the
    // filter chain otherwise. Output sizes are those delivered; the data
    // holds at most height x stride bytes. Throws PdfException.
    void decodeSamples(int reduction, std::vector<unsigned char>& out, int* w, int* h, int* rowStride);
    // Throws PdfException "ioerror in dctd: %s" on any JPEG error.
    void decodeDct(int reduction, std::vector<unsigned char>& out, int* w, int* h, int* rowStride);
    // /ColorTransform of the DCT parameters, or -1 (the decoder's choice).
    int dctColorTransform() const;
    void decodeWithFilters(std::vector<unsigned char>& out, int* w, int* h, int* rowStride);
    // Pads to rows x rowStride with zeros; inverts 1-bit [1 0] data and masks.
    void normalizeSamples(std::vector<unsigned char>& data, int rows, int rowStride);
    // Expands packed rows (w x h, rowStride bytes each; the caller makes sure
    // they hold h x rowStride bytes) into dst (w x h, n as the layout asks).
    // Throws PdfException "RangeCheck: unsupported bit depth: %d".
    void unpackSamples(const unsigned char* src, int w, int h, int rowStride, Gf_Pixmap* dst, int colorOffset,
                       bool maskLayout, bool hasMaskImage);
    void unpackRows(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride, int samples,
                    int rows, int alphaInterval);
    // The colour key and the decode ranges over a whole unpacked pixmap
    // (colour layout: an alpha byte first in every pixel).
    void keyAndDecode(Gf_Pixmap* dst, bool colourLayout);
    // Maps the bytes of every pixel (after skip leading bytes) through decode.
    void applyDecode(Gf_Pixmap* pixmap, int skip);

    // ---- pixmaps (image_pixmap.cpp) ----
    // The image reduced and converted to target, one reference for the
    // caller, or null (with a warning) when it cannot be made; never throws.
    Gf_Pixmap* createPixmap(const Gf_Matrix& matrix, bool maskLayout, Pdf_ColorSpaceR target, bool fixedReduction,
                            bool noCache, double alpha, bool applyAlpha);

    // ---- inline writing (image_inline_write.cpp) ----
    // Appends the image to out as an inline image (BI ... ID data EI) of its
    // stored samples, without filters: size, stored depth, the colour space
    // as the dictionary names or spells it, /D when the stored decode is not
    // the default, and the data put back into the file's sense for a mask
    // (the stored copy is not touched). Throws PdfException "Type Invalid"
    // without a dictionary, and "Image has no inline data" for an image
    // XObject or data shorter than its rows.
    void writeInlineImage(std::string& out) const;

    // Soft mask, image mask, or no colour space: the samples are alpha.
    bool isMask() const { return isSoftMask || imageMask || !colorSpace; }

    // The cache slot of (target components 1..4, reduction 0..255); only
    // when cacheEnabled.
    Gf_Pixmap*& cachedPixmap(int targetComponents, int reduction)
    {
        return pixmapCache[size_t(targetComponents - 1) * kCacheReductions + size_t(reduction)];
    }

    Pdf_ImageR maskImage;          // /SMask or /Mask image
    bool cacheEnabled = false;
    bool imageMask = false;        // /ImageMask true
    bool isSoftMask = false;       // loaded as another image's /SMask
    int compression = CompressionOther;
    Gf_ObjectR dctParams;          // /DecodeParms of a DCT image
    int maxReduction = 4;          // 8 for DCT and 8-bit images
    int width = 0;
    int height = 0;
    int components = 0;            // of colorSpace (the base of an indexed image); 1 for a mask
    int stride = 0;                // bytes per row of packed samples
    int declaredBits = 8;
    int bitsPerComponent = 8;
    double decode[kDecodeValues] = {0};
    Gf_DictR imageDict;
    Pdf_ColorSpaceR colorSpace;    // the base space of an indexed image
    Pdf_ColorSpaceR indexedSpace;  // the Indexed space of an indexed image
    bool colorKeyEnabled = false;
    int colorKey[kColorKeyValues] = {0};
    std::vector<unsigned char> rawData;     // undecoded, decrypted (XObjects)
    std::vector<unsigned char> inlineData;  // decoded packed samples (inline)
    std::vector<Gf_Pixmap*> pixmapCache;    // kCacheComponents x kCacheReductions when enabled
    Gf_RefR imageRef;
    Pdf_File* ownerFile = nullptr;

private:
    // Straight into pixmap rows (image_rows.cpp).
    // True when decodeIntoPixmap may serve the image: an XObject of 8-bit
    // samples in a colour space of its own (not indexed, not a mask).
    bool decodesIntoPixmap() const;
    // The pixmap of the colour layout (an alpha byte, then the components)
    // for reduction factor f, decoded without a packed copy of the whole
    // image: by the JPEG decoder reduced by f for DCT images, through the
    // filter chain otherwise, short data padded with zero samples, then
    // reduced by smooth scaling when the decoder gave the full width, as
    // the packed path does; an image of more unpacked bytes than
    // spillThreshold goes row by row into the spill file instead. Null
    // with *failed clear, nothing kept, when the packed path must decide (a
    // JPEG error, JPEG output of other components than the colour
    // space's); null with *failed set, after a warning, when the image
    // cannot be had.
    Gf_Pixmap* decodeIntoPixmap(int f, int64_t spillThreshold, bool* failed);
    // Unpacks h rows of rowStride bytes from the decoder into a new w x h
    // pixmap, or, for f > 1 and the full width, straight through the smooth
    // scaler into the reduced one.
    Gf_Pixmap* unpackStream(streams::InputStream* in, int w, int h, int rowStride, int f);
    Gf_Pixmap* createPixmapUnguarded(const Gf_Matrix& matrix, bool maskLayout, const Pdf_ColorSpaceR& target,
                                     bool fixedReduction, bool noCache, double alpha, bool applyAlpha);
    // The pixmap through packed rows of the whole image (the spill file
    // for a large one), reduced by f; null with a warning when the data
    // cannot serve.
    Gf_Pixmap* decodePacked(int f, bool maskLayout, int alphaCount);
    // The image reduced by f from W x H packed rows of S bytes in a spill
    // file, read back row by row; null (with a warning when a row cannot
    // be read) on failure.
    Gf_Pixmap* scaleSpilled(Gf_TempFile& file, int W, int H, int S, int f, int alphaCount, bool unpackMask,
                            bool hasMaskImage);
    // The decoder's h rows of rowStride bytes written to a new spill file,
    // then scaleSpilled; null with *failed set, after a warning, on failure.
    Gf_Pixmap* spillRows(streams::InputStream* in, int w, int h, int rowStride, int f, bool* failed);
    // Checks bits, components and the packed size, and sets stride. Throws
    // PdfException with the reason.
    void checkSizes();
    // Applies a loaded colour space: Indexed unwrapping and components.
    // False when the space cannot serve an image.
    bool useColorSpace(const Pdf_ColorSpaceR& space);
};

// Images whose unpacked samples exceed this many bytes are decoded through
// a temporary file and reduced row by row (300 MiB; tests may lower it).
int64_t pdf_ImageSpillThreshold();
void pdf_SetImageSpillThreshold(int64_t bytes);
// For tests: called with each row the spill path reads back, before it is
// unpacked (null: none).
void pdf_SetImageSpillRowHook(void (*hook)(int row));

// Appends value in fixed notation, at most six decimals (more below 1, to
// keep six significant digits), trailing zeros trimmed; NaN and the
// infinities are written as 0.
void pdf_AppendFixedNumber(std::string& out, double value);

// Fills the colour-key table from /Mask (an array, else "Type Invalid"),
// values scaled to 8-bit samples (indices for an indexed image), at most
// `capacity` values.
void loadcolorkey(int* table, int bitsPerComponent, int indexed, Gf_ObjectR array,
                  int capacity = Pdf_Image::kColorKeyValues);
