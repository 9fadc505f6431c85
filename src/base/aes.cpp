// AES block cipher (FIPS 197) with CBC chaining (SP 800-38A).
// Words hold four state bytes of one column, the first byte in the low bits.
#include "base/crypto.h"

#include <cstring>
#include <mutex>

namespace {

// Tables for the word-at-a-time cipher, built once by buildTables.
struct AesTables {
    unsigned char fsb[256];  // forward S-box
    unsigned char rsb[256];  // reverse S-box
    // ft[0][b] packs MixColumns applied to fsb[b] as the bytes {2s, s, s, 3s}, low byte first.
    // Rotating it by 8k bits places the column for state row k.
    uint32_t ft[4][256];     // forward round tables (byte rotations of ft[0])
    uint32_t rt[4][256];     // reverse round tables
    uint32_t rcon[10];
};

// Read by every cipher call without locking, so it must be fully built first; gf_AesInitTables'
// call_once ensures that.
AesTables g_tables;
std::once_flag g_tablesOnce;

inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void buildTables()
{
    // Exponent and logarithm tables of GF(2^8) over generator 3, used for the inverses and
    // products below.
    int pow[256], log[256];
    int x = 1;
    for (int i = 0; i < 256; ++i) {
        pow[i] = x;
        log[x] = i;
        // multiply by the generator 3 = x + 1, reducing by x^8 + x^4 + x^3 + x + 1
        x ^= (x << 1) ^ ((x & 0x80) ? 0x11b : 0);
        x &= 0xff;
    }
    // The loop never reaches 0, so log[0] is set by hand; mul tests for zero anyway. log[1] ends
    // as 255 from the last pass, which is harmless because mul reduces mod 255 and pow[255 - 255]
    // is pow[0] = 1.
    log[0] = 0;

    auto mul = [&](int a, int b) -> int { return (a && b) ? pow[(log[a] + log[b]) % 255] : 0; };

    // Round constants 1, 2, 4 ... 0x80, 0x1b, 0x36. Doubling 0x80 gives 0x100, and the XOR with
    // 0x11b clears bit 8, leaving 0x1b. Each constant sits in the low byte, the first byte of a
    // word.
    x = 1;
    for (int i = 0; i < 10; ++i) {
        g_tables.rcon[i] = uint32_t(x);
        x = (x << 1) ^ ((x & 0x80) ? 0x11b : 0);
    }

    // 0 has no multiplicative inverse, so its S-box entry is just the affine constant.
    g_tables.fsb[0] = 0x63;
    g_tables.rsb[0x63] = 0;
    for (int i = 1; i < 256; ++i) {
        // Multiplicative inverse of i, pow[255 - log[i]]; for i = 1 this is pow[0] = 1.
        int inv = pow[255 - log[i]];
        int s = inv;
        int y = inv;
        // XOR of inv with its rotations by 1 to 4 bits, then 0x63: the S-box's affine map.
        for (int k = 0; k < 4; ++k) {
            y = ((y << 1) | (y >> 7)) & 0xff;
            s ^= y;
        }
        s ^= 0x63;
        g_tables.fsb[i] = (unsigned char)s;
        g_tables.rsb[s] = (unsigned char)i;
    }

    for (int i = 0; i < 256; ++i) {
        int f = g_tables.fsb[i];
        uint32_t w = uint32_t(mul(2, f)) | uint32_t(f) << 8 | uint32_t(f) << 16 | uint32_t(mul(3, f)) << 24;
        int r = g_tables.rsb[i];
        // rt[0][b] holds InvMixColumns coefficients {14, 9, 13, 11} times rsb[b], so a lookup does
        // InvSubBytes and InvMixColumns in one step.
        uint32_t v = uint32_t(mul(0x0e, r)) | uint32_t(mul(0x09, r)) << 8 | uint32_t(mul(0x0d, r)) << 16 |
                     uint32_t(mul(0x0b, r)) << 24;
        for (int k = 0; k < 4; ++k) {
            g_tables.ft[k][i] = k ? rotl32(w, 8 * k) : w;
            g_tables.rt[k][i] = k ? rotl32(v, 8 * k) : v;
        }
    }
}

inline uint32_t load32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

inline uint32_t subWord(uint32_t w)
{
    const unsigned char* s = g_tables.fsb;
    return uint32_t(s[w & 0xff]) | uint32_t(s[(w >> 8) & 0xff]) << 8 | uint32_t(s[(w >> 16) & 0xff]) << 16 |
           uint32_t(s[w >> 24]) << 24;
}

// Key size in bits to round count; any other size gives 0, which the key setups treat as a
// failure.
int roundsFor(int keyBits)
{
    switch (keyBits) {
    case 128: return 10;
    case 192: return 12;
    case 256: return 14;
    default: return 0;
    }
}

}  // namespace

// Concurrent first callers build the tables once; the others wait until they are complete.
void gf_AesInitTables() { std::call_once(g_tablesOnce, buildTables); }

int gf_AesSetEncryptKey(Gf_AesContext* ctx, const unsigned char* key, int keyBits)
{
    int rounds = roundsFor(keyBits);
    // Returns before any write, so a bad size leaves ctx as it was.
    if (!rounds) return 1;
    gf_AesInitTables();
    int nk = keyBits / 32;
    // 44, 52 or 60 words, all within keys[68].
    int total = 4 * (rounds + 1);
    uint32_t* w = ctx->keys;
    for (int i = 0; i < nk; ++i) w[i] = load32(key + 4 * i);
    // Key expansion. (t >> 8) | (t << 24) is RotWord under the low-byte-first layout. Only 256-bit
    // keys (nk = 8) also get SubWord at i % 8 == 4.
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = subWord((t >> 8) | (t << 24)) ^ g_tables.rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }
    ctx->rounds = rounds;
    return 0;
}

// Builds the equivalent inverse cipher's schedule: the encryption round keys in reverse order,
// with the inner ones passed through InvMixColumns. This lets decryption use the same loop shape
// as encryption.
int gf_AesSetDecryptKey(Gf_AesContext* ctx, const unsigned char* key, int keyBits)
{
    Gf_AesContext enc;
    int rc = gf_AesSetEncryptKey(&enc, key, keyBits);
    if (rc) return rc;
    int rounds = enc.rounds;
    uint32_t* d = ctx->keys;
    // The last encryption round key becomes the first decryption key.
    const uint32_t* e = enc.keys + 4 * rounds;
    for (int k = 0; k < 4; ++k) *d++ = e[k];
    for (int r = rounds - 1; r > 0; --r) {
        e = enc.keys + 4 * r;
        for (int k = 0; k < 4; ++k) {
            uint32_t v = e[k];
            // inverse MixColumns of the round key: the reverse tables undo the S-box
            *d++ = g_tables.rt[0][g_tables.fsb[v & 0xff]] ^ g_tables.rt[1][g_tables.fsb[(v >> 8) & 0xff]] ^
                   g_tables.rt[2][g_tables.fsb[(v >> 16) & 0xff]] ^ g_tables.rt[3][g_tables.fsb[v >> 24]];
        }
    }
    // The first encryption round key, the cipher key itself, ends the schedule.
    for (int k = 0; k < 4; ++k) *d++ = enc.keys[k];
    ctx->rounds = rounds;
    // Wipes the expanded encryption keys from the stack copy.
    std::memset(&enc, 0, sizeof(enc));
    return 0;
}

// Reads g_tables directly, so a key setup call must have run first to build them. All input is
// loaded into x0..x3 before any store, which is why in and out may alias. Any non-zero mode
// encrypts.
void gf_AesCryptBlock(Gf_AesContext* ctx, int mode, const unsigned char in[16], unsigned char out[16])
{
    const uint32_t* rk = ctx->keys;
    uint32_t x0 = load32(in) ^ rk[0];
    uint32_t x1 = load32(in + 4) ^ rk[1];
    uint32_t x2 = load32(in + 8) ^ rk[2];
    uint32_t x3 = load32(in + 12) ^ rk[3];
    rk += 4;
    const AesTables& T = g_tables;

    if (mode) {
        // rounds - 1 table rounds, each combining SubBytes, ShiftRows, MixColumns and AddRoundKey.
        // For AES-128, 9 table rounds plus the final one use all 44 words, 4 per step.
        for (int r = 1; r < ctx->rounds; ++r, rk += 4) {
            uint32_t y0 = rk[0] ^ T.ft[0][x0 & 0xff] ^ T.ft[1][(x1 >> 8) & 0xff] ^ T.ft[2][(x2 >> 16) & 0xff] ^
                          T.ft[3][x3 >> 24];
            uint32_t y1 = rk[1] ^ T.ft[0][x1 & 0xff] ^ T.ft[1][(x2 >> 8) & 0xff] ^ T.ft[2][(x3 >> 16) & 0xff] ^
                          T.ft[3][x0 >> 24];
            uint32_t y2 = rk[2] ^ T.ft[0][x2 & 0xff] ^ T.ft[1][(x3 >> 8) & 0xff] ^ T.ft[2][(x0 >> 16) & 0xff] ^
                          T.ft[3][x1 >> 24];
            uint32_t y3 = rk[3] ^ T.ft[0][x3 & 0xff] ^ T.ft[1][(x0 >> 8) & 0xff] ^ T.ft[2][(x1 >> 16) & 0xff] ^
                          T.ft[3][x2 >> 24];
            x0 = y0;
            x1 = y1;
            x2 = y2;
            x3 = y3;
        }
        // The final round has no MixColumns, so it takes plain S-box bytes. Column j takes row k
        // from word (j + k) mod 4, which is ShiftRows.
        const unsigned char* s = T.fsb;
        uint32_t y0 = rk[0] ^ (uint32_t(s[x0 & 0xff]) | uint32_t(s[(x1 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x2 >> 16) & 0xff]) << 16 | uint32_t(s[x3 >> 24]) << 24);
        uint32_t y1 = rk[1] ^ (uint32_t(s[x1 & 0xff]) | uint32_t(s[(x2 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x3 >> 16) & 0xff]) << 16 | uint32_t(s[x0 >> 24]) << 24);
        uint32_t y2 = rk[2] ^ (uint32_t(s[x2 & 0xff]) | uint32_t(s[(x3 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x0 >> 16) & 0xff]) << 16 | uint32_t(s[x1 >> 24]) << 24);
        uint32_t y3 = rk[3] ^ (uint32_t(s[x3 & 0xff]) | uint32_t(s[(x0 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x1 >> 16) & 0xff]) << 16 | uint32_t(s[x2 >> 24]) << 24);
        store32(out, y0);
        store32(out + 4, y1);
        store32(out + 8, y2);
        store32(out + 12, y3);
    } else {
        for (int r = 1; r < ctx->rounds; ++r, rk += 4) {
            uint32_t y0 = rk[0] ^ T.rt[0][x0 & 0xff] ^ T.rt[1][(x3 >> 8) & 0xff] ^ T.rt[2][(x2 >> 16) & 0xff] ^
                          T.rt[3][x1 >> 24];
            uint32_t y1 = rk[1] ^ T.rt[0][x1 & 0xff] ^ T.rt[1][(x0 >> 8) & 0xff] ^ T.rt[2][(x3 >> 16) & 0xff] ^
                          T.rt[3][x2 >> 24];
            uint32_t y2 = rk[2] ^ T.rt[0][x2 & 0xff] ^ T.rt[1][(x1 >> 8) & 0xff] ^ T.rt[2][(x0 >> 16) & 0xff] ^
                          T.rt[3][x3 >> 24];
            uint32_t y3 = rk[3] ^ T.rt[0][x3 & 0xff] ^ T.rt[1][(x2 >> 8) & 0xff] ^ T.rt[2][(x1 >> 16) & 0xff] ^
                          T.rt[3][x0 >> 24];
            x0 = y0;
            x1 = y1;
            x2 = y2;
            x3 = y3;
        }
        // Final inverse round; row k comes from word (j - k) mod 4, the inverse shift.
        const unsigned char* s = T.rsb;
        uint32_t y0 = rk[0] ^ (uint32_t(s[x0 & 0xff]) | uint32_t(s[(x3 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x2 >> 16) & 0xff]) << 16 | uint32_t(s[x1 >> 24]) << 24);
        uint32_t y1 = rk[1] ^ (uint32_t(s[x1 & 0xff]) | uint32_t(s[(x0 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x3 >> 16) & 0xff]) << 16 | uint32_t(s[x2 >> 24]) << 24);
        uint32_t y2 = rk[2] ^ (uint32_t(s[x2 & 0xff]) | uint32_t(s[(x1 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x0 >> 16) & 0xff]) << 16 | uint32_t(s[x3 >> 24]) << 24);
        uint32_t y3 = rk[3] ^ (uint32_t(s[x3 & 0xff]) | uint32_t(s[(x2 >> 8) & 0xff]) << 8 |
                               uint32_t(s[(x1 >> 16) & 0xff]) << 16 | uint32_t(s[x0 >> 24]) << 24);
        store32(out, y0);
        store32(out + 4, y1);
        store32(out + 8, y2);
        store32(out + 12, y3);
    }
}

void gf_AesCryptCbc(Gf_AesContext* ctx, int mode, int length, unsigned char iv[16], const unsigned char* in,
                    unsigned char* out)
{
    // Shorter or negative lengths process nothing and leave iv unchanged.
    if (length < 16) return;
    // For example, length 40 gives 2 blocks, and the last 8 bytes are left untouched.
    int blocks = length / 16;
    unsigned char tmp[16];
    for (int b = 0; b < blocks; ++b, in += 16, out += 16) {
        if (mode) {
            for (int k = 0; k < 16; ++k) tmp[k] = in[k] ^ iv[k];
            gf_AesCryptBlock(ctx, 1, tmp, out);
            // The ciphertext block is the next chaining value.
            std::memcpy(iv, out, 16);
        } else {
            // The ciphertext is saved before out is written, since out may be in and the next iv
            // needs the ciphertext.
            unsigned char cipher[16];
            std::memcpy(cipher, in, 16);
            gf_AesCryptBlock(ctx, 0, cipher, tmp);
            for (int k = 0; k < 16; ++k) out[k] = tmp[k] ^ iv[k];
            std::memcpy(iv, cipher, 16);
        }
    }
}
