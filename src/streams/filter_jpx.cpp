// JPXDecode through OpenJPEG: the strict decoder first; when it fails while
// decoding, the tolerant second decoder (jpx_decoder.h).
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/log.h"
#include "streams/filter_image.h"
#include "streams/jpx_decoder.h"

namespace streams {

namespace {

struct MemorySource {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

OPJ_SIZE_T memRead(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* m = static_cast<MemorySource*>(user);
    size_t n = std::min<size_t>(count, m->size - m->pos);
    if (n == 0) return OPJ_SIZE_T(-1);
    std::memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    return n;
}

OPJ_OFF_T memSkip(OPJ_OFF_T count, void* user)
{
    auto* m = static_cast<MemorySource*>(user);
    if (count < 0) {
        if (size_t(-count) > m->pos) return -1;
        m->pos -= size_t(-count);
        return count;
    }
    size_t n = std::min<size_t>(size_t(count), m->size - m->pos);
    m->pos += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL memSeek(OPJ_OFF_T pos, void* user)
{
    auto* m = static_cast<MemorySource*>(user);
    if (pos < 0 || size_t(pos) > m->size) return OPJ_FALSE;
    m->pos = size_t(pos);
    return OPJ_TRUE;
}

struct Messages {
    std::string lastError;
};

void onError(const char* msg, void* user)
{
    std::string text = msg ? msg : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    GF_TRACE("JPXDec: %s", text.c_str());
    static_cast<Messages*>(user)->lastError = text;
}

void onWarning(const char* msg, void*)
{
    std::string text = msg ? msg : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    GF_TRACE("JPXDec: %s", text.c_str());
}

inline uint32_t readBe32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Start of the codestream: the data itself, or the contents of the jp2c box.
size_t codestreamStart(const std::vector<unsigned char>& data)
{
    if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F) return 0;
    size_t pos = 0;
    while (pos + 8 <= data.size()) {
        uint64_t len = readBe32(&data[pos]);
        size_t head = 8;
        if (len == 1) {
            if (pos + 16 > data.size()) break;
            len = uint64_t(readBe32(&data[pos + 8])) << 32 | readBe32(&data[pos + 12]);
            head = 16;
        }
        if (std::memcmp(&data[pos + 4], "jp2c", 4) == 0) return pos + head;
        if (len == 0 || len < head || len > data.size() - pos) break;
        pos += size_t(len);
    }
    return data.size();
}

inline uint16_t readBe16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }

// What the decoder keeps for every tile from the header on: the tile's coding
// parameters with a record per component, and its entry in the codestream
// index (about 5 KiB, and 1 KiB a component, measured with OpenJPEG 2.5).
constexpr int64_t kTileBytes = 8192;
constexpr int64_t kTileComponentBytes = 1024;
// Every tile has at least one tile-part: a 12-byte SOT marker segment and the
// 2-byte SOD marker.
constexpr int64_t kMinTileBytes = 14;

// Reads the SIZ marker segment that opens the codestream and refuses, before
// the decoder allocates for them, an image whose samples (4 bytes each in the
// decoder) exceed the byte budget, a tile grid whose records exceed it, and a
// tile grid of more tiles than the codestream can hold. The decoder spends
// time on every tile the header declares, so the last check keeps the cost
// of a header in proportion to its data. Returns false when there is no SIZ
// segment where the decoder reads it or it declares no image.
bool checkImageHeader(const std::vector<unsigned char>& data)
{
    const size_t start = codestreamStart(data);
    if (start > data.size() || data.size() - start < 42) return false;
    const unsigned char* siz = &data[start];
    if (readBe16(siz) != 0xFF4F || readBe16(siz + 2) != 0xFF51) return false;
    const int64_t xsiz = readBe32(siz + 8), ysiz = readBe32(siz + 12);
    const int64_t xosiz = readBe32(siz + 16), yosiz = readBe32(siz + 20);
    const int64_t xtsiz = readBe32(siz + 24), ytsiz = readBe32(siz + 28);
    const int64_t xtosiz = readBe32(siz + 32), ytosiz = readBe32(siz + 36);
    const int64_t csiz = readBe16(siz + 40);
    if (xsiz <= xosiz || ysiz <= yosiz || xtsiz == 0 || ytsiz == 0 || csiz == 0) return false;
    if (xtosiz >= xsiz || ytosiz >= ysiz) return false;
    const int64_t width = xsiz - xosiz, height = ysiz - yosiz;
    if (budgetedSize({width, height, csiz, 4}) < 0)
        throw PdfException("JPXDec: image of %lld x %lld with %lld components is too large", (long long)width,
                           (long long)height, (long long)csiz);
    const int64_t across = (xsiz - xtosiz + xtsiz - 1) / xtsiz, down = (ysiz - ytosiz + ytsiz - 1) / ytsiz;
    const int64_t room = int64_t(data.size() - start) / kMinTileBytes;
    if (across > room || down > room || across * down > room ||
        budgetedSize({across, down, kTileBytes + csiz * kTileComponentBytes}) < 0)
        throw PdfException("JPXDec: %lld x %lld tiles in a codestream of %zu bytes", (long long)across,
                           (long long)down, data.size() - start);
    return true;
}

// One OpenJPEG decoding; owns the codec, the stream and the image.
class OpjDecoding {
public:
    OpjDecoding(const std::vector<unsigned char>& data, JpxFormat format, bool strict, bool indexed)
        : data_(data), mem_{data.data(), data.size(), 0}
    {
        codec_ = opj_create_decompress(format == JpxFormat::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (!codec_) return;
        opj_set_error_handler(codec_, onError, &messages_);
        opj_set_warning_handler(codec_, onWarning, &messages_);
        opj_set_info_handler(codec_, nullptr, nullptr);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        if (indexed) params.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
        if (!opj_setup_decoder(codec_, &params)) return;
        opj_decoder_set_strict_mode(codec_, strict ? OPJ_TRUE : OPJ_FALSE);
        stream_ = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        if (!stream_) return;
        opj_stream_set_user_data(stream_, &mem_, nullptr);
        opj_stream_set_user_data_length(stream_, OPJ_UINT64(data.size()));
        opj_stream_set_read_function(stream_, memRead);
        opj_stream_set_skip_function(stream_, memSkip);
        opj_stream_set_seek_function(stream_, memSeek);
        ready_ = true;
    }
    ~OpjDecoding()
    {
        if (image_) opj_image_destroy(image_);
        if (stream_) opj_stream_destroy(stream_);
        if (codec_) opj_destroy_codec(codec_);
    }
    OpjDecoding(const OpjDecoding&) = delete;
    OpjDecoding& operator=(const OpjDecoding&) = delete;

    // Throws PdfException when the image or its tile grid is too large
    // (checkImageHeader).
    bool readHeader()
    {
        if (!ready_ || !checkImageHeader(data_)) return false;
        if (!opj_read_header(stream_, codec_, &image_) || !image_) return false;
        if (image_->numcomps == 0 || image_->x1 <= image_->x0 || image_->y1 <= image_->y0) return false;
        return true;
    }

    // Decodes; in tolerant mode the end of a truncated codestream is no failure.
    bool decode(bool strict)
    {
        if (!opj_decode(codec_, stream_, image_)) return false;
        if (!opj_end_decompress(codec_, stream_) && strict) return false;
        return true;
    }

    opj_image_t* image() const { return image_; }
    const std::string& lastError() const { return messages_.lastError; }

private:
    const std::vector<unsigned char>& data_;
    MemorySource mem_;
    Messages messages_;
    opj_codec_t* codec_ = nullptr;
    opj_stream_t* stream_ = nullptr;
    opj_image_t* image_ = nullptr;
    bool ready_ = false;
};

// Sample of component c at the pixel (x, y) of the first component's grid.
inline int64_t sampleAt(const opj_image_comp_t& c, int64_t x, int64_t y, int64_t width, int64_t height)
{
    int64_t cx = width > 0 ? x * int64_t(c.w) / width : 0;
    int64_t cy = height > 0 ? y * int64_t(c.h) / height : 0;
    if (cx >= int64_t(c.w)) cx = int64_t(c.w) - 1;
    if (cy >= int64_t(c.h)) cy = int64_t(c.h) - 1;
    int64_t v = c.data[cy * int64_t(c.w) + cx];
    if (c.sgnd && c.prec > 0 && c.prec < 32) v += int64_t(1) << (c.prec - 1);
    return v;
}

// The sample brought to `bits` bits (1 to 8).
inline unsigned scaleTo(int64_t v, int prec, int bits)
{
    if (prec < 1) prec = 1;
    if (prec > 31) prec = 31;
    int64_t maxIn = (int64_t(1) << prec) - 1;
    int64_t x = std::min<int64_t>(std::max<int64_t>(v, 0), maxIn);
    if (prec > bits) return unsigned(x >> (prec - bits));
    if (prec < bits) return unsigned(x << (bits - prec));
    return unsigned(x);
}

std::string failureText(const OpjDecoding& d)
{
    return d.lastError().empty() ? std::string("decoding failed") : d.lastError();
}

// Components with data, in order, up to the first without.
int usableComponents(const opj_image_t* img, int limit)
{
    int n = 0;
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
        const opj_image_comp_t& c = img->comps[i];
        if (!c.data || c.w == 0 || c.h == 0) break;
        ++n;
        if (limit > 0 && n >= limit) break;
    }
    return n;
}

// A truncated codestream keeps the tile-part lengths written for the whole
// data, and the tolerant decoder would allocate what they claim: a tile-part
// that runs past the end of the data is marked as the last one (length 0).
// Every SOT marker is looked for byte by byte, since the decoder itself skips
// unknown marker segments by searching for the next known marker; marker codes
// of FF90 and above never occur inside entropy-coded data.
void clipTileParts(std::vector<unsigned char>& data)
{
    size_t pos = codestreamStart(data);
    while (pos + 12 <= data.size()) {
        if (data[pos] == 0xFF && data[pos + 1] == 0x90 && data[pos + 2] == 0x00 && data[pos + 3] == 0x0A) {
            uint32_t psot = readBe32(&data[pos + 6]);
            if (psot != 0 && psot > data.size() - pos) std::memset(&data[pos + 6], 0, 4);
            pos += 12;
            continue;
        }
        ++pos;
    }
}

class TolerantJpxDecoder : public JpxFallbackDecoder {
public:
    JpxImage decode(const std::vector<unsigned char>& input, int components) override
    {
        JpxFormat format = jpxDetectFormat(input);
        if (format == JpxFormat::Unknown)
            throw PdfException("JPXDec: %s", "Supplied input data does not appear to contain any boxes.");
        std::vector<unsigned char> data = input;
        clipTileParts(data);
        OpjDecoding d(data, format, false, false);
        if (!d.readHeader()) throw PdfException("JPXDec: %s", failureText(d).c_str());
        if (!d.decode(false)) throw PdfException("JPXDec: %s", failureText(d).c_str());
        const opj_image_t* img = d.image();
        int n = usableComponents(img, components);
        if (n == 0) throw PdfException("JPXDec: %s", "no decoded components");
        JpxImage out;
        const opj_image_comp_t& first = img->comps[0];
        out.width = int(first.w);
        out.height = int(first.h);
        out.channels = n;
        out.samples.resize(size_t(out.width) * size_t(out.height) * size_t(n));
        size_t k = 0;
        for (int64_t y = 0; y < out.height; ++y)
            for (int64_t x = 0; x < out.width; ++x)
                for (int c = 0; c < n; ++c) {
                    const opj_image_comp_t& comp = img->comps[c];
                    out.samples[k++] =
                        (unsigned char)scaleTo(sampleAt(comp, x, y, out.width, out.height), int(comp.prec), 8);
                }
        return out;
    }
};

}  // namespace

JpxFormat jpxDetectFormat(const std::vector<unsigned char>& data)
{
    static const unsigned char kJp2[12] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    static const unsigned char kJp2Short[4] = {0x0D, 0x0A, 0x87, 0x0A};
    static const unsigned char kJ2k[4] = {0xFF, 0x4F, 0xFF, 0x51};
    if (data.size() >= 12 && std::memcmp(data.data(), kJp2, 12) == 0) return JpxFormat::Jp2;
    if (data.size() >= 4 && std::memcmp(data.data(), kJp2Short, 4) == 0) return JpxFormat::Jp2;
    if (data.size() >= 4 && std::memcmp(data.data(), kJ2k, 4) == 0) return JpxFormat::Codestream;
    return JpxFormat::Unknown;
}

bool jpxDecodeStrict(const std::vector<unsigned char>& data, bool indexed, std::vector<unsigned char>& out,
                     int components)
{
    JpxFormat format = jpxDetectFormat(data);
    if (format == JpxFormat::Unknown) return false;
    OpjDecoding d(data, format, true, indexed);
    if (!d.readHeader()) return false;
    if (!d.decode(true)) throw PdfException("JPXDec: %s", failureText(d).c_str());

    const opj_image_t* img = d.image();
    int n = usableComponents(img, components);
    if (n == 0) return false;
    const opj_image_comp_t& first = img->comps[0];
    int64_t width = first.w, height = first.h;
    int prec = int(first.prec);
    int bits = prec <= 8 ? (prec <= 1 ? 1 : prec <= 2 ? 2 : prec <= 4 ? 4 : 8) : 8;
    int64_t rowBits = width * n * bits;
    int64_t rowBytes = (rowBits + 7) / 8;
    if (rowBytes * height > imageByteLimit()) throw PdfException("JPXDec: image is too large");
    out.assign(size_t(rowBytes * height), 0);
    for (int64_t y = 0; y < height; ++y) {
        unsigned char* row = out.data() + y * rowBytes;
        int64_t bit = 0;
        for (int64_t x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) {
                const opj_image_comp_t& comp = img->comps[c];
                unsigned v = scaleTo(sampleAt(comp, x, y, width, height), int(comp.prec), bits);
                if (bits == 8) {
                    row[bit >> 3] = (unsigned char)v;
                } else {
                    row[bit >> 3] |= (unsigned char)(v << (8 - bits - int(bit & 7)));
                }
                bit += bits;
            }
    }
    return true;
}

std::unique_ptr<JpxFallbackDecoder> createTolerantJpxDecoder() { return std::make_unique<TolerantJpxDecoder>(); }

// ---- JpxInputStream

JpxInputStream::JpxInputStream(InputStream* source, int components, bool indexed)
    : FilterInputStream(source), components_(components), indexed_(indexed)
{
}

int JpxInputStream::updateCacheInternal()
{
    if (done_) return setWindow(0);
    done_ = true;
    std::vector<unsigned char> data;
    source->readAll(data, imageByteLimit());
    if (data.empty()) return setWindow(0);
    std::vector<unsigned char> out;
    try {
        if (!jpxDecodeStrict(data, indexed_, out, components_)) return setWindow(0);
    } catch (const PdfException& e) {
        GF_TRACE("%s", e.what());
        JpxImage image = createTolerantJpxDecoder()->decode(data, components_);
        out.swap(image.samples);
    }
    buffer.swap(out);
    return setWindow(int(buffer.size()));
}

}  // namespace streams
