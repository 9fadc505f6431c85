// Timings of the font data code: TrueType subsets of 50 characters, CMap
// program parsing, and CMap lookups and code splitting.
//   fonts_bench SUBSET FONT TEXT_UTF8 [RUNS]   best time of one load+subset
//   fonts_bench CMAP                            parsing and lookups
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "resources/cmap/cmap.h"
#include "resources/fonts/truetype.h"
#include "streams/stream.h"

namespace {

// Seconds on the steady clock, for differences between two calls.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Code points from UTF-8 without validation: the lead byte alone fixes the length, e.g. C3 A9 has
// n = 2, v = 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
std::vector<int> decodeUtf8(const std::string& s)
{
    std::vector<int> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The lead byte keeps 7, 5, 4 or 3 bits for lengths 1 to 4: 0x3F >> 1 = 0x1F, >> 2 = 0x0F,
        // >> 3 = 0x07.
        int v = n == 1 ? c : c & (0x3F >> (n - 1));
        // A sequence cut short by the end of the text uses only the bytes present.
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) v = (v << 6) | (s[i + size_t(k)] & 0x3F);
        out.push_back(v);
        i += size_t(n);
    }
    return out;
}

int subsetBench(const char* path, const std::string& text, int runs)
{
    std::vector<int> chars = decodeUtf8(text);
    double best = 1e9;
    size_t size = 0;
    // Each run loads and subsets afresh, so the best time is one full load plus subset; the size
    // is taken from the last run.
    for (int r = 0; r < runs; ++r) {
        double t0 = now();
        Gf_TrueTypeFont font;
        font.loadFromFile(path, 0);
        font.subset = true;
        // Glyph 0 is kept in every subset, as TrueType's missing-glyph outline.
        font.markGlyphUsed(0);
        for (int c : chars) font.markGlyphUsed(font.charToGlyph(c));
        std::ostringstream out;
        font.writeSubset(out);
        best = std::min(best, now() - t0);
        size = out.str().size();
    }
    std::printf("subset %s: %zu characters, %zu bytes, best %.2f ms\n", path, chars.size(), size, best * 1000);
    return 0;
}

int cmapBench()
{
    const char* file = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UTF16-H";
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double best = 1e9;
    int ranges = 0;
    // Ten parses into fresh CMaps; only the fastest counts.
    for (int r = 0; r < 10; ++r) {
        double t0 = now();
        Pdf_CMapR m(new Pdf_CMap);
        streams::MemoryInputStream s(bytes.data(), bytes.size());
        m->parseCMap(&s);
        best = std::min(best, now() - t0);
        ranges = m->data->rangeCount;
    }
    std::printf("parse UniJIS-UTF16-H: %zu bytes, %d ranges, best %.2f ms (%.1f MB/s)\n", bytes.size(), ranges,
                best * 1000, bytes.size() / best / 1e6);

    Pdf_CMapR uni(new Pdf_CMap);
    double t0 = now();
    // Timed once, so this includes whatever the first load of a named system CMap costs.
    uni->loadSystemCMap("UniJIS-UCS2-H");
    std::printf("first load of UniJIS-UCS2-H: %.2f ms\n", (now() - t0) * 1000);

    // A fixed seed keeps the codes and the text the same from run to run.
    std::mt19937 rng(1);
    std::vector<int> codes(1 << 20);
    for (int& c : codes) c = int(rng() % 0x10000);
    long sum = 0;
    t0 = now();
    for (int rep = 0; rep < 10; ++rep)
        for (int c : codes) sum += uni->lookup(c);
    double t = now() - t0;
    std::printf("lookups: %.1f million per second (checksum %ld)\n", 10.0 * codes.size() / t / 1e6, sum);

    Pdf_CMapR sjis(new Pdf_CMap);
    sjis->loadSystemCMap("90ms-RKSJ-H");
    std::vector<unsigned char> text(1 << 22);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        // Lead bytes 0x88 to 0x8F and trail bytes 0x40 to 0xFB (0x40 + 0xBB), filling 4 MiB in
        // two-byte pairs.
        text[i] = static_cast<unsigned char>(0x88 + rng() % 8);
        text[i + 1] = static_cast<unsigned char>(0x40 + rng() % 0xBC);
    }
    t0 = now();
    const unsigned char* p = text.data();
    const unsigned char* end = p + text.size();
    long n = 0;
    while (p < end) {
        int code;
        // decodeCharCode returns where the next code starts, so n counts codes, not bytes.
        p = sjis->decodeCharCode(p, end, &code);
        sum += sjis->lookup(code);
        ++n;
    }
    t = now() - t0;
    std::printf("decode+lookup 90ms-RKSJ-H: %.1f million codes per second\n", n / t / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // RUNS defaults to 5; an unknown mode or too few arguments prints the usage and exits with 2.
    if (argc >= 4 && std::string(argv[1]) == "SUBSET") return subsetBench(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5);
    if (argc >= 2 && std::string(argv[1]) == "CMAP") return cmapBench();
    std::fprintf(stderr, "usage: fonts_bench SUBSET FONT TEXT [RUNS] | fonts_bench CMAP\n");
    return 2;
}
