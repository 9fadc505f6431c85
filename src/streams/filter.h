// The filter chain: one record per entry of a stream's /Filter array, the
// buffered base of every decoding stream, the chain that owns its links, and
// the factory that turns a record into a decoding stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "streams/stream.h"

// One filter of a chain, with the parameters its decoder takes. The fax, the
// predictor and the JPX fields are three groups that their readers fill as a
// whole.
struct Pdf_FilterSpec {
    // As written in /Filter ("FlateDecode", "Fl", ...), or "AES" / "RC4" for
    // the decrypting link of an encrypted file.
    std::string name;

    // DCTDecode
    int ColorTransform = -1;  // -1: the decoder decides from the image
    int downscale = 1;        // output scaled by 1/downscale (1, 2, 4 or 8)

    // CCITTFaxDecode
    int K = 0;
    int faxColumns = 1728;  // /Columns of the fax parameters
    int Rows = 0;
    bool EndOfLine = false;
    bool EncodedByteAlign = false;
    bool EndOfBlock = true;
    bool BlackIs1 = false;

    // Predictor stage after FlateDecode / LZWDecode
    bool predictorOn = false;
    int Predictor = 1;
    int Columns = 1;  // /Columns of the predictor parameters
    int Colors = 1;
    int BitsPerComponent = 8;

    // LZWDecode
    int EarlyChange = 1;

    // JBIG2Decode: the decoded /JBIG2Globals data. Copies of the record share
    // the one stream, which is deleted once, by its last holder. The factory
    // reads it from its current position when it builds the decoder.
    std::shared_ptr<streams::InputStream> globals;

    // JPXDecode
    int components = 0;  // 1 gray, 3 RGB, 4 CMYK; 0 absent or other
    bool indexed = false;

    // AES / RC4: the object key
    std::string key;
};

namespace streams {

// Base of every decoding stream: decodes from a source it does not own into
// its own buffer, which is the window the next reader sees.
class FilterInputStream : public InputStreamWithBuffer {
public:
    explicit FilterInputStream(InputStream* source, std::size_t bufferSize = 4096)
        : InputStreamWithBuffer(bufferSize), source(source)
    {
    }

    // Calls updateCacheInternal and counts what it produced.
    int updateCache() override;
    int64_t tell() override;
    bool skip(int64_t n) override;
    // Moves inside the buffer, or forward by decoding; never back beyond it.
    bool seek(int64_t pos) override;
    bool seekToEnd() override;

    // Decodes the next chunk into the buffer, sets the window to it and
    // returns its size; 0 at the end of the data.
    virtual int updateCacheInternal() = 0;

protected:
    // Sets the window to n bytes from the start of the buffer (or from
    // begin) and returns n.
    int setWindow(int n) { return setWindow(buffer.data(), n); }
    int setWindow(unsigned char* begin, int n)
    {
        winBegin_ = cur = begin;
        end = begin + n;
        return n;
    }
    unsigned char* windowBegin() const { return winBegin_; }
    // Makes sure the buffer holds at least n bytes (the window is emptied).
    void growBuffer(std::size_t n);

    InputStream* source;
    int64_t total = 0;  // bytes produced so far

private:
    unsigned char* winBegin_ = nullptr;
};

// A window of length bytes over the source, then one decoding stream per
// record (and a predictor after each record that asks for one). Owns its
// links; reads as its last link.
class ChainInputStream : public InputStream {
public:
    // Throws PdfException "Unsupported filter: %s" for an unknown filter
    // name; no chain results.
    ChainInputStream(const std::vector<Pdf_FilterSpec>& filters, InputStream* source, int64_t length);
    ~ChainInputStream() override;
    ChainInputStream(const ChainInputStream&) = delete;
    ChainInputStream& operator=(const ChainInputStream&) = delete;

    // Hands the chain the stream it reads from (the memory stream over a
    // stream's replacement data); it is deleted after every link.
    void adoptSource(std::unique_ptr<InputStream> source) { ownedSource_ = std::move(source); }

    bool seek(int64_t pos) override { return last()->seek(pos); }
    bool skip(int64_t n) override { return last()->skip(n); }
    bool seekToEnd() override { return last()->seekToEnd(); }
    int64_t tell() override { return last()->tell(); }
    int updateCache() override { return last()->updateCache(); }
    Window getCache() override { return last()->getCache(); }

    std::size_t linkCount() const { return links_.size(); }
    InputStream* link(std::size_t i) const { return links_[i]; }

private:
    InputStream* last() const { return links_.back(); }
    std::vector<InputStream*> links_;
    std::unique_ptr<InputStream> ownedSource_;
};

// A new decoding stream for the record, reading from source (not owned).
// Throws PdfException "Unsupported filter: %s" for a name it does not know.
std::unique_ptr<FilterInputStream> createFilterStream(InputStream* source, const Pdf_FilterSpec& spec);

}  // namespace streams
