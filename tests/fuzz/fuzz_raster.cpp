// libFuzzer target: a path, a line style, a matrix and a blend mode from the
// input, filled and stroked into one- and four-channel pixmaps, then an
// image painted through the same matrix.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/pixmap.h"
#include "render/paint_image.h"
#include "render/scan_convert.h"

namespace {

// One path element: a point and a command code from the fixed set chosen in the entry point.
struct El {
    double x, y;
    int command;
};

// Reads the input front to back. Past the end, byte() returns 0, so every later read still yields
// a value and parsing never fails.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool more() const { return pos_ < n_; }
    uint8_t byte() { return pos_ < n_ ? d_[pos_++] : 0; }
    // Mostly moderate coordinates, sometimes hostile ones.
    double number()
    {
        // Tags 0xF0 to 0xFF index this table by tag % 10, so the first six entries can each be
        // reached by two tags.
        static const double specials[] = {NAN, INFINITY, -INFINITY, 1e20, -1e20, 1e300, 1e-300, 0, 1e12, 4194304.5};
        const uint8_t tag = byte();
        if (tag >= 0xF0) return specials[tag % 10];
        const unsigned hi = byte();
        const unsigned lo = byte();
        // Any other tag is followed by a big-endian signed 16-bit value in 1/64 units, from -512
        // to just under 512. For example, bytes 0x01 0x00 give 256 / 64 = 4.0. The tag byte is
        // consumed either way.
        const int v = int16_t(uint16_t(hi << 8 | lo));
        return v / 64.0;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14) return 0;
    gf_LogSetSink([](Gf_LogLevel, const std::string&) {});
    Reader in(data, size);
    const uint8_t flags = in.byte();
    Gf_Matrix ctm(in.number(), in.number(), in.number(), in.number(), in.number(), in.number());
    Gf_StrokeStyle style;
    style.width = in.number();
    style.cap = in.byte() % 4;
    style.join = in.byte() % 4;
    style.miterLimit = in.number();
    // From 0 to 8 dash entries, and only that many numbers are read.
    style.dashCount = in.byte() % 9;
    for (int i = 0; i < style.dashCount; ++i) style.dashes[i] = in.number();
    style.dashPhase = in.number();
    const int mode = in.byte() % 20;
    std::vector<El> path;
    // Each element uses 3 to 7 bytes, since each of its two numbers takes 1 or 3 bytes and the
    // command takes one. At most 2000 elements are read.
    while (in.more() && path.size() < 2000) {
        static const int commands[] = {1, 2, 3, 79};
        path.push_back({in.number(), in.number(), commands[in.byte() % 4]});
    }
    const Gf_PathView view = Gf_PathView::of(path);

    Gf_Pixmap mask(Gf_IRect(-3, -2, 61, 46), 1, 0);
    gf_FillPathMask(&mask, view, flags & 1, Gf_IRect(-8, 0, 50, 40), ctm);
    gf_StrokePathMask(&mask, view, style, mask.area(), ctm);
    Gf_Pixmap rgba(Gf_IRect(0, 0, 64, 48), 4, 0);
    const unsigned char colour[3] = {200, 30, 90};
    // Bit 1 of flags decides whether the mask is passed. The last argument is (flags >> 2) / 63,
    // from 0 to 1; flags 0x80 gives 32/63.
    gf_StrokePath(view, style, &rgba, colour, (flags & 2) ? &mask : nullptr, Gf_Pixmap::BlendMode(mode), ctm,
                  Gf_IRect(1, 1, -1, -1), (flags >> 2) / 63.0);
    Gf_Pixmap grey(Gf_IRect(0, 0, 64, 48), 2, 0);
    gf_StrokePath(view, style, &grey, colour, nullptr, Gf_Pixmap::BlendMode(mode), ctm, grey.area(), 0.5);
    // OR-ing in 1 keeps the alpha byte nonzero.
    const unsigned char record[4] = {uint8_t(flags | 1), 200, 30, 90};  // alpha, then colour
    rgba.blendAny(nullptr, record, &mask, Gf_IRect(2, 2, 40, 30), Gf_Pixmap::BlendMode(mode));
    gf_PaintImage(&rgba, &rgba, rgba.area(), ctm, flags);
    gf_PaintImageBands(&rgba, &mask, ctm, record, 255, rgba.area());
    // Puts back a default sink so code after this run logs normally.
    gf_LogSetSink(Gf_LogSink());
    return 0;
}
