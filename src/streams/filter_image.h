// Decoding streams of the image-only filters: DCTDecode (libjpeg),
// CCITTFaxDecode (our own Group 3 / Group 4 decoder), JBIG2Decode (jbig2dec)
// and JPXDecode (OpenJPEG, with a tolerant second decoder).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "streams/filter.h"

struct _Jbig2Ctx;
struct _Jbig2GlobalCtx;
struct _Jbig2Image;

namespace streams {

// Largest image one image filter builds: decoded bytes, the JBIG2 decoder's
// allocations, libjpeg's working memory, and four bytes per JPEG 2000 sample.
// 1 GiB (64 MiB in fuzzing builds); tests may lower it.
int64_t imageByteLimit();
void setImageByteLimit(int64_t bytes);

// The product of the factors in 64 bits, or -1 when a factor is negative or
// the product exceeds imageByteLimit() (an overflowing product always does).
int64_t budgetedSize(std::initializer_list<int64_t> factors);

class DctInputStream : public FilterInputStream {
public:
    // Reads the JPEG header at once. Throws PdfException "libjpeg: %s".
    // fast: the fast integer DCT and no fancy upsampling (image pixmaps).
    DctInputStream(InputStream* source, int colorTransform, int downscale, bool fast = false);
    ~DctInputStream() override;
    int updateCacheInternal() override;

    int outputWidth() const;
    int outputHeight() const;
    int outputComponents() const;

    struct State;  // libjpeg records and our source manager

private:
    int colorTransform_;
    int downscale_;
    bool fast_;
    int rowBytes_ = 0;
    std::unique_ptr<State> st_;
};

class FaxInputStream : public FilterInputStream {
public:
    // Throws PdfException for /Columns outside 1 to 1,048,576.
    FaxInputStream(InputStream* source, const Pdf_FilterSpec& spec);
    int updateCacheInternal() override;

private:
    enum RowResult { kRowDone, kDataEnd };
    RowResult decodeRow();
    void fillBits();
    int pendingBits() const { return 32 - bitsFree_; }
    uint32_t peekBits(int n) const { return word_ >> (32 - n); }
    void consume(int n);
    int readRun(int colour, bool twoD);
    void fillBlack(int from, int to);
    void findB1B2(int& b1, int& b2) const;
    void startRow();
    void finishRow(unsigned char* out);
    void byteAlign();

    int K_;
    bool endOfLine_;
    bool byteAlign_;
    int columns_;
    int rows_;
    bool endOfBlock_;
    bool blackIs1_;
    int stride_;

    int rowIndex_ = 0;
    int bitsFree_ = 32;
    uint32_t word_ = 0;
    bool srcEnded_ = false;
    int stage_ = 0;  // 0 normal, 1 make-up read, 2 row complete, 3/4 horizontal runs, 5 done
    int a0_ = -1;
    int colour_ = 0;
    int dim_;
    bool tagPending_ = false;  // mixed coding: the 1D/2D tag bit of this row is still to come
    int eolCount_ = 0;
    std::vector<unsigned char> refLine_;
    std::vector<unsigned char> codingLine_;
    std::vector<int> refChanges_;  // changing elements of refLine_, then two sentinels
};

class Jbig2InputStream : public FilterInputStream {
public:
    // globals: the decoded /JBIG2Globals data (may be null), read whole here.
    // Throws PdfException "jbig2_data_in failed" when either is rejected.
    Jbig2InputStream(InputStream* source, InputStream* globals);
    ~Jbig2InputStream() override;
    int updateCacheInternal() override;

    struct Allocator;  // jbig2dec allocator with a budget

private:
    void feed(_Jbig2Ctx* ctx, InputStream* in);

    std::unique_ptr<Allocator> alloc_;
    _Jbig2Ctx* ctx_ = nullptr;
    _Jbig2GlobalCtx* globals_ = nullptr;
    _Jbig2Image* page_ = nullptr;
    int64_t readPos_ = 0;
    bool decoded_ = false;
};

class JpxInputStream : public FilterInputStream {
public:
    JpxInputStream(InputStream* source, int components, bool indexed);
    int updateCacheInternal() override;

private:
    int components_;
    bool indexed_;
    bool done_ = false;
};

}  // namespace streams
