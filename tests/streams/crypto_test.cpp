// Known-answer tests of the hash functions and ciphers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "base/crypto.h"

namespace {

// Two lowercase digits per byte, high nibble first; for example, 0xAB gives "ab".
std::string hex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Reads pairs of hex digits. The loop needs i+1 < size, so an odd trailing digit is ignored.
std::vector<unsigned char> unhex(const std::string& s)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back((unsigned char)std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// Views the string's characters as unsigned bytes without copying.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// True only if every byte of the object is zero. Used after a final call to check that the context
// was wiped.
template <class Ctx>
bool allZero(const Ctx& ctx)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&ctx);
    for (size_t i = 0; i < sizeof(ctx); ++i)
        if (p[i]) return false;
    return true;
}

// Hashes msg either in one update or in one update per byte. Feeding one byte at a time makes the
// context buffer every partial block.
std::string md5(const std::string& msg, bool byteByByte = false)
{
    Gf_Md5Context ctx;
    gf_Md5Init(&ctx);
    if (byteByByte)
        for (char c : msg) gf_Md5Update(&ctx, reinterpret_cast<const unsigned char*>(&c), 1);
    else
        gf_Md5Update(&ctx, bytes(msg), unsigned(msg.size()));
    unsigned char d[16];
    gf_Md5Final(&ctx, d);
    // The final call must clear the whole context, not just produce the digest.
    EXPECT_TRUE(allZero(ctx));
    return hex(d, 16);
}

std::string sha256(const std::string& msg, bool byteByByte = false)
{
    Gf_Sha256Context ctx;
    gf_Sha256Init(&ctx);
    if (byteByByte)
        for (char c : msg) gf_Sha256Update(&ctx, reinterpret_cast<const unsigned char*>(&c), 1);
    else
        gf_Sha256Update(&ctx, bytes(msg), unsigned(msg.size()));
    unsigned char d[32];
    gf_Sha256Final(&ctx, d);
    EXPECT_TRUE(allZero(ctx));
    return hex(d, 32);
}

// SHA-384 shares the SHA-512 context, update and final calls and differs only in the init call.
// Its digest is the first 48 of the 64 bytes written to d.
std::string sha512(const std::string& msg, bool is384, bool byteByByte = false)
{
    Gf_Sha512Context ctx;
    if (is384)
        gf_Sha384Init(&ctx);
    else
        gf_Sha512Init(&ctx);
    if (byteByByte)
        for (char c : msg) gf_Sha512Update(&ctx, reinterpret_cast<const unsigned char*>(&c), 1);
    else
        gf_Sha512Update(&ctx, bytes(msg), unsigned(msg.size()));
    unsigned char d[64];
    gf_Sha512Final(&ctx, d);
    EXPECT_TRUE(allZero(ctx));
    return hex(d, is384 ? 48 : 64);
}

// A message with its expected digest as lowercase hex.
struct HashCase {
    std::string message;
    std::string digest;
};

// One million 'a' characters. The loops feed it only in a single update, because the per-byte pass
// is limited to messages under 1000 bytes.
const std::string kMillionA(1000000, 'a');
// 14 groups of 4 characters make 56 bytes, or 448 bits. k896 below is 14 groups of 8 characters,
// 112 bytes or 896 bits.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

}  // namespace

TEST(Md5, Rfc1321Suite)
{
    const HashCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // padding edges: 55 bytes fit one block, 56 need a second
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    // Each message is hashed once in a single update and again byte by byte, and both runs must
    // give the listed digest.
    for (const auto& c : cases) {
        EXPECT_EQ(md5(c.message), c.digest) << c.message;
        EXPECT_EQ(md5(c.message, true), c.digest) << c.message;
    }
}

TEST(Sha256, Fips180Examples)
{
    const HashCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256(c.message), c.digest) << c.message.substr(0, 60);
        // Only messages under 1000 bytes get the per-byte pass, which leaves out kMillionA.
        if (c.message.size() < 1000) {
            EXPECT_EQ(sha256(c.message, true), c.digest) << c.message;
        }
    }
}

TEST(Sha512, Fips180Examples)
{
    const HashCase cases384[] = {
        {"", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {"abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {k896, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {kMillionA,
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    };
    const HashCase cases512[] = {
        {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b9"
             "31bd47417a81a538327af927da3e"},
        {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd45"
                "4d4423643ce80e2a9ac94fa54ca49f"},
        {k896, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d3"
               "29eeb6dd26545e96e55b874be909"},
        {kMillionA, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb"
                    "009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const auto& c : cases384) {
        // The second argument selects SHA-384. The third, when present, feeds the message byte by
        // byte.
        EXPECT_EQ(sha512(c.message, true), c.digest) << c.message.substr(0, 60);
        if (c.message.size() < 1000) {
            EXPECT_EQ(sha512(c.message, true, true), c.digest);
        }
    }
    for (const auto& c : cases512) {
        EXPECT_EQ(sha512(c.message, false), c.digest) << c.message.substr(0, 60);
        if (c.message.size() < 1000) {
            EXPECT_EQ(sha512(c.message, false, true), c.digest);
        }
    }
    // padding edges at 111 and 112 bytes: compare one update against byte-by-byte
    for (size_t n : {111u, 112u, 127u, 128u, 129u})
        EXPECT_EQ(sha512(std::string(n, 'q'), false), sha512(std::string(n, 'q'), false, true)) << n;
}

// Reverses the byte order of a 64-bit value.
TEST(Sha, Swap64) { EXPECT_EQ(gf_Swap64(0x0102030405060708ULL), 0x0807060504030201ULL); }

TEST(Aes, Fips197Examples)
{
    struct Case {
        std::string key, plain, cipher;
        int rounds;
    };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32",
         10},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a",
         10},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    for (const auto& c : cases) {
        auto key = unhex(c.key), plain = unhex(c.plain);
        // The key length in bits selects the variant: 16, 24 or 32 bytes give 128, 192 or 256
        // bits, and the contexts must report 10, 12 or 14 rounds.
        int bits = int(key.size() * 8);
        Gf_AesContext enc, dec;
        // Key setup returns 0 on success.
        ASSERT_EQ(gf_AesSetEncryptKey(&enc, key.data(), bits), 0);
        ASSERT_EQ(gf_AesSetDecryptKey(&dec, key.data(), bits), 0);
        EXPECT_EQ(enc.rounds, c.rounds);
        EXPECT_EQ(dec.rounds, c.rounds);
        unsigned char out[16], back[16];
        // In gf_AesCryptBlock, mode 1 encrypts and mode 0 decrypts.
        gf_AesCryptBlock(&enc, 1, plain.data(), out);
        EXPECT_EQ(hex(out, 16), c.cipher) << bits;
        gf_AesCryptBlock(&dec, 0, out, back);
        EXPECT_EQ(hex(back, 16), c.plain) << bits;
        // in place
        gf_AesCryptBlock(&dec, 0, out, out);
        EXPECT_EQ(hex(out, 16), c.plain);
    }
}

TEST(Aes, BadKeySizeChangesNothing)
{
    Gf_AesContext ctx;
    // Filling the context with 0xAB makes any write by a failed key setup show up in the
    // comparison below.
    std::memset(&ctx, 0xAB, sizeof(ctx));
    Gf_AesContext before = ctx;
    unsigned char key[32] = {0};
    // 100 is not a valid AES key size in bits, so both setup calls must return non-zero.
    EXPECT_NE(gf_AesSetEncryptKey(&ctx, key, 100), 0);
    EXPECT_NE(gf_AesSetDecryptKey(&ctx, key, 100), 0);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
}

TEST(Aes, CbcSp80038aAndRoundTrip)
{
    auto key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    auto iv0 = unhex("000102030405060708090a0b0c0d0e0f");
    auto plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    Gf_AesContext enc, dec;
    gf_AesSetEncryptKey(&enc, key.data(), 128);
    gf_AesSetDecryptKey(&dec, key.data(), 128);

    unsigned char iv[16];
    std::memcpy(iv, iv0.data(), 16);
    std::vector<unsigned char> cipher(32);
    gf_AesCryptCbc(&enc, 1, 32, iv, plain.data(), cipher.data());
    EXPECT_EQ(hex(cipher.data(), 32), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    // After encrypting, the iv buffer holds the last ciphertext block, ready for a following call
    // to continue the chain.
    EXPECT_EQ(std::memcmp(iv, cipher.data() + 16, 16), 0);

    // decrypt in two calls between buffers: the iv carries the chain
    std::memcpy(iv, iv0.data(), 16);
    std::vector<unsigned char> back(32);
    // The second call uses the iv left by the first, so splitting the decryption gives the same
    // result as one call.
    gf_AesCryptCbc(&dec, 0, 16, iv, cipher.data(), back.data());
    gf_AesCryptCbc(&dec, 0, 16, iv, cipher.data() + 16, back.data() + 16);
    EXPECT_EQ(back, plain);
    // Decryption also leaves the last ciphertext block in iv.
    EXPECT_EQ(std::memcmp(iv, cipher.data() + 16, 16), 0);

    // in place, both directions
    std::vector<unsigned char> buf = plain;
    std::memcpy(iv, iv0.data(), 16);
    gf_AesCryptCbc(&enc, 1, 32, iv, buf.data(), buf.data());
    EXPECT_EQ(buf, cipher);
    std::memcpy(iv, iv0.data(), 16);
    gf_AesCryptCbc(&dec, 0, 32, iv, buf.data(), buf.data());
    EXPECT_EQ(buf, plain);

    // a length below one block does nothing
    std::memcpy(iv, iv0.data(), 16);
    unsigned char one[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 8 bytes are less than one block, so neither the buffer nor iv may change.
    gf_AesCryptCbc(&dec, 0, 8, iv, one, one);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(std::memcmp(iv, iv0.data(), 16), 0);
}

TEST(Aes, CryptoppPkcs7EncryptionDecryptsWithOurs)
{
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 4095u, 5000u}) {
        for (int keyLen : {16, 32}) {
            std::vector<unsigned char> key(keyLen), iv(16);
            for (int i = 0; i < keyLen; ++i) key[i] = (unsigned char)(i * 7 + 3);
            for (int i = 0; i < 16; ++i) iv[i] = (unsigned char)(200 - i);
            std::string plain;
            for (size_t i = 0; i < n; ++i) plain += char(i * 31 + 5);

            std::string cipher;
            CryptoPP::AES::Encryption aes(key.data(), key.size());
            CryptoPP::CBC_Mode_ExternalCipher::Encryption cbc(aes, iv.data());
            CryptoPP::StringSource(plain, true,
                                   new CryptoPP::StreamTransformationFilter(cbc, new CryptoPP::StringSink(cipher)));
            // The Crypto++ output has no vector prefix: whole blocks plus one padding block. For
            // example, n = 16 gives 32 bytes.
            ASSERT_EQ(cipher.size(), 16 * (n / 16) + 16);

            Gf_AesContext dec;
            gf_AesSetDecryptKey(&dec, key.data(), keyLen * 8);
            std::vector<unsigned char> out(cipher.size());
            // This call advances iv in place, which is harmless because iv is rebuilt on the next
            // pass.
            gf_AesCryptCbc(&dec, 0, int(cipher.size()), iv.data(), bytes(cipher), out.data());
            // The last plaintext byte gives the pad length. It must be 1..16, and each of the last
            // pad bytes must equal it before they are cut off.
            int pad = out.back();
            ASSERT_GE(pad, 1);
            ASSERT_LE(pad, 16);
            for (int i = 0; i < pad; ++i) EXPECT_EQ(out[out.size() - 1 - i], pad);
            EXPECT_EQ(std::string(out.begin(), out.end() - pad), plain);
        }
    }
}

TEST(Rc4, KnownVectorsAndRoundTrip)
{
    struct Case {
        std::string key, plain, cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : cases) {
        Gf_Rc4Context ctx;
        gf_Rc4Init(&ctx, bytes(c.key), unsigned(c.key.size()));
        std::vector<unsigned char> out(c.plain.size());
        gf_Rc4Crypt(&ctx, out.data(), bytes(c.plain), unsigned(c.plain.size()));
        EXPECT_EQ(hex(out.data(), out.size()), c.cipher);
        // a fresh context with the same key restores the data, in place
        gf_Rc4Init(&ctx, bytes(c.key), unsigned(c.key.size()));
        gf_Rc4Crypt(&ctx, out.data(), out.data(), unsigned(out.size()));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.plain);
    }
    // pieces of any size continue the key stream
    const std::string key = "0123456789abcdef", msg(1000, 'x');
    Gf_Rc4Context whole, parts;
    gf_Rc4Init(&whole, bytes(key), 16);
    gf_Rc4Init(&parts, bytes(key), 16);
    std::vector<unsigned char> a(msg.size()), b(msg.size());
    gf_Rc4Crypt(&whole, a.data(), bytes(msg), unsigned(msg.size()));
    size_t pos = 0;
    // The pieces add up to 1+7+300+692 = 1000, the whole message.
    for (size_t piece : {1u, 7u, 300u, 692u}) {
        gf_Rc4Crypt(&parts, b.data() + pos, bytes(msg) + pos, unsigned(piece));
        pos += piece;
    }
    EXPECT_EQ(a, b);
}
