// Throughput of PostScript calculator evaluations, sampled-function
// evaluations, and a one-colorant Separation image (4000 x 3000) converted to
// DeviceRGB through a calculator tint transform into DeviceCMYK.
//
//   bench_colour [MILLION_EVALUATIONS] [IMAGE_WIDTH IMAGE_HEIGHT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/pixmap.h"
#include "file/file.h"
#include "resources/colour/colorspace_param.h"
#include "resources/function/function.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"

namespace {

// Seconds elapsed on the steady clock since the given point.
double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Wraps data in a stream object whose /Length is the data's byte count, e.g. a 5-byte body gives
// /Length 5.
std::string stream(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace

int main(int argc, char** argv)
{
    // Width and height are read only when both are given; a single extra argument keeps 4000 x
    // 3000.
    const double millions = argc > 1 ? std::atof(argv[1]) : 5;
    const int width = argc > 3 ? std::atoi(argv[2]) : 4000;
    const int height = argc > 3 ? std::atoi(argv[3]) : 3000;
    Pdf_ColorSpace::initDeviceColorSpaces();

    std::string samples;
    // 256 triples give 768 bytes, exactly a 16 x 16 grid of three 8-bit outputs.
    for (int i = 0; i < 256; ++i) samples += char(i), samples += char(255 - i), samples += char(i / 2);
    // The objects are numbered in list order, which the Separation's tint reference 3 0 R and the
    // lookups of objects 2, 4 and 5 below rely on.
    const std::string bytes = test_support::classicPdf(
        {"<< /Type /Catalog >>",
         stream("/FunctionType 4 /Domain [0 1] /Range [0 1]",
                "{ dup 0.5 gt { 2 mul 1 sub } { 0.5 mul } ifelse dup mul }"),
         stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                "{ dup 0.2 mul exch dup 0.8 mul exch dup 0.5 mul exch 0.1 mul }"),
         "[/Separation /Spot /DeviceCMYK 3 0 R]",
         stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [16 16] /BitsPerSample 8", samples)},
        "/Root 1 0 R");
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    file->loadXref(new streams::MemoryInputStream(bytes.data(), bytes.size()));
    Pdf_ResourceManager* cache = file->resourceManager;

    Pdf_FunctionR calc = cache->takeFunction(file.get(), Gf_RefR(2, 0), 1, 1);
    Pdf_FunctionR sampled = cache->takeFunction(file.get(), Gf_RefR(5, 0), 2, 3);
    Pdf_ColorSpaceR spot = cache->takeColorSpace(file.get(), Gf_RefR(4, 0));
    // A load failure exits with status 1 before any timing.
    if (!calc || !sampled || !spot) {
        std::fprintf(stderr, "bench: the functions or the space did not load\n");
        return 1;
    }

    const long evaluations = long(millions * 1e6);
    double in[2], out[4], sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < evaluations; ++i) {
        // Inputs cycle over 1024 evenly spaced values from 0 to 1; i = 1023 gives 1.0.
        in[0] = double(i & 1023) / 1023.0;
        calc->eval(in, 1, out, 1);
        sink += out[0];
    }
    double t = seconds(start);
    std::printf("calculator: %ld evaluations in %.3f s, %.2f million per second\n", evaluations, t,
                evaluations / t / 1e6);

    start = std::chrono::steady_clock::now();
    for (long i = 0; i < evaluations; ++i) {
        in[0] = double(i & 1023) / 1023.0;
        // The second input advances once per 1024 evaluations, so the pair sweeps a 1024 x 1024
        // grid.
        in[1] = double((i >> 10) & 1023) / 1023.0;
        sampled->eval(in, 2, out, 3);
        sink += out[1];
    }
    t = seconds(start);
    std::printf("sampled, 2 inputs: %ld evaluations in %.3f s, %.2f million per second\n", evaluations, t,
                evaluations / t / 1e6);

    Gf_Pixmap src(0, 0, width, height, 2);
    Gf_Pixmap dst(0, 0, width, height, 4);
    uint32_t seed = 1;
    for (size_t i = 0; i < src.byteCount(); ++i) {
        // A linear congruential step; the top eight bits of the state feed each odd byte, and
        // every even byte is 255.
        seed = seed * 1103515245u + 12345u;
        src.samples[i] = (i & 1) ? static_cast<unsigned char>(seed >> 24) : 255;
    }
    start = std::chrono::steady_clock::now();
    // One call converts the whole image, so the timing covers all of it.
    spot->convertPixmap(Pdf_ColorSpace::deviceRgb, &src, &dst);
    t = seconds(start);
    std::printf("separation image %dx%d to DeviceRGB: %.3f s, %.1f million pixels per second\n", width, height, t,
                double(width) * height / t / 1e6);
    // Reading sink gives the evaluation loops an observable result; the status is 2 only if the
    // sums land exactly on 12345.678.
    return sink == 12345.678 ? 2 : 0;
}
