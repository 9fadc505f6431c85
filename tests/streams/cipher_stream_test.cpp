// RC4 and AES input and output streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "base/crypto.h"
#include "base/error.h"
#include "streams/cipher_stream.h"
#include "support/log_capture.h"
#include "stream_helpers.h"

using namespace testutil;

namespace {

// A 16-byte AES key used by most tests. It also serves as a 5-byte key when a length of 5 is
// passed, because cryptSpec and the stream constructor take only as many bytes as the length says.
const unsigned char kKey16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Every AES output stream in these tests is built with this vector. The round-trip test checks
// that the first 16 output bytes equal it.
const unsigned char kIv[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                               0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

// Encrypts plain into a memory sink in writes of at most piece bytes, and the last write takes the
// rest. For example, 2500 bytes with piece 1000 are written as 1000, 1000 and 500. An empty input
// makes no write at all, only the flush.
Bytes aesWrite(const Bytes& plain, const unsigned char* key, int keyLength, size_t piece = 4096)
{
    streams::MemoryOutputStream sink;
    streams::AesOutputStream out(&sink, key, keyLength, kIv);
    for (size_t pos = 0; pos < plain.size(); pos += piece)
        EXPECT_TRUE(out.write(plain.data() + pos, int(std::min(piece, plain.size() - pos))));
    // Flushing before the checks lets the size comparison and the returned bytes include whatever
    // the stream still held, such as the final padded block counted in OutputSizesAndRoundTrip.
    out.flush();
    EXPECT_EQ(out.tell(), int64_t(sink.data().size()));
    return bytesOf(sink.data());
}

// Copies keyLength raw bytes of key into the spec. The length may be smaller than the array, which
// is how the tests get a wrong-size key.
Pdf_FilterSpec cryptSpec(const char* name, const unsigned char* key, int keyLength)
{
    Pdf_FilterSpec s = spec(name);
    s.key.assign(reinterpret_cast<const char*>(key), size_t(keyLength));
    return s;
}

// Deterministic, non-constant bytes. Because 13 is odd, the values run through all 256 bytes
// before repeating: 7, 20, 33 and so on.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (unsigned char)(i * 13 + 7);
    return b;
}

}  // namespace

TEST(AesStreams, OutputSizesAndRoundTrip)
{
    unsigned char key32[32];
    for (int i = 0; i < 32; ++i) key32[i] = (unsigned char)(200 - i);
    // The lengths sit on both sides of the 16-byte block size and of 4096.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 4095u, 4096u, 4097u, 10000u}) {
        for (int keyLength : {16, 32}) {
            const unsigned char* key = keyLength == 16 ? kKey16 : key32;
            Bytes plain = pattern(n);
            // With writes of 1000 bytes, most block boundaries fall inside a write, so partial
            // blocks must be carried from one write to the next.
            Bytes enc = aesWrite(plain, key, keyLength, 1000);
            // The output is the 16-byte vector, the whole plaintext blocks, and one more block
            // that holds the remainder and the padding. For example, n = 0 or n = 15 gives 32
            // bytes, and n = 16 or n = 17 gives 48.
            ASSERT_EQ(enc.size(), 16 * (n / 16) + 32) << n;
            EXPECT_EQ(0, std::memcmp(enc.data(), kIv, 16));
            // The same ciphertext is decoded with several read sizes, so the result cannot depend
            // on how reads split the blocks.
            for (size_t chunk : {0u, 5u, 23u})
                EXPECT_EQ(decode({cryptSpec("AES", key, keyLength)}, enc, streams::InputStream::kDefaultReadLimit,
                                 chunk),
                          plain)
                    << n << " chunk " << chunk;
        }
    }
}

// Pieces of every kind of size (partial blocks carried over, whole blocks,
// more than the stream's own buffer at once) give the same bytes as Crypto++'s
// CBC filter with PKCS #7 padding over the whole message.
TEST(AesStreams, MatchesCryptoppCbcWithPkcs7)
{
    const size_t big = streams::AesOutputStream::kChunk;
    // Each pair is a total length and the size of each write. For example, 3*big+5 written in
    // pieces of big+1 makes writes that straddle the stream's buffer.
    const std::pair<size_t, size_t> cases[] = {
        {1234, 77}, {1234, 1}, {48, 16}, {3 * big + 5, 3 * big + 5}, {3 * big + 5, big + 1}, {2 * big, 15},
    };
    for (const auto& c : cases) {
        Bytes plain = pattern(c.first);
        Bytes enc = aesWrite(plain, kKey16, 16, c.second);
        std::string expect;
        // The reference is built with Crypto++ AES under the same key and vector.
        CryptoPP::AES::Encryption aes(kKey16, 16);
        CryptoPP::CBC_Mode_ExternalCipher::Encryption cbc(aes, kIv);
        CryptoPP::StringSource(std::string(plain.begin(), plain.end()), true,
                               new CryptoPP::StreamTransformationFilter(cbc, new CryptoPP::StringSink(expect)));
        // Crypto++ does not prefix the vector, so the first 16 bytes of our output are skipped
        // before comparing.
        EXPECT_EQ(strOf(Bytes(enc.begin() + 16, enc.end())), expect) << c.first << " in pieces of " << c.second;
    }
}

TEST(AesStreams, EdgeCases)
{
    // only padding: no data
    EXPECT_TRUE(decode({cryptSpec("AES", kKey16, 16)}, aesWrite({}, kKey16, 16)).empty());
    // 4095 bytes: one byte of padding value 1
    Bytes plain = pattern(4095);
    // 4095 bytes are 255 whole blocks plus 15 bytes, so the last block carries exactly one pad
    // byte.
    Bytes enc = aesWrite(plain, kKey16, 16);
    {
        // The stream is decrypted with the low-level CBC call, which leaves the padding in place
        // so it can be inspected.
        Gf_AesContext dec;
        gf_AesSetDecryptKey(&dec, kKey16, 128);
        unsigned char iv[16];
        // The vector is read back from the stream's first 16 bytes. Direction 0 decrypts.
        std::memcpy(iv, enc.data(), 16);
        Bytes raw(enc.size() - 16);
        gf_AesCryptCbc(&dec, 0, int(raw.size()), iv, enc.data() + 16, raw.data());
        EXPECT_EQ(raw.back(), 1);
    }
    EXPECT_EQ(decode({cryptSpec("AES", kKey16, 16)}, enc), plain);
    // data that ends inside the vector, or right after it, yields nothing
    EXPECT_TRUE(decode({cryptSpec("AES", kKey16, 16)}, Bytes(enc.begin(), enc.begin() + 9)).empty());
    EXPECT_TRUE(decode({cryptSpec("AES", kKey16, 16)}, Bytes(enc.begin(), enc.begin() + 16)).empty());
    // a key of the wrong size is refused
    EXPECT_THROW(decode({cryptSpec("AES", kKey16, 5)}, enc), PdfException);
    // The writer rejects the 5-byte key too, so aesWrite throws instead of returning.
    EXPECT_THROW(aesWrite(plain, kKey16, 5), PdfException);
}

TEST(AesStreams, TrailingPartialBlockIsDroppedAndLogged)
{
    LogCapture cap;
    Bytes plain = pattern(100);
    Bytes enc = aesWrite(plain, kKey16, 16);  // 16 + 112 bytes
    // Three extra bytes leave the ciphertext body at 115 bytes, which is not a multiple of 16.
    enc.push_back(0x55);
    enc.push_back(0x66);
    enc.push_back(0x77);
    // Reading 7 bytes at a time makes the dropped tail arrive across reads.
    Bytes out = decode({cryptSpec("AES", kKey16, 16)}, enc, streams::InputStream::kDefaultReadLimit, 7);
    EXPECT_EQ(out, plain);
    EXPECT_TRUE(cap.contains("aes: dropping 3 bytes of an incomplete final block"));
}

TEST(AesStreams, BadPaddingKeepsEveryByte)
{
    LogCapture cap(true);
    // one block whose plaintext ends in 0x00: no valid padding
    Bytes block(16, 0x41);
    // A last byte of 0 is a padding value outside 1..16.
    block[15] = 0;
    Gf_AesContext enc;
    gf_AesSetEncryptKey(&enc, kKey16, 128);
    unsigned char iv[16];
    std::memcpy(iv, kIv, 16);
    Bytes data(kIv, kIv + 16);
    Bytes cipher(16);
    // The output stream pads whatever it is given, so the bad block is made with the block cipher
    // directly and put after the vector by hand.
    gf_AesCryptCbc(&enc, 1, 16, iv, block.data(), cipher.data());
    data.insert(data.end(), cipher.begin(), cipher.end());
    // With invalid padding, the decoder returns all 16 plaintext bytes, including the 0x00, and
    // logs the value at verbose level.
    EXPECT_EQ(decode({cryptSpec("AES", kKey16, 16)}, data), block);
    EXPECT_TRUE(cap.contains("aes padding out of range: 0", Gf_LogLevel::Verbose));
}

TEST(Rc4Streams, PiecesEqualWholeAndDecryptBack)
{
    const unsigned char key[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    Bytes plain = pattern(9000);
    streams::MemoryOutputStream whole, pieces;
    {
        streams::Rc4OutputStream out(&whole, key, 5);
        out.write(plain.data(), int(plain.size()));
        out.flush();
        // RC4 adds no header or padding, so the position equals the input length.
        EXPECT_EQ(out.tell(), 9000);
    }
    {
        streams::Rc4OutputStream out(&pieces, key, 5);
        size_t pos = 0;
        // The pieces add up to 1+100+4096+3+4800 = 9000, the whole input, and they cross the 4096
        // mark at odd places.
        for (size_t piece : {1u, 100u, 4096u, 3u, 4800u}) {
            out.write(plain.data() + pos, int(piece));
            pos += piece;
        }
        // A zero-length write must report success and add nothing; the equality check below would
        // fail otherwise.
        EXPECT_TRUE(out.write(plain.data(), 0));
        out.flush();
    }
    EXPECT_EQ(whole.data(), pieces.data());
    Bytes enc = bytesOf(whole.data());
    // This guards against a stream that passes data through unchanged, which would still
    // round-trip.
    EXPECT_NE(enc, plain);
    EXPECT_EQ(decode({cryptSpec("RC4", key, 5)}, enc), plain);
    EXPECT_EQ(decode({cryptSpec("RC4", key, 5)}, enc, streams::InputStream::kDefaultReadLimit, 13), plain);
}

TEST(CipherStreams, DecryptingLinkBeforeTheFilters)
{
    Bytes plain = pattern(20000);
    Bytes packed = deflate(plain);
    Bytes enc = aesWrite(packed, kKey16, 16);
    // The order of the specs sets the order of decoding. AES comes first because the encrypted
    // payload is the deflated data, and FlateDecode then inflates the decrypted bytes.
    EXPECT_EQ(decode({cryptSpec("AES", kKey16, 16), spec("FlateDecode")}, enc), plain);
}
