// libFuzzer target: decodes the input through a chain of one to three filters
// whose kinds and parameters come from the first bytes, and checks that what
// the deflate and cipher output streams write decodes back to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "streams/cipher_stream.h"
#include "streams/filter.h"
#include "streams/filter_basic.h"
#include "streams/stream.h"

namespace {

// Filter names chosen by index from the first bytes. makeSpec depends on the positions: index 9
// ("AES") and 10 ("RC4") get a key, and from index 11 on ("Fl" and "LZW") the predictor is always
// on.
const char* const kKinds[] = {"ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode", "LZWDecode", "FlateDecode",
                              "CCITTFaxDecode", "DCTDecode",     "JBIG2Decode",     "JPXDecode", "AES",
                              "RC4",            "Fl",            "LZW"};
const int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));
// The one key used by both cipher filter specs and by the AES round trip; each spec takes a prefix
// of it.
const unsigned char kKey[32] = {7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2,
                                9, 9, 3, 3, 1, 1, 0, 0, 5, 5, 6, 6, 2, 2, 8, 8};
// drain stops after 16 MiB of decoded output, so a filter that expands without end still finishes.
const int64_t kReadBound = int64_t(16) << 20;

// Builds one spec from kind and the eight parameter bytes at p. Each field is reduced by modulo or
// mask, so any byte value gives a valid choice. kind must be below kKindCount, and p must have
// eight readable bytes.
Pdf_FilterSpec makeSpec(int kind, const uint8_t* p)
{
    Pdf_FilterSpec s;
    s.name = kKinds[kind];
    static const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
    static const int depths[] = {1, 2, 4, 8, 16};
    s.predictorOn = kind >= 11 || (p[0] & 0x80);
    s.Predictor = predictors[p[0] % 8];
    s.Columns = 1 + p[1] % 64;
    s.Colors = 1 + p[2] % 5;
    s.BitsPerComponent = depths[p[3] % 5];
    s.EarlyChange = p[4] & 1;
    // For example, p[4] = 9 gives 4 % 5 - 1 = 3.
    s.K = int(p[4] >> 1) % 5 - 1;  // -1 to 3
    // From 1 to 2041 columns; p[5] = 3 gives 25.
    s.faxColumns = 1 + p[5] * 8;
    s.Rows = p[6] % 32;
    s.EndOfLine = p[7] & 1;
    s.EncodedByteAlign = p[7] & 2;
    s.EndOfBlock = p[7] & 4;
    s.BlackIs1 = p[7] & 8;
    static const int scales[] = {1, 2, 4, 8};
    s.downscale = scales[(p[7] >> 4) & 3];
    s.ColorTransform = int((p[7] >> 6) & 3) - 1;
    static const int comps[] = {0, 1, 3, 4};
    // p[6] also sets Rows above and indexed below, so these three choices are not independent.
    s.components = comps[p[6] % 4];
    s.indexed = p[6] & 0x40;
    // A 32-byte key when p[1] is odd, else 16; p[1] also sets Columns.
    if (kind == 9) s.key.assign(reinterpret_cast<const char*>(kKey), (p[1] & 1) ? 32 : 16);
    // An RC4 key of 5 to 16 bytes.
    if (kind == 10) s.key.assign(reinterpret_cast<const char*>(kKey), 5 + p[1] % 12);
    return s;
}

// Reads in 64 KiB chunks until a read returns zero or less or kReadBound is reached. It then seeks
// to 0 and calls tell, so those stream paths run too.
void drain(streams::InputStream& in)
{
    std::vector<unsigned char> chunk(65536);
    int64_t total = 0;
    while (total < kReadBound) {
        int64_t got = in.read(chunk.data(), int64_t(chunk.size()));
        if (got <= 0) break;
        total += got;
    }
    in.seek(0);
    in.tell();
}

// Unbounded readAll; roundTrips is the only caller.
std::vector<unsigned char> decodeAll(const std::vector<Pdf_FilterSpec>& filters, const std::string& data)
{
    streams::MemoryInputStream src(data.data(), data.size());
    streams::ChainInputStream chain(filters, &src, int64_t(data.size()));
    std::vector<unsigned char> out;
    chain.readAll(out);
    return out;
}

// Encodes the input with the deflate and AES output streams and calls abort when decoding gives
// back anything other than the exact input, so libFuzzer reports a mismatch as a crash.
void roundTrips(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> input(data, data + size);
    {
        streams::MemoryOutputStream sink;
        {
            // The inner scope destroys the stream before sink.data() is read, so anything it
            // writes on destruction is included.
            streams::FlateOutputStream out(&sink);
            out.write(input.data(), int(input.size()));
        }
        Pdf_FilterSpec fl;
        fl.name = "FlateDecode";
        if (decodeAll({fl}, sink.data()) != input) std::abort();
    }
    {
        streams::MemoryOutputStream sink;
        const unsigned char iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        streams::AesOutputStream out(&sink, kKey, 16, iv);
        out.write(input.data(), int(input.size()));
        // Makes the AES stream write what it still holds before sink is read.
        out.flush();
        Pdf_FilterSpec aes;
        aes.name = "AES";
        aes.key.assign(reinterpret_cast<const char*>(kKey), 16);
        if (decodeAll({aes}, sink.data()) != input) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 holds the count and flags, bytes 1 to 3 the kinds, and three 8-byte parameter blocks
    // start at 4, 12 and 20; the payload starts at 28.
    const size_t header = 4 + 3 * 8;
    if (size < header) return 0;
    int count = 1 + data[0] % 3;
    bool globals = data[0] & 0x10;
    bool roundTrip = data[0] & 0x20;
    std::vector<Pdf_FilterSpec> filters;
    for (int i = 0; i < count; ++i) filters.push_back(makeSpec(data[1 + i] % kKindCount, data + 4 + 8 * i));

    std::string payload(reinterpret_cast<const char*>(data + header), size - header);
    std::string globalData;
    // The first half, rounded down, becomes the globals data; a 7-byte payload gives 3 bytes of
    // globals and 4 of data.
    if (globals && payload.size() > 1) {
        globalData = payload.substr(0, payload.size() / 2);
        payload.erase(0, payload.size() / 2);
    }
    // Only JBIG2Decode specs get globals. Each gets its own stream over the one globalData buffer.
    for (auto& f : filters)
        if (f.name == "JBIG2Decode" && globals)
            f.globals = std::make_shared<streams::MemoryInputStream>(globalData.data(), globalData.size());

    try {
        streams::MemoryInputStream src(payload.data(), payload.size());
        streams::ChainInputStream chain(filters, &src, int64_t(payload.size()));
        drain(chain);
    } catch (const PdfException&) {
    }
    // Uses the whole payload from byte 28 on, ignoring the globals split.
    if (roundTrip) roundTrips(data + header, size - header);
    return 0;
}
