// The buffered base of decoding streams, the chain of links and the factory.
#include "streams/filter.h"

#include <cstring>

#include "base/error.h"
#include "streams/cipher_stream.h"
#include "streams/filter_basic.h"
#include "streams/filter_image.h"

namespace streams {

namespace {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing builds work within a smaller image budget.
int64_t g_imageByteLimit = int64_t(64) << 20;
#else
int64_t g_imageByteLimit = int64_t(1) << 30;
#endif
}  // namespace

int64_t imageByteLimit() { return g_imageByteLimit; }
// Negative limits are stored as 0.
void setImageByteLimit(int64_t bytes) { g_imageByteLimit = bytes > 0 ? bytes : 0; }

// Returns the product of the factors. It gives -1 when any factor is negative or the product would
// exceed imageByteLimit. It gives 0 when any factor is zero; that check comes first, so the
// division below never divides by zero.
int64_t budgetedSize(std::initializer_list<int64_t> factors)
{
    const int64_t budget = imageByteLimit();
    int64_t size = 1;
    bool zero = false;
    for (int64_t f : factors) {
        if (f < 0) return -1;
        if (f == 0) zero = true;
    }
    if (zero) return 0;
    for (int64_t f : factors) {
        // size * f > budget, without overflowing
        if (size > budget / f) return -1;
        size *= f;
    }
    return size;
}

// ---- FilterInputStream

int FilterInputStream::updateCache()
{
    int n = updateCacheInternal();
    // A negative result from the subclass is counted as no output.
    if (n < 0) n = 0;
    total += n;
    return n;
}

// total counts every byte produced; subtracting the unread rest of the window gives the reader's
// position.
int64_t FilterInputStream::tell() { return total - (end - cur); }

void FilterInputStream::growBuffer(std::size_t n)
{
    if (buffer.size() < n) buffer.resize(n);
    // Resizing may move the storage, so the window is reset to empty.
    setWindow(0);
}

bool FilterInputStream::skip(int64_t n)
{
    if (n == 0) return true;
    if (cur && n > 0 && n <= end - cur) {
        cur += n;
        return true;
    }
    // A backward skip goes through seek, which only succeeds inside the current window.
    if (n < 0) return seek(tell() + n);
    // Consumes the rest of each window and decodes more until n falls inside one. It returns false
    // at the end of the data, with the position left at the end.
    while (n > end - cur) {
        n -= end - cur;
        cur = end;
        if (updateCache() == 0) return false;
    }
    cur += n;
    return true;
}

bool FilterInputStream::seek(int64_t pos)
{
    int64_t here = tell();
    if (pos == here) return true;
    // The window lies at the end of what was produced: [total - size, total).
    int64_t windowStart = total - (end - windowBegin());
    // e.g. a 100-byte window with total 500 lets positions 400..500 be reached directly.
    if (pos >= windowStart && pos <= total && cur) {
        cur = windowBegin() + (pos - windowStart);
        return true;
    }
    // Decoding only moves forward, so a position before the window cannot be reached.
    if (pos < here) return false;
    return skip(pos - here);
}

bool FilterInputStream::seekToEnd()
{
    // Decodes and discards everything that is left.
    while (updateCache() != 0) {
    }
    cur = end;
    return true;
}

// ---- ChainInputStream

ChainInputStream::ChainInputStream(const std::vector<Pdf_FilterSpec>& filters, InputStream* source, int64_t length)
{
    try {
        // The first link limits reading to length bytes of source, and each later link reads from
        // the one before it.
        links_.push_back(new BypassInputStream(source, length));
        for (const Pdf_FilterSpec& spec : filters) {
            // Ownership moves into links_ at once, so the catch block can delete this link if a
            // later one throws.
            links_.push_back(createFilterStream(links_.back(), spec).release());
            if (spec.predictorOn)
                links_.push_back(new PredictInputStream(links_.back(), spec.Predictor, spec.Columns, spec.Colors,
                                                        spec.BitsPerComponent));
        }
    } catch (...) {
        // Deletes the links built so far and passes the exception on.
        for (InputStream* link : links_) delete link;
        links_.clear();
        throw;
    }
}

ChainInputStream::~ChainInputStream()
{
    // Links are deleted in construction order, then the adopted source that the first link read
    // from.
    for (InputStream* link : links_) delete link;
    ownedSource_.reset();
}

// ---- factory

namespace {
bool named(const std::string& name, const char* longName, const char* shortName)
{
    // A null shortName means only the long name matches.
    return name == longName || (shortName && name == shortName);
}
}  // namespace

std::unique_ptr<FilterInputStream> createFilterStream(InputStream* source, const Pdf_FilterSpec& spec)
{
    const std::string& n = spec.name;
    if (named(n, "ASCIIHexDecode", "AHx")) return std::make_unique<AHxInputStream>(source);
    if (named(n, "ASCII85Decode", "A85")) return std::make_unique<A85InputStream>(source);
    if (named(n, "CCITTFaxDecode", "CCF")) return std::make_unique<FaxInputStream>(source, spec);
    if (named(n, "DCTDecode", "DCT"))
        return std::make_unique<DctInputStream>(source, spec.ColorTransform, spec.downscale);
    if (named(n, "RunLengthDecode", "RL")) return std::make_unique<RlInputStream>(source);
    if (named(n, "FlateDecode", "Fl")) return std::make_unique<FlateInputStream>(source);
    if (named(n, "LZWDecode", "LZW")) return std::make_unique<LzwInputStream>(source, spec.EarlyChange);
    if (named(n, "JBIG2Decode", nullptr)) return std::make_unique<Jbig2InputStream>(source, spec.globals.get());
    if (named(n, "JPXDecode", nullptr)) return std::make_unique<JpxInputStream>(source, spec.components, spec.indexed);
    // The object key's bytes go to the cipher stream as they are; AesInputStream throws for key
    // lengths it cannot use.
    if (named(n, "AES", nullptr))
        return std::make_unique<AesInputStream>(source, reinterpret_cast<const unsigned char*>(spec.key.data()),
                                                int(spec.key.size()));
    if (named(n, "RC4", nullptr))
        return std::make_unique<Rc4InputStream>(source, reinterpret_cast<const unsigned char*>(spec.key.data()),
                                                int(spec.key.size()));
    throw PdfException("Unsupported filter: %s", n.c_str());
}

}  // namespace streams
