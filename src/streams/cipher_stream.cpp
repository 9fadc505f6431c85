// RC4 and AES cipher streams.
#include "streams/cipher_stream.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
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
    gf_Rc4Init(&rc4_, key, unsigned(std::max(0, std::min(keyLength, 256))));
}

Rc4InputStream::~Rc4InputStream() { std::memset(&rc4_, 0, sizeof(rc4_)); }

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
    if (keyLength < 0 || keyLength > 32 || gf_AesSetDecryptKey(&aes_, key, keyLength * 8) != 0)
        throw PdfException("Invalid AES key length %d", keyLength);
}

AesInputStream::~AesInputStream() { std::memset(&aes_, 0, sizeof(aes_)); }

int AesInputStream::updateCacheInternal()
{
    if (end_) return setWindow(0);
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
        int a = int(std::min<int64_t>(size - produced, w.size())) & ~15;
        if (a > 0) {
            gf_AesCryptCbc(&aes_, 0, a, chain_, w.cur, out + produced);
            source->skip(a);
            produced += a;
            continue;
        }
        // fewer than 16 bytes in this window: one block across windows
        unsigned char block[16];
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
    std::unique_ptr<CryptoPP::StreamTransformationFilter> filter;
    std::string sink;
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
        cipher_->cbc = std::make_unique<CryptoPP::CBC_Mode_ExternalCipher::Encryption>(cipher_->aes, iv);
        cipher_->filter = std::make_unique<CryptoPP::StreamTransformationFilter>(
            *cipher_->cbc, new CryptoPP::StringSinkTemplate<std::string>(cipher_->sink));
    } catch (const CryptoPP::Exception& e) {
        throw PdfException("AES set-up failed: %s", e.what());
    }
    ok_ = target_->write(iv, 16);
    total_ = 16;
}

AesOutputStream::~AesOutputStream() = default;

bool AesOutputStream::drain()
{
    std::string& s = cipher_->sink;
    bool ok = true;
    if (!s.empty()) {
        ok = target_->write(reinterpret_cast<const unsigned char*>(s.data()), int(s.size()));
        total_ += int64_t(s.size());
        s.clear();
    }
    if (!ok) ok_ = false;
    return ok;
}

bool AesOutputStream::write(const unsigned char* data, int len)
{
    if (len < 1) return true;
    if (ended_) return false;
    cipher_->filter->Put(data, size_t(len));
    return drain() && ok_;
}

void AesOutputStream::flush()
{
    if (!ended_) {
        ended_ = true;
        cipher_->filter->MessageEnd();
        drain();
    }
    target_->flush();
}

}  // namespace streams
