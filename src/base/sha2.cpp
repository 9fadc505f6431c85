// SHA-256, SHA-384 and SHA-512 (FIPS 180-4).
#include "base/crypto.h"

#include <cstring>

namespace {

// The 64 round constants of SHA-256, added one per round as kSha256K[i] in gf_Sha256Transform.
const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The 80 round constants shared by SHA-384 and SHA-512, used as kSha512K[i] in gf_Sha512Transform;
// the two variants differ only in their starting state.
const uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// Every call here passes n from 2 to 25, so neither shift reaches the word width, where a shift
// would be undefined.
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Called with n from 1 to 61 only, for the same reason.
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Adds len bytes to a 64-bit byte count kept as two 32-bit words.
inline void addTotal(uint32_t total[2], unsigned len)
{
    // Example: total {0xFFFFFFF0, 0} plus 32 wraps the low word to 0x10, which is below the old
    // value, so the high word becomes 1.
    uint32_t before = total[0];
    total[0] += uint32_t(len);
    if (total[0] < before) total[1]++;
}

}  // namespace

// Each init sets the eight state words and zeroes the byte count. One of them must run before
// Update, and again before a context is reused after Final, which wipes it.
void gf_Sha256Init(Gf_Sha256Context* ctx)
{
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, init, sizeof(init));
    ctx->total[0] = ctx->total[1] = 0;
}

// SHA-384 uses the SHA-512 context, Update and Transform; only these starting words differ.
void gf_Sha384Init(Gf_Sha512Context* ctx)
{
    static const uint64_t init[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                     0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                     0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
    std::memcpy(ctx->state, init, sizeof(init));
    ctx->total[0] = ctx->total[1] = 0;
}

void gf_Sha512Init(Gf_Sha512Context* ctx)
{
    static const uint64_t init[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                     0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                     0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
    std::memcpy(ctx->state, init, sizeof(init));
    ctx->total[0] = ctx->total[1] = 0;
}

// ---- SHA-256

void gf_Sha256Transform(Gf_Sha256Context* ctx, unsigned char block[64])
{
    // Message schedule: the first 16 words come from the block, and the other 48 are derived from
    // earlier ones.
    uint32_t w[64];
    // The block's words are converted from big-endian in place.
    for (int i = 0; i < 16; ++i) {
        unsigned char* p = block + 4 * i;
        // Bytes are assembled most significant first, so 00 00 01 02 gives the word 0x102 on any
        // host.
        uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        std::memcpy(p, &v, 4);
        w[i] = v;
    }
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The working variables start from the chaining state. After 64 rounds they are added back
    // word by word, modulo 2^32, so each block updates the state rather than replacing it.
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t S1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        // Only a and e take new values in each round; the other variables shift down one place.
        uint32_t t1 = h + S1 + ch + kSha256K[i] + w[i];
        uint32_t S0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->state[5] += f;
    ctx->state[6] += g;
    ctx->state[7] += h;
}

void gf_Sha256Update(Gf_Sha256Context* ctx, const unsigned char* data, unsigned len)
{
    // The number of buffered bytes is the count modulo 64, read before the count grows. For
    // example, after 100 bytes, 36 wait in the block and the next 28 complete it.
    unsigned used = ctx->total[0] & 63;
    addTotal(ctx->total, len);
    // Each block is compressed as soon as it fills, and a tail shorter than 64 bytes stays in
    // ctx->block until the next Update or Final. A len of 0 changes nothing.
    while (len > 0) {
        unsigned take = 64 - used;
        if (take > len) take = len;
        std::memcpy(ctx->block + used, data, take);
        used += take;
        data += take;
        len -= take;
        if (used == 64) {
            gf_Sha256Transform(ctx, ctx->block);
            used = 0;
        }
    }
}

void gf_Sha256Final(Gf_Sha256Context* ctx, unsigned char digest[32])
{
    unsigned used = ctx->total[0] & 63;
    // The message length in bits, from the byte count: 3 bytes give 24 bits.
    uint64_t bits = ((uint64_t(ctx->total[1]) << 32) | ctx->total[0]) << 3;
    // Padding is one 0x80 byte, then zeros, then the 64-bit big-endian bit count in bytes 56 to
    // 63.
    ctx->block[used++] = 0x80;
    // If the 0x80 leaves fewer than 8 bytes for the length, this block is finished with zeros and
    // a further block of padding follows. With 55 buffered bytes, used becomes 56 and everything
    // fits; with 56, used becomes 57 and the extra block is needed.
    if (used > 56) {
        std::memset(ctx->block + used, 0, 64 - used);
        gf_Sha256Transform(ctx, ctx->block);
        used = 0;
    }
    std::memset(ctx->block + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) ctx->block[56 + i] = (unsigned char)(bits >> (56 - 8 * i));
    gf_Sha256Transform(ctx, ctx->block);
    // Each state word is written most significant byte first, giving the 32-byte digest.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = (unsigned char)(ctx->state[i] >> (24 - 8 * k));
    // The context, including its state and buffered input, is zeroed, so it gives no second digest
    // and takes no more data until a new Init.
    std::memset(ctx, 0, sizeof(*ctx));
}

// ---- SHA-384 / SHA-512

uint64_t gf_Swap64(uint64_t v)
{
    // Swaps adjacent bytes, then adjacent 16-bit pairs, then the two halves: 0x0102030405060708
    // becomes 0x0807060504030201.
    v = ((v & 0x00ff00ff00ff00ffULL) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffULL);
    v = ((v & 0x0000ffff0000ffffULL) << 16) | ((v >> 16) & 0x0000ffff0000ffffULL);
    return (v << 32) | (v >> 32);
}

void gf_Sha512Transform(Gf_Sha512Context* ctx, unsigned char block[128])
{
    // The round structure is that of SHA-256, on 64-bit words, with 80 schedule entries and rounds
    // and the SHA-512 rotation amounts.
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) {
        uint64_t raw;
        std::memcpy(&raw, block + 8 * i, 8);
        // Our targets are little-endian: the big-endian word is the swapped load.
        uint64_t v = gf_Swap64(raw);
        std::memcpy(block + 8 * i, &v, 8);
        w[i] = v;
    }
    for (int i = 16; i < 80; ++i) {
        uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The working variables are added back modulo 2^64 at the end, as in SHA-256.
    uint64_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    uint64_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    for (int i = 0; i < 80; ++i) {
        uint64_t S1 = rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41);
        uint64_t ch = (e & f) ^ (~e & g);
        uint64_t t1 = h + S1 + ch + kSha512K[i] + w[i];
        uint64_t S0 = rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39);
        uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint64_t t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->state[5] += f;
    ctx->state[6] += g;
    ctx->state[7] += h;
}

void gf_Sha512Update(Gf_Sha512Context* ctx, const unsigned char* data, unsigned len)
{
    // Works as gf_Sha256Update does but with 128-byte blocks; the byte count is still kept in two
    // 32-bit halves.
    unsigned used = ctx->total[0] & 127;
    addTotal(ctx->total, len);
    while (len > 0) {
        unsigned take = 128 - used;
        if (take > len) take = len;
        std::memcpy(ctx->block + used, data, take);
        used += take;
        data += take;
        len -= take;
        if (used == 128) {
            gf_Sha512Transform(ctx, ctx->block);
            used = 0;
        }
    }
}

void gf_Sha512Final(Gf_Sha512Context* ctx, unsigned char digest[64])
{
    unsigned used = ctx->total[0] & 127;
    // The bit length is 128 bits wide. The byte count shifted left by 3 is the low word, and its
    // top three bits, bytes >> 61, form the high word.
    uint64_t bytes = (uint64_t(ctx->total[1]) << 32) | ctx->total[0];
    uint64_t bitsLow = bytes << 3;
    uint64_t bitsHigh = bytes >> 61;
    ctx->block[used++] = 0x80;
    // The length takes 16 bytes, so the 0x80 must land at index 111 or earlier. With 111 buffered
    // bytes the padding fits; with 112, an extra block is needed.
    if (used > 112) {
        std::memset(ctx->block + used, 0, 128 - used);
        gf_Sha512Transform(ctx, ctx->block);
        used = 0;
    }
    std::memset(ctx->block + used, 0, 112 - used);
    // Bytes 112 to 119 hold the high word and bytes 120 to 127 the low word, each big-endian.
    for (int i = 0; i < 8; ++i) {
        ctx->block[112 + i] = (unsigned char)(bitsHigh >> (56 - 8 * i));
        ctx->block[120 + i] = (unsigned char)(bitsLow >> (56 - 8 * i));
    }
    gf_Sha512Transform(ctx, ctx->block);
    // All eight state words are written, 64 bytes, most significant byte first.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) digest[8 * i + k] = (unsigned char)(ctx->state[i] >> (56 - 8 * k));
    // Wipes the context, as gf_Sha256Final does.
    std::memset(ctx, 0, sizeof(*ctx));
}
