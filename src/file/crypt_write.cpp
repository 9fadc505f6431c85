// Standard security handler: new handlers for saving (revisions 2 to 5) and
// copies of a read handler.
#include <cstring>

#include "base/crypto.h"
#include "base/random.h"
#include "file/crypt.h"

namespace {

// SHA-256 over up to three parts in order; the third is skipped when its length is 0.
void sha256(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength,
            const unsigned char* c, size_t cLength, unsigned char out[32])
{
    Gf_Sha256Context ctx;
    gf_Sha256Init(&ctx);
    gf_Sha256Update(&ctx, a, static_cast<unsigned>(aLength));
    gf_Sha256Update(&ctx, b, static_cast<unsigned>(bLength));
    if (cLength) gf_Sha256Update(&ctx, c, static_cast<unsigned>(cLength));
    gf_Sha256Final(&ctx, out);
}

// Encrypts the 32-byte file key with AES-256 CBC under key and a zero vector, giving /UE or /OE;
// aes256Cbc in the reader undoes it.
void wrapKey(const unsigned char key[32], const unsigned char fileKey[32], unsigned char out[32])
{
    Gf_AesContext aes;
    gf_AesSetEncryptKey(&aes, key, 256);
    unsigned char iv[16] = {0};
    gf_AesCryptCbc(&aes, 1, 32, iv, fileKey, out);
}

size_t modernLength(const std::string& password)
{
    return password.size() < 127 ? password.size() : 127;
}

Gf_StringR bytesString(const unsigned char* data, int length)
{
    return Gf_StringR(reinterpret_cast<const char*>(data), length);
}

}  // namespace

void Pdf_Crypt::createEncryptor(const std::string& userPassword, const std::string& ownerPassword, int permissions,
                                int keyBits, Gf_ArrayR fileId, int method)
{
    if (method != PDF_CRYPT_RC4 && method != PDF_CRYPT_AESV2 && method != PDF_CRYPT_AESV3)
        throw PdfException("Unsupported crypt algorithm specified");

    // Revisions 2 to 4 mix the identifier into the key; make one when the
    // document has none, as a new document identifier is made.
    Gf_StringR id;
    // Only the first element of the array is used; a non-string or absent one makes a random
    // identifier.
    if (fileId) id = fileId.getItem(0).asString();
    if (id) {
        fileId_ = id;
    } else {
        unsigned char bytes[16];
        gf_RandomBytes(bytes, sizeof bytes);
        fileId_ = bytesString(bytes, 16);
    }

    P_ = permissions;
    encryptMetadata_ = true;
    // Strings and streams get the same method; the value is one of the three accepted above.
    method_ = streamMethod_ = static_cast<Pdf_CryptMethod>(method);
    handlerName_ = "Standard";
    // Clears any state of an earlier handler so no old hash, key or crypt filter survives into the
    // new dictionary.
    filters_.clear();
    std::memset(O_, 0, sizeof O_);
    std::memset(U_, 0, sizeof U_);
    std::memset(OE_, 0, sizeof OE_);
    std::memset(UE_, 0, sizeof UE_);
    std::memset(perms_, 0, sizeof perms_);
    std::memset(fileKey_, 0, sizeof fileKey_);

    if (method == PDF_CRYPT_RC4) {
        // The RC4 key is clamped to 5..16 bytes. keyBits 40 or less gives 5 bytes and V1 R2; 128
        // gives V2 R3. 48 gives 6 bytes, V2 R3 and /Length 48.
        int e = legacyKeyBytes(keyBits);
        keyLength_ = e * 8;
        V_ = e == 5 ? 1 : 2;
        R_ = e == 5 ? 2 : 3;
        stmMethodName_ = strMethodName_ = "V2";
    } else if (method == PDF_CRYPT_AESV2) {
        keyLength_ = 128;  // AESV2 is AES-128 whatever the caller asked
        V_ = R_ = 4;
        stmMethodName_ = strMethodName_ = "AESV2";
    } else {
        keyLength_ = 256;
        V_ = R_ = 5;
        stmMethodName_ = strMethodName_ = "AESV3";
    }
    stmLength_ = strLength_ = keyLength_;
    objectKeyLength_ = objectKeyLength(method_);
    const int oLength = R_ >= 5 ? 48 : 32;

    // Order matters. For revisions 2 to 4, the file key hashes O, so O comes first. For revision
    // 5, the random file key must exist before wrapping. U comes before O because the owner hash
    // includes all 48 bytes of U. Perms is encrypted with the file key.
    if (R_ < 5) {
        computeOwnerHash(userPassword, ownerPassword);
        computeUserHash(userPassword, true);
    } else {
        gf_RandomBytes(fileKey_, 32);
        computeUserKeyR5(userPassword);
        computeOwnerKeyR5(ownerPassword);
        computePerms();
    }

    Gf_DictR dict(true);
    dict.putName("Filter", "Standard");
    dict.putInt("V", V_);
    dict.putInt("R", R_);
    dict.putItem("O", bytesString(O_, oLength));
    dict.putItem("U", bytesString(U_, oLength));
    dict.putInt("P", P_);
    dict.putInt("Length", keyLength_);
    // AES methods describe their cipher in one crypt filter named StdCF, used for both /StmF and
    // /StrF. Entering it in filters_ lets a /Crypt stream filter naming StdCF resolve while
    // saving.
    if (method != PDF_CRYPT_RC4) {
        Gf_DictR stdCf(true);
        stdCf.putName("AuthEvent", "DocOpen");
        stdCf.putName("CFM", method == PDF_CRYPT_AESV2 ? "AESV2" : "AESV3");
        stdCf.putInt("Length", objectKeyLength_);
        dict.putItem("CF", Gf_DictR("StdCF", stdCf));
        dict.putName("StmF", "StdCF");
        dict.putName("StrF", "StdCF");
        filters_["StdCF"] = FilterInfo{method_, keyLength_};
        if (R_ == 5) {
            dict.putItem("UE", bytesString(UE_, 32));
            dict.putItem("OE", bytesString(OE_, 32));
            dict.putItem("Perms", bytesString(perms_, 16));
        }
    }
    encryptDict_ = dict;
    keyReady_ = true;
}

void Pdf_Crypt::computeOwnerHash(const std::string& userPassword, const std::string& ownerPassword)
{
    int n = legacyKeyBytes(keyLength_);
    unsigned char k[16];
    // An empty owner password falls back to the user password, so the owner key is never the bare
    // padding unless both are empty.
    legacyOwnerKey(ownerPassword.empty() ? userPassword : ownerPassword, k, n);

    unsigned char out[32];
    padPassword(userPassword, out);
    Gf_Rc4Context rc4;
    gf_Rc4Init(&rc4, k, static_cast<unsigned>(n));
    gf_Rc4Crypt(&rc4, out, out, 32);
    // From revision 3, 19 more XOR-keyed RC4 passes follow; setOwnerPassword reverses all of them.
    if (R_ >= 3) iterateRc4(out, 32, k, n);
    std::memcpy(O_, out, 32);
}

void Pdf_Crypt::computeUserKeyR5(const std::string& userPassword)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(userPassword.data());
    size_t L = modernLength(userPassword);
    unsigned char salts[16];
    // The 16 random bytes are two salts: the first 8 validate the password, and the last 8 derive
    // the key that wraps the file key. U is the 32-byte hash followed by both salts, 48 bytes.
    gf_RandomBytes(salts, sizeof salts);
    sha256(p, L, salts, 8, nullptr, 0, U_);
    std::memcpy(U_ + 32, salts, 16);
    unsigned char k[32];
    sha256(p, L, salts + 8, 8, nullptr, 0, k);
    wrapKey(k, fileKey_, UE_);
}

void Pdf_Crypt::computeOwnerKeyR5(const std::string& ownerPassword)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ownerPassword.data());
    size_t L = modernLength(ownerPassword);
    unsigned char salts[16];
    gf_RandomBytes(salts, sizeof salts);
    unsigned char hash[32];
    // Same layout as the user entry, but both hashes append the 48 bytes of U, so U must be final
    // before this runs.
    sha256(p, L, salts, 8, U_, 48, hash);
    std::memcpy(O_, hash, 32);
    std::memcpy(O_ + 32, salts, 16);
    unsigned char k[32];
    sha256(p, L, salts + 8, 8, U_, 48, k);
    wrapKey(k, fileKey_, OE_);
}

void Pdf_Crypt::computePerms()
{
    unsigned char block[16];
    // Bytes 0..3 hold /P low byte first, 4..7 are 0xFF, and 8 is T or F for metadata encryption.
    // 9..11 hold "adb" and 12..15 are random. One AES-256 block under the file key makes /Perms,
    // which setUserPassword decrypts and checks.
    block[0] = static_cast<unsigned char>(P_);
    block[1] = static_cast<unsigned char>(P_ >> 8);
    block[2] = static_cast<unsigned char>(P_ >> 16);
    block[3] = static_cast<unsigned char>(P_ >> 24);
    std::memset(block + 4, 0xFF, 4);
    block[8] = encryptMetadata_ ? 'T' : 'F';
    std::memcpy(block + 9, "adb", 3);
    gf_RandomBytes(block + 12, 4);
    Gf_AesContext aes;
    gf_AesSetEncryptKey(&aes, fileKey_, 256);
    gf_AesCryptBlock(&aes, 1, block, perms_);
}

void Pdf_Crypt::copyTo(Pdf_Crypt* target) const
{
    // A null target or the handler itself is left alone. Every other call overwrites all of the
    // target's state, including whether a key is ready.
    if (!target || target == this) return;
    target->encryptDict_ = encryptDict_;
    target->fileId_ = fileId_;
    std::memcpy(target->fileKey_, fileKey_, sizeof fileKey_);
    target->objectKeyLength_ = objectKeyLength_;
    target->P_ = P_;
    target->V_ = V_;
    target->R_ = R_;
    target->keyLength_ = keyLength_;
    target->handlerName_ = handlerName_;
    target->stmMethodName_ = stmMethodName_;
    target->stmLength_ = stmLength_;
    target->strMethodName_ = strMethodName_;
    target->strLength_ = strLength_;
    target->encryptMetadata_ = encryptMetadata_;
    target->method_ = method_;
    target->streamMethod_ = streamMethod_;
    target->filters_ = filters_;
    std::memcpy(target->O_, O_, sizeof O_);
    std::memcpy(target->U_, U_, sizeof U_);
    std::memcpy(target->OE_, OE_, sizeof OE_);
    std::memcpy(target->UE_, UE_, sizeof UE_);
    std::memcpy(target->perms_, perms_, sizeof perms_);
    target->keyReady_ = keyReady_;
}
