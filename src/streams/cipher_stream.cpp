// RC4 and AES cipher streams.
#include "streams/cipher_stream.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "base/random.h"

namespace streams {

// ---- Rc4InputStream

Rc4InputStream::Rc4InputStream(InputStream* source, const unsigned char* key, int keyLength)
    : FilterInputStream(source)
{
    // The key length is clamped to 0..256 bytes before initialisation.
    gf_Rc4Init(&rc4_, key, unsigned(std::max(0, std::min(keyLength, 256))));
}

// Wipes the cipher state when the stream goes away.
Rc4InputStream::~Rc4InputStream() { std::memset(&rc4_, 0, sizeof(rc4_)); }

// Decrypts source bytes until the buffer is full, pulling further source windows as each one is
// used up. It stops early only when the source has no more data. RC4 works byte by byte, so any
// chunk length can be decrypted.
int Rc4InputStream::updateCacheInternal()
{
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    while (produced < size) {
        Window w = source->getCache();
        if (w.empty()) {
            if (source->updateCache() == 0) break;
            continue;
        }
        int n = int(std::min<int64_t>(size - produced, w.size()));
        gf_Rc4Crypt(&rc4_, out + produced, w.cur, unsigned(n));
        // Consumes exactly the bytes decrypted, so the source position stays in step with the
        // cipher.
        source->skip(n);
        produced += n;
    }
    return setWindow(produced);
}

// ---- AesInputStream

AesInputStream::AesInputStream(InputStream* source, const unsigned char* key, int keyLength)
    : FilterInputStream(source)
{
    std::memset(chain_, 0, sizeof(chain_));
    // The length is passed in bits; a nonzero result from key setup means the key was rejected.
    if (keyLength < 0 || keyLength > 32 || gf_AesSetDecryptKey(&aes_, key, keyLength * 8) != 0)
        throw PdfException("Invalid AES key length %d", keyLength);
}

AesInputStream::~AesInputStream() { std::memset(&aes_, 0, sizeof(aes_)); }

// First reads the 16-byte vector into chain_, which then serves as CBC's previous block. Whole
// blocks are decrypted straight from the source window. A window with fewer than 16 bytes left is
// read as one block across windows. When the end is reached, the last output byte is taken as the
// padding count.
int AesInputStream::updateCacheInternal()
{
    // Once the end is reached, every later call produces nothing.
    if (end_) return setWindow(0);
    // The vector may arrive across several calls; ivBytes_ keeps how much of it has been read.
    while (ivBytes_ < 16) {
        int c = source->readByte();
        if (c < 0) break;
        chain_[ivBytes_++] = (unsigned char)c;
    }
    if (ivBytes_ < 16) {  // no data after (part of) the vector
        end_ = true;
        return setWindow(0);
    }
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    int dropped = 0;
    while (produced < size) {
        Window w = source->getCache();
        if (w.empty()) {
            if (source->updateCache() == 0) break;
            continue;
        }
        // Rounds down to whole blocks, e.g. 40 bytes available with room for 1000 gives 32.
        int a = int(std::min<int64_t>(size - produced, w.size())) & ~15;
        if (a > 0) {
            // chain_ is updated in place, so the next block or call continues the same CBC chain.
            gf_AesCryptCbc(&aes_, 0, a, chain_, w.cur, out + produced);
            source->skip(a);
            produced += a;
            continue;
        }
        // fewer than 16 bytes in this window: one block across windows
        unsigned char block[16];
        // read may gather the 16 bytes from several source windows.
        int n = int(source->read(block, 16));
        if (n < 16) {
            dropped = n;  // a partial block at the end has no plaintext to give
            break;
        }
        gf_AesCryptCbc(&aes_, 0, 16, chain_, block, out + produced);
        produced += 16;
    }
    if (dropped > 0) GF_WARN("aes: dropping %d bytes of an incomplete final block", dropped);
    if (dropped > 0 || source->isEof()) {
        end_ = true;
        if (produced > 0) {
            int p = out[produced - 1];
            // The padding is looked for in this call's output only, e.g. a final block ending in
            // four 0x04 bytes loses 4 bytes. A count outside 1..16 or larger than the output
            // leaves the data as it is.
            if (p >= 1 && p <= 16 && p <= produced)
                produced -= p;
            else
                GF_TRACE("aes padding out of range: %d", p);
        }
    }
    return setWindow(produced);
}

// ---- Rc4OutputStream

Rc4OutputStream::Rc4OutputStream(OutputStream* target, const unsigned char* key, int keyLength) : target_(target)
{
    gf_Rc4Init(&rc4_, key, unsigned(std::max(0, std::min(keyLength, 256))));
}

Rc4OutputStream::~Rc4OutputStream() { std::memset(&rc4_, 0, sizeof(rc4_)); }

bool Rc4OutputStream::write(const unsigned char* data, int len)
{
    if (len < 1) return true;
    // Encrypts into a copy so the caller's buffer stays unchanged; with RC4, bytes out equal bytes
    // in.
    std::vector<unsigned char> tmp(static_cast<size_t>(len));
    gf_Rc4Crypt(&rc4_, tmp.data(), data, unsigned(len));
    total_ += len;
    return target_->write(tmp.data(), len);
}

void Rc4OutputStream::flush() { target_->flush(); }

// ---- AesOutputStream

struct AesOutputStream::Cipher {
    CryptoPP::AES::Encryption aes;
    std::unique_ptr<CryptoPP::CBC_Mode_ExternalCipher::Encryption> cbc;
};

AesOutputStream::AesOutputStream(OutputStream* target, const unsigned char* key, int keyLength) : target_(target)
{
    unsigned char iv[16];
    gf_RandomBytes(iv, sizeof(iv));
    start(key, keyLength, iv);
}

AesOutputStream::AesOutputStream(OutputStream* target, const unsigned char* key, int keyLength,
                                 const unsigned char iv[16])
    : target_(target)
{
    start(key, keyLength, iv);
}

void AesOutputStream::start(const unsigned char* key, int keyLength, const unsigned char iv[16])
{
    if (keyLength != 16 && keyLength != 24 && keyLength != 32)
        throw PdfException("Invalid AES key length %d", keyLength);
    cipher_ = std::make_unique<Cipher>();
    try {
        cipher_->aes.SetKey(key, size_t(keyLength));
        // The CBC object uses the aes object held in the same Cipher, so the two share one
        // lifetime.
        cipher_->cbc = std::make_unique<CryptoPP::CBC_Mode_ExternalCipher::Encryption>(cipher_->aes, iv);
    } catch (const CryptoPP::Exception& e) {
        throw PdfException("AES set-up failed: %s", e.what());
    }
    // The vector goes first and is not encrypted; total_ starts at its 16 bytes.
    ok_ = target_->write(iv, 16);
    total_ = 16;
}

// Wipes any plaintext still waiting in the partial block.
AesOutputStream::~AesOutputStream() { std::memset(pending_, 0, sizeof(pending_)); }

// Works in pieces of at most kChunk so out_ never grows beyond that. Any failed target write
// clears ok_, and nothing sets it back.
bool AesOutputStream::emit(const unsigned char* data, size_t n)
{
    while (n > 0) {
        size_t piece = std::min<size_t>(n, kChunk);
        if (out_.size() < piece) out_.resize(piece);
        cipher_->cbc->ProcessData(out_.data(), data, piece);
        if (!target_->write(out_.data(), int(piece))) ok_ = false;
        total_ += int64_t(piece);
        data += piece;
        n -= piece;
    }
    return ok_;
}

bool AesOutputStream::write(const unsigned char* data, int len)
{
    if (len < 1) return true;
    // After flush has ended the message, further writes are refused.
    if (ended_) return false;
    size_t n = size_t(len);
    // A waiting partial block is completed first; if the new data still does not fill it, it keeps
    // waiting.
    if (pendingSize_ > 0) {
        size_t take = std::min<size_t>(n, size_t(16 - pendingSize_));
        std::memcpy(pending_ + pendingSize_, data, take);
        pendingSize_ += int(take);
        data += take;
        n -= take;
        if (pendingSize_ < 16) return ok_;
        pendingSize_ = 0;
        emit(pending_, 16);
    }
    // e.g. 37 bytes with nothing pending: 32 are encrypted now and 5 wait in pending_.
    size_t whole = n & ~size_t(15);
    emit(data, whole);
    std::memcpy(pending_, data + whole, n - whole);
    pendingSize_ = int(n - whole);
    return ok_;
}

void AesOutputStream::flush()
{
    if (!ended_) {
        ended_ = true;
        // PKCS #7: 1 to 16 bytes, each holding the count.
        const unsigned char pad = (unsigned char)(16 - pendingSize_);
        // With 5 bytes pending, 11 bytes of value 11 are added. With none pending, a whole block
        // of 16s is written, so the output always ends with one padded block.
        std::memset(pending_ + pendingSize_, pad, pad);
        pendingSize_ = 0;
        emit(pending_, 16);
    }
    target_->flush();
}

}  // namespace streams
