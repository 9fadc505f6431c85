// Loading and evaluation of sampled, exponential and stitching functions, and
// the common part of every function: /FunctionType, /Domain and /Range.
#include "resources/function/function.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "resources/limits.h"

namespace {

// x clipped to [lo, hi]; a NaN gives lo.
inline double clip(double x, double lo, double hi)
{
    // A NaN fails both comparisons and falls through to lo.
    if (x > hi) return hi;
    return x >= lo ? x : lo;
}

// Maps x from [x0, x1] onto [y0, y1]; an interval of zero width maps to y0.
inline double interpolate(double x, double x0, double x1, double y0, double y1)
{
    double w = x1 - x0;
    if (w == 0 || std::isnan(w)) return y0;
    // Example: x = 0.25 on [0, 1] mapped onto [0, 10] gives 2.5.
    return y0 + (x - x0) * (y1 - y0) / w;
}

// Reads up to `max` pairs of numbers of a direct array into pairs; returns the
// pair count (half the element count, rounded down).
int readPairs(const Gf_ArrayR& array, double (*pairs)[2], int max, const char* tooMany)
{
    // An odd trailing element is ignored, so [0 1 0] gives one pair; more pairs than fit throws
    // the given message.
    int count = array.size() / 2;
    if (count > max) throw PdfException("%s", tooMany);
    for (int i = 0; i < count; ++i) {
        pairs[i][0] = array.getItem(2 * i).toReal();
        pairs[i][1] = array.getItem(2 * i + 1).toReal();
    }
    return count;
}

// Most significant bits first across byte boundaries; bits past the end of the
// data read as ones.
class SampleBits {
public:
    SampleBits(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    uint32_t read(int bits)
    {
        // Example with bits = 12 on bytes AB CD: acc_ becomes 0xABCD with 16 bits, 4 remain, and
        // 0xABC is returned; the D waits for the next read.
        while (have_ < bits) {
            unsigned byte = pos_ < size_ ? data_[pos_] : 0xFF;
            ++pos_;
            acc_ = (acc_ << 8) | byte;
            have_ += 8;
        }
        have_ -= bits;
        // A 32-bit field needs its own mask, since shifting by the full width would not give the
        // intended result.
        uint64_t mask = bits == 32 ? 0xFFFFFFFFull : ((uint64_t(1) << bits) - 1);
        return uint32_t((acc_ >> have_) & mask);
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t acc_ = 0;
    int have_ = 0;
};

}  // namespace

// ---- loading ----

void Pdf_Function::load(Pdf_File* file, Pdf_ResourceManager* cache, Gf_ObjectR object, int inputs, int outputs)
{
    GF_TRACE("load function {\n");
    // Without a file the object is used as given and must already be a dictionary.
    Gf_ObjectR resolved = file ? file->resolve(object) : object;
    Gf_DictR dict = resolved.asDict();
    if (!dict) throw PdfException("Type Invalid");

    type_ = dict.getItem("FunctionType").toInt();
    GF_TRACE("type %d\n", type_);

    Gf_ObjectR domain = dict.getItem("Domain");
    if (!domain) throw PdfException("Syntax Error: invalid function dict");
    if (file) domain = file->resolve(domain);
    Gf_ArrayR domainArray = domain.asArray();
    if (!domainArray) throw PdfException("Type Invalid");
    // The input count comes from the Domain pairs.
    m_ = readPairs(domainArray, domain_, kMaxInputs, "Syntax Error: invalid function dict");
    GF_TRACE("domain %d\n", m_);

    Gf_ArrayR rangeArray = dict.getItem("Range").asArray();
    // With /Range the output count comes from it and outputs are clipped; without it the caller's
    // count is taken and no output is clipped (rangeCount_ stays 0).
    if (rangeArray) {
        rangeFlag_ = 1;
        n_ = readPairs(rangeArray, range_, kMaxOutputs, "Syntax Error: invalid function dict");
        rangeCount_ = n_;
        GF_TRACE("range %d\n", n_);
    } else {
        rangeFlag_ = 0;
        rangeCount_ = 0;
        if (outputs < 0 || outputs > kMaxOutputs) throw PdfException("Syntax Error: invalid function dict");
        n_ = outputs;
    }

    // Mismatches only warn here, but eval later demands exactly m_ inputs and n_ outputs.
    if (m_ != inputs) GF_WARN("wrong number of function inputs");
    if (n_ != outputs) GF_WARN("wrong number of function outputs");

    switch (type_) {
    // Sampled and PostScript functions read stream data, so they receive the reference from the
    // unresolved object.
    case 0: loadSampleFunction(file, dict, object.asRef()); break;
    case 2: loadExponentialFunction(dict); break;
    case 3: loadStitchingFunction(file, cache, dict); break;
    case 4: loadPostScriptFunction(file, object.asRef()); break;
    default: throw PdfException("Syntax Error: unknown function type");
    }
    GF_TRACE("}\n");
}

void Pdf_Function::loadSampleFunction(Pdf_File* file, Gf_DictR dict, Gf_RefR ref)
{
    const char* const kError = "Syntax Error: sample function";
    GF_TRACE("sampled function {\n");
    samples_.clear();

    Gf_ArrayR size = dict.getItem("Size").asArray();
    if (!size || size.size() != m_) throw PdfException("%s", kError);
    for (int i = 0; i < m_; ++i) {
        size_[i] = size.getItem(i).asNumeric().toInt();
        if (size_[i] < 1) throw PdfException("%s", kError);
    }

    Gf_NumericR bpsNumber = dict.getItem("BitsPerSample").asNumeric();
    if (!bpsNumber) throw PdfException("%s", kError);
    int bps = bpsNumber.toInt();
    GF_TRACE("bsp %d\n", bps);
    switch (bps) {
    // Only these sample widths load; any other throws.
    case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32: break;
    default: throw PdfException("%s", kError);
    }
    bps_ = uint16_t(bps);

    Gf_ArrayR encode = dict.getItem("Encode").asArray();
    if (encode) {
        if (encode.size() != 2 * m_) throw PdfException("%s", kError);
        readPairs(encode, encode_, kMaxInputs, kError);
    } else {
        for (int i = 0; i < m_; ++i) {
            encode_[i][0] = 0;
            // The default Encode maps the domain onto the whole sample index range: Size 5 gives
            // [0, 4].
            encode_[i][1] = size_[i] - 1;
        }
    }

    Gf_ArrayR decode = dict.getItem("Decode").asArray();
    if (decode) {
        if (decode.size() != 2 * n_) throw PdfException("%s", kError);
        readPairs(decode, decode_, kMaxOutputs, kError);
    } else {
        for (int j = 0; j < n_; ++j) {
            // Without a range pair to copy, samples span [0, 1].
            decode_[j][0] = j < rangeCount_ ? range_[j][0] : 0.0;
            decode_[j][1] = j < rangeCount_ ? range_[j][1] : 1.0;
        }
    }

    // The sample count and the bytes it needs, in 64 bits and within the
    // budget of decoded data, checked before anything is allocated.
    const int64_t budget = pdf_ByteBudget();
    // Example: n_ = 3 and Size [256 256] give 196,608 samples of four bytes each; the division
    // test before every multiply keeps count from overflowing.
    const int64_t maxCount = budget / int64_t(sizeof(uint32_t));
    int64_t count = n_;
    if (count > maxCount) throw PdfException("%s", kError);
    for (int i = 0; i < m_; ++i) {
        if (count > maxCount / size_[i]) throw PdfException("%s", kError);
        count *= size_[i];
    }
    GF_TRACE("samplecount %lld\n", static_cast<long long>(count));

    std::vector<unsigned char> data;
    if (file) file->loadStream(ref, data);
    else throw PdfException("Type Invalid");
    // The stream must hold bps * count bits rounded down to bytes: three 12-bit samples need 36 /
    // 8 = 4 bytes.
    if (int64_t(data.size()) < bps * count / 8) throw PdfException("Syntax Error: too few samples in function");

    samples_.resize(size_t(count));
    const unsigned char* p = data.data();
    switch (bps) {
    case 8:
        // Byte-aligned widths are read directly; 1, 2, 4, 12 and 24 bits go through SampleBits.
        for (int64_t i = 0; i < count; ++i) samples_[i] = p[i];
        break;
    case 16:
        for (int64_t i = 0; i < count; ++i) samples_[i] = (uint32_t(p[2 * i]) << 8) | p[2 * i + 1];
        break;
    case 32:
        for (int64_t i = 0; i < count; ++i) {
            const unsigned char* q = p + 4 * i;
            samples_[i] = (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
        }
        break;
    default: {
        SampleBits bits(p, data.size());
        for (int64_t i = 0; i < count; ++i) samples_[i] = bits.read(bps);
        break;
    }
    }
    GF_TRACE("}\n");
}

void Pdf_Function::loadExponentialFunction(Gf_DictR dict)
{
    const char* const kError = "Syntax Error: exponential function";
    GF_TRACE("exponential function {\n");
    if (m_ != 1) throw PdfException("%s", kError);
    exponent_ = dict.getItem("N").toReal();
    GF_TRACE("n %g\n", exponent_);

    Gf_ArrayR c0 = dict.getItem("C0").asArray();
    if (c0) {
        if (c0.size() > kMaxOutputs) throw PdfException("%s", kError);
        // The output count is taken from C0, replacing the one set from /Range or the caller.
        n_ = c0.size();
        for (int i = 0; i < n_; ++i) c0_[i] = c0.getItem(i).toReal();
    } else {
        n_ = 1;
        c0_[0] = 0.0;
    }
    GF_TRACE("c0 %d\n", n_);

    Gf_ArrayR c1 = dict.getItem("C1").asArray();
    if (c1) {
        if (c1.size() != n_) throw PdfException("%s", kError);
        for (int i = 0; i < n_; ++i) c1_[i] = c1.getItem(i).toReal();
    } else {
        // Defaults C0 = [0] and C1 = [1] describe a single output, so a longer C0 needs an
        // explicit C1.
        if (n_ != 1) throw PdfException("%s", kError);
        c1_[0] = 1.0;
    }
    GF_TRACE("c1 %d\n", n_);
    GF_TRACE("}\n");
}

void Pdf_Function::loadStitchingFunction(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict)
{
    const char* const kError = "Syntax Error: stitching function";
    GF_TRACE("stitching {\n");
    // k_ stays 0 until every piece has loaded, so a throw leaves no piece count set.
    k_ = 0;
    if (m_ != 1) throw PdfException("%s", kError);

    Gf_ObjectR functionsObject = dict.getItem("Functions");
    if (file) functionsObject = file->resolve(functionsObject);
    Gf_ArrayR functions = functionsObject.asArray();
    if (!functions) throw PdfException("Type Invalid");
    int k = functions.size();
    if (k < 1) throw PdfException("%s", kError);
    GF_TRACE("k %d\n", k);
    pieces_.reserve(size_t(k));

    for (int i = 0; i < k; ++i) {
        // The cache's loading set refuses a piece that is this function or
        // one of its parents.
        Pdf_FunctionR piece = cache ? cache->takeFunction(file, functions.getItem(i), 1, n_) : Pdf_FunctionR();
        if (!piece) throw PdfException("Function loading error");
        if (piece->inputCount() != 1) throw PdfException("%s", kError);
        if (i > 0 && piece->outputCount() != pieces_[0]->outputCount()) throw PdfException("%s", kError);
        pieces_.push_back(piece);
    }
    k_ = k;

    // n_ is zero only when neither Range nor the caller gave an output count; the pieces' count is
    // then taken.
    if (n_ == 0) n_ = pieces_[0]->outputCount();
    else if (n_ != pieces_[0]->outputCount()) throw PdfException("%s", kError);

    Gf_ObjectR boundsObject = dict.getItem("Bounds");
    if (file) boundsObject = file->resolve(boundsObject);
    Gf_ArrayR bounds = boundsObject.asArray();
    // Exactly k - 1 numeric bounds, in nondecreasing order.
    if (!bounds || bounds.size() != k - 1) throw PdfException("%s", kError);
    bounds_.resize(size_t(k - 1));
    for (int i = 0; i < k - 1; ++i) {
        Gf_ObjectR b = bounds.getItem(i);
        if (b.isEmpty() || b.getType() != OBJ_NUMERIC) throw PdfException("%s", kError);
        bounds_[i] = b.toReal();
        // "!(a >= b)" also refuses NaN bounds.
        if (i > 0 && !(bounds_[i] >= bounds_[i - 1])) throw PdfException("%s", kError);
    }
    // The bounds must lie inside the domain: Domain [0 1] with Bounds [0.3 0.7] passes, Bounds
    // [1.2] fails.
    if (k > 1 && (domain_[0][0] > bounds_[0] || bounds_[k - 2] > domain_[0][1])) throw PdfException("%s", kError);

    Gf_ObjectR encodeObject = dict.getItem("Encode");
    // Encode is resolved only when it is a reference; a direct array is used as it is.
    if (file && encodeObject.asRef()) encodeObject = file->resolve(encodeObject);
    Gf_ArrayR encode = encodeObject.asArray();
    if (!encode || encode.size() != 2 * k) throw PdfException("%s", kError);
    stitchEncode_.resize(size_t(2 * k));
    for (int i = 0; i < 2 * k; ++i) stitchEncode_[i] = encode.getItem(i).toReal();
    GF_TRACE("}\n");
}

// ---- evaluation ----

void Pdf_Function::eval(const double* in, int inCount, double* out, int outCount) const
{
    // Counts must match exactly, so callers size their arrays from the loaded function, not from
    // the request made at load time.
    if (inCount != m_ || outCount != n_) throw PdfException("RangeCheck: function argument count mismatch");
    switch (type_) {
    case 0: evalSampled(in, out); break;
    case 2: evalExponential(in, out); break;
    case 3: evalStitching(in, out); break;
    case 4: evalCalculator(in, out); break;
    default: throw PdfException("Syntax Error: unknown function type");
    }
}

void Pdf_Function::evalExponential(const double* in, double* out) const
{
    double x = clip(in[0], domain_[0][0], domain_[0][1]);
    bool integral = exponent_ == std::floor(exponent_);
    // pow would give NaN for a negative base with a fractional exponent and infinity for zero with
    // a negative one, so both are refused.
    if ((!integral && x < 0) || (exponent_ < 0 && x == 0)) throw PdfException("RangeCheck: exponential function");
    double p = std::pow(x, exponent_);
    for (int i = 0; i < n_; ++i) {
        double v = c0_[i] + p * (c1_[i] - c0_[i]);
        out[i] = i < rangeCount_ ? clip(v, range_[i][0], range_[i][1]) : v;
    }
}

void Pdf_Function::evalStitching(const double* in, double* out) const
{
    double x = clip(in[0], domain_[0][0], domain_[0][1]);
    int i = 0;
    while (i < k_ - 1 && !(bounds_[i] > x)) ++i;
    double low = i == 0 ? domain_[0][0] : bounds_[i - 1];
    double high = i == k_ - 1 ? domain_[0][1] : bounds_[i];
    double t = interpolate(x, low, high, stitchEncode_[2 * i], stitchEncode_[2 * i + 1]);
    pieces_[i]->eval(&t, 1, out, n_);
    // Only outputs covered by /Range are clipped; the piece has already clipped by its own range.
    for (int j = 0; j < n_ && j < rangeCount_; ++j) out[j] = clip(out[j], range_[j][0], range_[j][1]);
}

void Pdf_Function::evalSampled(const double* in, double* out) const
{
    int lowIndex[kMaxInputs];
    int highIndex[kMaxInputs];
    double fraction[kMaxInputs];
    for (int i = 0; i < m_; ++i) {
        double x = clip(in[i], domain_[i][0], domain_[i][1]);
        // Example: Domain [0 1], Size 5 and default Encode [0 4] with x = 0.6 give e = 2.4,
        // indices 2 and 3, fraction 0.4.
        double e = interpolate(x, domain_[i][0], domain_[i][1], encode_[i][0], encode_[i][1]);
        e = clip(e, 0, size_[i] - 1);
        double lo = std::floor(e);
        lowIndex[i] = int(lo);
        highIndex[i] = int(std::ceil(e));
        fraction[i] = e - lo;
    }

    // Corner values, folded in place: on the stack up to 4 inputs.
    const int corners = 1 << m_;
    double onStack[16];
    std::unique_ptr<double[]> heap;
    double* a = onStack;
    if (m_ > 4) {
        heap.reset(new double[size_t(corners)]);
        a = heap.get();
    }

    const double maxSample = bps_ == 32 ? 4294967295.0 : double((uint64_t(1) << bps_) - 1);
    for (int j = 0; j < n_; ++j) {
        for (int c = 0; c < corners; ++c) {
            int64_t index = 0;
            // Input 0 varies fastest in the sample order; bit i of c picks the high or low index
            // of input i, and outputs are interleaved, hence index * n_ + j.
            for (int i = m_ - 1; i >= 0; --i) index = index * size_[i] + ((c >> i) & 1 ? highIndex[i] : lowIndex[i]);
            a[c] = double(samples_[size_t(index * n_ + j)]);
        }
        // Fold one input at a time, input 0 first.
        int count = corners;
        for (int i = 0; i < m_; ++i) {
            double f = fraction[i];
            // Each pass blends neighbours that differ in input i and halves the corner count; one
            // input with corners 100 and 200 and f = 0.4 folds to 140.
            for (int p = 0; p < count / 2; ++p) a[p] = a[2 * p] * (1 - f) + a[2 * p + 1] * f;
            count /= 2;
        }
        // The blended sample is scaled by the largest sample value: an 8-bit 140 with Decode [0 1]
        // gives 140 / 255, about 0.549.
        double v = decode_[j][0] + a[0] * (decode_[j][1] - decode_[j][0]) / maxSample;
        out[j] = j < rangeCount_ ? clip(v, range_[j][0], range_[j][1]) : v;
    }
}
