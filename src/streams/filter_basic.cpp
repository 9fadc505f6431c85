// ASCIIHex, ASCII85, RunLength, LZW and Flate decoding, predictors, deflate
// output and the bit reader.
#include "streams/filter_basic.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/log.h"

namespace streams {

namespace {

// White space of the text filters: NUL, BS, TAB, LF, FF, CR, SP and DEL.
inline bool isFilterWhite(int c)
{
    return c == 0 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 127;
}

inline int hexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Prefers the detail zlib left in the stream's msg field, then zlib's generic text for the return
// code.
const char* zMessage(const z_stream& zs, int rc)
{
    if (zs.msg) return zs.msg;
    const char* text = zError(rc);
    return text ? text : "unknown error";
}

}  // namespace

// ---- BitReader

unsigned BitReader::nextByte()
{
    // A negative read marks the end of the source.
    int c = source_->readByte();
    if (c < 0) {
        hitEnd_ = true;
        // Past the end every byte reads as 0xff, so a code that spans the end comes back all ones;
        // callers check hitEnd() to tell it from real data.
        return 0xff;
    }
    return unsigned(c);
}

unsigned BitReader::readBits(int n)
{
    if (n <= 0) return 0;
    // Wider requests are clamped to 32 bits, the most the unsigned result can hold.
    if (n > 32) n = 32;
    // The request fits in the unread low bits of current_, taken from the top down. Example:
    // current_ 0xb6 (1011 0110) with 5 bits left and n 3 leaves 2 bits and returns (0xb6 >> 2) & 7
    // = 0b101.
    if (n <= bitsLeft_) {
        bitsLeft_ -= n;
        return (current_ >> bitsLeft_) & ((n == 32) ? 0xffffffffu : ((1u << n) - 1));
    }
    // Otherwise start from every unread bit of current_, then shift whole bytes in while more than
    // 8 bits are still missing.
    uint64_t result = current_ & ((1u << bitsLeft_) - 1);
    n -= bitsLeft_;
    bitsLeft_ = 0;
    while (n > 8) {
        result = (result << 8) | nextByte();
        n -= 8;
    }
    // The last 1 to 8 bits come from a fresh byte whose remaining low bits stay in current_ for
    // the next call. Example: with 1 bit left and n 9, that bit plus the top 8 bits of a new byte
    // are returned, leaving 0 bits.
    if (n > 0) {
        current_ = nextByte();
        bitsLeft_ = 8 - n;
        result = (result << n) | (current_ >> bitsLeft_);
    }
    return unsigned(result);
}

// ---- ASCIIHexDecode

int AHxInputStream::updateCacheInternal()
{
    // Once the '>' marker has been seen, every further call yields an empty window.
    if (eod_) return setWindow(0);
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    int high = -1;
    // A pending first nibble never crosses calls: a call ends only on a full
    // buffer, which happens right after a byte was stored.
    while (produced < size && !eod_) {
        int c = source->readByte();
        if (c < 0) break;
        int v = hexValue(c);
        // Two hex digits make one byte, high nibble first; white space between digits is skipped.
        if (v >= 0) {
            if (high < 0) {
                high = v;
            } else {
                out[produced++] = (unsigned char)(high * 16 + v);
                high = -1;
            }
        } else if (c == '>') {
            eod_ = true;
            // An odd digit count pads the last nibble with zero, so "A>" gives 0xA0.
            if (high >= 0) out[produced++] = (unsigned char)(high * 16);
        } else if (!isFilterWhite(c)) {
            throw PdfException("ioerror: bad data in ahxd: '%c'", c);
        }
    }
    return setWindow(produced);
}

// ---- ASCII85Decode

int A85InputStream::updateCacheInternal()
{
    if (eod_) return setWindow(0);
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    // The loop keeps room for a full four-byte group, so a 'z' or a fifth digit always fits.
    while (produced + 4 <= size && !eod_) {
        int c = source->readByte();
        if (c < 0) break;
        // Digits '!' to 'u' are base-85 values 0 to 84, accumulated most significant first.
        if (c >= '!' && c <= 'u') {
            group_ = group_ * 85 + uint32_t(c - '!');
            // Five digits complete a group, stored as four big-endian bytes.
            if (++count_ == 5) {
                out[produced++] = (unsigned char)(group_ >> 24);
                out[produced++] = (unsigned char)(group_ >> 16);
                out[produced++] = (unsigned char)(group_ >> 8);
                out[produced++] = (unsigned char)group_;
                group_ = 0;
                count_ = 0;
            }
        } else if (c == 'z' && count_ == 0) {
            // 'z' stands for four zero bytes, but only between groups; inside a group it falls
            // through to the error below.
            std::memset(out + produced, 0, 4);
            produced += 4;
        } else if (c == '~') {
            // '~' must be followed at once by '>' to end the data.
            if (source->readByte() != '>') throw PdfException("bad eod marker in A85Dec");
            uint64_t v = group_;
            switch (count_) {
            // A partial group of n digits yields n-1 bytes, so a single leftover digit cannot
            // encode a byte.
            case 1: throw PdfException("partial final byte in A85Dec");
            case 2:
                // Two digits lack three, so the value is scaled by 85^3; adding 2^24-1 then rounds
                // up to the next multiple of 2^24, which is the zero-padded group that was
                // encoded. Example: byte 0x01 is encoded as digits 0 and 27; 27 * 614125 +
                // 16777215 = 33358590, whose top byte is 1.
                v = v * 614125 + 16777215;
                out[produced++] = (unsigned char)(v >> 24);
                break;
            case 3:
                // The same rounding applies for three digits (85^2 and 2^16-1, two bytes) and for
                // four (85 and 255, three bytes).
                v = v * 7225 + 65535;
                out[produced++] = (unsigned char)(v >> 24);
                out[produced++] = (unsigned char)(v >> 16);
                break;
            case 4:
                v = v * 85 + 255;
                out[produced++] = (unsigned char)(v >> 24);
                out[produced++] = (unsigned char)(v >> 16);
                out[produced++] = (unsigned char)(v >> 8);
                break;
            default: break;
            }
            group_ = 0;
            count_ = 0;
            eod_ = true;
        } else if (!isFilterWhite(c)) {
            throw PdfException("bad data in A85Dec: '%c'", c);
        }
    }
    return setWindow(produced);
}

// ---- RunLengthDecode

int RlInputStream::updateCacheInternal()
{
    if (eod_) return setWindow(0);
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    while (produced < size) {
        // The length byte is only peeked, so a run that does not fit is left unread for the next
        // call.
        int len = source->peekByte();
        if (len < 0) break;
        // 128 ends the data; later calls yield nothing.
        if (len == 128) {
            source->skip(1);
            eod_ = true;
            break;
        }
        // Lengths 0-127 copy the next len+1 bytes as they are. Lengths 129-255 repeat the next
        // byte 257-len times, so 254 gives 3 copies.
        int run = len < 128 ? len + 1 : 257 - len;
        if (run > size - produced) break;
        source->skip(1);
        if (len < 128) {
            int64_t got = source->read(out + produced, run);
            produced += int(got);
            // A literal cut short by the end of the source keeps the bytes it got.
            if (got < run) break;
        } else {
            int c = source->readByte();
            if (c < 0) break;
            std::memset(out + produced, c, size_t(run));
            produced += run;
        }
    }
    return setWindow(produced);
}

// ---- LZWDecode

LzwInputStream::LzwInputStream(InputStream* source, int earlyChange)
    : FilterInputStream(source), earlyChange_(earlyChange ? 1 : 0), bits_(source)
{
    // Every entry starts empty; codes 0-255 then map to their own single byte, with no prefix.
    for (int i = 0; i < 4096; ++i) table_[i] = Entry{-1, 0, 0, 0};
    for (int i = 0; i < 256; ++i) table_[i] = Entry{-1, 1, (unsigned char)i, (unsigned char)i};
    // This leaves room for the longest string, whose length is capped at 4096.
    overflow_.resize(4100);
}

void LzwInputStream::reset()
{
    // After a clear code, codes restart at 9 bits and the first free code is 258, past the clear
    // (256) and end (257) codes. Old entries stay in table_ and are overwritten as codes are
    // reassigned.
    codeWidth_ = 9;
    nextCode_ = 258;
    prevCode_ = -1;
}

int LzwInputStream::stringLength(int code) const
{
    if (code < 256) return 1;
    // The clear and end codes produce no bytes.
    if (code < 258) return 0;
    return table_[code].length;
}

int LzwInputStream::writeString(int code, unsigned char* out)
{
    if (code < 256) {
        out[0] = (unsigned char)code;
        return 1;
    }
    int length = stringLength(code);
    if (length == 0) return 0;
    // Back to front along the prefix links; an entry left over from before a
    // reset may have a shorter chain, whose missing front takes its first byte.
    int pos = length - 1;
    int c = code;
    while (pos >= 0 && c >= 0) {
        out[pos--] = table_[c].last;
        // The walk stops at a root code, because 256 and 257 are never prefixes.
        c = c < 258 ? -1 : table_[c].prefix;
    }
    while (pos >= 0) out[pos--] = table_[code].first;
    return length;
}

int LzwInputStream::updateCacheInternal()
{
    // A string left over from the previous call is handed out first, straight from overflow_.
    if (pending_ > 0) {
        int n = pending_;
        pending_ = 0;
        return setWindow(overflow_.data(), n);
    }
    if (eod_) return setWindow(0);
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    while (produced < size) {
        int code = int(bits_.readBits(codeWidth_));
        // A code that needed bytes past the end of the source is dropped rather than decoded.
        if (bits_.hitEnd()) {  // the code ran past the data
            eod_ = true;
            break;
        }
        if (code == 257) {
            eod_ = true;
            break;
        }
        if (code == 256) {
            reset();
            continue;
        }
        // From the second code after a clear on, each code defines the next entry: the previous
        // string plus the first byte of the current one.
        if (prevCode_ >= 0) {
            // A code beyond the next free one cannot be decoded; it is logged and the table is
            // left as it is.
            if (code > nextCode_) {
                GF_TRACE("out of range code encountered in lzw decode");
            } else if (nextCode_ < 4096) {
                Entry& e = table_[nextCode_];
                const Entry& p = table_[prevCode_];
                e.prefix = prevCode_;
                e.first = p.first;
                // The cap keeps every string within the size of overflow_.
                e.length = uint16_t(std::min(4096, p.length + 1));
                // When the code is the very entry being defined (code == nextCode_), its last byte
                // is the previous string's first byte.
                e.last = code < nextCode_ ? table_[code].first : p.first;
                ++nextCode_;
                // With early change the width grows one code sooner. Example: at 9 bits,
                // earlyChange 1 switches to 10 bits once nextCode_ reaches 511, and earlyChange 0
                // once it reaches 512; the width never passes 12.
                if (nextCode_ + earlyChange_ > (1 << codeWidth_) - 1 && codeWidth_ < 12) ++codeWidth_;
            }
            // A full table stays as it is until the next clear code.
        }
        // On an out-of-range code prevCode_ keeps its old value, so the next entry still extends
        // the last good string.
        if (code > nextCode_ && prevCode_ >= 0) {
            // out of range: the table was not extended; keep the previous code
        } else {
            prevCode_ = code;
        }
        int len = stringLength(code);
        // A string that fits goes straight into the buffer.
        if (len <= size - produced) {
            produced += writeString(code, out + produced);
        } else {
            // Otherwise the string is decoded into overflow_. After earlier output it waits as
            // pending_ for the next call; as the first output of this call it becomes the window
            // on its own.
            int n = writeString(code, overflow_.data());
            if (produced > 0) {
                pending_ = n;
                break;
            }
            return setWindow(overflow_.data(), n);
        }
    }
    return setWindow(produced);
}

// ---- FlateDecode

FlateInputStream::FlateInputStream(InputStream* source) : FilterInputStream(source), zs_(new z_stream)
{
    // zlib's allocator fields must be null before init so its default allocators are used.
    std::memset(zs_.get(), 0, sizeof(z_stream));
    // Window bits 15 means a zlib header and trailer are expected, not raw deflate data.
    int rc = inflateInit2(zs_.get(), 15);
    if (rc != Z_OK) {
        std::string msg = zMessage(*zs_, rc);
        throw PdfException("zlib error: inflateInit: %s", msg.c_str());
    }
}

FlateInputStream::~FlateInputStream() { inflateEnd(zs_.get()); }

int FlateInputStream::updateCacheInternal()
{
    if (eod_) return setWindow(0);
    z_stream& zs = *zs_;
    unsigned char* out = buffer.data();
    zs.next_out = out;
    zs.avail_out = uInt(buffer.size());
    // Input is inflated straight from the source's window, without copying, until the output
    // buffer is full.
    while (zs.avail_out > 0) {
        Window w = source->getCache();
        if (w.empty()) {
            // An exhausted source ends this call with whatever was inflated; eod_ stays unset, so
            // a later call asks the source again.
            if (source->updateCache() == 0) break;
            w = source->getCache();
            if (w.empty()) continue;
        }
        zs.next_in = const_cast<Bytef*>(w.cur);
        // avail_in is a uInt, so a window is handed over at most 1 GiB at a time.
        zs.avail_in = uInt(std::min<int64_t>(w.size(), 1 << 30));
        uInt before = zs.avail_in;
        int rc = inflate(&zs, Z_NO_FLUSH);
        uInt used = before - zs.avail_in;
        bool allUsed = zs.avail_in == 0;
        // The source advances by exactly what zlib consumed, so unused input is offered again.
        source->skip(used);
        // Z_OK means progress was made; the loop goes on until the output is full.
        if (rc == Z_OK) continue;
        // Any other result ends the stream for good, including the tolerated ones below.
        eod_ = true;
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR with both input and output space available means zlib could make no
        // progress. It is treated as data cut short, and the output already produced is kept.
        if (rc == Z_BUF_ERROR) {
            GF_TRACE("premature end of data in flate filter");
            break;
        }
        // A data error after all given input was used is logged and ignored, and the bytes already
        // inflated are kept; with input still left over it throws.
        if (rc == Z_DATA_ERROR && allUsed) {
            GF_TRACE("ignoring zlib error: %s", zMessage(zs, rc));
            break;
        }
        std::string msg = zMessage(zs, rc);
        throw PdfException("zlib error: %s", msg.c_str());
    }
    return setWindow(int(zs.next_out - out));
}

// ---- Predictors

namespace {
const int64_t kMaxPredictorRow = int64_t(1) << 26;  // 64 MiB per row
}

PredictInputStream::PredictInputStream(InputStream* source, int predictor, int columns, int colors,
                                       int bitsPerComponent)
    : FilterInputStream(source), predictor_(predictor), columns_(columns), colors_(colors), bpc_(bitsPerComponent)
{
    // Values of 1 or less pass data through, 2 is TIFF, and 10 and above are PNG; 3-9 are
    // rejected.
    if (predictor_ > 2 && predictor_ < 10) throw PdfException("Unsupported predictor %d", predictor_);
    if (colors_ < 1 || columns_ < 1)
        throw PdfException("Invalid predictor parameters: /Colors %d /Columns %d", colors_, columns_);
    if (bpc_ != 1 && bpc_ != 2 && bpc_ != 4 && bpc_ != 8 && bpc_ != 16)
        throw PdfException("Invalid predictor parameters: /BitsPerComponent %d", bpc_);
    // Sizes are computed in 64 bits and checked before narrowing to int. Example: 3 colors of 8
    // bits over 100 columns give 24 bits per pixel, 300-byte rows and 3-byte pixels; 1 color of 1
    // bit over 10 columns gives 2-byte rows and a 1-byte pixel.
    int64_t bitsPerPixel = int64_t(colors_) * bpc_;
    int64_t rowBytes = (bitsPerPixel * columns_ + 7) / 8;
    if (rowBytes > kMaxPredictorRow || bitsPerPixel > kMaxPredictorRow)
        throw PdfException("Invalid predictor parameters: row of %lld bytes", (long long)rowBytes);
    rowBytes_ = int(rowBytes);
    // The pixel size is rounded up to a whole byte: the PNG filters look one pixel back, which is
    // at least one byte back for pixels under 8 bits.
    pixelBytes_ = int((bitsPerPixel + 7) / 8);
    rowBuf_.resize(size_t(rowBytes_));
    // The row above the first PNG row is all zeros.
    if (predictor_ >= 10) prevRow_.assign(size_t(rowBytes_), 0);
    if (predictor_ == 2) history_.assign(size_t(colors_), 0);
    // updateCacheInternal emits whole rows only, so the buffer must hold at least one; it is grown
    // to hold four.
    if (size_t(rowBytes_) > buffer.size()) growBuffer(size_t(rowBytes_) * 4);
}

bool PredictInputStream::readRow(unsigned char* into)
{
    // This is true only for a complete row; a short one counts as the end.
    return source->read(into, rowBytes_) == rowBytes_;
}

void PredictInputStream::decodeTiff(const unsigned char* in, unsigned char* out)
{
    // Each row restarts the per-component running sums at zero.
    std::fill(history_.begin(), history_.end(), 0u);
    // For 8 bits, each byte adds to the sum of its component, i % colors, modulo 256.
    if (bpc_ == 8) {
        for (int i = 0; i < rowBytes_; ++i) {
            uint32_t& h = history_[size_t(i % colors_)];
            h = (h + in[i]) & 0xff;
            out[i] = (unsigned char)h;
        }
        return;
    }
    if (bpc_ == 16) {
        // 16-bit samples are big-endian pairs, summed modulo 65536.
        for (int i = 0; i + 1 < rowBytes_; i += 2) {
            uint32_t& h = history_[size_t((i / 2) % colors_)];
            h = (h + ((uint32_t(in[i]) << 8) | in[i + 1])) & 0xffff;
            out[i] = (unsigned char)(h >> 8);
            out[i + 1] = (unsigned char)h;
        }
        return;
    }
    // Sub-byte samples are ORed into place, so the row is cleared first; pad bits at the row's end
    // stay zero.
    std::memset(out, 0, size_t(rowBytes_));
    const uint32_t mask = (1u << bpc_) - 1;
    int64_t samples = int64_t(columns_) * colors_;
    for (int64_t s = 0; s < samples; ++s) {
        int64_t bit = s * bpc_;
        // Samples pack from the most significant bit. Example: with 2-bit samples, sample 5 sits
        // at bit 10, which is byte 1 with shift 8-2-2 = 4.
        int shift = 8 - bpc_ - int(bit & 7);
        uint32_t v = (in[bit >> 3] >> shift) & mask;
        uint32_t& h = history_[size_t(s % colors_)];
        h = (h + v) & mask;
        out[bit >> 3] |= (unsigned char)(h << shift);
    }
}

void PredictInputStream::decodePng(int type, const unsigned char* in, unsigned char* out)
{
    const unsigned char* up = prevRow_.data();
    const int bpp = pixelBytes_;
    // Types follow PNG: 0 none, 1 sub, 2 up, 3 average, 4 Paeth. Left neighbours are bpp bytes
    // back in the already decoded output, and bytes before the first pixel count as zero.
    switch (type) {
    case 0: std::memcpy(out, in, size_t(rowBytes_)); break;
    case 1:
        for (int i = 0; i < rowBytes_; ++i) out[i] = (unsigned char)(in[i] + (i >= bpp ? out[i - bpp] : 0));
        break;
    case 2:
        for (int i = 0; i < rowBytes_; ++i) out[i] = (unsigned char)(in[i] + up[i]);
        break;
    case 3:
        for (int i = 0; i < rowBytes_; ++i) {
            int left = i >= bpp ? out[i - bpp] : 0;
            // Average halves the unwrapped sum of left and up.
            out[i] = (unsigned char)(in[i] + ((left + up[i]) >> 1));
        }
        break;
    case 4:
        for (int i = 0; i < rowBytes_; ++i) {
            int a = i >= bpp ? out[i - bpp] : 0;
            int b = up[i];
            int c = i >= bpp ? up[i - bpp] : 0;
            int p = a + b - c;
            int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Paeth picks whichever of left, up and upper-left is nearest the estimate, with ties
            // going to left, then up. Example: a 10, b 20, c 15 give p 15 and distances 5, 5, 0,
            // so c is chosen.
            int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            out[i] = (unsigned char)(in[i] + pred);
        }
        break;
    default: throw PdfException("Unknown PNG predictor row filter %d", type);
    }
    // The decoded row becomes the up row for the next one.
    std::memcpy(prevRow_.data(), out, size_t(rowBytes_));
}

int PredictInputStream::updateCacheInternal()
{
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    // Rows are produced only while a whole row fits in the space left.
    while (size - produced >= rowBytes_) {
        unsigned char* row = out + produced;
        // A predictor of 1 or less copies rows as they come.
        if (predictor_ <= 1) {
            int64_t got = source->read(row, rowBytes_);
            produced += int(got);  // no prediction: a short final row is data as it stands
            if (got < rowBytes_) break;
            continue;
        }
        if (predictor_ == 2) {
            // For predictors 2 and up, a row cut short by the end of the source is dropped.
            if (!readRow(rowBuf_.data())) break;
            decodeTiff(rowBuf_.data(), row);
        } else {
            // Each PNG row starts with its own filter type byte.
            int type = source->readByte();
            if (type < 0) break;
            if (!readRow(rowBuf_.data())) break;
            decodePng(type, rowBuf_.data(), row);
        }
        produced += rowBytes_;
    }
    return setWindow(produced);
}

// ---- FlateOutputStream

FlateOutputStream::FlateOutputStream(OutputStream* target) : target_(target), zs_(new z_stream)
{
    std::memset(zs_.get(), 0, sizeof(z_stream));
    // This uses level 6, window bits 15 (zlib header and trailer) and memory level 8.
    int rc = deflateInit2(zs_.get(), 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        std::string msg = zMessage(*zs_, rc);
        throw PdfException("zlib error: deflateInit: %s", msg.c_str());
    }
}

FlateOutputStream::~FlateOutputStream()
{
    // finish() does nothing the second time, so an earlier explicit call stands.
    finish();
    deflateEnd(zs_.get());
}

bool FlateOutputStream::compress(const unsigned char* data, int len, int flushMode)
{
    z_stream& zs = *zs_;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(len > 0 ? len : 0);
    // Output is drained through a 4 KiB stack area.
    unsigned char area[4096];
    for (;;) {
        zs.next_out = area;
        zs.avail_out = sizeof(area);
        int rc = deflate(&zs, flushMode);
        int made = int(sizeof(area) - zs.avail_out);
        // A target that refuses bytes marks the stream failed, but deflate still runs until zlib
        // is done.
        if (made > 0 && !target_->write(area, made)) failed_ = true;
        // Z_BUF_ERROR only means no progress was possible, as on a flush with nothing pending, so
        // it is not a failure.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            failed_ = true;
            return false;
        }
        if (rc == Z_STREAM_END) break;
        // With all input consumed and room left in area, zlib has nothing more to emit for this
        // flush mode.
        if (zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    return !failed_;
}

bool FlateOutputStream::write(const unsigned char* data, int len)
{
    // Empty writes just report the current state, even after finish.
    if (len <= 0) return !failed_;
    // Data can no longer be added to the stream after finish().
    if (finished_) return false;
    return compress(data, len, Z_NO_FLUSH);
}

void FlateOutputStream::flush()
{
    // A sync flush ends the output on a byte boundary, so everything written so far can be
    // inflated.
    if (!finished_) compress(nullptr, 0, Z_SYNC_FLUSH);
    target_->flush();
}

// This counts bytes zlib produced, including any the target refused.
int64_t FlateOutputStream::tell() { return int64_t(zs_->total_out); }

bool FlateOutputStream::finish()
{
    // This runs only once; Z_FINISH writes the stream's trailer.
    if (!finished_) {
        finished_ = true;
        compress(nullptr, 0, Z_FINISH);
        target_->flush();
    }
    return !failed_;
}

}  // namespace streams
