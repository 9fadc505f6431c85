// The Standard security handler on its own: encryption dictionaries, keys,
// passwords, strings and the writer's new handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/random.h"
#include "file/crypt.h"
#include "streams/filter.h"
#include "support/log_capture.h"

namespace {

// Wraps a raw buffer as a string, so EXPECT_EQ compares contents with an explicit length (zero
// bytes included) and prints both sides on mismatch.
std::string bytes(const unsigned char* data, size_t length)
{
    return std::string(reinterpret_cast<const char*>(data), length);
}

// A two-element /ID array holding the same string twice; by default that string is 16 bytes of
// 0x42.
Gf_ArrayR makeId(const std::string& first = std::string(16, '\x42'))
{
    return Gf_ArrayR(Gf_StringR(first), Gf_StringR(first));
}

// A revision 2..4 dictionary with well-formed /O and /U.
Gf_DictR legacyDict(int v, int r)
{
    // Only /Filter, /V, /R, /O, /U and /P are set. There is no /Length, so key length rules fall
    // back to the handler's defaults.
    Gf_DictR d(true);
    d.putName("Filter", "Standard");
    d.putInt("V", v);
    d.putInt("R", r);
    d.putItem("O", Gf_StringR(std::string(32, 'o')));
    d.putItem("U", Gf_StringR(std::string(32, 'u')));
    d.putInt("P", -4);
    return d;
}

// A null cfm or a zero length leaves that key out, so cases can test a filter without /CFM or
// without /Length.
Gf_DictR cryptFilter(const char* cfm, int length)
{
    Gf_DictR f(true);
    if (cfm) f.putName("CFM", cfm);
    if (length) f.putInt("Length", length);
    return f;
}

// A reader set up from a writer's dictionary and identifier.
void readerFor(const Pdf_Crypt& writer, Pdf_Crypt* reader)
{
    // The reader gets the writer's own dictionary and an /ID made of the writer's identifier
    // twice, as a saved file would carry them.
    Gf_ArrayR id(writer.fileIdentifier(), writer.fileIdentifier());
    reader->init(writer.encryptionDictionary(), id);
}

// Deterministic bytes for tests that need to know what was drawn.
class CountingSource : public Gf_RandomSource {
public:
    // Writes 0, 1, 2, … and carries on across calls, while drawn keeps the total. A first 32-byte
    // draw gives 0..31, and the next one begins at 32.
    void fill(unsigned char* data, std::size_t length) override
    {
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(next++);
        drawn += length;
    }
    unsigned next = 0;
    std::size_t drawn = 0;
};

class ScopedSource {
public:
    // Installs s and keeps the source gf_SetRandomSource returned; the destructor puts that one
    // back, so later tests draw from the former source again.
    explicit ScopedSource(Gf_RandomSource* s) : previous_(gf_SetRandomSource(s)) {}
    ~ScopedSource() { gf_SetRandomSource(previous_); }

private:
    Gf_RandomSource* previous_;
};

}  // namespace

// ---- encryption dictionaries ----

struct DictCase {
    // Label of the case, used to build the test name.
    const char* label;
    // Builds the encryption dictionary handed to init.
    Gf_DictR (*make)();
    // Whether init must succeed; refused cases must throw PdfException and check nothing else.
    bool accepted;
    int keyBits;
    Pdf_CryptMethod strings;
    Pdf_CryptMethod streams;
};

// A /V 2, /R 3 dictionary with the given /Length.
Gf_DictR v2WithLength(int length)
{
    Gf_DictR d = legacyDict(2, 3);
    d.putInt("Length", length);
    return d;
}

// A /V 4, /R 4 dictionary whose /CF holds stdcf as StdCF; stmf and strf decide whether /StmF and
// /StrF name it.
Gf_DictR v4With(Gf_DictR stdcf, bool stmf, bool strf)
{
    Gf_DictR d = legacyDict(4, 4);
    d.putItem("CF", Gf_DictR("StdCF", stdcf));
    if (stmf) d.putName("StmF", "StdCF");
    if (strf) d.putName("StrF", "StdCF");
    return d;
}

// The table fixes the rules: /Length 16 is read as bytes (16 × 8 = 128 bits), 44 and 136 are
// refused, and revisions 1 and 7 are refused. A V2 (RC4) crypt filter without /Length gives 40
// bits. A missing /StmF or /StrF leaves that side plain, and AESV3 under revision 4 is refused.
const DictCase kDictCases[] = {
    {"V2 /Length 16 is bytes", [] { return v2WithLength(16); }, true, 128, PDF_CRYPT_RC4, PDF_CRYPT_RC4},
    {"V2 /Length 44 is no byte count", [] { return v2WithLength(44); }, false, 0, PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"V2 /Length 136 too long", [] { return v2WithLength(136); }, false, 0, PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"V1 40 bits", [] { return legacyDict(1, 2); }, true, 40, PDF_CRYPT_RC4, PDF_CRYPT_RC4},
    {"revision 1 refused", [] { return legacyDict(1, 1); }, false, 0, PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"revision 7 refused", [] { return legacyDict(4, 7); }, false, 0, PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"AESV2 /Length 16", [] { return v4With(cryptFilter("AESV2", 16), true, true); }, true, 128, PDF_CRYPT_AESV2,
     PDF_CRYPT_AESV2},
    {"AESV2 is 128 bits whatever /Length says",
     [] { return v4With(cryptFilter("AESV2", 5), true, true); }, true, 128, PDF_CRYPT_AESV2, PDF_CRYPT_AESV2},
    {"AESV2 without /Length", [] { return v4With(cryptFilter("AESV2", 0), true, true); }, true, 128,
     PDF_CRYPT_AESV2, PDF_CRYPT_AESV2},
    {"crypt filter V2 is RC4", [] { return v4With(cryptFilter("V2", 16), true, true); }, true, 128, PDF_CRYPT_RC4,
     PDF_CRYPT_RC4},
    {"crypt filter RC4 without /Length is 40 bits", [] { return v4With(cryptFilter("V2", 0), true, true); }, true,
     40, PDF_CRYPT_RC4, PDF_CRYPT_RC4},
    {"/CFM /None passes through", [] { return v4With(cryptFilter("None", 0), true, true); }, true, 40,
     PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"no /StmF: streams plain", [] { return v4With(cryptFilter("AESV2", 16), false, true); }, true, 128,
     PDF_CRYPT_AESV2, PDF_CRYPT_NONE},
    {"no /StrF: strings plain", [] { return v4With(cryptFilter("AESV2", 16), true, false); }, true, 128,
     PDF_CRYPT_NONE, PDF_CRYPT_AESV2},
    {"/StrF /Identity: strings plain",
     [] {
         // /StrF names Identity instead of StdCF, so strings stay plain while streams still use
         // AESV2.
         Gf_DictR d = v4With(cryptFilter("AESV2", 16), true, false);
         d.putName("StrF", "Identity");
         return d;
     },
     true, 128, PDF_CRYPT_NONE, PDF_CRYPT_AESV2},
    {"unknown crypt filter method refused", [] { return v4With(cryptFilter("AESV9", 16), true, true); }, false, 0,
     PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"filter missing from /CF refused",
     [] {
         // /StrF names a filter that /CF does not hold, which init refuses.
         Gf_DictR d = v4With(cryptFilter("AESV2", 16), true, true);
         d.putName("StrF", "Other");
         return d;
     },
     false, 0, PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"AESV3 needs revision 5 or 6", [] { return v4With(cryptFilter("AESV3", 32), true, true); }, false, 0,
     PDF_CRYPT_NONE, PDF_CRYPT_NONE},
    {"/O of 33 bytes with R 4",
     [] {
         // The dictionary is revision 3 with an /O of 33 bytes instead of 32, which init refuses.
         Gf_DictR d = legacyDict(2, 3);
         d.putItem("O", Gf_StringR(std::string(33, 'o')));
         return d;
     },
     false, 0, PDF_CRYPT_NONE, PDF_CRYPT_NONE},
};

class EncryptionDictionary : public ::testing::TestWithParam<DictCase> {};

TEST_P(EncryptionDictionary, ReadsOrRefuses)
{
    const DictCase& c = GetParam();
    // A fresh handler per case, so no state from an earlier init can leak in.
    Pdf_Crypt crypt;
    if (!c.accepted) {
        EXPECT_THROW(crypt.init(c.make(), makeId()), PdfException);
        return;
    }
    ASSERT_NO_THROW(crypt.init(c.make(), makeId()));
    EXPECT_EQ(crypt.keyLengthBits(), c.keyBits);
    EXPECT_EQ(crypt.method(), c.strings);
    EXPECT_EQ(crypt.streamMethod(), c.streams);
}

// Test names come from the labels with every non-alphanumeric character turned into an underscore;
// "V1 40 bits" becomes "V1_40_bits".
INSTANTIATE_TEST_SUITE_P(Cases, EncryptionDictionary, ::testing::ValuesIn(kDictCases),
                         [](const ::testing::TestParamInfo<DictCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The exact texts are checked, and some end in a newline while others do not.
TEST(EncryptionDictionaryErrors, MessagesOfTheRejections)
{
    Pdf_Crypt crypt;
    Gf_DictR other = legacyDict(2, 3);
    other.putName("Filter", "Adobe.PubSec");
    try {
        crypt.init(other, makeId());
        // Reached only if init did not throw.
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "unsupported security handler: Adobe.PubSec\n");
    }
    try {
        crypt.init(legacyDict(3, 3), makeId());
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "unknown encryption version: 3\n");
    }
    // An /ID with one element is what makes this init fail as corrupt.
    Gf_ArrayR oneElement(Gf_StringR(std::string("x")));
    try {
        crypt.init(legacyDict(2, 3), oneElement);
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "corrupt encryption dictionary");
    }
    try {
        // Revision 1 passes the earlier checks and is refused when the decryptor is made, with
        // that message.
        crypt.init(legacyDict(1, 1), makeId());
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "unable to to create decryptor");
    }
}

// A revision 6 /O longer than 48 bytes is accepted. Byte 47, the last one kept, is marked 'X', so
// the test shows the cut keeps exactly the first 48.
TEST(EncryptionDictionaryErrors, Revision6KeepsFirst48BytesOfLongerO)
{
    Gf_DictR d(true);
    d.putName("Filter", "Standard");
    d.putInt("V", 5);
    d.putInt("R", 6);
    std::string o(60, 'o');
    o[47] = 'X';
    d.putItem("O", Gf_StringR(o));
    d.putItem("U", Gf_StringR(std::string(48, 'u')));
    d.putItem("OE", Gf_StringR(std::string(32, 'e')));
    d.putItem("UE", Gf_StringR(std::string(32, 'f')));
    d.putInt("P", -4);
    d.putItem("CF", Gf_DictR("StdCF", cryptFilter("AESV3", 32)));
    d.putName("StmF", "StdCF");
    d.putName("StrF", "StdCF");
    Pdf_Crypt crypt;
    ASSERT_NO_THROW(crypt.init(d, makeId()));
    EXPECT_EQ(crypt.ownerHash()[47], 'X');
    EXPECT_EQ(crypt.keyLengthBits(), 256);
    // At 256 bits the file key is used directly, so the object key is 32 bytes.
    EXPECT_EQ(crypt.objectKeyLength(), 32);
}

// ---- object keys ----

TEST(ObjectKey, Aesv2MixesNumberGenerationAndSalt)
{
    // For AESV2 the object key is the MD5 of the 16-byte file key, then the object number's low
    // three bytes and the generation's low two bytes, low byte first, then "sAlT". Object 12,
    // generation 0 gives 0C 00 00 00 00.
    Pdf_Crypt writer;
    writer.createEncryptor("", "owner", 0, 128, makeId(), PDF_CRYPT_AESV2);
    unsigned char key[32];
    writer.computeObjectKey(12, 0, key);

    const unsigned char extra[] = {0x0C, 0, 0, 0, 0, 's', 'A', 'l', 'T'};
    Gf_Md5Context md5;
    gf_Md5Init(&md5);
    gf_Md5Update(&md5, writer.fileKey(), 16);
    gf_Md5Update(&md5, extra, sizeof extra);
    unsigned char expected[16];
    gf_Md5Final(&md5, expected);
    EXPECT_EQ(bytes(key, 16), bytes(expected, 16));
    // The object key is 16 bytes: five key bytes plus five object bytes, capped at 16.
    EXPECT_EQ(writer.objectKeyLength(), 16);
}

// 40-bit RC4 selects /V 1 and /R 2, and its object key is 5 + 5 = 10 bytes.
TEST(ObjectKey, Rc4FortyBitsUsesTenBytes)
{
    Pdf_Crypt writer;
    writer.createEncryptor("u", "o", -4, 40, makeId(), PDF_CRYPT_RC4);
    EXPECT_EQ(writer.version(), 1);
    EXPECT_EQ(writer.revision(), 2);
    EXPECT_EQ(writer.objectKeyLength(), 10);
}

// ---- new handlers and passwords ----

struct WriterCase {
    const char* label;
    int method;
    int keyBits;
    int v;
    int r;
    // Expected length in bytes of a per-object key.
    int objectKeyLength;
};

// Asking AESV2 for 256 bits still gives /V 4, /R 4 and a 16-byte object key; AESV3 is written as
// revision 5.
const WriterCase kWriterCases[] = {
    {"RC4_40", PDF_CRYPT_RC4, 40, 1, 2, 10},
    {"RC4_128", PDF_CRYPT_RC4, 128, 2, 3, 16},
    {"AESV2", PDF_CRYPT_AESV2, 128, 4, 4, 16},
    {"AESV2_asked_256", PDF_CRYPT_AESV2, 256, 4, 4, 16},
    {"AESV3", PDF_CRYPT_AESV3, 256, 5, 5, 32},
};

class NewHandler : public ::testing::TestWithParam<WriterCase> {};

TEST_P(NewHandler, OpensWithUserAndOwnerPassword)
{
    const WriterCase& c = GetParam();
    Pdf_Crypt writer;
    // The permission value -3904 must come back in /P unchanged.
    writer.createEncryptor("user pw", "owner pw", -3904, c.keyBits, makeId(), c.method);
    EXPECT_EQ(writer.version(), c.v);
    EXPECT_EQ(writer.revision(), c.r);
    EXPECT_EQ(writer.objectKeyLength(), c.objectKeyLength);

    Gf_DictR dict = writer.encryptionDictionary().asDict();
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict.getItem("V").toInt(), c.v);
    EXPECT_EQ(dict.getItem("R").toInt(), c.r);
    EXPECT_EQ(dict.getItem("P").toInt(), -3904);

    // Either password must give the reader the writer's file key, with the owner flag set only by
    // the owner password.
    for (const char* password : {"user pw", "owner pw"}) {
        Pdf_Crypt reader;
        readerFor(writer, &reader);
        bool owner = true;
        ASSERT_EQ(reader.setPassword(password, &owner), nullptr) << password;
        EXPECT_EQ(owner, std::string(password) == "owner pw");
        EXPECT_EQ(bytes(reader.fileKey(), 32), bytes(writer.fileKey(), 32));
        EXPECT_EQ(reader.method(), static_cast<Pdf_CryptMethod>(c.method));
        EXPECT_TRUE(reader.hasKey());
    }

    Pdf_Crypt reader;
    readerFor(writer, &reader);
    bool owner = true;
    // A wrong password returns the error, clears the owner flag and leaves the reader without a
    // key.
    Gf_Error* err = reader.setPassword("wrong", &owner);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "Wrong password.");
    EXPECT_FALSE(owner);
    EXPECT_FALSE(reader.hasKey());
}

INSTANTIATE_TEST_SUITE_P(Methods, NewHandler, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.label; });

// With an empty user password, /Length at the top level counts 128 bits while StdCF's /Length
// counts 16 bytes, and StdCF asks for the password on DocOpen.
TEST(NewHandlerDetails, DocSealCallMakesTheAesv2Dictionary)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", 0, 128, makeId(), PDF_CRYPT_AESV2);
    Gf_DictR dict = writer.encryptionDictionary().asDict();
    EXPECT_STREQ(dict.getItem("Filter").asName().toName(), "Standard");
    EXPECT_EQ(dict.getItem("Length").toInt(), 128);
    EXPECT_EQ(dict.getItem("P").toInt(), 0);
    EXPECT_EQ(dict.getItem("O").asString().getLength(), 32);
    EXPECT_EQ(dict.getItem("U").asString().getLength(), 32);
    Gf_DictR stdcf = dict.getItem("CF").asDict().getItem("StdCF").asDict();
    ASSERT_TRUE(stdcf);
    EXPECT_STREQ(stdcf.getItem("CFM").asName().toName(), "AESV2");
    EXPECT_STREQ(stdcf.getItem("AuthEvent").asName().toName(), "DocOpen");
    EXPECT_EQ(stdcf.getItem("Length").toInt(), 16);
    EXPECT_STREQ(dict.getItem("StmF").asName().toName(), "StdCF");
    EXPECT_STREQ(dict.getItem("StrF").asName().toName(), "StdCF");

    // The empty password opens it as user.
    Pdf_Crypt reader;
    readerFor(writer, &reader);
    bool owner = true;
    // The empty user password opens the file, and not as owner.
    ASSERT_EQ(reader.setPassword("", &owner), nullptr);
    EXPECT_FALSE(owner);
}

TEST(NewHandlerDetails, EmptyOwnerPasswordUsesTheUserPassword)
{
    // An empty owner password makes the same /O as an owner password equal to the user password.
    Pdf_Crypt a, b;
    a.createEncryptor("same", "", -4, 128, makeId(), PDF_CRYPT_RC4);
    b.createEncryptor("same", "same", -4, 128, makeId(), PDF_CRYPT_RC4);
    EXPECT_EQ(bytes(a.ownerHash(), 32), bytes(b.ownerHash(), 32));
}

TEST(NewHandlerDetails, Revision5PermsDecryptToPermissionsAndAdb)
{
    // Revision 5 adds 32-byte /UE and /OE and a 16-byte /Perms.
    Pdf_Crypt writer;
    writer.createEncryptor("u", "o", -1852, 256, makeId(), PDF_CRYPT_AESV3);
    Gf_DictR dict = writer.encryptionDictionary().asDict();
    EXPECT_EQ(dict.getItem("UE").asString().getLength(), 32);
    EXPECT_EQ(dict.getItem("OE").asString().getLength(), 32);
    ASSERT_EQ(dict.getItem("Perms").asString().getLength(), 16);
    EXPECT_STREQ(dict.getItem("CF").asDict().getItem("StdCF").asDict().getItem("CFM").asName().toName(), "AESV3");

    Gf_AesContext aes;
    // /Perms is one AES block under the file key. Decrypted, bytes 0–3 hold P, low byte first,
    // bytes 4–7 are 0xFF, byte 8 is 'T' while metadata is encrypted, and bytes 9–11 are "adb".
    gf_AesSetDecryptKey(&aes, writer.fileKey(), 256);
    unsigned char block[16];
    gf_AesCryptBlock(&aes, 0, writer.perms(), block);
    int p = block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24;
    EXPECT_EQ(p, -1852);
    EXPECT_EQ(bytes(block + 4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(block[8], 'T');
    EXPECT_EQ(bytes(block + 9, 3), "adb");
}

TEST(NewHandlerDetails, MissingIdentifierIsMadeFresh)
{
    for (int method : {PDF_CRYPT_RC4, PDF_CRYPT_AESV2}) {
        Pdf_Crypt writer;
        // An empty identifier array makes the writer draw a fresh 16-byte identifier, and a reader
        // given that identifier still opens with the user password.
        ASSERT_NO_THROW(writer.createEncryptor("u", "o", -4, 128, Gf_ArrayR(), method));
        Gf_StringR id = writer.fileIdentifier().asString();
        ASSERT_TRUE(id);
        EXPECT_EQ(id.getLength(), 16);
        Pdf_Crypt reader;
        readerFor(writer, &reader);
        bool owner;
        EXPECT_EQ(reader.setPassword("u", &owner), nullptr);
    }
}

TEST(NewHandlerDetails, UnsupportedMethodIsAPdfException)
{
    Pdf_Crypt writer;
    try {
        // Method 0 is no crypt method, so createEncryptor throws with this message.
        writer.createEncryptor("u", "o", -4, 128, makeId(), 0);
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Unsupported crypt algorithm specified");
    }
}

TEST(NewHandlerDetails, KeysSaltsAndVectorsComeFromTheRandomSource)
{
    // With the counting source every drawn byte is known; the first 32 become the file key, so key
    // byte i equals i.
    CountingSource source;
    ScopedSource scope(&source);
    Pdf_Crypt writer;
    writer.createEncryptor("u", "o", -4, 256, makeId(), PDF_CRYPT_AESV3);
    // 32 (file key) + 16 (user salts) + 16 (owner salts) + 4 (/Perms).
    EXPECT_EQ(source.drawn, 68u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(writer.fileKey()[i], i);

    Gf_StringR s(std::string("secret"));
    // Encrypting one AES string draws a 16-byte vector, which takes the count from 68 to 84. The
    // vector starts the encrypted string, so its first byte is 68.
    writer.cryptObject(s, Gf_RefR(3, 0), true);
    EXPECT_EQ(source.drawn, 84u);
    EXPECT_EQ(s.getData()[0], 68);  // the vector is the next 16 bytes drawn
}

// With the system source two writers built alike must still get different file keys.
TEST(NewHandlerDetails, SystemSourceGivesDifferentKeys)
{
    Pdf_Crypt a, b;
    a.createEncryptor("u", "o", -4, 256, makeId(), PDF_CRYPT_AESV3);
    b.createEncryptor("u", "o", -4, 256, makeId(), PDF_CRYPT_AESV3);
    EXPECT_NE(bytes(a.fileKey(), 32), bytes(b.fileKey(), 32));
}

TEST(CopyTo, WriteHandlerTakesKeyDictionaryAndMethods)
{
    Pdf_Crypt writer;
    writer.createEncryptor("u", "o", -4, 128, makeId(), PDF_CRYPT_AESV2);
    Pdf_Crypt reader;
    readerFor(writer, &reader);
    bool owner;
    ASSERT_EQ(reader.setPassword("u", &owner), nullptr);
    Pdf_Crypt copy;
    // The copy shares the reader's dictionary object itself and takes its file key, both methods
    // and the has-key state.
    reader.copyTo(&copy);
    EXPECT_TRUE(copy.encryptionDictionary().isSame(reader.encryptionDictionary()));
    EXPECT_EQ(bytes(copy.fileKey(), 32), bytes(reader.fileKey(), 32));
    EXPECT_EQ(copy.method(), PDF_CRYPT_AESV2);
    EXPECT_EQ(copy.streamMethod(), PDF_CRYPT_AESV2);
    EXPECT_TRUE(copy.hasKey());
}

// ---- strings ----

class StringCrypt : public ::testing::TestWithParam<int> {};

TEST_P(StringCrypt, RoundTripAndSizes)
{
    int method = GetParam();
    Pdf_Crypt writer;
    // AESV3 needs 256 bits; RC4 and AESV2 are made with 128.
    writer.createEncryptor("", "o", -4, method == PDF_CRYPT_AESV3 ? 256 : 128, makeId(), method);
    Pdf_Crypt reader;
    readerFor(writer, &reader);
    bool owner;
    ASSERT_EQ(reader.setPassword("", &owner), nullptr);

    // Lengths around the 16-byte block. AES output is a 16-byte vector plus data padded with at
    // least one byte, 16 × (L / 16 + 2): 15 gives 32, 16 and 17 give 48, and 100 gives 128. RC4
    // keeps the length.
    for (size_t length : {1u, 5u, 15u, 16u, 17u, 100u}) {
        std::string plain(length, '\0');
        for (size_t i = 0; i < length; ++i) plain[i] = static_cast<char>(i * 7 + 1);
        Gf_StringR s(plain);
        // The string sits inside an array inside a dictionary inside an array, so cryptObject must
        // reach it through containers; it changes in place.
        Gf_ArrayR holder(Gf_DictR("K", Gf_ArrayR(s)));
        // Both directions use object 7, generation 2, because the key depends on both numbers.
        writer.cryptObject(holder, Gf_RefR(7, 2), true);
        size_t expected = method == PDF_CRYPT_RC4 ? length : 16 * (length / 16 + 2);
        EXPECT_EQ(static_cast<size_t>(s.getLength()), expected) << length;
        EXPECT_NE(s.getBytes(), plain);
        reader.cryptObject(holder, Gf_RefR(7, 2), false);
        EXPECT_EQ(s.getBytes(), plain) << length;
    }

    // An empty string stays empty even under AES; no vector is added.
    Gf_StringR empty(std::string(""));
    writer.cryptObject(empty, Gf_RefR(7, 0), true);
    EXPECT_EQ(empty.getLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, StringCrypt, ::testing::Values(PDF_CRYPT_RC4, PDF_CRYPT_AESV2, PDF_CRYPT_AESV3));

TEST(StringCryptAes, ShortAndBadlyPaddedStrings)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "o", -4, 128, makeId(), PDF_CRYPT_AESV2);

    // Decrypting a 31-byte AES string, shorter than vector plus one block, leaves it unchanged.
    Gf_StringR shortOne(std::string(31, 'x'));
    writer.cryptObject(shortOne, Gf_RefR(1, 0), false);
    EXPECT_EQ(shortOne.getBytes(), std::string(31, 'x'));

    // A block whose last byte decrypts to a pad count above 16.
    unsigned char key[32];
    writer.computeObjectKey(1, 0, key);
    unsigned char plain[16];
    std::memset(plain, 'A', 16);
    plain[15] = 200;
    unsigned char iv[16] = {0};
    unsigned char cipher[32] = {0};
    Gf_AesContext aes;
    gf_AesSetEncryptKey(&aes, key, 128);
    // The CBC call gets its own zero vector, while the zero iv is the one placed in front of the
    // ciphertext.
    unsigned char ivCopy[16] = {0};
    gf_AesCryptCbc(&aes, 1, 16, ivCopy, plain, cipher + 16);
    std::memcpy(cipher, iv, 16);
    Gf_StringR bad(reinterpret_cast<const char*>(cipher), 32);
    LogCapture cap;
    writer.cryptObject(bad, Gf_RefR(1, 0), false);
    EXPECT_TRUE(cap.contains("aes padding out of range"));
    EXPECT_EQ(bad.getBytes(), bytes(plain, 16));
}

TEST(EncryptedCopy, LeavesTheDocumentAndSharedStringsAlone)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "o", -4, 128, makeId(), PDF_CRYPT_AESV2);
    // One string is held by both the dictionary and the array; encryptedCopy must give each copy
    // its own encrypted string and leave the shared one as it was.
    Gf_StringR shared(std::string("shared text"));
    Gf_DictR a("S", shared);
    Gf_ArrayR b(shared, Gf_RefR(4, 0));

    Gf_ObjectR ca = writer.encryptedCopy(a, 1, 0);
    Gf_ObjectR cb = writer.encryptedCopy(b, 2, 0);
    EXPECT_EQ(shared.getBytes(), "shared text");
    EXPECT_FALSE(ca.isSame(a));
    Gf_StringR ea = ca.asDict().getItem("S").asString();
    Gf_StringR eb = cb.asArray().getItem(0).asString();
    // 11 bytes of text become 32: the vector plus one padded block.
    EXPECT_EQ(ea.getLength(), 32);
    EXPECT_EQ(eb.getLength(), 32);
    // References and other values are shared with the original.
    EXPECT_TRUE(cb.asArray().getItem(1).isSame(b.getItem(1)));

    Pdf_Crypt reader;
    readerFor(writer, &reader);
    bool owner;
    ASSERT_EQ(reader.setPassword("", &owner), nullptr);
    // The copies are decrypted in place under the object numbers they were encrypted with.
    reader.cryptObject(ca, Gf_RefR(1, 0), false);
    reader.cryptObject(cb, Gf_RefR(2, 0), false);
    EXPECT_EQ(ea.getBytes(), "shared text");
    EXPECT_EQ(eb.getBytes(), "shared text");
}

TEST(EncryptedCopy, ArraysKeepTheirOtherValuesInPlace)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "o", -4, 128, makeId(), PDF_CRYPT_AESV2);
    // Only strings are replaced. Positions 0, 2, 3, 5 and 7 keep the very same objects, the
    // strings at 1 and 4 become 32 bytes, and the inner array is copied because it holds a string,
    // though its number is kept.
    Gf_ArrayR inner(Gf_NumericR(4), Gf_StringR(std::string("z")));
    Gf_ArrayR a(0);
    a.pushInt(1);
    a.pushItem(Gf_StringR(std::string("x")));
    a.pushItem(Gf_NameR("N"));
    a.pushInt(2);
    a.pushItem(Gf_StringR(std::string("y")));
    a.pushItem(Gf_RefR(7, 0));
    a.pushItem(inner);
    a.pushInt(3);
    Gf_ArrayR copy = writer.encryptedCopy(a, 1, 0).asArray();
    ASSERT_FALSE(copy.isSame(a));
    ASSERT_EQ(copy.size(), a.size());
    for (int i : {0, 2, 3, 5, 7}) EXPECT_TRUE(copy.getItem(unsigned(i)).isSame(a.getItem(unsigned(i)))) << i;
    for (int i : {1, 4}) EXPECT_EQ(copy.getItem(unsigned(i)).asString().getLength(), 32) << i;
    Gf_ArrayR innerCopy = copy.getItem(6).asArray();
    ASSERT_FALSE(innerCopy.isSame(inner));
    EXPECT_TRUE(innerCopy.getItem(0).isSame(inner.getItem(0)));
    EXPECT_EQ(innerCopy.getItem(1).asString().getLength(), 32);

    // Nothing to encrypt: the array itself.
    Gf_ArrayR numbers(Gf_NumericR(1), Gf_NameR("A"));
    // An array with no strings anywhere is returned as it is, not copied.
    EXPECT_TRUE(writer.encryptedCopy(numbers, 1, 0).isSame(numbers));
}

TEST(EncryptedCopy, NestingLimitCountsTheValuesInside)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "o", -4, 128, makeId(), PDF_CRYPT_AESV2);
    // Arrays nested n deep around one number: the number lies at depth n.
    auto nest = [](int n) {
        Gf_ObjectR v = Gf_NumericR(5);
        for (int i = 0; i < n; ++i) v = Gf_ArrayR(v);
        return v;
    };
    // Depth 1000 is allowed; one more array makes encryptedCopy throw PdfException.
    EXPECT_NO_THROW(writer.encryptedCopy(nest(1000), 1, 0));
    EXPECT_THROW(writer.encryptedCopy(nest(1001), 1, 0), PdfException);
}

TEST(CryptObject, DeepNestingDoesNotOverflow)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "o", -4, 128, makeId(), PDF_CRYPT_RC4);
    Gf_ObjectR inner = Gf_StringR(std::string("deep"));
    // 100000 nested arrays around one string; cryptObject must walk them without running out of
    // stack.
    for (int i = 0; i < 100000; ++i) inner = Gf_ArrayR(inner);
    writer.cryptObject(inner, Gf_RefR(1, 0), false);
    SUCCEED();
    // Release iteratively is the object model's business; unwind gently here.
    while (Gf_ArrayR a = inner.asArray()) {
        // Each step takes the only item, detaches it from its array and moves down a level, so no
        // deep chain of destructors runs. The loop ends when inner is the string.
        Gf_ObjectR next = a.getItem(0);
        a.removeItem(0);
        inner = next;
    }
}

// ---- streams ----

TEST(StreamMethod, CryptFiltersMetadataAndIdentity)
{
    // Streams and strings use StdCF (AESV2), metadata is left unencrypted, and /CF gains a filter
    // Plain whose /CFM is None.
    Gf_DictR d = v4With(cryptFilter("AESV2", 16), true, true);
    d.putBool("EncryptMetadata", false);
    Gf_DictR cf = d.getItem("CF").asDict();
    cf.putItem("Plain", cryptFilter("None", 0));
    Pdf_Crypt crypt;
    crypt.init(d, makeId());

    Gf_DictR ordinary(true);
    // An ordinary stream uses AESV2, and its filter spec is "AES" with the 16-byte object key.
    EXPECT_EQ(crypt.streamMethodFor(ordinary), PDF_CRYPT_AESV2);
    Pdf_FilterSpec spec = crypt.makeFilterSpec(5, 0, ordinary);
    EXPECT_EQ(spec.name, "AES");
    EXPECT_EQ(spec.key.size(), 16u);

    Gf_DictR metadata(true);
    metadata.putName("Type", "Metadata");
    // With /EncryptMetadata false a /Type /Metadata stream is not encrypted, and its filter spec
    // has no name.
    EXPECT_EQ(crypt.streamMethodFor(metadata), PDF_CRYPT_NONE);
    EXPECT_TRUE(crypt.makeFilterSpec(5, 0, metadata).name.empty());

    Gf_DictR identity(true);
    // A /Crypt filter without parameters names Identity, so the stream stays plain.
    identity.putName("Filter", "Crypt");
    EXPECT_EQ(crypt.streamMethodFor(identity), PDF_CRYPT_NONE);

    Gf_DictR named(true);
    // Crypt in a filter array takes its /Name from the parameters at the same index. StdCF gives
    // AESV2; after the same dictionary is switched to Plain, the stream is plain.
    named.putItem("Filter", Gf_ArrayR(Gf_NameR("Crypt"), Gf_NameR("FlateDecode")));
    Gf_DictR parms(true);
    parms.putName("Name", "StdCF");
    named.putItem("DecodeParms", Gf_ArrayR(parms, Gf_NullR()));
    EXPECT_EQ(crypt.streamMethodFor(named), PDF_CRYPT_AESV2);
    parms.putName("Name", "Plain");
    EXPECT_EQ(crypt.streamMethodFor(named), PDF_CRYPT_NONE);

    EXPECT_TRUE(Pdf_Crypt::isCryptFilterName("Crypt"));
    // For AES, 100 bytes pad to 112 and 96 to 112 (a full pad block), and the 16-byte vector makes
    // both 128; RC4 keeps the length.
    EXPECT_EQ(Pdf_Crypt::encryptedLength(PDF_CRYPT_AESV2, 100), 128);
    EXPECT_EQ(Pdf_Crypt::encryptedLength(PDF_CRYPT_AESV2, 96), 128);
    EXPECT_EQ(Pdf_Crypt::encryptedLength(PDF_CRYPT_RC4, 100), 100);
}

TEST(StreamMethod, Rc4RecordCarriesTheObjectKey)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "o", -4, 40, makeId(), PDF_CRYPT_RC4);
    // The RC4 filter spec's key is the 10-byte object key of object 9, generation 1.
    Pdf_FilterSpec spec = writer.makeFilterSpec(9, 1);
    EXPECT_EQ(spec.name, "RC4");
    unsigned char key[32];
    writer.computeObjectKey(9, 1, key);
    EXPECT_EQ(spec.key, bytes(key, 10));
}

// ---- revision 6 hash ----

TEST(HashR6, LongPasswordsAreCutTo127Bytes)
{
    // The caller passes the cut length; the hash only reads that many bytes.
    std::string longPassword(200, 'p');
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char a[32], b[32];
    // Both calls pass 127 and the same eight-byte salt, so whatever follows byte 127 cannot change
    // the hash.
    Pdf_Crypt::hashR6(longPassword, 127, salt, nullptr, a);
    Pdf_Crypt::hashR6(longPassword.substr(0, 127) + "different tail", 127, salt, nullptr, b);
    EXPECT_EQ(bytes(a, 32), bytes(b, 32));
}

TEST(CryptObject, SignatureContentsStayInClear)
{
    Pdf_Crypt writer;
    writer.createEncryptor("", "o", -4, 128, makeId(), PDF_CRYPT_AESV2);
    // /Contents stays clear in a /Type /Sig dictionary and in one with /ByteRange, while other
    // strings there, such as /Reason, are encrypted to 32 bytes. An ordinary dictionary's
    // /Contents is encrypted.
    Gf_DictR sig(true);
    sig.putName("Type", "Sig");
    sig.putItem("Contents", Gf_StringR(std::string("\x30\x82\x01\x00", 4)));
    sig.putItem("Reason", Gf_StringR(std::string("approved")));
    Gf_DictR byRange(true);
    byRange.putItem("ByteRange", Gf_ArrayR(Gf_NumericR(0), Gf_NumericR(10)));
    byRange.putItem("Contents", Gf_StringR(std::string("sig bytes")));
    Gf_DictR page(true);
    page.putItem("Contents", Gf_StringR(std::string("not a signature")));

    Gf_DictR copy = writer.encryptedCopy(sig, 3, 0).asDict();
    EXPECT_EQ(copy.getItem("Contents").asString().getBytes(), std::string("\x30\x82\x01\x00", 4));
    EXPECT_EQ(copy.getItem("Reason").asString().getLength(), 32);
    EXPECT_EQ(writer.encryptedCopy(byRange, 3, 0).asDict().getItem("Contents").asString().getBytes(), "sig bytes");
    EXPECT_EQ(writer.encryptedCopy(page, 3, 0).asDict().getItem("Contents").asString().getLength(), 32);

    // Reading leaves it alone as well.
    writer.cryptObject(byRange, Gf_RefR(3, 0), false);
    // Decrypting in place skips the same /Contents, so its bytes are still the clear signature
    // text.
    EXPECT_EQ(byRange.getItem("Contents").asString().getBytes(), "sig bytes");
}
