// PNG decoding with an inflate of its own. Every size is computed in 64 bits,
// the picture's dimensions are capped, the inflate never produces more than
// the scanlines need and the scanlines are checked to be all there.
#include "annots/png.h"

#include <algorithm>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Inflate (RFC 1951)

struct BitReader {
    const unsigned char* data;
    size_t size;      // in bytes
    uint64_t bitPos;  // next bit to read

    // Computed in 64 bits, so sizes near the size_t limit cannot wrap when multiplied by 8.
    uint64_t bitsLeft() const { return uint64_t(size) * 8 - bitPos; }
    bool has(unsigned n) const { return bitsLeft() >= n; }
    // Reads n (<= 16) bits, least significant first; the caller checked has(n).
    unsigned read(unsigned n)
    {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i) {
            // Bits come out least significant first; for a byte holding 6, read(3) at bitPos 0
            // returns 6.
            v |= unsigned((data[bitPos >> 3] >> (bitPos & 7)) & 1u) << i;
            ++bitPos;
        }
        return v;
    }
    unsigned peek9() const
    {
        // The caller checked has(9): at most three bytes are touched.
        uint64_t byte = bitPos >> 3;
        unsigned v = data[byte];
        // Bytes past the end are taken as zero, so a read of the last bits never indexes outside
        // data.
        if (byte + 1 < size) v |= unsigned(data[byte + 1]) << 8;
        if (byte + 2 < size) v |= unsigned(data[byte + 2]) << 16;
        // For example, at bitPos 13 the nine bits start at bit 5 of byte 1 and end at bit 5 of
        // byte 2.
        return (v >> (bitPos & 7)) & 0x1FFu;
    }
};

constexpr unsigned kFastBits = 9;

// A canonical Huffman code with a lookup table for codes of up to nine bits
// and a bit-by-bit walk for the longer ones.
struct Huffman {
    uint16_t count[16] = {};
    std::vector<uint16_t> symbol;
    // The length sits above bit 9, and it is at least 1 for every filled entry, so an entry of 0
    // always means no short code matches.
    uint16_t fast[1u << kFastBits] = {}; // symbol | length << 9; 0 = not there

    // 0, or 55 when the lengths over-subscribe the code.
    int build(const unsigned* lengths, unsigned n)
    {
        std::memset(count, 0, sizeof count);
        std::memset(fast, 0, sizeof fast);
        // Each length must be below 16, because count has only 16 slots.
        for (unsigned i = 0; i < n; ++i) count[lengths[i]]++;
        count[0] = 0;
        // left is the number of unused codes at the current length, starting from one code of
        // length 0; for three codes of length 1, left becomes 2 - 3 = -1 and the result is 55. A
        // code that is not full is accepted.
        int left = 1;
        for (unsigned len = 1; len < 16; ++len) {
            left <<= 1;
            left -= count[len];
            if (left < 0) return 55;
        }
        uint16_t offs[16];
        offs[1] = 0;
        // offs[len] is where the symbols of length len begin in symbol, which is sorted by length
        // and then by symbol value.
        for (unsigned len = 1; len < 15; ++len) offs[len + 1] = uint16_t(offs[len] + count[len]);
        symbol.assign(n, 0);
        for (unsigned s = 0; s < n; ++s)
            if (lengths[s]) symbol[offs[lengths[s]]++] = uint16_t(s);

        unsigned code = 0;
        unsigned nextCode[16];
        for (unsigned len = 1; len < 16; ++len) {
            // nextCode[len] is the first canonical code of length len: the previous first code
            // plus the number of codes of the previous length, shifted left by one.
            code = (code + count[len - 1]) << 1;
            nextCode[len] = code;
        }
        // count[0] is 0, so nextCode[1] = 0 as canonical coding wants.
        for (unsigned s = 0; s < n; ++s) {
            unsigned len = lengths[s];
            if (len == 0 || len > kFastBits) continue;
            unsigned c = nextCode[len]++;
            unsigned rev = 0;
            // Codes are stored most significant bit first, but the reader delivers the least
            // significant bit first, so the code is reversed; code 110 of length 3 becomes 011.
            for (unsigned i = 0; i < len; ++i) rev |= ((c >> i) & 1u) << (len - 1 - i);
            // Every nine-bit index whose low len bits equal rev maps to the symbol, which fills
            // 2^(9-len) slots; a length of 7 fills 4.
            for (unsigned fill = 0; fill < (1u << (kFastBits - len)); ++fill)
                fast[rev | (fill << len)] = uint16_t(s | (len << 9));
        }
        return 0;
    }

    // Decodes one symbol; 10 when the data ends inside a code, 11 for a bit
    // sequence that is no code.
    int decode(BitReader& br, unsigned& out) const
    {
        // The table is used only while nine bits remain; near the end of the data the bit-by-bit
        // walk takes over.
        if (br.has(kFastBits)) {
            uint16_t e = fast[br.peek9()];
            if (e) {
                br.bitPos += e >> 9;
                out = e & 0x1FFu;
                return 0;
            }
        }
        // code gathers bits most significant first; first is the first code of the current length,
        // and index counts the symbols of all shorter lengths. The walk stops once code falls
        // inside this length's range.
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len < 16; ++len) {
            if (!br.has(1)) return 10;
            code |= int(br.read(1));
            int c = count[len];
            if (code - c < first) {
                out = symbol[size_t(index + (code - first))];
                return 0;
            }
            index += c;
            first += c;
            first <<= 1;
            code <<= 1;
        }
        // No code of up to 15 bits matched.
        return 11;
    }
};

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
public:
    Inflater(const unsigned char* in, size_t size, std::vector<unsigned char>& out, size_t maxOut)
        : br_{in, size, 0}, out_(out), maxOut_(maxOut)
    {
    }

    int run()
    {
        for (;;) {
            // Each block begins with three bits: the final flag, then a two-bit type, and type 3
            // returns 20.
            if (!br_.has(3)) return 52;
            unsigned final = br_.read(1);
            unsigned type = br_.read(2);
            int err = 0;
            if (type == 0) err = stored();
            else if (type == 1) err = fixed();
            else if (type == 2) err = dynamic();
            else err = 20;
            if (err) return err;
            if (final) return 0;
        }
    }

private:
    int put(unsigned char b)
    {
        // Stops output at maxOut_ bytes, so no stream can grow out_ past what the caller allows.
        if (out_.size() >= maxOut_) return PngDecoder::ErrInflateTooLong;
        out_.push_back(b);
        return 0;
    }

    int stored()
    {
        // A stored block starts on a byte boundary, so the rest of the current byte is skipped.
        br_.bitPos = (br_.bitPos + 7) & ~uint64_t(7);
        uint64_t pos = br_.bitPos >> 3;
        if (pos + 4 > br_.size) return 52;
        unsigned len = br_.data[pos] | (unsigned(br_.data[pos + 1]) << 8);
        unsigned nlen = br_.data[pos + 2] | (unsigned(br_.data[pos + 3]) << 8);
        // nlen must be the one's complement of len, so the two add up to 65535.
        if (len + nlen != 65535) return 21;
        pos += 4;
        if (pos + len > br_.size) return 23;
        if (out_.size() + len > maxOut_) return PngDecoder::ErrInflateTooLong;
        out_.insert(out_.end(), br_.data + pos, br_.data + pos + len);
        // Reading resumes right after the copied bytes.
        br_.bitPos = (pos + len) * 8;
        return 0;
    }

    int fixed()
    {
        unsigned lengths[288];
        for (unsigned i = 0; i < 144; ++i) lengths[i] = 8;
        for (unsigned i = 144; i < 256; ++i) lengths[i] = 9;
        for (unsigned i = 256; i < 280; ++i) lengths[i] = 7;
        for (unsigned i = 280; i < 288; ++i) lengths[i] = 8;
        Huffman lit, dist;
        // The fixed lengths always form a valid code, so the result of build is not checked.
        lit.build(lengths, 288);
        // The fixed distance code has 32 five-bit codes; 30 and 31 are invalid.
        unsigned d[32];
        for (unsigned i = 0; i < 32; ++i) d[i] = 5;
        // The 32 five-bit codes fill the code exactly; symbols 30 and 31 decode here and are then
        // rejected by codes().
        dist.build(d, 32);
        return codes(lit, dist);
    }

    int dynamic()
    {
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        // 14 bits hold the three counts of 5, 5 and 4 bits.
        if (!br_.has(14)) return 49;
        unsigned nlen = br_.read(5) + 257;
        unsigned ndist = br_.read(5) + 1;
        unsigned ncode = br_.read(4) + 4;
        if (!br_.has(3 * ncode)) return 49;
        // 320 covers the largest total, 288 literal/length plus 32 distance lengths.
        unsigned lengths[320] = {};
        // Each three-bit length is placed at the slot the order table names; slots past ncode keep
        // 0.
        for (unsigned i = 0; i < ncode; ++i) lengths[order[i]] = br_.read(3);
        Huffman clen;
        if (int err = clen.build(lengths, 19)) return err;

        unsigned total = nlen + ndist;
        // The same array is reused for the literal/length and distance lengths, which are read as
        // one sequence.
        std::fill(lengths, lengths + 320, 0u);
        unsigned i = 0;
        while (i < total) {
            unsigned sym;
            if (int err = clen.decode(br_, sym)) return err;
            if (sym < 16) {
                lengths[i++] = sym;
                continue;
            }
            unsigned value = 0, repeat = 0;
            if (sym == 16) {
                // Symbol 16 repeats the previous length, so it cannot come first; 17 and 18 repeat
                // zero, since value stays 0.
                if (i == 0) return PngDecoder::ErrRepeatWithoutPrevious;
                if (!br_.has(2)) return 50;
                value = lengths[i - 1];
                repeat = 3 + br_.read(2);
                // A run may cross from the literal/length part into the distance part, but it may
                // not run past total.
                if (i + repeat > total) return 13;
            } else if (sym == 17) {
                if (!br_.has(3)) return 50;
                repeat = 3 + br_.read(3);
                if (i + repeat > total) return 14;
            } else if (sym == 18) {
                if (!br_.has(7)) return 50;
                repeat = 11 + br_.read(7);
                if (i + repeat > total) return 15;
            } else {
                return 16;
            }
            while (repeat--) lengths[i++] = value;
        }
        // The end-of-block symbol 256 must have a code, or no block could end.
        if (lengths[256] == 0) return 64;
        Huffman lit, dist;
        if (int err = lit.build(lengths, nlen)) return err;
        // The distance lengths start right after the nlen literal/length lengths.
        if (int err = dist.build(lengths + nlen, ndist)) return err;
        return codes(lit, dist);
    }

    int codes(const Huffman& lit, const Huffman& dist)
    {
        for (;;) {
            unsigned sym;
            if (int err = lit.decode(br_, sym)) return err;
            if (sym < 256) {
                if (int err = put(static_cast<unsigned char>(sym))) return err;
            } else if (sym == 256) {
                return 0;
            } else if (sym <= 285) {
                unsigned li = sym - 257;
                if (!br_.has(kLengthExtra[li])) return 51;
                // The length is the table base plus the extra bits; symbol 265 gives li 8, base 11
                // and one extra bit, so a length of 11 or 12.
                size_t len = kLengthBase[li] + br_.read(kLengthExtra[li]);
                unsigned dsym;
                if (int err = dist.decode(br_, dsym)) return err;
                if (dsym > 29) return 18;
                if (!br_.has(kDistExtra[dsym])) return 51;
                size_t distance = kDistBase[dsym] + br_.read(kDistExtra[dsym]);
                // distance may reach back only into bytes already in out_.
                if (distance > out_.size()) return PngDecoder::ErrDistanceTooFar;
                if (out_.size() + len > maxOut_) return PngDecoder::ErrInflateTooLong;
                size_t start = out_.size() - distance;
                // The copy goes one byte at a time by index, so overlapping runs work (distance 1
                // and length 4 repeat the last byte four times), and growth of out_ leaves the
                // index valid.
                for (size_t k = 0; k < len; ++k) out_.push_back(out_[start + k]);
            }
            // 286 and 287 carry no meaning: read and ignored.
        }
    }

    BitReader br_;
    std::vector<unsigned char>& out_;
    size_t maxOut_;
};

// ---------------------------------------------------------------------------
// Scanlines

uint32_t be32(const unsigned char* p)
{
    // Reads a big-endian 32-bit value.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

unsigned paeth(int a, int b, int c)
{
    // Picks the neighbour closest to a + b - c, preferring a, then b on ties; a=10, b=20, c=15
    // give p=15 and distances 5, 5 and 0, so c is chosen.
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return unsigned(a);
    if (pb <= pc) return unsigned(b);
    return unsigned(c);
}

// Unfilters one scanline in place; prev is the previous unfiltered scanline
// or null for the first.
int unfilterLine(unsigned char* line, const unsigned char* prev, unsigned filter, size_t byteWidth, size_t length)
{
    switch (filter) {
    case 0:
        break;
    case 1:
        // The first byteWidth bytes have no left neighbour and stay unchanged.
        for (size_t i = byteWidth; i < length; ++i) line[i] = static_cast<unsigned char>(line[i] + line[i - byteWidth]);
        break;
    case 2:
        // With no previous row the added value is zero, so the line is left as it is.
        if (prev)
            for (size_t i = 0; i < length; ++i) line[i] = static_cast<unsigned char>(line[i] + prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < length; ++i) {
            unsigned left = i >= byteWidth ? line[i - byteWidth] : 0;
            unsigned up = prev ? prev[i] : 0;
            // The sum is taken in unsigned before halving, so 200 + 200 does not wrap and gives
            // 200.
            line[i] = static_cast<unsigned char>(line[i] + ((left + up) >> 1));
        }
        break;
    case 4:
        for (size_t i = 0; i < length; ++i) {
            int left = i >= byteWidth ? line[i - byteWidth] : 0;
            int up = prev ? prev[i] : 0;
            int ul = (prev && i >= byteWidth) ? prev[i - byteWidth] : 0;
            line[i] = static_cast<unsigned char>(line[i] + paeth(left, up, ul));
        }
        break;
    default:
        // Filter types above 4 return 36.
        return 36;
    }
    return 0;
}

// Unfilters h scanlines of w pixels starting at in (filter byte + bytes each)
// into out as h rows of (w * bpp + 7) / 8 bytes.
int unfilterImage(unsigned char* out, const unsigned char* in, uint64_t w, uint64_t h, unsigned bpp)
{
    // byteWidth is the size of one whole pixel in bytes and is at least 1; 24 bits per pixel give
    // 3, and 2 bits give 1.
    const size_t byteWidth = (bpp + 7) / 8;
    const size_t lineBytes = size_t((w * bpp + 7) / 8);
    const unsigned char* prev = nullptr;
    for (uint64_t y = 0; y < h; ++y) {
        // Each input row is one filter byte followed by lineBytes bytes.
        const unsigned char* src = in + size_t(y) * (lineBytes + 1);
        unsigned char* dst = out + size_t(y) * lineBytes;
        // The row is copied into out first, so the next row can read its unfiltered neighbour from
        // out through prev.
        std::memcpy(dst, src + 1, lineBytes);
        if (int err = unfilterLine(dst, prev, src[0], byteWidth, lineBytes)) return err;
        prev = dst;
    }
    return 0;
}

inline unsigned readBitMsb(const unsigned char* p, uint64_t bit)
{
    // Bit 0 is the most significant bit of byte 0.
    return (p[bit >> 3] >> (7 - (bit & 7))) & 1u;
}
inline void setBitMsb(unsigned char* p, uint64_t bit, unsigned v)
{
    // Only sets bits, so the destination must start zeroed; raw and rgba are allocated filled with
    // zeros.
    if (v) p[bit >> 3] = static_cast<unsigned char>(p[bit >> 3] | (1u << (7 - (bit & 7))));
}

const unsigned kAdamX[7] = {0, 4, 0, 2, 0, 1, 0};
const unsigned kAdamY[7] = {0, 0, 4, 0, 2, 0, 1};
const unsigned kAdamDx[7] = {8, 8, 4, 4, 2, 2, 1};
const unsigned kAdamDy[7] = {8, 8, 8, 4, 4, 2, 2};

void passSize(uint64_t w, uint64_t h, int p, uint64_t& pw, uint64_t& ph)
{
    // A pass holds the pixels at start, start + step and so on; for w=5, pass 1 (start 4, step 8)
    // gives (5-4+7)/8 = 1 column, and w=4 gives none.
    pw = w > kAdamX[p] ? (w - kAdamX[p] + kAdamDx[p] - 1) / kAdamDx[p] : 0;
    ph = h > kAdamY[p] ? (h - kAdamY[p] + kAdamDy[p] - 1) / kAdamDy[p] : 0;
}

unsigned bitsPerPixel(unsigned colorType, unsigned depth)
{
    // Samples per pixel times bits per sample; unknown colour types give 0.
    switch (colorType) {
    case 0: return depth;
    case 2: return 3 * depth;
    case 3: return depth;
    case 4: return 2 * depth;
    case 6: return 4 * depth;
    default: return 0;
    }
}

bool depthAllowed(unsigned colorType, unsigned depth)
{
    switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 2: return depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

} // namespace

int png_Inflate(const unsigned char* in, size_t size, std::vector<unsigned char>& out, size_t maxOut)
{
    // Two header bytes precede the compressed data.
    if (size < 2) return 53;
    unsigned cmf = in[0], flg = in[1];
    // The two header bytes, read as one big-endian number, must be a multiple of 31.
    if ((cmf * 256 + flg) % 31 != 0) return 24;
    if ((cmf & 15) != 8 || (cmf >> 4) > 7) return 25;
    // A header with bit 5 of the second byte set returns 26; bytes after the final block are never
    // read.
    if (flg & 32) return 26;
    Inflater inf(in + 2, size - 2, out, maxOut);
    return inf.run();
}

void PngDecoder::decode(const unsigned char* data, size_t size, std::vector<unsigned char>& rgba)
{
    // Resets info_, so nothing from an earlier decode remains.
    info_ = Info();
    rgba.clear();
    Info& I = info_;
    auto fail = [&](int code) { I.error = code; };

    if (!data || size == 0) return fail(48);
    // Fields are read below up to data[28], so at least 29 bytes are needed.
    if (size <= 28) return fail(27);
    static const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (std::memcmp(data, sig, 8) != 0) return fail(28);
    // The first chunk type sits at byte 12, after the 8 signature bytes and the 4-byte length.
    if (std::memcmp(data + 12, "IHDR", 4) != 0) return fail(29);
    I.width = be32(data + 16);
    I.height = be32(data + 20);
    I.bitDepth = data[24];
    I.colorType = data[25];
    I.compressionMethod = data[26];
    I.filterMethod = data[27];
    I.interlaceMethod = data[28];
    if (I.compressionMethod != 0) return fail(32);
    if (I.filterMethod != 0) return fail(33);
    if (I.interlaceMethod > 1) return fail(34);
    if (I.colorType != 0 && I.colorType != 2 && I.colorType != 3 && I.colorType != 4 && I.colorType != 6)
        return fail(31);
    if (!depthAllowed(I.colorType, I.bitDepth)) return fail(37);
    const uint64_t w = I.width, h = I.height;
    if (w == 0 || h == 0) return fail(ErrEmptyImage);
    // The caps are checked before any size math; w * h is formed in 64 bits.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) return fail(ErrImageTooLarge);

    // Chunks.
    std::vector<unsigned char> idat;
    // 33 is the end of the first chunk: 8 signature bytes, then length, type, 13 data bytes and a
    // 4-byte trailer.
    size_t pos = 33;
    for (;;) {
        // The loop ends only at IEND; fewer than 9 bytes left before it returns 30.
        if (pos > size || size - pos < 9) return fail(30);
        uint32_t len = be32(data + pos);
        if (len & 0x80000000u) return fail(63);
        // The body must fit inside the data; the 4 trailer bytes are skipped unread, and an
        // overshoot is caught by the pos > size test on the next turn.
        if (uint64_t(pos) + 8 + len > size) return fail(35);
        const unsigned char* type = data + pos + 4;
        const unsigned char* body = data + pos + 8;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            // IDAT bodies are joined in the order they appear.
            idat.insert(idat.end(), body, body + len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            size_t entries = len / 3;
            if (entries > 256) return fail(38);
            // Each entry becomes four bytes with alpha 255 until a tRNS chunk sets it.
            I.palette.assign(entries * 4, 255);
            for (size_t i = 0; i < entries; ++i) {
                I.palette[4 * i] = body[3 * i];
                I.palette[4 * i + 1] = body[3 * i + 1];
                I.palette[4 * i + 2] = body[3 * i + 2];
            }
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (I.colorType == 3) {
                // At most one alpha byte per palette entry read so far, so a nonzero tRNS before
                // PLTE returns 39.
                if (len > I.palette.size() / 4) return fail(39);
                for (size_t i = 0; i < len; ++i) I.palette[4 * i + 3] = body[i];
            } else if (I.colorType == 0) {
                if (len != 2) return fail(40);
                // A grey key is stored in all three key fields; the conversion compares it against
                // keyRed.
                I.keyRed = I.keyGreen = I.keyBlue = (unsigned(body[0]) << 8) | body[1];
                I.keyDefined = true;
            } else if (I.colorType == 2) {
                if (len != 6) return fail(41);
                I.keyRed = (unsigned(body[0]) << 8) | body[1];
                I.keyGreen = (unsigned(body[2]) << 8) | body[3];
                I.keyBlue = (unsigned(body[4]) << 8) | body[5];
                I.keyDefined = true;
            } else {
                return fail(42);
            }
        } else if (!(type[0] & 32)) {
            return fail(69);
        }
        // 12 is the length, type and trailer fields around the body.
        pos += 12 + size_t(len);
    }

    const unsigned bpp = bitsPerPixel(I.colorType, I.bitDepth);
    const bool interlaced = I.interlaceMethod == 1;

    // What the inflated data must hold: every scanline with its filter byte.
    uint64_t expected = 0;
    if (!interlaced) {
        // For example, w=3 with 24 bits per pixel gives (72+7)/8 = 9 data bytes plus the filter
        // byte, so 10 bytes per row.
        expected = h * ((w * bpp + 7) / 8 + 1);
    } else {
        for (int p = 0; p < 7; ++p) {
            uint64_t pw, ph;
            passSize(w, h, p, pw, ph);
            if (pw && ph) expected += ph * ((pw * bpp + 7) / 8 + 1);
        }
    }

    std::vector<unsigned char> scan;
    // The reserve is bounded by eight times the compressed size plus 65536, so a tiny input cannot
    // reserve a huge buffer.
    scan.reserve(size_t(std::min<uint64_t>(expected, uint64_t(idat.size()) * 8 + 65536)));
    // With maxOut set to expected, more data than the rows need stops the inflate with an error.
    if (int err = png_Inflate(idat.data(), idat.size(), scan, size_t(expected))) return fail(err);
    if (scan.size() < expected) return fail(ErrInflateTooShort);
    std::vector<unsigned char>().swap(idat);

    // The raw image: rows of pixels, below 8 bits a pixel one continuous bit stream.
    std::vector<unsigned char> raw(size_t((w * h * bpp + 7) / 8), 0);
    if (!interlaced) {
        if (bpp >= 8) {
            if (int err = unfilterImage(raw.data(), scan.data(), w, h, bpp)) return fail(err);
        } else {
            // Rows in scan are padded to whole bytes while raw is one bit stream; with w=3 at 1
            // bit, row 1 starts at bit 8 of rows but at bit 3 of raw.
            const uint64_t lineBytes = (w * bpp + 7) / 8;
            std::vector<unsigned char> rows(size_t(lineBytes * h));
            if (int err = unfilterImage(rows.data(), scan.data(), w, h, bpp)) return fail(err);
            const uint64_t lineBits = w * bpp;
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t b = 0; b < lineBits; ++b)
                    setBitMsb(raw.data(), y * lineBits + b, readBitMsb(rows.data(), y * lineBytes * 8 + b));
        }
    } else {
        size_t offset = 0;
        for (int p = 0; p < 7; ++p) {
            uint64_t pw, ph;
            passSize(w, h, p, pw, ph);
            if (!pw || !ph) continue;
            const uint64_t lineBytes = (pw * bpp + 7) / 8;
            std::vector<unsigned char> rows(size_t(lineBytes * ph));
            if (int err = unfilterImage(rows.data(), scan.data() + offset, pw, ph, bpp)) return fail(err);
            // Pass data follow one another in scan, each row with its filter byte.
            offset += size_t(ph * (lineBytes + 1));
            for (uint64_t y = 0; y < ph; ++y) {
                for (uint64_t x = 0; x < pw; ++x) {
                    // Maps pass pixel (x, y) to its place in the full image.
                    uint64_t dx = kAdamX[p] + x * kAdamDx[p];
                    uint64_t dy = kAdamY[p] + y * kAdamDy[p];
                    if (bpp >= 8) {
                        size_t bytes = bpp / 8;
                        std::memcpy(raw.data() + size_t((dy * w + dx) * bytes),
                                    rows.data() + size_t(y * lineBytes + x * bytes), bytes);
                    } else {
                        for (unsigned b = 0; b < bpp; ++b)
                            setBitMsb(raw.data(), (dy * w + dx) * bpp + b,
                                      readBitMsb(rows.data(), y * lineBytes * 8 + x * bpp + b));
                    }
                }
            }
        }
    }
    std::vector<unsigned char>().swap(scan);

    // Conversion to 8-bit RGBA.
    const size_t pixels = size_t(w * h);
    // 8-bit RGBA is already in the output layout, so raw is handed over without copying.
    if (I.colorType == 6 && I.bitDepth == 8) {
        rgba.swap(raw);
        return;
    }
    rgba.assign(pixels * 4, 0);
    unsigned char* o = rgba.data();
    const unsigned char* r = raw.data();
    const unsigned depth = I.bitDepth;
    for (size_t i = 0; i < pixels; ++i, o += 4) {
        switch (I.colorType) {
        case 0: {
            unsigned sample, grey;
            if (depth == 8) {
                sample = grey = r[i];
            } else if (depth == 16) {
                sample = (unsigned(r[2 * i]) << 8) | r[2 * i + 1];
                // 16-bit grey keeps the high byte, while the key is compared against the full
                // 16-bit sample.
                grey = r[2 * i];
            } else {
                sample = 0;
                for (unsigned b = 0; b < depth; ++b) sample = (sample << 1) | readBitMsb(r, uint64_t(i) * depth + b);
                // Scales the sample to 0..255; depth 2 and sample 2 give 2*255/3 = 170.
                grey = sample * 255 / ((1u << depth) - 1);
            }
            o[0] = o[1] = o[2] = static_cast<unsigned char>(grey);
            o[3] = (I.keyDefined && sample == I.keyRed) ? 0 : 255;
            break;
        }
        case 2:
            if (depth == 8) {
                const unsigned char* s = r + 3 * i;
                o[0] = s[0];
                o[1] = s[1];
                o[2] = s[2];
                // Each 8-bit channel is compared against the key, so a key value above 255 never
                // matches.
                o[3] = (I.keyDefined && s[0] == I.keyRed && s[1] == I.keyGreen && s[2] == I.keyBlue) ? 0 : 255;
            } else {
                const unsigned char* s = r + 6 * i;
                unsigned cr = (unsigned(s[0]) << 8) | s[1];
                unsigned cg = (unsigned(s[2]) << 8) | s[3];
                unsigned cb = (unsigned(s[4]) << 8) | s[5];
                // 16-bit channels keep their high bytes; the key is compared against the full
                // values.
                o[0] = s[0];
                o[1] = s[2];
                o[2] = s[4];
                o[3] = (I.keyDefined && cr == I.keyRed && cg == I.keyGreen && cb == I.keyBlue) ? 0 : 255;
            }
            break;
        case 3: {
            unsigned index = 0;
            if (depth == 8) {
                index = r[i];
            } else {
                for (unsigned b = 0; b < depth; ++b) index = (index << 1) | readBitMsb(r, uint64_t(i) * depth + b);
            }
            // An index past the palette clears the output and returns 46 at depth 8, otherwise 47.
            if (size_t(index) >= I.palette.size() / 4) {
                rgba.clear();
                return fail(depth == 8 ? 46 : 47);
            }
            // Copies the palette's RGBA entry, including any alpha from tRNS.
            std::memcpy(o, &I.palette[4 * size_t(index)], 4);
            break;
        }
        case 4:
            if (depth == 8) {
                o[0] = o[1] = o[2] = r[2 * i];
                o[3] = r[2 * i + 1];
            } else {
                // For 16-bit grey with alpha, the high bytes of the two samples sit at offsets 0
                // and 2.
                o[0] = o[1] = o[2] = r[4 * i];
                o[3] = r[4 * i + 2];
            }
            break;
        case 6: // 16 bits
            // For 16-bit RGBA, each channel keeps its high byte, at even offsets.
            o[0] = r[8 * i];
            o[1] = r[8 * i + 2];
            o[2] = r[8 * i + 4];
            o[3] = r[8 * i + 6];
            break;
        default:
            break;
        }
    }
}
