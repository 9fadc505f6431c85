// JPEG 2000 decoders behind the JPXDecode filter. The filter tries the strict
// decoder first and, when that fails while decoding, the second decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace streams {

// Decoded samples: width * height * channels bytes, 8-bit, channels
// interleaved, rows packed.
struct JpxImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> samples;
};

// The format of JPEG 2000 data, from its first bytes.
enum class JpxFormat { Unknown, Jp2, Codestream };
JpxFormat jpxDetectFormat(const std::vector<unsigned char>& data);

// The first decoder: OpenJPEG in its strict mode, with the output layout of
// the filter (samples of 8 bits or fewer packed per row, deeper samples cut to
// their top 8 bits), giving the first `components` components (0: all; an
// alpha channel after the colour ones is left out, as the fallback does).
// Returns false when the data is not JPEG 2000 or its header cannot be read;
// throws PdfException "JPXDec: %s" when decoding fails.
bool jpxDecodeStrict(const std::vector<unsigned char>& data, bool indexed, std::vector<unsigned char>& out,
                     int components = 0);

// A decoder that takes over when the first one fails while decoding.
class JpxFallbackDecoder {
public:
    virtual ~JpxFallbackDecoder() = default;
    // Decodes the first `components` components (0: all) as 8-bit samples.
    // Throws PdfException "JPXDec: %s" on failure.
    virtual JpxImage decode(const std::vector<unsigned char>& data, int components) = 0;
};

// OpenJPEG in its tolerant mode: truncated codestreams decode as far as they go.
std::unique_ptr<JpxFallbackDecoder> createTolerantJpxDecoder();

}  // namespace streams
