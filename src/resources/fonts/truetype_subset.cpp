// Recording the glyphs of a subset and writing the subset program.
#include <cstring>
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

// The wrapping sum of the big-endian words, a final partial word padded with
// zero bytes.
uint32_t checkSum(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) sum += (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) | p[i + 3];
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
    struct Written {
        std::string tag;
        uint32_t offset = 0;  // in the body
        uint32_t length = 0;
        bool present = false;
    };
    std::vector<Written> written;
    std::vector<uint8_t> body;
    size_t headAt = 0;
    bool longLoca = indexToLocFormat != 0;

    auto pad = [&body]() {
        while (body.size() % 4) body.push_back(0);
    };

    // The new loca, filled while glyf is written.
    std::vector<uint32_t> newLoca(size_t(numGlyphs) + 1, 0);

    for (const std::string& tag : keptTables) {
        Written w;
        w.tag = tag;
        const TableEntry* src = nullptr;
        for (const TableEntry& t : tables)
            if (std::memcmp(t.tag, tag.data(), 4) == 0) src = &t;
        if (!src) {
            written.push_back(w);
            continue;
        }
        w.present = true;
        w.offset = uint32_t(body.size());
        if (tag == "glyf") {
            uint64_t glyfStart = body.size();
            std::vector<uint8_t> chunk(kChunk);
            for (int g = 0; g < numGlyphs; ++g) {
                uint64_t rel = body.size() - glyfStart;
                newLoca[size_t(g)] = uint32_t(longLoca ? rel : rel / 2);
                uint64_t start, length;
                if (!glyphKept[size_t(g)] || !glyphRange(g, &start, &length)) continue;
                for (uint64_t done = 0; done < length;) {
                    size_t n = size_t(std::min<uint64_t>(kChunk, length - done));
                    readAt(start + done, chunk.data(), n);
                    body.insert(body.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
                    done += n;
                }
                // Short offsets count 16-bit words: keep every glyph even.
                if (!longLoca && (body.size() - glyfStart) % 2) body.push_back(0);
            }
            uint64_t rel = body.size() - glyfStart;
            newLoca[numGlyphs] = uint32_t(longLoca ? rel : rel / 2);
        } else if (tag == "loca") {
            for (uint32_t v : newLoca) longLoca ? put32(body, v) : put16(body, v);
        } else if (tag == "hmtx") {
            for (int g = 0; g < numberOfHMetrics; ++g) {
                put16(body, hmtx[size_t(g)].advanceWidth);
                put16(body, uint16_t(hmtx[size_t(g)].leftSideBearing));
            }
            for (int g = numberOfHMetrics; g < numGlyphs; ++g) put16(body, uint16_t(hmtx[size_t(g)].leftSideBearing));
        } else if (tag == "head") {
            headAt = body.size();
            std::vector<uint8_t> h = head_;
            set32(&h[8], 0);  // checkSumAdjustment, filled in at the end
            body.insert(body.end(), h.begin(), h.end());
        } else if (tag == "hhea") {
            std::vector<uint8_t> h = hhea_;
            h[34] = uint8_t(numberOfHMetrics >> 8);
            h[35] = uint8_t(numberOfHMetrics);
            body.insert(body.end(), h.begin(), h.end());
        } else {
            std::vector<uint8_t> chunk(kChunk);
            for (uint64_t done = 0; done < src->length;) {
                size_t n = size_t(std::min<uint64_t>(kChunk, src->length - done));
                readAt(uint64_t(src->offset) + done, chunk.data(), n);
                body.insert(body.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
                done += n;
            }
        }
        w.length = uint32_t(body.size() - w.offset);
        pad();
        written.push_back(w);
    }

    uint16_t count = uint16_t(written.size());
    uint16_t selector = 0;
    while ((2u << selector) <= count) ++selector;
    uint16_t range = uint16_t(16u << selector);
    uint32_t dirSize = 12 + 16 * uint32_t(count);

    std::vector<uint8_t> file;
    file.reserve(dirSize + body.size());
    put32(file, sfntVersion);
    put16(file, count);
    put16(file, range);
    put16(file, selector);
    put16(file, uint16_t(count * 16 - range));
    for (const Written& w : written) {
        file.insert(file.end(), w.tag.begin(), w.tag.end());
        put32(file, w.present ? checkSum(body.data() + w.offset, w.length) : 0);
        put32(file, dirSize + w.offset);
        put32(file, w.length);
    }
    file.insert(file.end(), body.begin(), body.end());
    bool haveHead = false;
    for (const Written& w : written) haveHead |= w.tag == "head" && w.present;
    if (haveHead) set32(&file[dirSize + headAt + 8], 0xB1B0AFBAu - checkSum(file.data(), file.size()));
    totalLength = uint32_t(file.size());
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}
