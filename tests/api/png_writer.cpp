/*
 * Encodes a TestPng into PNG bytes for the tests. makePng packs each row, or each Adam7 pass's
 * sub-rows, into scanline bytes with packRow, filters them with filterRows, and compresses the
 * result with zlib in the chosen mode. It then writes IHDR, the extra chunks, PLTE, tRNS, the IDAT
 * data and IEND through appendChunk. One row counter runs across all passes, so the cycling filter
 * choice continues from pass to pass.
 */
#include "png_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

unsigned testChannels(unsigned colorType)
{
    // Colour types 2, 4 and 6 have 3, 2 and 4 channels; grey, palette and any other value give 1.
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

void appendChunk(std::vector<unsigned char>& out, const std::string& type, const std::string& data)
{
    // The length counts the data alone, while the CRC covers the type and data but not the length.
    uint32_t n = uint32_t(data.size());
    unsigned char len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.insert(out.end(), len, len + 4);
    std::string td = type + data;
    out.insert(out.end(), td.begin(), td.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size()));
    unsigned char c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    out.insert(out.end(), c, c + 4);
}

namespace {

// Packs pixels (x0, x0+dx, ...) of row y into scanline bytes.
std::vector<uint8_t> packRow(const TestPng& p, unsigned y, unsigned x0, unsigned dx)
{
    unsigned ch = testChannels(p.colorType);
    std::vector<uint8_t> row;
    uint32_t acc = 0;
    unsigned bits = 0;
    for (unsigned x = x0; x < p.width; x += dx) {
        for (unsigned c = 0; c < ch; ++c) {
            uint16_t s = p.samples[(size_t(y) * p.width + x) * ch + c];
            if (p.depth == 16) {
                row.push_back(uint8_t(s >> 8));
                row.push_back(uint8_t(s));
            } else if (p.depth == 8) {
                row.push_back(uint8_t(s));
            } else {
                // Masking keeps an oversized sample from spilling into its neighbours' bits.
                acc = (acc << p.depth) | (s & ((1u << p.depth) - 1));
                bits += p.depth;
                if (bits == 8) {
                    row.push_back(uint8_t(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    if (bits) row.push_back(uint8_t(acc << (8 - bits)));
    return row;
}

int paethPredictor(int a, int b, int c)
{
    // Paeth picks the neighbour nearest a+b-c, preferring a and then b on ties: a=10, b=20, c=15
    // give p=15 and distances 5, 5, 0, so c wins.
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

void filterRows(const TestPng& p, const std::vector<std::vector<uint8_t>>& rows, std::string& out, unsigned& rowCounter)
{
    unsigned bpp = testChannels(p.colorType) * p.depth;
    // Bytes per pixel, rounded up, so that sub-byte depths still use 1 as the left distance.
    size_t bw = (bpp + 7) / 8;
    // prev starts null on each call, so the first row of every pass predicts from zeros above.
    const std::vector<uint8_t>* prev = nullptr;
    for (const auto& row : rows) {
        // With no fixed filter, rowCounter cycles the types 0..4 and persists across calls.
        int f = p.filter >= 0 ? p.filter : int(rowCounter % 5);
        ++rowCounter;
        out.push_back(char(f));
        for (size_t i = 0; i < row.size(); ++i) {
            int a = i >= bw ? row[i - bw] : 0;
            int b = prev ? (*prev)[i] : 0;
            int c = (prev && i >= bw) ? (*prev)[i - bw] : 0;
            int pred = 0;
            switch (f) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = paethPredictor(a, b, c); break;
            default: pred = 0;
            }
            // The subtraction wraps modulo 256 through the uint8_t cast.
            out.push_back(char(uint8_t(row[i] - pred)));
        }
        prev = &row;
    }
}

std::string deflateData(const std::string& in, int mode)
{
    z_stream z{};
    // Mode 0 uses level 0 (stored blocks), mode 1 uses Z_FIXED (fixed Huffman), and other modes
    // use level 6 with the default strategy; windowBits 15 gives a zlib header and Adler-32.
    int level = mode == 0 ? 0 : 6;
    int strategy = mode == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY;
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound plus slack lets a single Z_FINISH finish the stream; otherwise this throws.
    std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

std::vector<unsigned char> makePng(const TestPng& p)
{
    std::string scan;
    unsigned counter = 0;
    if (!p.interlace) {
        std::vector<std::vector<uint8_t>> rows;
        for (unsigned y = 0; y < p.height; ++y) rows.push_back(packRow(p, y, 0, 1));
        filterRows(p, rows, scan, counter);
    } else {
        static const unsigned sx[7] = {0, 4, 0, 2, 0, 1, 0}, sy[7] = {0, 0, 4, 0, 2, 0, 1};
        static const unsigned dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            // A pass whose start lies outside the picture contributes no bytes: 1x1 uses pass 0
            // alone, and width 3 skips the pass starting at x=4.
            if (p.width <= sx[pass] || p.height <= sy[pass]) continue;
            std::vector<std::vector<uint8_t>> rows;
            for (unsigned y = sy[pass]; y < p.height; y += dy[pass]) rows.push_back(packRow(p, y, sx[pass], dx[pass]));
            filterRows(p, rows, scan, counter);
        }
    }
    std::vector<unsigned char> out = {137, 80, 78, 71, 13, 10, 26, 10};
    std::string ihdr;
    auto be = [&](uint32_t v) {
        ihdr.push_back(char(v >> 24));
        ihdr.push_back(char(v >> 16));
        ihdr.push_back(char(v >> 8));
        ihdr.push_back(char(v));
    };
    be(p.width);
    be(p.height);
    ihdr.push_back(char(p.depth));
    ihdr.push_back(char(p.colorType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(char(p.interlace ? 1 : 0));
    appendChunk(out, "IHDR", ihdr);
    for (const auto& c : p.extraChunks) appendChunk(out, c.first, c.second);
    if (!p.plte.empty()) appendChunk(out, "PLTE", std::string(p.plte.begin(), p.plte.end()));
    if (p.writeTrns) appendChunk(out, "tRNS", std::string(p.trns.begin(), p.trns.end()));
    std::string z = deflateData(scan, p.zlibMode);
    // Split the data over two IDAT chunks when it is long enough.
    size_t half = z.size() > 16 ? z.size() / 2 : z.size();
    appendChunk(out, "IDAT", z.substr(0, half));
    if (half < z.size()) appendChunk(out, "IDAT", z.substr(half));
    appendChunk(out, "IEND", "");
    return out;
}
