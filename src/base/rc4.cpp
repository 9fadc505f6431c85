// RC4 stream cipher.
#include "base/crypto.h"

void gf_Rc4Init(Gf_Rc4Context* ctx, const unsigned char* key, unsigned keyLen)
{
    ctx->i = ctx->j = 0;
    for (int k = 0; k < 256; ++k) ctx->perm[k] = (unsigned char)k;
    if (keyLen == 0 || !key) return;  // no key material: the identity permutation stays
    unsigned j = 0;
    for (unsigned k = 0; k < 256; ++k) {
        unsigned char t = ctx->perm[k];
        // Key scheduling repeats the key cyclically, so a 5-byte key supplies bytes 0 to 4 again
        // and again across the 256 swaps.
        j = (j + t + key[k % keyLen]) & 0xff;
        ctx->perm[k] = ctx->perm[j];
        ctx->perm[j] = t;
    }
}

void gf_Rc4Crypt(Gf_Rc4Context* ctx, unsigned char* out, const unsigned char* in, unsigned len)
{
    // The positions i and j are carried between calls, so one context can encrypt a stream in
    // pieces, and decryption is this same call. Each input byte is read before its output byte is
    // written, so out may equal in.
    unsigned i = unsigned(ctx->i) & 0xff, j = unsigned(ctx->j) & 0xff;
    unsigned char* s = ctx->perm;
    for (unsigned n = 0; n < len; ++n) {
        i = (i + 1) & 0xff;
        unsigned char t = s[i];
        j = (j + t) & 0xff;
        s[i] = s[j];
        s[j] = t;
        out[n] = in[n] ^ s[(s[i] + t) & 0xff];
    }
    ctx->i = int(i);
    ctx->j = int(j);
}
