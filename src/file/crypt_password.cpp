// Standard security handler: file keys and password checks of revisions 2
// to 6 (MD5/RC4 for 2 to 4, SHA-256 for 5, the hardened hash for 6).
#include <cstring>
#include <vector>

#include "base/crypto.h"
#include "file/crypt.h"

namespace {
const char kSourceFile[] = "crypt";
}  // namespace

// Runs 50 more MD5 passes over the key in place. Each pass hashes only the first n bytes but
// writes back all 16 digest bytes. With n 5, only the first 5 bytes of each result feed the next
// pass.
void iterateMd5(unsigned char key[16], int n)
{
    for (int i = 0; i < 50; ++i) {
        Gf_Md5Context md5;
        gf_Md5Init(&md5);
        gf_Md5Update(&md5, key, static_cast<unsigned>(n));
        gf_Md5Final(&md5, key);
    }
}

// Makes 19 further RC4 passes over data, each with every key byte XORed with the pass number 1 to
// 19. The owner check in setOwnerPassword undoes this by running the same keys from 19 down to 0.
void iterateRc4(unsigned char* data, int length, const unsigned char* key, int keyLength)
{
    unsigned char k[16];
    for (int i = 1; i <= 19; ++i) {
        for (int j = 0; j < keyLength; ++j) k[j] = static_cast<unsigned char>(key[j] ^ i);
        Gf_Rc4Context rc4;
        gf_Rc4Init(&rc4, k, static_cast<unsigned>(keyLength));
        gf_Rc4Crypt(&rc4, data, data, static_cast<unsigned>(length));
    }
}

namespace {

// Hashes the parts in order as one SHA-256 message; a part of length 0 adds nothing.
void sha256(const std::vector<std::pair<const unsigned char*, size_t>>& parts, unsigned char out[32])
{
    Gf_Sha256Context ctx;
    gf_Sha256Init(&ctx);
    for (const auto& p : parts) gf_Sha256Update(&ctx, p.first, static_cast<unsigned>(p.second));
    gf_Sha256Final(&ctx, out);
}

// AES-256 CBC with a zero vector over 32 bytes (the /OE and /UE key wrap).
void aes256Cbc(int mode, const unsigned char key[32], const unsigned char in[32], unsigned char out[32])
{
    Gf_AesContext aes;
    if (mode)
        gf_AesSetEncryptKey(&aes, key, 256);
    else
        gf_AesSetDecryptKey(&aes, key, 256);
    unsigned char iv[16] = {0};
    gf_AesCryptCbc(&aes, mode, 32, iv, in, out);
}

// Passwords of revisions 5 and 6 count at most 127 bytes; a 200-byte password is hashed as its
// first 127.
size_t modernLength(const std::string& password)
{
    return password.size() < 127 ? password.size() : 127;
}

}  // namespace

// Takes the first 32 password bytes and fills the rest from the standard padding. "abc" gives its
// 3 bytes and then the first 29 padding bytes; an empty password gives the padding alone.
void Pdf_Crypt::padPassword(const std::string& password, unsigned char out[32]) const
{
    size_t n = password.size() < 32 ? password.size() : 32;
    std::memcpy(out, password.data(), n);
    std::memcpy(out + n, kPasswordPadding, 32 - n);
}

// A file identifier that is not a string gives a null pointer and length 0, so the MD5 steps skip
// it.
void Pdf_Crypt::fileIdBytes(const unsigned char** data, int* length) const
{
    Gf_StringR id = fileId_.asString();
    if (id) {
        *data = reinterpret_cast<const unsigned char*>(id.getData());
        *length = id.getLength();
    } else {
        *data = nullptr;
        *length = 0;
    }
}

// Clamps the key length to 5..16 bytes. 40 bits gives 5, 128 gives 16, and 256 is cut to 16. 0 or
// a negative /Length gives 5.
int legacyKeyBytes(int keyLengthBits)
{
    int n = keyLengthBits / 8;
    if (n < 5) n = 5;
    if (n > 16) n = 16;
    return n;
}

void Pdf_Crypt::legacyOwnerKey(const std::string& ownerPassword, unsigned char key[16], int n) const
{
    unsigned char padded[32];
    padPassword(ownerPassword, padded);
    Gf_Md5Context md5;
    gf_Md5Init(&md5);
    gf_Md5Update(&md5, padded, 32);
    gf_Md5Final(&md5, key);
    // From revision 3 the digest is rehashed 50 times, but only its first n bytes are used later
    // as the RC4 key.
    if (R_ >= 3) iterateMd5(key, n);
}

void Pdf_Crypt::computeFileKey(const std::string& password)
{
    unsigned char padded[32];
    padPassword(password, padded);
    // /P goes into the hash low byte first: -4 (0xFFFFFFFC) becomes FC FF FF FF.
    unsigned char p[4] = {static_cast<unsigned char>(P_), static_cast<unsigned char>(P_ >> 8),
                          static_cast<unsigned char>(P_ >> 16), static_cast<unsigned char>(P_ >> 24)};
    const unsigned char* id;
    int idLength;
    fileIdBytes(&id, &idLength);

    Gf_Md5Context md5;
    gf_Md5Init(&md5);
    gf_Md5Update(&md5, padded, 32);
    // Only the first 32 bytes of /O take part, so O_ must already hold the value read or computed
    // by computeOwnerHash.
    gf_Md5Update(&md5, O_, 32);
    gf_Md5Update(&md5, p, 4);
    if (idLength > 0) gf_Md5Update(&md5, id, static_cast<unsigned>(idLength));
    // With metadata left unencrypted, revision 4 and later append four 0xFF bytes; the flag
    // therefore changes the key.
    if (R_ >= 4 && !encryptMetadata_) {
        static const unsigned char ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        gf_Md5Update(&md5, ff, 4);
    }
    // Zeroing first leaves bytes 16..31 zero, because MD5 writes only 16 bytes.
    std::memset(fileKey_, 0, sizeof fileKey_);
    gf_Md5Final(&md5, fileKey_);
    if (R_ >= 3) iterateMd5(fileKey_, legacyKeyBytes(keyLength_));
}

void Pdf_Crypt::computeUserHash(const std::string& password, bool keepU)
{
    int n = legacyKeyBytes(keyLength_);
    // Revision 2 stores in U the 32 padding bytes RC4-encrypted with the file key.
    if (R_ == 2) {
        computeFileKey(password);
        Gf_Rc4Context rc4;
        gf_Rc4Init(&rc4, fileKey_, static_cast<unsigned>(n));
        gf_Rc4Crypt(&rc4, U_, kPasswordPadding, 32);
    } else if (R_ == 3 || R_ == 4) {
        computeFileKey(password);
        const unsigned char* id;
        int idLength;
        fileIdBytes(&id, &idLength);
        // Revisions 3 and 4 RC4-encrypt MD5(padding + identifier) with the file key, then make 19
        // more XOR-keyed passes. Only 16 bytes are meaningful, so the rest of U is zeroed and the
        // check compares 16 bytes.
        unsigned char x[16];
        Gf_Md5Context md5;
        gf_Md5Init(&md5);
        gf_Md5Update(&md5, kPasswordPadding, 32);
        if (idLength > 0) gf_Md5Update(&md5, id, static_cast<unsigned>(idLength));
        gf_Md5Final(&md5, x);
        Gf_Rc4Context rc4;
        gf_Rc4Init(&rc4, fileKey_, static_cast<unsigned>(n));
        gf_Rc4Crypt(&rc4, x, x, 16);
        iterateRc4(x, 16, fileKey_, n);
        std::memcpy(U_, x, 16);
        std::memset(U_ + 16, 0, 16);
    } else if (R_ == 5 || R_ == 6) {
        unsigned char h[32];
        if (R_ == 5) {
            hashR5(password, false, h);
        } else {
            int L = static_cast<int>(modernLength(password));
            unsigned char k[32];
            // Revision 6 hashes with the validation salt (U bytes 32..39) to check the password.
            // It hashes with the key salt (bytes 40..47) to unwrap /UE into the file key.
            hashR6(password, L, U_ + 32, nullptr, h);
            hashR6(password, L, U_ + 40, nullptr, k);
            aes256Cbc(0, k, UE_, fileKey_);
        }
        // keepU true leaves the stored U untouched, so only the file key is derived. False
        // replaces U's hash with h and zeroes the 16 salt bytes. The salts were already consumed
        // above.
        if (!keepU) {
            std::memcpy(U_, h, 32);
            std::memset(U_ + 32, 0, 16);
        }
    }
}

void Pdf_Crypt::hashR5(const std::string& password, bool owner, unsigned char hash[32])
{
    size_t L = modernLength(password);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(password.data());
    // The owner variant reads the salts from O and appends all 48 bytes of U to both hashes; the
    // user variant appends nothing.
    const unsigned char* salts = owner ? O_ + 32 : U_ + 32;
    size_t uLength = owner ? 48 : 0;
    sha256({{p, L}, {salts, 8}, {U_, uLength}}, hash);
    unsigned char k[32];
    sha256({{p, L}, {salts + 8, 8}, {U_, uLength}}, k);
    // Unwraps /OE or /UE into the file key as a side effect, whether or not the hash later
    // matches.
    aes256Cbc(0, k, owner ? OE_ : UE_, fileKey_);
}

void Pdf_Crypt::hashR6(const std::string& password, int length, const unsigned char salt[8],
                       const unsigned char* userKey, unsigned char hash[32])
{
    // Clamps length to 0..password.size(), so a caller's length can never read past the string.
    if (length < 0) length = 0;
    if (static_cast<size_t>(length) > password.size()) length = static_cast<int>(password.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(password.data());
    size_t uLength = userKey ? 48 : 0;

    unsigned char K[64];
    // K starts as SHA-256 of password, salt and, for the owner, the 48-byte U. Later rounds grow K
    // to 48 or 64 bytes, which the 64-byte array holds.
    sha256({{p, static_cast<size_t>(length)}, {salt, 8}, {userKey, uLength}}, K);
    size_t kLength = 32;

    std::vector<unsigned char> k1;
    std::vector<unsigned char> e;
    for (int round = 1;; ++round) {
        // Each of the 64 copies is password + K + U. 64 copies always make a multiple of 16 bytes,
        // so the CBC pass needs no padding. With a 10-byte password, a 32-byte K and no U: 64 × 42
        // = 2688 bytes.
        size_t unit = static_cast<size_t>(length) + kLength + uLength;
        k1.resize(unit * 64);
        for (int i = 0; i < 64; ++i) {
            unsigned char* d = k1.data() + unit * static_cast<size_t>(i);
            std::memcpy(d, p, static_cast<size_t>(length));
            std::memcpy(d + length, K, kLength);
            if (uLength) std::memcpy(d + length + kLength, userKey, uLength);
        }
        e.resize(k1.size());
        Gf_AesContext aes;
        // AES-128 takes its key from the first 16 bytes of K and the CBC vector from the next 16.
        // Every kLength here is at least 32.
        gf_AesSetEncryptKey(&aes, K, 128);
        unsigned char iv[16];
        std::memcpy(iv, K + 16, 16);
        gf_AesCryptCbc(&aes, 1, static_cast<int>(k1.size()), iv, k1.data(), e.data());

        // The sum of the first 16 bytes mod 3 equals those 16 bytes, read as one big-endian
        // number, mod 3, because 256 leaves remainder 1. A sum of 100 gives 1 and picks SHA-384.
        int sum = 0;
        for (int i = 0; i < 16; ++i) sum += e[static_cast<size_t>(i)];
        switch (sum % 3) {
        case 0: {
            Gf_Sha256Context c;
            gf_Sha256Init(&c);
            gf_Sha256Update(&c, e.data(), static_cast<unsigned>(e.size()));
            gf_Sha256Final(&c, K);
            kLength = 32;
            break;
        }
        case 1: {
            Gf_Sha512Context c;
            gf_Sha384Init(&c);
            gf_Sha512Update(&c, e.data(), static_cast<unsigned>(e.size()));
            unsigned char d[64];
            gf_Sha512Final(&c, d);
            // Only 48 bytes are kept as the new K for the SHA-384 case.
            std::memcpy(K, d, 48);
            kLength = 48;
            break;
        }
        default: {
            Gf_Sha512Context c;
            gf_Sha512Init(&c);
            gf_Sha512Update(&c, e.data(), static_cast<unsigned>(e.size()));
            gf_Sha512Final(&c, K);
            kLength = 64;
            break;
        }
        }
        // Runs at least 64 rounds, then stops once the last encrypted byte is at most round - 32.
        // At round 64 a last byte of 40 continues; at round 72 the same byte stops the loop.
        if (round >= 64 && static_cast<int>(e.back()) <= round - 32) break;
    }
    // Only the first 32 bytes of the final K form the hash, whichever digest made it.
    std::memcpy(hash, K, 32);
}

Gf_Error* Pdf_Crypt::setUserPassword(const std::string& password)
{
    // computeUserHash overwrites U, so the stored value is kept and put back. The comparison needs
    // it, and later checks need it unchanged.
    unsigned char saved[48];
    std::memcpy(saved, U_, 48);
    computeUserHash(password, false);
    unsigned char computed[32];
    std::memcpy(computed, U_, 32);
    std::memcpy(U_, saved, 48);

    // Revisions 3 and 4 produce only 16 meaningful bytes; the others produce a full 32-byte hash.
    size_t compare = (R_ == 2 || R_ == 5 || R_ == 6) ? 32 : 16;
    if (std::memcmp(computed, saved, compare) != 0)
        return gf_Throw0("Pdf_Crypt::setUserPassword", kSourceFile, __LINE__, "Wrong password.");

    // The user hash matched, and the file key was unwrapped from /UE. Decrypting /Perms with it
    // must show "adb" at bytes 9..11, and a T/F at byte 8 that agrees with /EncryptMetadata, as
    // computePerms writes it.
    if (R_ == 5 || R_ == 6) {
        Gf_AesContext aes;
        gf_AesSetDecryptKey(&aes, fileKey_, 256);
        unsigned char block[16];
        gf_AesCryptBlock(&aes, 0, perms_, block);
        if (std::memcmp(block + 9, "adb", 3) != 0)
            return gf_Throw0("Pdf_Crypt::setUserPassword", kSourceFile, __LINE__, "Wrong password(permission).");
        if ((block[8] == 'T' && !encryptMetadata_) || (block[8] == 'F' && encryptMetadata_))
            return gf_Throw0("Pdf_Crypt::setUserPassword", kSourceFile, __LINE__, "Wrong password(permission).");
    }
    return nullptr;
}

Gf_Error* Pdf_Crypt::setOwnerPassword(const std::string& password)
{
    const char* fn = "Pdf_Crypt::setOwnerPassword";
    // Revisions 2 to 4 decrypt /O with the key from the owner password, which yields the padded
    // user password. The owner password is right when that user password passes the user check.
    if (R_ >= 2 && R_ <= 4) {
        int n = legacyKeyBytes(keyLength_);
        unsigned char digest[16];
        legacyOwnerKey(password, digest, n);

        unsigned char u[32];
        std::memcpy(u, O_, 32);
        if (R_ == 2) {
            Gf_Rc4Context rc4;
            gf_Rc4Init(&rc4, digest, static_cast<unsigned>(n));
            gf_Rc4Crypt(&rc4, u, u, 32);
        } else {
            unsigned char k[16];
            // Undoes the 20 RC4 passes of computeOwnerHash in reverse: i 0 is the plain key of the
            // first pass.
            for (int i = 19; i >= 0; --i) {
                for (int j = 0; j < n; ++j) k[j] = static_cast<unsigned char>(digest[j] ^ i);
                Gf_Rc4Context rc4;
                gf_Rc4Init(&rc4, k, static_cast<unsigned>(n));
                gf_Rc4Crypt(&rc4, u, u, 32);
            }
        }
        unsigned char saved[48];
        std::memcpy(saved, U_, 48);
        // Passing all 32 recovered bytes as the password makes padPassword copy them unchanged.
        // The file key is derived just as for the user password.
        computeUserHash(std::string(reinterpret_cast<const char*>(u), 32), false);
        unsigned char computed[32];
        std::memcpy(computed, U_, 32);
        std::memcpy(U_, saved, 48);
        size_t compare = R_ == 2 ? 32 : 16;
        if (std::memcmp(computed, saved, compare) != 0) return gf_Throw0(fn, kSourceFile, __LINE__, "Wrong password.");
        return nullptr;
    }
    // Revision 5 compares against the first 32 bytes of O; hashR5 has already unwrapped /OE into
    // the file key.
    if (R_ == 5) {
        unsigned char h[32];
        hashR5(password, true, h);
        if (std::memcmp(h, O_, 32) != 0) return gf_Throw0(fn, kSourceFile, __LINE__, "Wrong password.");
        return nullptr;
    }
    if (R_ == 6) {
        int L = static_cast<int>(modernLength(password));
        unsigned char h[32];
        unsigned char k[32];
        hashR6(password, L, O_ + 32, U_, h);
        hashR6(password, L, O_ + 40, U_, k);
        aes256Cbc(0, k, OE_, fileKey_);
        if (std::memcmp(h, O_, 32) != 0) return gf_Throw0(fn, kSourceFile, __LINE__, "Wrong password.");
        return nullptr;
    }
    // Revisions outside 2..6 accept no password.
    return gf_Throw0(fn, kSourceFile, __LINE__, "Wrong password.");
}

Gf_Error* Pdf_Crypt::setPassword(const std::string& password, bool* isOwner)
{
    bool owner = false;
    // The user password is tried first, so a password valid as both reports isOwner false.
    Gf_Error* err = setUserPassword(password);
    if (err) {
        err = setOwnerPassword(password);
        owner = err == nullptr;
    }
    if (isOwner) *isOwner = owner;
    if (err) {
        // On failure, the record from the user or owner check is replaced by a plain "Wrong
        // password."; the key counts as not ready.
        keyReady_ = false;
        return gf_Throw0("Pdf_Crypt::setPassword", kSourceFile, __LINE__, "Wrong password.");
    }
    keyReady_ = true;
    // The object key length depends on the string method and is fixed only once a password
    // succeeds.
    objectKeyLength_ = objectKeyLength(method_);
    return nullptr;
}
