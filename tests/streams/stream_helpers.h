// Helpers of the stream tests: a source with small windows, chain decoding
// and a few encoders used to make test data.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "streams/filter.h"
#include "streams/stream.h"
#include "support/test_util.h"

namespace testutil {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string strOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Tools and temporary files of the tests that check against independent programs.
using test_support::haveTool;
using test_support::run;

#define REQUIRE_TOOL(name) \
    if (!testutil::haveTool(name)) GTEST_SKIP() << name << " is not installed"

class TempDir : public test_support::TempDir {
public:
    TempDir() : test_support::TempDir("streams") {}
};

inline Bytes readFile(const std::string& path) { return bytesOf(test_support::readFile(path)); }
inline void writeFile(const std::string& path, const Bytes& data) { test_support::writeFile(path, strOf(data)); }

// Serves its data in windows of `chunk` bytes.
class ChunkedInputStream : public streams::InputStream {
public:
    ChunkedInputStream(const Bytes& data, size_t chunk) : data_(data), chunk_(std::max<size_t>(chunk, 1)) {}

    bool seek(int64_t pos) override
    {
        if (pos < 0 || size_t(pos) > data_.size()) return false;
        cur_ = winEnd_ = size_t(pos);
        return true;
    }
    bool skip(int64_t n) override { return seek(int64_t(cur_) + n); }
    bool seekToEnd() override { return seek(int64_t(data_.size())); }
    int64_t tell() override { return int64_t(cur_); }
    int updateCache() override
    {
        cur_ = winEnd_ = std::max(cur_, winEnd_);
        winEnd_ = std::min(data_.size(), cur_ + chunk_);
        return int(winEnd_ - cur_);
    }
    streams::Window getCache() override
    {
        if (cur_ > winEnd_) return streams::Window{};
        return streams::Window{data_.data() + cur_, data_.data() + winEnd_};
    }
    size_t position() const { return cur_; }

private:
    Bytes data_;
    size_t chunk_;
    size_t cur_ = 0;
    size_t winEnd_ = 0;
};

inline Pdf_FilterSpec spec(const std::string& name)
{
    Pdf_FilterSpec s;
    s.name = name;
    return s;
}

// Decodes data through a chain of the given records.
inline Bytes decode(const std::vector<Pdf_FilterSpec>& filters, const Bytes& data,
                    int64_t limit = streams::InputStream::kDefaultReadLimit, size_t chunk = 0)
{
    Bytes out;
    if (chunk) {
        ChunkedInputStream src(data, chunk);
        streams::ChainInputStream chain(filters, &src, int64_t(data.size()));
        chain.readAll(out, limit);
    } else {
        streams::MemoryInputStream src(data.data(), data.size());
        streams::ChainInputStream chain(filters, &src, int64_t(data.size()));
        chain.readAll(out, limit);
    }
    return out;
}

inline Bytes decode1(const std::string& name, const Bytes& data) { return decode({spec(name)}, data); }

inline Bytes deflate(const Bytes& in, int level = 6)
{
    uLongf size = compressBound(uLong(in.size()));
    Bytes out(size);
    compress2(out.data(), &size, in.data(), uLong(in.size()), level);
    out.resize(size);
    return out;
}

// Packs codes of the given widths most significant bit first.
class BitWriter {
public:
    void put(unsigned value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = (acc_ << 1) | ((value >> i) & 1);
            if (++n_ == 8) {
                out.push_back((unsigned char)acc_);
                acc_ = 0;
                n_ = 0;
            }
        }
    }
    Bytes finish()
    {
        if (n_) out.push_back((unsigned char)(acc_ << (8 - n_)));
        acc_ = 0;
        n_ = 0;
        return out;
    }
    Bytes out;

private:
    unsigned acc_ = 0;
    int n_ = 0;
};

// A plain LZW encoder as PDF writers make it (clear code first, a clear code
// whenever the table fills, end code last).
inline Bytes lzwEncode(const Bytes& in, int earlyChange)
{
    BitWriter w;
    std::vector<int> table(4096 * 256, -1);
    int nextCode = 258, width = 9;
    // The decoder adds its entry one code later than the encoder: widths
    // follow the decoder's table size, which is nextCode - 1 here.
    auto grow = [&] {
        if (nextCode + earlyChange > (1 << width) && width < 12) ++width;
    };
    w.put(256, width);
    int prefix = -1;
    for (unsigned char c : in) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        int& slot = table[size_t(prefix) * 256 + c];
        if (slot >= 0) {
            prefix = slot;
            continue;
        }
        w.put(unsigned(prefix), width);
        slot = nextCode++;
        grow();
        prefix = c;
        if (nextCode >= 4094) {
            w.put(256, width);
            std::fill(table.begin(), table.end(), -1);
            nextCode = 258;
            width = 9;
        }
    }
    if (prefix >= 0) {
        w.put(unsigned(prefix), width);
        ++nextCode;  // the decoder adds an entry for this code too
        grow();
    }
    w.put(257, width);
    return w.finish();
}

}  // namespace testutil
