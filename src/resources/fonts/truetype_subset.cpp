// Recording the glyphs of a subset and writing the subset program.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "resources/fonts/truetype.h"

namespace {

// Composite glyphs nest at most this deep; deeper parts are not followed.
const int kMaxCompositeDepth = 32;
const size_t kChunk = 4096;

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

void set32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint8_t* store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
    return p + 2;
}

uint8_t* store32(uint8_t* p, uint32_t v)
{
    set32(p, v);
    return p + 4;
}

// The wrapping sum of the big-endian words, a final partial word padded with
// zero bytes.
uint32_t checkSum(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t word;  // big-endian in the program
        std::memcpy(&word, p + i, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap32(word);
#endif
        sum += word;
    }
    if (i < n) {
        uint8_t last[4] = {0, 0, 0, 0};
        std::memcpy(last, p + i, n - i);
        sum += (uint32_t(last[0]) << 24) | (uint32_t(last[1]) << 16) | (uint32_t(last[2]) << 8) | last[3];
    }
    return sum;
}

}  // namespace

void Gf_TrueTypeFont::markGlyphUsed(int glyph)
{
    if (!subset || glyph < 0 || glyph >= numGlyphs || glyphKept.size() != numGlyphs || glyphKept[size_t(glyph)]) return;
    // The whole closure of composite parts, walked with a stack; a glyph is
    // looked at once (glyphKept is the visited set) and nesting is capped.
    std::vector<std::pair<int, int>> todo = {{glyph, 0}};
    glyphKept[size_t(glyph)] = 1;
    std::vector<uint8_t> data;
    while (!todo.empty()) {
        auto [g, depth] = todo.back();
        todo.pop_back();
        uint64_t start, length;
        if (!glyphRange(g, &start, &length) || length < 10) continue;
        data.resize(size_t(length));
        readAt(start, data.data(), data.size());
        if (int16_t(be16(data.data())) != -1) continue;  // a simple glyph
        size_t pos = 10;
        for (;;) {
            if (pos + 4 > data.size()) break;
            uint16_t flags = be16(&data[pos]);
            uint16_t index = be16(&data[pos + 2]);
            pos += 4;
            if (index >= 1 && index < numGlyphs && !glyphKept[index]) {
                glyphKept[index] = 1;
                if (depth + 1 < kMaxCompositeDepth) todo.push_back({index, depth + 1});
            }
            pos += (flags & 0x0001) ? 4 : 2;
            if (flags & 0x0008)
                pos += 2;
            else if (flags & 0x0040)
                pos += 4;
            else if (flags & 0x0080)
                pos += 8;
            if (!(flags & 0x0020)) break;
        }
    }
}

void Gf_TrueTypeFont::writeSubset(std::ostream& out)
{
    std::string program;
    writeSubset(program);
    out.write(program.data(), std::streamsize(program.size()));
}

void Gf_TrueTypeFont::writeSubset(std::string& program)
{
    struct Written {
        std::string tag;
        uint32_t offset = 0;  // in the program
        uint32_t length = 0;
        bool present = false;
    };
    const bool longLoca = indexToLocFormat != 0;
    const uint16_t count = uint16_t(keptTables.size());
    const uint32_t dirSize = 12 + 16 * uint32_t(count);

    // The source of every kept table (the last one listed with its tag), and
    // room for the whole program at once: the directory, every table as it
    // is read (each lies inside the font file), glyf with the kept glyphs
    // only, loca and hmtx as written, and padding.
    std::vector<const TableEntry*> sources;
    uint64_t room = dirSize;
    for (const std::string& tag : keptTables) {
        const TableEntry* src = nullptr;
        for (const TableEntry& t : tables)
            if (std::memcmp(t.tag, tag.data(), 4) == 0) src = &t;
        sources.push_back(src);
        if (!src) continue;
        if (tag == "glyf") {
            for (int g = 0; g < numGlyphs; ++g) {
                uint64_t start, length;
                if (glyphKept[size_t(g)] && glyphRange(g, &start, &length)) room += length + 1;
            }
        } else if (tag == "loca") {
            room += (uint64_t(numGlyphs) + 1) * (longLoca ? 4 : 2);
        } else if (tag == "hmtx") {
            room += 4 * uint64_t(numberOfHMetrics) + 2 * uint64_t(numGlyphs - numberOfHMetrics);
        } else {
            room += src->length;
        }
        room += 3;
    }
    program.clear();
    program.reserve(size_t(room));
    program.resize(dirSize);  // the directory is filled in at the end

    // n more bytes at the end of the program; where they start.
    auto grow = [&program](size_t n) {
        const size_t at = program.size();
        program.resize(at + n);
        return reinterpret_cast<uint8_t*>(&program[at]);
    };
    // Table bytes from the font, in chunks, appended as they are read (no
    // room is zero-filled first).
    char chunk[kChunk];
    auto copy = [&](uint64_t from, uint64_t length) {
        for (uint64_t done = 0; done < length;) {
            size_t n = size_t(std::min<uint64_t>(kChunk, length - done));
            readAt(from + done, chunk, n);
            program.append(chunk, n);
            done += n;
        }
    };

    // The new loca, filled while glyf is written.
    std::vector<uint32_t> newLoca(size_t(numGlyphs) + 1, 0);
    std::vector<Written> written;
    size_t headAt = 0;
    size_t i = 0;
    for (const std::string& tag : keptTables) {
        const TableEntry* src = sources[i++];
        Written w;
        w.tag = tag;
        if (!src) {
            written.push_back(w);
            continue;
        }
        w.present = true;
        w.offset = uint32_t(program.size());
        if (tag == "glyf") {
            const uint64_t glyfStart = program.size();
            for (int g = 0; g < numGlyphs; ++g) {
                uint64_t rel = program.size() - glyfStart;
                newLoca[size_t(g)] = uint32_t(longLoca ? rel : rel / 2);
                uint64_t start, length;
                if (!glyphKept[size_t(g)] || !glyphRange(g, &start, &length)) continue;
                copy(start, length);
                // Short offsets count 16-bit words: keep every glyph even.
                if (!longLoca && (program.size() - glyfStart) % 2) program.push_back('\0');
            }
            uint64_t rel = program.size() - glyfStart;
            newLoca[numGlyphs] = uint32_t(longLoca ? rel : rel / 2);
        } else if (tag == "loca") {
            uint8_t* p = grow(newLoca.size() * (longLoca ? 4 : 2));
            for (uint32_t v : newLoca) p = longLoca ? store32(p, v) : store16(p, v);
        } else if (tag == "hmtx") {
            uint8_t* p = grow(4 * size_t(numberOfHMetrics) + 2 * size_t(numGlyphs - numberOfHMetrics));
            for (int g = 0; g < numberOfHMetrics; ++g) {
                p = store16(p, hmtx[size_t(g)].advanceWidth);
                p = store16(p, uint16_t(hmtx[size_t(g)].leftSideBearing));
            }
            for (int g = numberOfHMetrics; g < numGlyphs; ++g)
                p = store16(p, uint16_t(hmtx[size_t(g)].leftSideBearing));
        } else if (tag == "head") {
            headAt = program.size();
            uint8_t* p = grow(head_.size());
            std::memcpy(p, head_.data(), head_.size());
            set32(p + 8, 0);  // checkSumAdjustment, filled in at the end
        } else if (tag == "hhea") {
            uint8_t* p = grow(hhea_.size());
            std::memcpy(p, hhea_.data(), hhea_.size());
            store16(p + 34, numberOfHMetrics);
        } else {
            copy(src->offset, src->length);
        }
        w.length = uint32_t(program.size() - w.offset);
        while (program.size() % 4) program.push_back('\0');
        written.push_back(w);
    }

    uint16_t selector = 0;
    while ((2u << selector) <= count) ++selector;
    uint16_t range = uint16_t(16u << selector);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&program[0]);
    std::vector<uint8_t> dir;
    dir.reserve(dirSize);
    put32(dir, sfntVersion);
    put16(dir, count);
    put16(dir, range);
    put16(dir, selector);
    put16(dir, uint16_t(count * 16 - range));
    // Every table starts on a multiple of 4 and is padded with zeros, as is
    // the directory: the sum over the whole program is the directory's sum
    // plus the tables' sums.
    uint32_t tableSums = 0;
    for (const Written& w : written) {
        const uint32_t sum = w.present ? checkSum(bytes + w.offset, w.length) : 0;
        tableSums += sum;
        dir.insert(dir.end(), w.tag.begin(), w.tag.end());
        put32(dir, sum);
        put32(dir, w.present ? w.offset : dirSize);
        put32(dir, w.length);
    }
    std::memcpy(bytes, dir.data(), dirSize);
    bool haveHead = false;
    for (const Written& w : written) haveHead |= w.tag == "head" && w.present;
    if (haveHead) set32(bytes + headAt + 8, 0xB1B0AFBAu - (checkSum(bytes, dirSize) + tableSums));
    totalLength = uint32_t(program.size());
}
