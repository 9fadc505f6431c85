// The Standard security handler (revisions 2 to 6 read, 2 to 5 written).
//
// A Pdf_File owns two of them: a read handler that decrypts the strings and
// streams of an encrypted file as they are loaded, and a write handler that
// encrypts them while the file is saved.
//
// Reading:  Pdf_Crypt c; c.init(encryptDict, idArray); c.setPassword(pw, &owner);
//           then cryptObject(obj, ref, false) on every object parsed from the
//           file, and makeFilterSpec(num, gen, streamDict) for every stream
//           whose data lies in the file (put it first in the filter chain
//           unless its name is empty).
// Writing:  either readHandler.copyTo(&writeHandler) after a successful
//           password check, or writeHandler.createEncryptor(...) for new
//           passwords; the saver then uses encryptedCopy() and
//           createEncryptStream().
//
// Strings and streams are kept apart: /StrF decides how strings are
// encrypted, /StmF (or a /Crypt filter in a stream's own /Filter) how stream
// data is. An absent filter or /Identity means "not encrypted"; with
// /EncryptMetadata false, /Type /Metadata streams are not encrypted.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "objects/obj.h"

struct Pdf_FilterSpec;  // streams/filter.h
namespace streams {
class OutputStream;
}

// The cipher a handler applies (to strings, or to stream data).
enum Pdf_CryptMethod : int {
    PDF_CRYPT_NONE = 0,   // left as they are
    PDF_CRYPT_RC4 = 1,    // /V 1 and 2, or a crypt filter with /CFM /V2
    PDF_CRYPT_AESV2 = 2,  // AES-128 CBC
    PDF_CRYPT_AESV3 = 3,  // AES-256 CBC
};

// null and "V2" -> RC4, "AESV2" -> AESV2, "AESV3" -> AESV3, anything else
// ("None" included) -> none.
Pdf_CryptMethod cryptMethodFromName(const char* cfm);

// Reads the crypt filter filterName of the /CF dictionary: its /CFM text into
// *method ("None" when absent) and its key length in bits into *lengthBits.
// AESV2 filters are always 128 bits and AESV3 filters 256, whatever /Length
// says. Null on success.
Gf_Error* parseCryptFilter(const std::string& filterName, std::string* method, Gf_DictR cryptFilters,
                           int* lengthBits);

// The key length in bytes of revisions 2 to 4: /Length / 8, kept within 5..16.
int legacyKeyBytes(int keyLengthBits);
// 50 further MD5 rounds, each over the first n bytes of key.
void iterateMd5(unsigned char key[16], int n);
// RC4 in place over data with the key bytes XORed with 1, then 2, ... 19.
void iterateRc4(unsigned char* data, int length, const unsigned char* key, int keyLength);

class Pdf_Crypt {
public:
    // The 32-byte password padding of the Standard security handler.
    static const unsigned char kPasswordPadding[32];

    Pdf_Crypt();  // every field zero, null or empty
    ~Pdf_Crypt();
    Pdf_Crypt(const Pdf_Crypt&) = delete;
    Pdf_Crypt& operator=(const Pdf_Crypt&) = delete;

    // ---- reading the encryption dictionary ----
    // Prepares the handler for reading. Throws PdfException "unable to to create
    // decryptor" when parseEncDict rejects the dictionary (the error record
    // keeps the detail), or its own message for an unsupported handler or
    // version, a missing identifier, or a revision that cannot be checked.
    void init(Gf_ObjectR encryptionDictionary, Gf_ArrayR id);
    Gf_Error* parseEncDict(Gf_DictR dictionary, Gf_ArrayR id);

    // ---- passwords (they set the file key) ----
    // Tries the user password, then the owner password. Null on success with
    // *isOwner telling which matched; else the record "Wrong password.".
    Gf_Error* setPassword(const std::string& password, bool* isOwner);
    Gf_Error* setUserPassword(const std::string& password);
    Gf_Error* setOwnerPassword(const std::string& password);
    // File key of revisions 2 to 4 (the padded password, /O, /P, the identifier).
    void computeFileKey(const std::string& password);
    // File key from a user password and the matching /U (revisions 5 and 6
    // write U only when keepU is false).
    void computeUserHash(const std::string& password, bool keepU);
    void hashR5(const std::string& password, bool owner, unsigned char hash[32]);
    static void hashR6(const std::string& password, int length, const unsigned char salt[8],
                       const unsigned char* userKey, unsigned char hash[32]);
    // True once a password was accepted or the handler was set up for writing.
    bool hasKey() const { return keyReady_; }

    // ---- objects ----
    // Key of the strings (method of /StrF) or of the given method for object
    // number/generation; objectKeyLength(method) of its bytes are used.
    void computeObjectKey(int number, int generation, unsigned char key[32]) const;
    void computeObjectKey(int number, int generation, Pdf_CryptMethod method, unsigned char key[32]) const;
    int objectKeyLength() const { return objectKeyLength(method_); }
    int objectKeyLength(Pdf_CryptMethod method) const;

    // Decrypts (encrypt false) or encrypts every string inside object in place
    // with the key of reference. References are not followed.
    void cryptObject(Gf_ObjectR object, Gf_RefR reference, bool encrypt);
    // A copy of object whose strings are encrypted for number/generation;
    // arrays and dictionaries are copied, every other value is shared. The
    // object itself is left as it is.
    Gf_ObjectR encryptedCopy(Gf_ObjectR object, int number, int generation) const;

    // ---- streams ----
    // The method that applies to the data of a stream with this dictionary:
    // its own /Crypt filter if it has one, none for a metadata stream when
    // /EncryptMetadata is false, else the /StmF method.
    Pdf_CryptMethod streamMethodFor(Gf_DictR streamDict) const;
    // True for the filter names that this handler takes over ("Crypt"): the
    // filter chain leaves them out.
    static bool isCryptFilterName(const std::string& name);
    // The decrypting record for the stream data of number/generation: name
    // "RC4" or "AES" and the object key, or an empty name when the data is
    // not encrypted. The first form uses the /StmF method.
    Pdf_FilterSpec makeFilterSpec(unsigned number, unsigned generation) const;
    Pdf_FilterSpec makeFilterSpec(unsigned number, unsigned generation, Gf_DictR streamDict) const;
    // A new stream that encrypts into target what is written to it (the
    // caller deletes it after one flush), or null when the stream is written
    // unencrypted. Throws PdfException "Unsupported crypt algorithm specified".
    streams::OutputStream* createEncryptStream(streams::OutputStream* target, unsigned number,
                                               unsigned generation, Gf_DictR streamDict) const;
    // Size of plainLength bytes once encrypted with method.
    static int64_t encryptedLength(Pdf_CryptMethod method, int64_t plainLength);

    // ---- writing ----
    // Sets up a fresh handler for saving. method 1 (RC4: keyBits 40 gives
    // V1 R2, more gives V2 R3), 2 (AESV2, V4 R4, always 128 bits) or 3
    // (AESV3, V5 R5, 256 bits); any other method throws PdfException
    // "Unsupported crypt algorithm specified". When fileId holds no string a
    // new 16-byte identifier is made.
    void createEncryptor(const std::string& userPassword, const std::string& ownerPassword, int permissions,
                         int keyBits, Gf_ArrayR fileId, int method);
    // Gives target this handler's dictionary, identifier, key and methods.
    void copyTo(Pdf_Crypt* target) const;
    void computeOwnerHash(const std::string& userPassword, const std::string& ownerPassword);
    void computeUserKeyR5(const std::string& userPassword);
    void computeOwnerKeyR5(const std::string& ownerPassword);
    void computePerms();

    // ---- state ----
    Pdf_CryptMethod method() const { return method_; }              // strings
    Pdf_CryptMethod streamMethod() const { return streamMethod_; }  // streams (/StmF)
    int version() const { return V_; }
    int revision() const { return R_; }
    int permissions() const { return P_; }
    int keyLengthBits() const { return keyLength_; }
    bool encryptMetadata() const { return encryptMetadata_; }
    const unsigned char* fileKey() const { return fileKey_; }
    const unsigned char* ownerHash() const { return O_; }  // 48 bytes
    const unsigned char* userHash() const { return U_; }   // 48 bytes
    const unsigned char* ownerKey() const { return OE_; }  // 32 bytes
    const unsigned char* userKey() const { return UE_; }   // 32 bytes
    const unsigned char* perms() const { return perms_; }  // 16 bytes
    const std::string& handlerName() const { return handlerName_; }
    const std::string& streamFilterMethod() const { return stmMethodName_; }
    const std::string& stringFilterMethod() const { return strMethodName_; }
    int streamFilterLength() const { return stmLength_; }
    int stringFilterLength() const { return strLength_; }
    // The /Encrypt dictionary read, or the one to be saved.
    Gf_ObjectR encryptionDictionary() const { return encryptDict_; }
    // The first string of the file identifier (written twice as /ID on saving).
    Gf_ObjectR fileIdentifier() const { return fileId_; }

private:
    struct FilterInfo {
        Pdf_CryptMethod method;
        int lengthBits;
    };

    void cryptString(Gf_StringR string, int number, int generation, bool encrypt) const;
    void cryptValue(Gf_ObjectR object, int number, int generation, bool encrypt, int depth) const;
    Gf_ObjectR copyEncrypted(Gf_ObjectR object, int number, int generation, int depth) const;
    Gf_Error* checkSupported();
    void padPassword(const std::string& password, unsigned char out[32]) const;
    // The RC4 key (n bytes) that wraps the /O entry of revisions 2 to 4: MD5 of
    // the padded owner password, 50 further rounds from revision 3.
    void legacyOwnerKey(const std::string& ownerPassword, unsigned char key[16], int n) const;
    void fileIdBytes(const unsigned char** data, int* length) const;

    unsigned char fileKey_[32];
    int objectKeyLength_;
    unsigned char O_[48];
    unsigned char U_[48];
    unsigned char OE_[32];
    unsigned char UE_[32];
    unsigned char perms_[16];
    int P_;
    int V_;
    int R_;
    int keyLength_;  // bits
    std::string handlerName_;
    std::string stmMethodName_;
    int stmLength_;
    std::string strMethodName_;
    int strLength_;
    bool encryptMetadata_;
    Pdf_CryptMethod method_;        // strings
    Pdf_CryptMethod streamMethod_;  // stream data
    std::map<std::string, FilterInfo> filters_;  // the /CF entries, for /Crypt stream filters
    Gf_ObjectR encryptDict_;
    Gf_ObjectR fileId_;
    bool keyReady_;
};
