// Micro-benchmarks of the pixel core: polygon fill, blend modes, the span
// blender, strokes and curve flattening.
//
//   build/bin/bench_render [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/pixmap.h"
#include "base/pixmap_blend.h"
#include "render/paint_image.h"
#include "render/path_gen.h"
#include "render/scan_convert.h"

namespace {

// Path element: a point plus a command code. starPolygon uses 1 for the first point, 2 for the
// rest, and ends with a command-79 element at the origin.
struct El {
    double x, y;
    int command;
};

// 64-bit linear congruential generator. next keeps the top 53 bits and divides by 2^53, giving a
// value in [0, 1). Every Rng starts from seed 42, so each benchmark gets the same inputs on every
// run.
struct Rng {
    unsigned long long s = 42;
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(s >> 11) / 9007199254740992.0;
    }
};

// A star-shaped polygon of n vertices spread over a size x size box.
std::vector<El> starPolygon(int n, double size)
{
    Rng rng;
    std::vector<El> path;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // r lies in [0.2, 0.5) of size, so size/2 ± r stays inside the box. With size 2000, r is
        // from 400 up to just under 1000.
        const double r = size * (0.2 + 0.3 * rng.next());
        path.push_back({size / 2 + r * std::cos(a), size / 2 + r * std::sin(a), i ? 2 : 1});
    }
    path.push_back({0, 0, 79});
    return path;
}

// Fills every byte with noise. When premultiply is set and there is more than one channel, bytes 1
// .. n-1 of each pixel are scaled by byte 0. For example, 200 with byte 0 = 128 becomes
// 200·128/255 = 100. The product is computed in int, so it cannot overflow.
void fillNoise(Gf_Pixmap& p, bool premultiply)
{
    Rng rng;
    for (size_t i = 0; i < p.byteCount(); ++i) p.samples[i] = (unsigned char)(rng.next() * 256);
    if (premultiply && p.n > 1)
        for (size_t i = 0; i < p.byteCount(); i += p.n)
            for (int c = 1; c < p.n; ++c) p.samples[i + c] = (unsigned char)(p.samples[i + c] * p.samples[i] / 255);
}

void BM_FillPolygon1000(benchmark::State& state)
{
    const auto path = starPolygon(1000, 2000);
    Gf_Pixmap mask(Gf_IRect(0, 0, 2000, 2000), 1, 0);
    for (auto _ : state) {
        // Arg(0) and Arg(1) run the fill with the bool false and true. The mask is not cleared
        // between iterations.
        gf_FillPathMask(&mask, Gf_PathView::of(path), state.range(0) != 0, mask.area(), Gf_Matrix());
        benchmark::DoNotOptimize(mask.samples);
    }
    // Items are all pixels of the box, not only the covered ones.
    state.SetItemsProcessed(state.iterations() * 2000 * 2000);  // pixels of the box
}
BENCHMARK(BM_FillPolygon1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each blend mode, pixmap form through a mask, over 2048 x 2048 pixels.
void BM_BlendMode(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const Gf_IRect r(0, 0, 2048, 2048);
    Gf_Pixmap dst(r, 4), src(r, 4), mask(r, 1);
    fillNoise(dst, true);
    fillNoise(src, false);
    fillNoise(mask, false);
    for (auto _ : state) {
        dst.blendAny(&src, &mask, Gf_Pixmap::BlendMode(mode));
        benchmark::DoNotOptimize(dst.samples);
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
// Modes 0 to 11 plus 15, each cast straight to BlendMode.
BENCHMARK(BM_BlendMode)->DenseRange(0, 11)->Arg(15)->Unit(benchmark::kMillisecond);

// The colour form (a solid colour through a mask), Normal and Multiply.
void BM_BlendColour(benchmark::State& state)
{
    const Gf_IRect r(0, 0, 2048, 2048);
    Gf_Pixmap dst(r, 4), mask(r, 1);
    fillNoise(dst, true);
    fillNoise(mask, false);
    const unsigned char colour[4] = {200, 10, 120, 240};
    for (auto _ : state) {
        dst.blendAny(nullptr, colour, &mask, r, Gf_Pixmap::BlendMode(state.range(0)));
        benchmark::DoNotOptimize(dst.samples);
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(BM_BlendColour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The span blender's kernels over 2048-pixel spans: cover arrays and solid runs.
void BM_SpanBlend(benchmark::State& state)
{
    const bool solid = state.range(1) != 0;
    Gf_Pixmap dst(Gf_IRect(0, 0, 2048, 1), 4);
    fillNoise(dst, true);
    std::vector<unsigned char> covers(2048);
    // i·7 wraps to a byte. Since 7 and 256 share no factor, every coverage value 0..255 occurs
    // exactly 8 times over the 2048 pixels.
    for (int i = 0; i < 2048; ++i) covers[i] = (unsigned char)(i * 7);
    const unsigned char src[4] = {230, 30, 140, 250};
    // range(0) selects the kernel by index (0, 1 or 9). range(1) replaces the cover array with a
    // null pointer for solid runs.
    const Gf_BlendSpanFn fn = gf_BlendSpanFunction(int(state.range(0)));
    for (auto _ : state) {
        fn(dst.samples, src, solid ? nullptr : covers.data(), 200, 2048);
        benchmark::DoNotOptimize(dst.samples);
    }
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_SpanBlend)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({9, 0});

// A 1000-vertex polyline stroked 6 px wide with round joins into 2000 x 2000 pixels.
void BM_StrokePolyline(benchmark::State& state)
{
    auto path = starPolygon(1000, 2000);
    // Dropping the closing element leaves an open polyline, so both ends get caps.
    path.pop_back();  // open
    Gf_StrokeStyle style;
    style.width = 6;
    style.join = 1;
    style.cap = 1;
    if (state.range(0)) {
        // With Arg(1) the stroke is dashed: 20 on, 10 off.
        style.dashCount = 2;
        style.dashes[0] = 20;
        style.dashes[1] = 10;
    }
    Gf_Pixmap dst(Gf_IRect(0, 0, 2000, 2000), 4, 0);
    const unsigned char red[3] = {255, 0, 0};
    for (auto _ : state) {
        gf_StrokePath(Gf_PathView::of(path), style, &dst, red, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(),
                      dst.area(), 1.0);
        benchmark::DoNotOptimize(dst.samples);
    }
}
BENCHMARK(BM_StrokePolyline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FlattenCubics(benchmark::State& state)
{
    Rng rng;
    std::vector<double> c(8 * 1000);
    // 1000 cubics of eight coordinates each, all inside the clip box.
    for (double& v : c) v = rng.next() * 2000;
    Gf_CurveFlattener f;
    f.setClipBox(0, 0, 2000, 2000);
    size_t points = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < c.size(); i += 8) {
            // Cleared per curve, so points.size() is that curve's own count. The counter below
            // averages it over every iteration.
            f.points.clear();
            f.flatten(c[i], c[i + 1], c[i + 2], c[i + 3], c[i + 4], c[i + 5], c[i + 6], c[i + 7]);
            points += f.points.size();
        }
        benchmark::DoNotOptimize(f.points.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);  // curves
    state.counters["points/curve"] = double(points) / (state.iterations() * 1000.0);
}
BENCHMARK(BM_FlattenCubics);

// A 1000 x 800 image painted rotated into 2000 x 2000 pixels.
void BM_PaintImageRotated(benchmark::State& state)
{
    Gf_Pixmap src(Gf_IRect(0, 0, 1000, 800), 4), dst(Gf_IRect(0, 0, 2000, 2000), 4, 0);
    fillNoise(src, true);
    const Gf_Matrix m(1200, 500, -400, 960, 600, 100);
    for (auto _ : state) {
        // Run with the values 255 and 128. The destination is not cleared between iterations.
        gf_PaintImage(&dst, &src, dst.area(), m, int(state.range(0)));
        benchmark::DoNotOptimize(dst.samples);
    }
}
BENCHMARK(BM_PaintImageRotated)->Arg(255)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
