// MD5 message digest (RFC 1321).
#include "base/crypto.h"

#include <cstring>

namespace {

const uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// These are left-rotation amounts, one row per round, cycled by step index modulo 4.
const int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void gf_Md5Init(Gf_Md5Context* ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->count[0] = ctx->count[1] = 0;
}

void gf_Md5Transform(Gf_Md5Context* ctx, const unsigned char block[64])
{
    uint32_t x[16];
    // Each 64-byte block is read as 16 little-endian words, whatever the host byte order.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
               uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // There are sixteen steps per round, and each round has its own mixing function and word
        // order g: step 17 in round 1 uses word (5*17+1)&15 = 6.
        int round = i / 16;
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        // The four registers shift one place each step, and only the new b receives the mixed
        // value.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5Sine[i] + x[g], kMd5Shift[round][i & 3]);
        a = t;
    }
    // The block's result is added to the running state rather than stored over it.
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
}

void gf_Md5Update(Gf_Md5Context* ctx, const unsigned char* data, unsigned len)
{
    // count holds the message length in bits across two 32-bit words, so (low >> 3) & 63 is the
    // number of bytes already waiting in buffer.
    unsigned used = (ctx->count[0] >> 3) & 63;
    uint32_t bits = uint32_t(len) << 3;
    ctx->count[0] += bits;
    // A wrap of the low word carries into the high word, and len >> 29 adds the bits of len*8 that
    // do not fit in 32.
    if (ctx->count[0] < bits) ctx->count[1]++;
    ctx->count[1] += uint32_t(len >> 29);

    // A partly filled buffer is completed first; when the input cannot fill it, the bytes are only
    // appended.
    if (used) {
        unsigned take = 64 - used;
        if (len < take) {
            std::memcpy(ctx->buffer + used, data, len);
            return;
        }
        std::memcpy(ctx->buffer + used, data, take);
        gf_Md5Transform(ctx, ctx->buffer);
        data += take;
        len -= take;
    }
    while (len >= 64) {
        gf_Md5Transform(ctx, data);
        data += 64;
        len -= 64;
    }
    if (len) std::memcpy(ctx->buffer, data, len);
}

void gf_Md5Final(Gf_Md5Context* ctx, unsigned char digest[16])
{
    unsigned char length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = (unsigned char)(ctx->count[0] >> (8 * i));
        length[4 + i] = (unsigned char)(ctx->count[1] >> (8 * i));
    }
    // The length bytes are taken before padding because the padding updates change count. Padding
    // brings the total to 56 mod 64: a used count of 10 takes 46 bytes, a used count of 60 takes
    // 60, and then 8 length bytes end the block.
    unsigned used = (ctx->count[0] >> 3) & 63;
    unsigned padLen = used < 56 ? 56 - used : 120 - used;
    static const unsigned char kPad[64] = {0x80};
    gf_Md5Update(ctx, kPad, padLen);
    gf_Md5Update(ctx, length, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = (unsigned char)(ctx->state[i] >> (8 * k));
    // The context is wiped here, so another digest needs gf_Md5Init first.
    std::memset(ctx, 0, sizeof(*ctx));
}
