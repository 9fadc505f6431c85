// Sampled, exponential and stitching functions loaded from small PDF files.
#include <cmath>
#include <cstdint>
#include <limits>

#include "function/function_fixture.h"

namespace function_test {
namespace {

// Packs values of `bits` bits, most significant bit first, without fill bits.
std::string packBits(const std::vector<uint32_t>& values, int bits)
{
    // Bits build up in acc, most significant first. Only the lowest `have` bits are still
    // unwritten, so bits shifted out past 64 are never needed. Each value must already fit in
    // `bits`, because nothing masks it.
    std::string out;
    uint64_t acc = 0;
    int have = 0;
    for (uint32_t v : values) {
        acc = (acc << bits) | v;
        have += bits;
        while (have >= 8) {
            have -= 8;
            // Emits the oldest full byte. For example, with bits 4 and values 1 2 3, acc reaches
            // 0x123 with 12 bits held, and this writes 0x12 with 4 bits left.
            out.push_back(char((acc >> have) & 0xFF));
        }
    }
    // Pads only the final partial byte with zero bits. Continuing the example, the remaining 4
    // bits 0x3 become 0x30.
    if (have > 0) out.push_back(char((acc << (8 - have)) & 0xFF));
    return out;
}

std::string numbers(const std::vector<double>& v)
{
    std::string s = "[";
    // std::to_string prints six decimals, so -1 is written as -1.000000 in the function
    // dictionary.
    for (double x : v) s += " " + std::to_string(x);
    return s + " ]";
}

// Multilinear interpolation written as a sum over the grid cell's corners,
// each weighted by the product of its per-input weights.
struct SampledOracle {
    std::vector<int> size;
    std::vector<double> domain, decode;
    std::vector<uint32_t> samples;
    int outputs;
    int bits;

    // Computes the expected outputs independently of the library. No /Encode is written by the
    // tests that use this oracle, so the clipped input maps linearly onto 0..size-1. For example,
    // size 5 and domain [-1 1] send input 0 to e = 2, which gives lo = 2 and f = 0.
    std::vector<double> operator()(const std::vector<double>& in) const
    {
        int m = int(size.size());
        std::vector<int> lo(m);
        std::vector<double> f(m);
        for (int i = 0; i < m; ++i) {
            double x = std::min(std::max(in[i], domain[2 * i]), domain[2 * i + 1]);
            double e = (x - domain[2 * i]) * (size[i] - 1) / (domain[2 * i + 1] - domain[2 * i]);
            // Clamps e again after the linear map, so the grid position can never leave 0..size-1.
            e = std::min(std::max(e, 0.0), double(size[i] - 1));
            lo[i] = int(std::floor(e));
            f[i] = e - lo[i];
        }
        std::vector<double> out(outputs);
        // The largest sample value, 2^bits - 1, computed with ldexp so that 32 bits do not
        // overflow an int shift.
        double maxValue = std::ldexp(1.0, bits) - 1;
        for (int j = 0; j < outputs; ++j) {
            double sum = 0;
            // Visits all 2^m corners of the cell. Bit i of c picks the upper neighbour for input
            // i, and that corner's weight multiplies f or 1 - f for each input.
            for (int c = 0; c < (1 << m); ++c) {
                double w = 1;
                long index = 0, stride = 1;
                for (int i = 0; i < m; ++i) {
                    bool up = (c >> i) & 1;
                    w *= up ? f[i] : 1 - f[i];
                    // At the top grid index the upper neighbour is clamped to the same point. Its
                    // weight f is 0 there, so the clamp only keeps the read inside the samples.
                    int at = std::min(lo[i] + (up ? 1 : 0), size[i] - 1);
                    // Input 0 has stride 1, so the first input varies fastest. Samples are
                    // interleaved per grid point, hence index * outputs + j.
                    index += at * stride;
                    stride *= size[i];
                }
                sum += w * samples[size_t(index * outputs + j)];
            }
            // Maps the weighted sum linearly from 0..maxValue onto the output's Decode pair.
            out[j] = decode[2 * j] + sum * (decode[2 * j + 1] - decode[2 * j]) / maxValue;
        }
        return out;
    }
};

TEST(SampledFunction, MultilinearAtEveryDepthWithOneTwoAndThreeInputs)
{
    const std::vector<std::vector<int>> sizes = {{5}, {3, 4}, {2, 3, 2}};
    const int depths[] = {1, 2, 4, 8, 12, 16, 24, 32};
    // A fixed seed and a deterministic generator make the sample data and the inputs repeat
    // identically on every run.
    uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 32);
    };
    for (const auto& size : sizes) {
        for (int bits : depths) {
            SCOPED_TRACE("inputs " + std::to_string(size.size()) + ", bits " + std::to_string(bits));
            SampledOracle o;
            o.size = size;
            o.outputs = 2;
            o.bits = bits;
            o.decode = {0, 1, -2, 3};
            int m = int(size.size());
            // The total sample count is outputs times the product of the sizes, so sizes {2, 3, 2}
            // give 24 samples.
            long count = o.outputs;
            for (int s : size) count *= s;
            for (int i = 0; i < m; ++i) {
                // Input i gets the domain [-1 + i, 1 + 2i], so input 2 spans [1, 5]. Different
                // domains per input catch a library that mixes up the axes.
                o.domain.push_back(-1.0 + i);
                o.domain.push_back(1.0 + 2 * i);
            }
            for (long i = 0; i < count; ++i) {
                uint32_t v = next();
                // Shifting 1u by 32 is undefined, so 32-bit samples take the raw value without a
                // mask.
                o.samples.push_back(bits == 32 ? v : v & ((1u << bits) - 1));
            }
            std::string sizeText = "[";
            for (int s : size) sizeText += " " + std::to_string(s);
            sizeText += " ]";
            FunctionFile f;
            // The Decode pairs [0 1] and [-2 3] keep every output inside the range [-5 5], so
            // range clipping never changes the result and the oracle can ignore it.
            f.stream(5, "/FunctionType 0 /Domain " + numbers(o.domain) + " /Range [-5 5 -5 5] /Size " + sizeText +
                            " /BitsPerSample " + std::to_string(bits) + " /Decode " + numbers(o.decode),
                     packBits(o.samples, bits));
            Pdf_FunctionR fn = f.load(5, m, 2);
            ASSERT_TRUE(fn);
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<double> in(m);
                // Spreads the inputs from 0.5 below the domain to 0.5 above it, so some trials
                // exercise clipping at both ends.
                for (int i = 0; i < m; ++i) in[i] = o.domain[2 * i] - 0.5 + (next() % 1000) / 999.0 * (o.domain[2 * i + 1] - o.domain[2 * i] + 1);
                // Both values come from the same input vector, so any difference is in the
                // interpolation itself.
                std::vector<double> want = o(in), got = eval(fn, in);
                for (int j = 0; j < 2; ++j) EXPECT_NEAR(got[j], want[j], 1e-9) << "trial " << trial << " output " << j;
            }
        }
    }
}

TEST(SampledFunction, HandComputedValues)
{
    FunctionFile f;
    // Size [2], samples 0 and 255: a ramp.
    f.stream(5, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", std::string("\x00\xff", 2));
    // Two inputs, samples 0 10 20 30 with the first input fastest.
    f.stream(6, "/FunctionType 0 /Domain [0 1 0 1] /Range [0 100] /Decode [0 255] /Size [2 2] /BitsPerSample 8",
             std::string("\x00\x0a\x14\x1e", 4));
    // 12 bits: three samples from four bytes; the last one's low bits lie
    // past the data and read as ones.
    f.stream(7, "/FunctionType 0 /Domain [0 2] /Range [0 4095] /Decode [0 4095] /Size [3] /BitsPerSample 12",
             std::string("\x00\x10\x02\x00", 4));
    // 32 bits: FFFFFFFF decodes to the upper bound.
    f.stream(8, "/FunctionType 0 /Domain [0 1] /Range [0 7] /Decode [2 7] /Size [2] /BitsPerSample 32",
             std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8));
    Pdf_FunctionR ramp = f.load(5, 1, 1), grid = f.load(6, 2, 1), twelve = f.load(7, 1, 1), wide = f.load(8, 1, 1);
    ASSERT_TRUE(ramp && grid && twelve && wide);
    // Input 0.25 lies a quarter of the way from sample 0 to sample 255. That is 63.75 of 255,
    // which reads back as 0.25.
    EXPECT_NEAR(eval(ramp, {0.25})[0], 0.25, 1e-12);
    EXPECT_NEAR(eval(ramp, {7})[0], 1.0, 1e-12);  // clipped to the domain
    // The centre of the cell weights all four corners equally: (0 + 10 + 20 + 30) / 4 = 15.
    EXPECT_NEAR(eval(grid, {0.5, 0.5})[0], 15, 1e-12);
    // The point (1, 0) reads the second sample, 10, which confirms that the first input varies
    // fastest.
    EXPECT_NEAR(eval(grid, {1, 0})[0], 10, 1e-12);
    EXPECT_NEAR(eval(grid, {0, 1})[0], 20, 1e-12);
    EXPECT_NEAR(eval(twelve, {0})[0], 1, 1e-12);
    EXPECT_NEAR(eval(twelve, {1})[0], 2, 1e-12);
    EXPECT_NEAR(eval(twelve, {2})[0], 15, 1e-12);
    // The largest 32-bit sample must map exactly onto the upper Decode bound, 7.
    EXPECT_NEAR(eval(wide, {1})[0], 7, 1e-12);
    EXPECT_NEAR(eval(wide, {0})[0], 2, 1e-12);
}

// Domains of zero width and NaN inputs land on the domain's start; results
// stay inside the sample grid (run under ASan).
TEST(SampledFunction, ZeroWidthDomainAndNaNInputStayOnTheGrid)
{
    FunctionFile f;
    // A domain of zero width makes the input-to-grid map divide by zero. Both 0.5 and NaN must
    // still land on a valid sample.
    f.stream(5, "/FunctionType 0 /Domain [0.5 0.5] /Range [0 255] /Decode [0 255] /Size [2] /BitsPerSample 8",
             std::string("\x0a\xc8", 2));
    // An /Encode upper bound of 1e20 sends input 1 far beyond the last grid index. The index has
    // to be clamped to the grid before any sample is read.
    f.stream(6, "/FunctionType 0 /Domain [0 1] /Range [0 255] /Decode [0 255] /Size [2] /BitsPerSample 8 "
                "/Encode [0 100000000000000000000]", std::string("\x0a\xc8", 2));
    Pdf_FunctionR flat = f.load(5, 1, 1), huge = f.load(6, 1, 1);
    ASSERT_TRUE(flat && huge);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(eval(flat, {0.5})[0], 10);
    EXPECT_EQ(eval(flat, {nan})[0], 10);
    EXPECT_EQ(eval(huge, {nan})[0], 10);
    EXPECT_EQ(eval(huge, {1})[0], 200);
}

TEST(SampledFunction, LoadFailures)
{
    struct Row {
        const char* label;
        std::string entries;
        std::string data;
        const char* error;
    };
    const std::string two("\x00\xff", 2);
    const Row rows[] = {
        {"size of the wrong length", "/Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8", two,
         "Syntax Error: sample function"},
        {"size zero", "/Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8", two, "Syntax Error: sample function"},
        {"bits 3", "/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3", two, "Syntax Error: sample function"},
        {"encode of the wrong length", "/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0]", two,
         "Syntax Error: sample function"},
        {"too few samples", "/Domain [0 1] /Range [0 1] /Size [1000] /BitsPerSample 8", two,
         "Syntax Error: too few samples in function"},
        // 2^64 samples: the count overflows 64 bits unless checked as it grows.
        {"count beyond 64 bits", "/Domain [0 1 0 1 0 1 0 1] /Range [0 1] /Size [65536 65536 65536 65536] /BitsPerSample 8",
         two, "Syntax Error: sample function"},
        // 10^10 samples fit 64 bits but not the byte budget: refused before
        // anything is allocated or the stream is read.
        {"count beyond the budget", "/Domain [0 1 0 1] /Range [0 1] /Size [100000 100000] /BitsPerSample 8", two,
         "Syntax Error: sample function"},
        {"nine inputs", "/Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1] /Size [2] /BitsPerSample 8", two,
         "Syntax Error: invalid function dict"},
        {"nine outputs", "/Domain [0 1] /Range [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8", two,
         "Syntax Error: invalid function dict"},
        {"no domain", "/Range [0 1] /Size [2] /BitsPerSample 8", two, "Syntax Error: invalid function dict"},
        {"type 1", "/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /FunctionType 1", two,
         "Syntax Error: unknown function type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FunctionFile f;
        std::string entries = row.entries;
        // Appends type 0 only when the row has not set a type itself.
        if (entries.find("/FunctionType") == std::string::npos) entries += " /FunctionType 0";
        f.stream(5, entries, row.data);
        std::string error;
        // Each row asks for one input and one output, so the rows with nine inputs or outputs are
        // rejected by the dictionary checks, not by the caller's counts.
        EXPECT_FALSE(f.load(5, 1, 1, &error));
        EXPECT_EQ(error, row.error);
    }
}

// Without /Range nothing is clipped: the output count is the caller's and the
// decode default spans [0, 1].
TEST(SampledFunction, NoRangeMeansNoClipping)
{
    FunctionFile f;
    // No /Range is given, so the output count comes from the caller's argument to load, and
    // /Decode alone sets the scale.
    f.stream(5, "/FunctionType 0 /Domain [0 1] /Decode [0 500] /Size [2] /BitsPerSample 8", std::string("\x00\xff", 2));
    f.stream(6, "/FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8", std::string("\x00\xff", 2));
    Pdf_FunctionR decoded = f.load(5, 1, 1), plain = f.load(6, 1, 1);
    ASSERT_TRUE(decoded && plain);
    EXPECT_EQ(decoded->outputCount(), 1);
    EXPECT_NEAR(eval(decoded, {1})[0], 500, 1e-12);
    // Without /Range or /Decode, the decode defaults to [0 1]. Halfway between samples 0 and 255
    // therefore reads as 0.5.
    EXPECT_NEAR(eval(plain, {0.5})[0], 0.5, 1e-12);
}

TEST(ExponentialFunction, Values)
{
    FunctionFile f;
    f.object(5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 3] /N 2 >>");
    f.object(6, "<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>");
    f.object(7, "<< /FunctionType 2 /Domain [0 1] /N 0.5 /C0 [0.2] /C1 [0.8] >>");
    f.object(8, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [100] /Range 9 0 R >>");
    f.object(9, "[0 1]");
    f.object(10, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [100 100] /Range [0 1] >>");
    Pdf_FunctionR square = f.load(5, 1, 2), root = f.load(6, 1, 1), clipped = f.load(7, 1, 1),
                  indirect = f.load(8, 1, 1), shortRange = f.load(10, 1, 2);
    ASSERT_TRUE(square && root && clipped && indirect && shortRange);
    // The result is C0 + x^N (C1 - C0): with x = 0.5 and N = 2 this is [0, 1] + 0.25 × [1, 2] =
    // [0.25, 1.5], exact in binary, so EXPECT_EQ is used.
    EXPECT_EQ(eval(square, {0.5}), (std::vector<double>{0.25, 1.5}));
    EXPECT_NEAR(eval(root, {0.25})[0], 0.5, 1e-12);  // no /C0, /C1: x^N
    // The domain [-1 1] loads without error. Raising -1 to the power 0.5 fails only when the
    // function is evaluated.
    EXPECT_EQ(evalError(root, {-1}), "RangeCheck: exponential function");
    // -1 is clipped to 0, and 0^0.5 = 0, so the output is C0.
    EXPECT_NEAR(eval(clipped, {-1})[0], 0.2, 1e-12);  // clipped to 0: C0
    // An indirect /Range is not read: no clipping.
    EXPECT_EQ(eval(indirect, {1})[0], 100);
    // /Range with one pair for two outputs clips only the first.
    EXPECT_EQ(eval(shortRange, {1}), (std::vector<double>{1, 100}));

    // Assigning a fresh FunctionFile drops the earlier objects and the opened file, so objects 5
    // to 7 can be defined again.
    f = FunctionFile();
    f.object(5, "<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>");
    f.object(6, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1] >>");
    f.object(7, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0 0 0 0 0 0] /C1 [1 1 1 1 1 1 1 1 1] >>");
    std::string error;
    // An exponential function with two domain pairs is rejected at load.
    EXPECT_FALSE(f.load(5, 2, 1, &error));
    EXPECT_EQ(error, "Syntax Error: exponential function");
    // C0 and C1 of different lengths are rejected at load.
    EXPECT_FALSE(f.load(6, 1, 2, &error));
    EXPECT_EQ(error, "Syntax Error: exponential function");
    // Nine values in C0 and C1 are refused even though the caller asks for 8 outputs.
    EXPECT_FALSE(f.load(7, 1, 8, &error));
    EXPECT_EQ(error, "Syntax Error: exponential function");
}

TEST(Function, CountMismatchWarnsAtLoadAndFailsEachEvaluation)
{
    FunctionFile f;
    // The function has one domain pair, and two values each in /Range and in C0 and C1.
    f.object(5, "<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /N 1 /C0 [0 0] /C1 [1 1] >>");
    LogCapture log;
    // Loading with counts of 2 and 3 only logs warnings. The handle keeps its own counts, and eval
    // sizes its output from outputCount().
    Pdf_FunctionR fn = f.load(5, 2, 3);
    ASSERT_TRUE(fn);
    EXPECT_TRUE(log.contains("wrong number of function inputs"));
    EXPECT_TRUE(log.contains("wrong number of function outputs"));
    // One input matches the function's own domain, so this evaluation succeeds despite the warning
    // at load.
    EXPECT_EQ(evalError(fn, {0.5}), "");
    EXPECT_EQ(evalError(fn, {0.5, 0.5}), "RangeCheck: function argument count mismatch");
}

TEST(StitchingFunction, PiecesBoundsAndEncode)
{
    FunctionFile f;
    // Two pieces split at 0.5, each with its sub-domain encoded onto [0 1]. The left piece rises
    // from 0 to 1 and the right piece from 10 to 20.
    f.object(5, "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R 7 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>");
    f.object(6, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >>");
    f.object(7, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [10] /C1 [20] >>");
    // One piece over a domain of zero width: the piece gets the encode start.
    f.object(8, "<< /FunctionType 3 /Domain [0.5 0.5] /Functions [6 0 R] /Bounds [] /Encode [0.25 1] >>");
    // Reversed encode and a range that clips.
    f.object(9, "<< /FunctionType 3 /Domain [0 1] /Range [0 12] /Functions [6 0 R 7 0 R] /Bounds [0.5] "
                "/Encode 10 0 R >>");
    f.object(10, "[1 0 1 0]");
    Pdf_FunctionR st = f.load(5, 1, 1), flat = f.load(8, 1, 1), rev = f.load(9, 1, 1);
    ASSERT_TRUE(st && flat && rev);
    // 0.25 is halfway through [0, 0.5], which encodes to 0.5, and the left piece gives 0.5.
    EXPECT_NEAR(eval(st, {0.25})[0], 0.5, 1e-12);
    EXPECT_NEAR(eval(st, {0.5})[0], 10, 1e-12);  // a bound belongs to the right-hand piece
    // 0.75 encodes to 0.5 in the right piece, which gives 10 + 0.5 × 10 = 15.
    EXPECT_NEAR(eval(st, {0.75})[0], 15, 1e-12);
    // Input 2 is clipped to the domain end, 1, which encodes to 1 in the right piece and gives 20.
    EXPECT_NEAR(eval(st, {2})[0], 20, 1e-12);
    EXPECT_NEAR(eval(flat, {0.5})[0], 0.25, 1e-12);
    // The reversed pair [1 0] sends 0.25 to 1 - 0.5 = 0.5, and the left piece gives 0.5.
    EXPECT_NEAR(eval(rev, {0.25})[0], 0.5, 1e-12);
    EXPECT_NEAR(eval(rev, {0.5})[0], 12, 1e-12);  // 20, clipped by /Range
    // NaN evaluates like the start of the domain: the left piece at encode 0, giving 0.
    EXPECT_NEAR(eval(st, {std::numeric_limits<double>::quiet_NaN()})[0], 0, 1e-12);
}

TEST(StitchingFunction, LoadFailures)
{
    struct Row {
        const char* label;
        std::string body;
        const char* error;
    };
    const Row rows[] = {
        {"decreasing bounds", "/Domain [0 1] /Functions [6 0 R 6 0 R 6 0 R] /Bounds [0.6 0.4] /Encode [0 1 0 1 0 1]",
         "Syntax Error: stitching function"},
        {"bound below the domain", "/Domain [0 1] /Functions [6 0 R 6 0 R] /Bounds [-1] /Encode [0 1 0 1]",
         "Syntax Error: stitching function"},
        {"bounds of the wrong length", "/Domain [0 1] /Functions [6 0 R 6 0 R] /Bounds [] /Encode [0 1 0 1]",
         "Syntax Error: stitching function"},
        {"encode of the wrong length", "/Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1 0]",
         "Syntax Error: stitching function"},
        {"no pieces", "/Domain [0 1] /Functions [] /Bounds [] /Encode []", "Syntax Error: stitching function"},
        {"two inputs", "/Domain [0 1 0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1]",
         "Syntax Error: stitching function"},
        {"pieces with different outputs", "/Domain [0 1] /Functions [6 0 R 7 0 R] /Bounds [0.5] /Encode [0 1 0 1]",
         "Syntax Error: stitching function"},
        {"a piece that fails", "/Domain [0 1] /Functions [8 0 R] /Bounds [] /Encode [0 1]", "Function loading error"},
        // Pieces that list their parent, directly or through another function.
        {"itself as a piece", "/Domain [0 1] /Functions [5 0 R] /Bounds [] /Encode [0 1]", "Function loading error"},
        {"a cycle of two", "/Domain [0 1] /Functions [9 0 R] /Bounds [] /Encode [0 1]", "Function loading error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FunctionFile f;
        // Each row is wrapped as object 5. Objects 6 to 9 are its possible pieces: one output, two
        // outputs, an exponential function whose C0 and C1 lengths differ, and a stitching
        // function that lists object 5 itself.
        f.object(5, "<< /FunctionType 3 " + row.body + " >>");
        f.object(6, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
        f.object(7, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>");
        f.object(8, "<< /FunctionType 2 /Domain [0 1 0 1] /N 1 /C0 [0 0] /C1 [1] >>");
        f.object(9, "<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R] /Bounds [] /Encode [0 1] >>");
        std::string error;
        // For pieces that fail, and for cycles through object 5, the load is expected to end with
        // one error text instead of recursing forever.
        EXPECT_FALSE(f.load(5, 1, 0, &error));
        EXPECT_EQ(error, row.error);
    }
}

}  // namespace
}  // namespace function_test
