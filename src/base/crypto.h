// Hash functions and ciphers of the standard security handler: MD5 (RFC 1321),
// SHA-256 and SHA-384/512 (FIPS 180-4), AES blocks and CBC (FIPS 197,
// SP 800-38A) and RC4. Plain functions over caller-owned contexts; nothing
// here allocates memory.
#pragma once

#include <cstdint>

struct Gf_Md5Context {
    uint32_t state[4];  // A B C D
    uint32_t count[2];  // message length in bits, low word first
    unsigned char buffer[64];
};

struct Gf_Sha256Context {
    uint32_t state[8];
    uint32_t total[2];  // message length in bytes, low word first
    unsigned char block[64];
};

// Serves SHA-384 and SHA-512: the initial state picks which.
struct Gf_Sha512Context {
    uint64_t state[8];
    uint32_t total[2];  // message length in bytes, low word first
    unsigned char block[128];
};

struct Gf_AesContext {
    int rounds;          // 10, 12 or 14
    uint32_t keys[68];   // round keys; 4 * (rounds + 1) of them are used
};

struct Gf_Rc4Context {
    int i;
    int j;
    unsigned char perm[256];
};

// Starting states. A hash context is single-use: set it up again after Final.
void gf_Md5Init(Gf_Md5Context* ctx);
void gf_Sha256Init(Gf_Sha256Context* ctx);
void gf_Sha384Init(Gf_Sha512Context* ctx);
void gf_Sha512Init(Gf_Sha512Context* ctx);

// MD5
void gf_Md5Transform(Gf_Md5Context* ctx, const unsigned char block[64]);
void gf_Md5Update(Gf_Md5Context* ctx, const unsigned char* data, unsigned len);
// Writes the digest and then clears the whole context to zero bytes.
void gf_Md5Final(Gf_Md5Context* ctx, unsigned char digest[16]);

// SHA-256
void gf_Sha256Transform(Gf_Sha256Context* ctx, unsigned char block[64]);
void gf_Sha256Update(Gf_Sha256Context* ctx, const unsigned char* data, unsigned len);
void gf_Sha256Final(Gf_Sha256Context* ctx, unsigned char digest[32]);

// SHA-384 / SHA-512 (a SHA-384 user takes the first 48 bytes of the digest)
uint64_t gf_Swap64(uint64_t v);
void gf_Sha512Transform(Gf_Sha512Context* ctx, unsigned char block[128]);
void gf_Sha512Update(Gf_Sha512Context* ctx, const unsigned char* data, unsigned len);
void gf_Sha512Final(Gf_Sha512Context* ctx, unsigned char digest[64]);

// AES. The S-boxes and round tables are built on first use (thread-safe).
void gf_AesInitTables();
// keyBits 128, 192 or 256: returns 0. Anything else returns non-zero and
// leaves the context untouched.
int gf_AesSetEncryptKey(Gf_AesContext* ctx, const unsigned char* key, int keyBits);
int gf_AesSetDecryptKey(Gf_AesContext* ctx, const unsigned char* key, int keyBits);
// mode 1 encrypts, 0 decrypts; in and out may be the same buffer.
void gf_AesCryptBlock(Gf_AesContext* ctx, int mode, const unsigned char in[16], unsigned char out[16]);
// CBC over the whole 16-byte blocks of length bytes (a trailing partial block
// is left alone); iv is updated to the last chaining value so that calls
// continue one message. in and out may be the same buffer.
void gf_AesCryptCbc(Gf_AesContext* ctx, int mode, int length, unsigned char iv[16],
                    const unsigned char* in, unsigned char* out);

// RC4
void gf_Rc4Init(Gf_Rc4Context* ctx, const unsigned char* key, unsigned keyLen);
void gf_Rc4Crypt(Gf_Rc4Context* ctx, unsigned char* out, const unsigned char* in, unsigned len);
