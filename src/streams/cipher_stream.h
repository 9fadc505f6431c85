// Decrypting links of the filter chain (RC4, AES-CBC with the initialisation
// vector in front) and the encrypting output streams the saver writes stream
// data through.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/crypto.h"
#include "streams/filter.h"

namespace streams {

class Rc4InputStream : public FilterInputStream {
public:
    Rc4InputStream(InputStream* source, const unsigned char* key, int keyLength);
    ~Rc4InputStream() override;
    int updateCacheInternal() override;

private:
    Gf_Rc4Context rc4_;
};

// The data starts with the 16-byte initialisation vector; the PKCS #7
// padding of the last block is removed. Throws PdfException for a key that
// is not 16, 24 or 32 bytes long.
class AesInputStream : public FilterInputStream {
public:
    AesInputStream(InputStream* source, const unsigned char* key, int keyLength);
    ~AesInputStream() override;
    int updateCacheInternal() override;

private:
    bool end_ = false;
    Gf_AesContext aes_;
    int ivBytes_ = 0;
    unsigned char chain_[16];
};

class Rc4OutputStream : public OutputStream {
public:
    Rc4OutputStream(OutputStream* target, const unsigned char* key, int keyLength);
    ~Rc4OutputStream() override;
    using OutputStream::write;
    bool write(const unsigned char* data, int len) override;
    void flush() override;
    int64_t tell() override { return total_; }

private:
    OutputStream* target_;
    Gf_Rc4Context rc4_;
    int64_t total_ = 0;
};

// Writes the initialisation vector, then the data encrypted with AES-CBC and
// PKCS #7 padding, completed by the one flush. 16 * (n / 16) + 32 bytes for
// n bytes written. Whole blocks are encrypted as they come, through a buffer
// of at most kChunk bytes, and passed on at once; only a last partial block
// waits for more data.
class AesOutputStream : public OutputStream {
public:
    // The vector is drawn from the engine's random source (base/random.h).
    AesOutputStream(OutputStream* target, const unsigned char* key, int keyLength);
    // With a vector of the caller's.
    AesOutputStream(OutputStream* target, const unsigned char* key, int keyLength, const unsigned char iv[16]);
    ~AesOutputStream() override;
    AesOutputStream(const AesOutputStream&) = delete;
    AesOutputStream& operator=(const AesOutputStream&) = delete;

    using OutputStream::write;
    bool write(const unsigned char* data, int len) override;
    // Ends the message (the last block with its padding) and flushes the
    // target. Later calls only flush the target.
    void flush() override;
    int64_t tell() override { return total_; }

    static constexpr int kChunk = 64 * 1024;

private:
    struct Cipher;
    void start(const unsigned char* key, int keyLength, const unsigned char iv[16]);
    // Encrypts n bytes (whole blocks) and writes them to the target.
    bool emit(const unsigned char* data, size_t n);

    OutputStream* target_;
    std::unique_ptr<Cipher> cipher_;
    std::vector<unsigned char> out_;  // encrypted bytes on their way out
    unsigned char pending_[16];       // a partial block
    int pendingSize_ = 0;
    int64_t total_ = 0;
    bool ended_ = false;
    bool ok_ = true;
};

}  // namespace streams
