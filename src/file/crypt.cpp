// Standard security handler: the encryption dictionary, per-object keys, and
// the decryption and encryption of strings and stream data.
#include "file/crypt.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <cstring>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "base/random.h"
#include "streams/cipher_stream.h"
#include "streams/filter.h"

namespace {

// Source tag passed to every gf_Throw0 error report raised in this file.
const char kSourceFile[] = "crypt";

// Deepest nesting of arrays and dictionaries that strings are looked for in.
const int kMaxDepth = 1000;

Gf_ObjectR directItem(Gf_DictR dict, const char* key)
{
    return dict.getItem(key);
}

// A name entry's text, or "" when the entry is absent or no name.
std::string nameText(Gf_ObjectR value)
{
    // A value of any other type gives the empty string. The callers compare the result with
    // specific names or test it for emptiness.
    Gf_NameR name = value.asName();
    if (!name) return std::string();
    return name.toName();
}

// /P is a signed 32-bit value; some writers store it unsigned (4294967292).
int permissionsFrom(Gf_NumericR number)
{
    // Values in [2^31, 2^32) are reinterpreted through uint32_t: 4294967292 becomes -4. Anything
    // else outside the signed 32-bit range yields 0, and the remaining values are truncated toward
    // zero.
    double v = number.toReal();
    if (v >= 2147483648.0 && v < 4294967296.0) return static_cast<int>(static_cast<uint32_t>(v));
    if (v < -2147483648.0 || v >= 2147483648.0) return 0;
    return static_cast<int>(v);
}

// The /Contents of a signature dictionary holds the signature bytes in clear
// in an encrypted file (they sign the encrypted bytes around them).
bool isSignatureContents(const Gf_DictR& dict, const std::string& key)
{
    // Only a string /Contents in a dictionary of /Type Sig or DocTimeStamp, or in any dictionary
    // with a /ByteRange array, qualifies. Both cryptValue and copyEncrypted skip such an entry.
    if (key != "Contents" || !dict.getItem("Contents").asString()) return false;
    std::string type = nameText(dict.getItem("Type"));
    return type == "Sig" || type == "DocTimeStamp" || static_cast<bool>(dict.getItem("ByteRange").asArray());
}

// A new dictionary with the same entries (the values shared).
Gf_DictR copyOfDict(const Gf_DictR& source)
{
    // A shallow copy: the values are shared with source, so only entries replaced afterwards
    // differ between the two.
    Gf_DictR copy(true);
    for (const auto& entry : source.entries()) copy.putItem(entry.first, entry.second);
    return copy;
}

bool methodKnown(const std::string& cfm)
{
    // Filters naming any other /CFM are left unregistered when they only sit in /CF, and refused
    // when /StmF or /StrF selects them.
    return cfm == "None" || cfm == "V2" || cfm == "AESV2" || cfm == "AESV3";
}

}  // namespace

const unsigned char Pdf_Crypt::kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

Pdf_CryptMethod cryptMethodFromName(const char* cfm)
{
    // A null name counts as RC4. Unknown names map to PDF_CRYPT_NONE, as "None" does, so callers
    // check methodKnown first to tell the two apart.
    if (!cfm) return PDF_CRYPT_RC4;
    if (std::strcmp(cfm, "V2") == 0) return PDF_CRYPT_RC4;
    if (std::strcmp(cfm, "AESV2") == 0) return PDF_CRYPT_AESV2;
    if (std::strcmp(cfm, "AESV3") == 0) return PDF_CRYPT_AESV3;
    return PDF_CRYPT_NONE;
}

Gf_Error* parseCryptFilter(const std::string& filterName, std::string* method, Gf_DictR cryptFilters,
                           int* lengthBits)
{
    Gf_DictR filter;
    // With no /CF dictionary, or no dictionary under filterName, this reports an error rather than
    // falling back to defaults.
    if (cryptFilters) filter = cryptFilters.getItem(filterName).asDict();
    if (!filter) return gf_Throw0("parseCryptFilter", kSourceFile, __LINE__, "corrupt encryption filter dictionary");

    *method = nameText(filter.getItem("CFM"));
    // A filter without a /CFM name is treated as method None.
    if (method->empty()) *method = "None";

    // /Length defaults to 40 bits. A value under 40 whose eightfold lies in 40..256 is taken as
    // bytes: 16 becomes 128 and 5 becomes 40. Other values pass through unchanged.
    int length = 40;
    Gf_NumericR number = filter.getItem("Length").asNumeric();
    if (number) {
        int v = number.toInt();
        length = v;
        if (v < 40 && v * 8 >= 40 && v * 8 <= 256) length = v * 8;
    }
    // The cipher fixes the key size; /Length is often missing or in bytes.
    if (*method == "AESV2") length = 128;
    if (*method == "AESV3") length = 256;
    *lengthBits = length;
    return nullptr;
}

// encryptMetadata_ starts false here, but init sets it to true before reading the dictionary.
Pdf_Crypt::Pdf_Crypt()
    : objectKeyLength_(0),
      P_(0),
      V_(0),
      R_(0),
      keyLength_(0),
      stmLength_(0),
      strLength_(0),
      encryptMetadata_(false),
      method_(PDF_CRYPT_NONE),
      streamMethod_(PDF_CRYPT_NONE),
      keyReady_(false)
{
    std::memset(fileKey_, 0, sizeof fileKey_);
    std::memset(O_, 0, sizeof O_);
    std::memset(U_, 0, sizeof U_);
    std::memset(OE_, 0, sizeof OE_);
    std::memset(UE_, 0, sizeof UE_);
    std::memset(perms_, 0, sizeof perms_);
}

Pdf_Crypt::~Pdf_Crypt()
{
    // Only the file key is wiped on destruction; the other key material is cleared by init and the
    // constructor.
    std::memset(fileKey_, 0, sizeof fileKey_);
}

void Pdf_Crypt::init(Gf_ObjectR encryptionDictionary, Gf_ArrayR id)
{
    // Every field is reset, so init can be called again on the same object without state from an
    // earlier dictionary leaking through.
    std::memset(O_, 0, sizeof O_);
    std::memset(U_, 0, sizeof U_);
    std::memset(OE_, 0, sizeof OE_);
    std::memset(UE_, 0, sizeof UE_);
    std::memset(perms_, 0, sizeof perms_);
    P_ = V_ = R_ = keyLength_ = stmLength_ = strLength_ = 0;
    handlerName_.clear();
    stmMethodName_.clear();
    strMethodName_.clear();
    filters_.clear();
    encryptMetadata_ = true;
    method_ = streamMethod_ = PDF_CRYPT_NONE;
    // The dictionary is stored before it is validated, so it stays recorded even when init throws
    // below.
    encryptDict_ = encryptionDictionary;
    std::memset(fileKey_, 0, sizeof fileKey_);
    objectKeyLength_ = 0;
    keyReady_ = false;

    Gf_DictR dict = encryptionDictionary.asDict();
    if (!dict) throw PdfException("Type Invalid");
    // Both an error returned from parsing and one from checkSupported surface as the same
    // exception. Unknown /Filter and /V values throw their own, more specific exceptions from
    // inside parseEncDict.
    if (parseEncDict(dict, id)) throw PdfException("unable to to create decryptor");
    if (checkSupported()) throw PdfException("unable to to create decryptor");

    // The cached object-key length follows the string method. Stream keys are sized per call with
    // their own method.
    objectKeyLength_ = objectKeyLength(method_);
    // The file key is left zeroed and keyReady_ false. computeObjectKey reads fileKey_ as it
    // stands, so it must be filled before any data is crypted.
    std::memset(fileKey_, 0, sizeof fileKey_);
}

Gf_Error* Pdf_Crypt::parseEncDict(Gf_DictR dictionary, Gf_ArrayR id)
{
    const char* fn = "Pdf_Crypt::parseEncDict";

    Gf_NameR filter = directItem(dictionary, "Filter").asName();
    if (!filter) return gf_Throw0(fn, kSourceFile, __LINE__, "corrupt encryption dictionary");
    handlerName_ = filter.toName();
    // Unlike the returned errors in this function, an unknown handler throws straight away.
    if (handlerName_ != "Standard") throw PdfException("unsupported security handler: %s\n", handlerName_.c_str());

    Gf_NumericR v = directItem(dictionary, "V").asNumeric();
    V_ = v ? v.toInt() : 0;
    if (V_ != 1 && V_ != 2 && V_ != 4 && V_ != 5) throw PdfException("unknown encryption version: %d\n", V_);

    Gf_NumericR r = directItem(dictionary, "R").asNumeric();
    if (!r) return gf_Throw0(fn, kSourceFile, __LINE__, "corrupt encryption dictionary");
    R_ = r.toInt();
    // Revision 1 has no defined key derivation; nothing above 6 is known.
    if (R_ < 2 || R_ > 6) return gf_Throw0(fn, kSourceFile, __LINE__, "unknown crypt revision %d", R_);

    const bool modern = R_ >= 5;
    for (int which = 0; which < 2; ++which) {
        Gf_StringR s = directItem(dictionary, which == 0 ? "O" : "U").asString();
        unsigned char* target = which == 0 ? O_ : U_;
        if (!s) return gf_Throw0(fn, kSourceFile, __LINE__, "corrupt encryption dictionary");
        int len = s.getLength();
        // Revisions 5 and 6 need at least 48 bytes of /O and /U and copy only the first 48.
        // Earlier revisions need exactly 32.
        if (modern ? len < 48 : len != 32)
            return gf_Throw0(fn, kSourceFile, __LINE__, "corrupt encryption dictionary");
        std::memcpy(target, s.getData(), modern ? 48 : 32);
    }

    Gf_NumericR p = directItem(dictionary, "P").asNumeric();
    if (!p) return gf_Throw0(fn, kSourceFile, __LINE__, "corrupt encryption dictionary");
    P_ = permissionsFrom(p);

    // /OE and /UE are read only for revisions 5 and 6, and each must be exactly 32 bytes.
    if (modern) {
        Gf_StringR oe = directItem(dictionary, "OE").asString();
        if (!oe || oe.getLength() != 32)
            return gf_Throw0(fn, kSourceFile, __LINE__, "encryption dictionary missing owner encryption key");
        Gf_StringR ue = directItem(dictionary, "UE").asString();
        if (!ue || ue.getLength() != 32)
            return gf_Throw0(fn, kSourceFile, __LINE__, "encryption dictionary missing user encryption key");
        std::memcpy(OE_, oe.getData(), 32);
        std::memcpy(UE_, ue.getData(), 32);
    }

    Gf_BoolR encryptMetadata = directItem(dictionary, "EncryptMetadata").asBool();
    encryptMetadata_ = encryptMetadata ? encryptMetadata.toBool() : true;

    // The file identifier must be a two-element array whose first element is a string. Only that
    // first element is kept.
    if (id.size() != 2 || !id.getItem(0).asString()) throw PdfException("corrupt encryption dictionary");
    fileId_ = id.getItem(0);

    // /V 1 always uses 40 bits. For /V 2 and 4, a /Length under 40 is taken as bytes (16 becomes
    // 128), and the result must be a multiple of 8 between 40 and 128.
    keyLength_ = 40;
    bool dictLength = false;
    if (V_ == 2 || V_ == 4) {
        Gf_NumericR length = directItem(dictionary, "Length").asNumeric();
        dictLength = static_cast<bool>(length);
        if (length) keyLength_ = length.toInt();
        if (keyLength_ < 40 && keyLength_ > 0) keyLength_ *= 8;
        if (keyLength_ % 8 != 0) return gf_Throw0(fn, kSourceFile, __LINE__, "invalid encryption key length");
        if (keyLength_ < 40 || keyLength_ > 128)
            return gf_Throw0(fn, kSourceFile, __LINE__, "invalid encryption key length");
    } else if (V_ == 5) {
        keyLength_ = 256;
    }

    // Versions 1 and 2 use RC4 for both strings and streams, with no crypt filters and no /Perms.
    if (V_ == 1 || V_ == 2) {
        method_ = streamMethod_ = PDF_CRYPT_RC4;
        stmLength_ = strLength_ = keyLength_;
        return nullptr;
    }

    // V 4 and 5: crypt filters. A missing /StmF or /StrF, or /Identity,
    // leaves that kind of data unencrypted.
    stmLength_ = strLength_ = keyLength_;
    method_ = streamMethod_ = PDF_CRYPT_NONE;
    Gf_ObjectR cfValue = directItem(dictionary, "CF");
    Gf_DictR cf = cfValue.asDict();
    // A /CF that is present but not a dictionary is corrupt. A missing /CF is allowed, though
    // selecting a named filter then fails in parseCryptFilter.
    if (cfValue && !cf) return gf_Throw0(fn, kSourceFile, __LINE__, "corrupt encryption dictionary");

    if (cf) {
        for (const auto& entry : cf.entries()) {
            const std::string& key = entry.first;
            std::string cfm;
            int bits = 0;
            if (!cf.getItem(key).asDict()) continue;
            // The entry was just checked to be a dictionary, so this lookup cannot fail here.
            parseCryptFilter(key, &cfm, cf, &bits);
            if (!methodKnown(cfm)) continue;  // refused only when used
            Pdf_CryptMethod m = cryptMethodFromName(cfm.c_str());
            // A cipher whose key this revision cannot derive is never applied.
            if ((m == PDF_CRYPT_AESV3) != (R_ >= 5) && m != PDF_CRYPT_NONE) continue;
            filters_[key] = FilterInfo{m, bits};
        }
    }

    for (int which = 0; which < 2; ++which) {
        const bool isStream = which == 0;
        std::string name = nameText(directItem(dictionary, isStream ? "StmF" : "StrF"));
        std::string& methodName = isStream ? stmMethodName_ : strMethodName_;
        int& length = isStream ? stmLength_ : strLength_;
        Pdf_CryptMethod& method = isStream ? streamMethod_ : method_;
        if (name.empty() || name == "Identity") {
            methodName = "None";
            method = PDF_CRYPT_NONE;
            continue;
        }
        Gf_Error* err = parseCryptFilter(name, &methodName, cf, &length);
        if (err) return err;
        // A crypt filter without /Length uses the dictionary's key length.
        if (dictLength && !cf.getItem(name).asDict().getItem("Length").asNumeric()) length = keyLength_;
        if (!methodKnown(methodName))
            return gf_Throw0(fn, kSourceFile, __LINE__, "unsupported crypt filter method %s", methodName.c_str());
        method = cryptMethodFromName(methodName.c_str());
    }

    // The file key's length follows the ciphers in use.
    if (V_ == 5) {
        keyLength_ = 256;
    } else if (method_ == PDF_CRYPT_AESV2 || streamMethod_ == PDF_CRYPT_AESV2) {
        keyLength_ = 128;
    } else if (method_ == PDF_CRYPT_RC4) {
        keyLength_ = strLength_;
    } else if (streamMethod_ == PDF_CRYPT_RC4) {
        keyLength_ = stmLength_;
    }
    if (keyLength_ % 8 != 0 || keyLength_ < 40 || keyLength_ > 256)
        return gf_Throw0(fn, kSourceFile, __LINE__, "invalid encryption key length");

    Gf_StringR perms = directItem(dictionary, "Perms").asString();
    // /Perms is copied only when it is exactly 16 bytes; otherwise perms_ stays zeroed.
    if (perms && perms.getLength() == 16) std::memcpy(perms_, perms.getData(), 16);
    return nullptr;
}

// Combinations whose keys this handler cannot derive are refused rather than
// read with a meaningless key.
Gf_Error* Pdf_Crypt::checkSupported()
{
    // Errors are reported under init's name, since init is the only caller shown.
    const char* fn = "Pdf_Crypt::init";
    bool aes256 = method_ == PDF_CRYPT_AESV3 || streamMethod_ == PDF_CRYPT_AESV3;
    // Revisions 5 and 6 require V 5 and allow only AESV3 or no encryption for each kind of data.
    if (R_ >= 5) {
        if (V_ != 5) return gf_Throw0(fn, kSourceFile, __LINE__, "unsupported crypt revision %d for version %d", R_, V_);
        for (Pdf_CryptMethod m : {method_, streamMethod_})
            if (m != PDF_CRYPT_NONE && m != PDF_CRYPT_AESV3)
                return gf_Throw0(fn, kSourceFile, __LINE__, "unsupported cipher for crypt revision %d", R_);
    } else {
        // Below revision 5, V 5 and AESV3 are refused, and the key may be at most 128 bits.
        if (V_ == 5 || aes256)
            return gf_Throw0(fn, kSourceFile, __LINE__, "unsupported crypt revision %d for version %d", R_, V_);
        if (keyLength_ > 128) return gf_Throw0(fn, kSourceFile, __LINE__, "invalid encryption key length");
    }
    return nullptr;
}

int Pdf_Crypt::objectKeyLength(Pdf_CryptMethod method) const
{
    // RC4 object keys are the file key length plus 5 bytes, capped at 16: a 40-bit key gives 10
    // and a 128-bit key gives 21, capped to 16. AES keys have a fixed size, and NONE gives 0.
    int n = keyLength_ / 8;
    switch (method) {
    case PDF_CRYPT_RC4:
        return n + 5 > 16 ? 16 : n + 5;
    case PDF_CRYPT_AESV2:
        return 16;
    case PDF_CRYPT_AESV3:
        return 32;
    default:
        return 0;
    }
}

void Pdf_Crypt::computeObjectKey(int number, int generation, unsigned char key[32]) const
{
    computeObjectKey(number, generation, method_, key);
}

void Pdf_Crypt::computeObjectKey(int number, int generation, Pdf_CryptMethod method, unsigned char key[32]) const
{
    // The 32-byte buffer is always fully zeroed first, so callers may read up to objectKeyLength
    // bytes of it whichever branch runs.
    std::memset(key, 0, 32);
    // AESV3 uses the 256-bit file key directly, with no per-object mixing.
    if (method == PDF_CRYPT_AESV3) {
        std::memcpy(key, fileKey_, 32);
        return;
    }
    // n is clamped to 0..16 so the hash never reads past the first 16 bytes of the file key.
    int n = keyLength_ / 8;
    if (n > 16) n = 16;
    if (n < 0) n = 0;
    unsigned char extra[9];
    // The low three bytes of the object number and low two of the generation, least significant
    // first. For example, object 0x012345, generation 0 gives 45 23 01 00 00.
    extra[0] = static_cast<unsigned char>(number);
    extra[1] = static_cast<unsigned char>(number >> 8);
    extra[2] = static_cast<unsigned char>(number >> 16);
    extra[3] = static_cast<unsigned char>(generation);
    extra[4] = static_cast<unsigned char>(generation >> 8);
    std::memcpy(extra + 5, "sAlT", 4);

    Gf_Md5Context md5;
    gf_Md5Init(&md5);
    gf_Md5Update(&md5, fileKey_, static_cast<unsigned>(n));
    // The four extra bytes are hashed only for AESV2; RC4 hashes just the five number bytes.
    gf_Md5Update(&md5, extra, method == PDF_CRYPT_AESV2 ? 9 : 5);
    unsigned char digest[16];
    gf_Md5Final(&md5, digest);
    std::memcpy(key, digest, 16);
}

namespace {

// AES-CBC with PKCS #7 padding; the result begins with the vector.
std::string aesEncrypt(const unsigned char* key, int keyLength, const unsigned char* data, size_t length)
{
    unsigned char iv[16];
    // A fresh random vector for each call, so equal plaintexts encrypt differently.
    gf_RandomBytes(iv, sizeof iv);
    std::string out(reinterpret_cast<const char*>(iv), sizeof iv);
    try {
        CryptoPP::AES::Encryption aes(key, static_cast<size_t>(keyLength));
        CryptoPP::CBC_Mode_ExternalCipher::Encryption cbc(aes, iv);
        // The filter's default CBC padding always adds 1 to 16 bytes. For example, 20 plaintext
        // bytes give 16 + 32 = 48 bytes of output, matching encryptedLength.
        CryptoPP::StreamTransformationFilter filter(cbc, new CryptoPP::StringSink(out));
        filter.Put(data, length);
        filter.MessageEnd();
    } catch (const CryptoPP::Exception& e) {
        throw PdfException("aes encryption failed: %s", e.what());
    }
    return out;
}

}  // namespace

void Pdf_Crypt::cryptString(Gf_StringR string, int number, int generation, bool encrypt) const
{
    int length = string.getLength();
    // Strings always use the string method; empty strings are left as they are.
    if (length <= 0 || method_ == PDF_CRYPT_NONE) return;

    unsigned char key[32];
    computeObjectKey(number, generation, method_, key);
    int keyLength = objectKeyLength(method_);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(string.getData());

    // RC4 is its own inverse, so the encrypt flag does not matter on this path.
    if (method_ == PDF_CRYPT_RC4) {
        std::vector<unsigned char> buf(data, data + length);
        Gf_Rc4Context rc4;
        gf_Rc4Init(&rc4, key, static_cast<unsigned>(keyLength));
        gf_Rc4Crypt(&rc4, buf.data(), buf.data(), static_cast<unsigned>(length));
        string.setData(buf.data(), length);
        return;
    }

    if (encrypt) {
        std::string out = aesEncrypt(key, keyLength, data, static_cast<size_t>(length));
        string.setData(reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(out.size()));
        return;
    }

    // The first 16 bytes are the vector; only whole blocks are decrypted.
    if (length < 32) return;
    int body = ((length - 16) / 16) * 16;
    std::vector<unsigned char> buf(static_cast<size_t>(body));
    unsigned char iv[16];
    std::memcpy(iv, data, 16);
    Gf_AesContext aes;
    gf_AesSetDecryptKey(&aes, key, keyLength * 8);
    gf_AesCryptCbc(&aes, 0, body, iv, data + 16, buf.data());
    // Only the last byte is read as the pad count. A count of 0 removes nothing, and a count above
    // 16 is logged and the whole body is kept.
    int pad = buf[static_cast<size_t>(body - 1)];
    int result = body;
    if (pad <= 16)
        result = body - pad;
    else
        gf_LogWarning("aes padding out of range");
    string.setData(buf.data(), result);
}

// Strings are changed in place. The depth parameter is unused; depth travels with each pending
// item instead.
void Pdf_Crypt::cryptValue(Gf_ObjectR root, int number, int generation, bool encrypt, int /*depth*/) const
{
    // Iterative walk: objects read from a file may nest deeply.
    std::vector<std::pair<Gf_ObjectR, int>> pending;
    pending.emplace_back(root, 0);
    while (!pending.empty()) {
        Gf_ObjectR value = pending.back().first;
        int depth = pending.back().second;
        pending.pop_back();
        if (!value) continue;
        switch (value.getType()) {
        case OBJ_STRING:
            cryptString(value.asString(), number, generation, encrypt);
            break;
        case OBJ_ARRAY: {
            if (depth >= kMaxDepth) break;
            const auto& items = value.asArray().items();
            // Children are pushed in reverse so they are popped in their original order.
            for (auto it = items.rbegin(); it != items.rend(); ++it) pending.emplace_back(*it, depth + 1);
            break;
        }
        case OBJ_DICT: {
            // Containers at kMaxDepth are not entered, so strings nested deeper are left as they
            // are, with no error.
            if (depth >= kMaxDepth) break;
            Gf_DictR dict = value.asDict();
            const auto& entries = dict.entries();
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                if (!isSignatureContents(dict, it->first)) pending.emplace_back(it->second, depth + 1);
            break;
        }
        default:
            break;
        }
    }
}

void Pdf_Crypt::cryptObject(Gf_ObjectR object, Gf_RefR reference, bool encrypt)
{
    if (method_ == PDF_CRYPT_NONE) return;
    // Only the number and generation of the reference are used, for the object key.
    cryptValue(object, reference.getNum(), reference.getGen(), encrypt, 0);
}

// Unlike cryptValue, the source is never modified. Each string is re-created and encrypted, and
// containers are rebuilt along the path to it. Passing the depth limit throws rather than
// skipping.
Gf_ObjectR Pdf_Crypt::copyEncrypted(Gf_ObjectR value, int number, int generation, int depth) const
{
    if (!value) return value;
    if (depth > kMaxDepth) throw PdfException("object nested too deeply to save");
    switch (value.getType()) {
    case OBJ_STRING: {
        Gf_StringR source = value.asString();
        Gf_StringR copy(reinterpret_cast<const char*>(source.getData()), source.getLength());
        cryptString(copy, number, generation, true);
        return copy;
    }
    // Containers are copied only when they hold a string somewhere; others
    // are shared as they are.
    case OBJ_ARRAY: {
        Gf_ArrayR source = value.asArray();
        const auto& items = source.items();
        Gf_ArrayR copy;
        for (size_t i = 0; i < items.size(); ++i) {
            // Numbers, names and the like stay as they are: no call for them
            // (a long array of widths holds thousands).
            const Gf_Object* held = items[i].get();
            // At kMaxDepth every item, scalars included, is passed down a level, so any non-null
            // item there throws.
            if (depth < kMaxDepth &&
                !(held && (held->type == OBJ_STRING || held->type == OBJ_ARRAY || held->type == OBJ_DICT))) {
                if (copy) copy.pushItem(items[i]);
                continue;
            }
            Gf_ObjectR item = copyEncrypted(items[i], number, generation, depth + 1);
            // The copy is started lazily at the first changed item, and the items before it are
            // copied in. An array with no strings anywhere is returned as the same object.
            if (!copy && item.isSame(items[i])) continue;
            if (!copy) {
                copy = Gf_ArrayR(source.size());
                for (size_t j = 0; j < i; ++j) copy.pushItem(items[j]);
            }
            copy.pushItem(item);
        }
        return copy ? Gf_ObjectR(copy) : value;
    }
    case OBJ_DICT: {
        Gf_DictR source = value.asDict();
        Gf_DictR copy;
        for (const auto& entry : source.entries()) {
            // A signature's /Contents is kept unencrypted. When another entry changes, it is still
            // carried over by the copy of the dictionary.
            if (isSignatureContents(source, entry.first)) continue;
            Gf_ObjectR item = copyEncrypted(entry.second, number, generation, depth + 1);
            if (item.isSame(entry.second)) continue;
            if (!copy) copy = copyOfDict(source);
            copy.putItem(entry.first, item);
        }
        return copy ? Gf_ObjectR(copy) : value;
    }
    default:
        return value;
    }
}

Gf_ObjectR Pdf_Crypt::encryptedCopy(Gf_ObjectR object, int number, int generation) const
{
    // With no string method, the object comes back unchanged even if a stream method is set.
    if (method_ == PDF_CRYPT_NONE) return object;
    return copyEncrypted(object, number, generation, 0);
}

bool Pdf_Crypt::isCryptFilterName(const std::string& name)
{
    return name == "Crypt";
}

Pdf_CryptMethod Pdf_Crypt::streamMethodFor(Gf_DictR streamDict) const
{
    // A null dictionary gives the default stream method, which is what the two-argument
    // makeFilterSpec relies on.
    if (!streamDict) return streamMethod_;

    // A /Crypt filter, which must come first in /Filter, names the crypt
    // filter of this stream in its /DecodeParms /Name (default /Identity).
    Gf_ObjectR filter = streamDict.getItem("Filter");
    Gf_ObjectR parms = streamDict.getItem("DecodeParms");
    Gf_ObjectR firstFilter = filter;
    Gf_ObjectR firstParms = parms;
    // With an array /Filter, only the first filter and the first /DecodeParms element are
    // examined, and either may be missing.
    if (Gf_ArrayR filters = filter.asArray()) {
        firstFilter = filters.size() > 0 ? filters.getItem(0) : Gf_ObjectR();
        Gf_ArrayR parmsArray = parms.asArray();
        firstParms = parmsArray && parmsArray.size() > 0 ? parmsArray.getItem(0) : Gf_ObjectR();
    }
    if (isCryptFilterName(nameText(firstFilter))) {
        std::string name;
        if (Gf_DictR p = firstParms.asDict()) name = nameText(p.getItem("Name"));
        // A /Crypt filter without a /Name, or naming Identity, means the stream is not encrypted.
        if (name.empty() || name == "Identity") return PDF_CRYPT_NONE;
        auto it = filters_.find(name);
        // Names missing from filters_ include filters skipped in parseEncDict for an unknown
        // method or an incompatible revision.
        if (it == filters_.end()) {
            gf_LogWarning(gf_Format("unknown crypt filter %s; stream data left as it is", name.c_str()));
            return PDF_CRYPT_NONE;
        }
        return it->second.method;
    }

    // With /EncryptMetadata false, a /Metadata stream without its own /Crypt filter stays in
    // clear.
    if (!encryptMetadata_ && nameText(streamDict.getItem("Type")) == "Metadata") return PDF_CRYPT_NONE;
    return streamMethod_;
}

Pdf_FilterSpec Pdf_Crypt::makeFilterSpec(unsigned number, unsigned generation) const
{
    return makeFilterSpec(number, generation, Gf_DictR());
}

Pdf_FilterSpec Pdf_Crypt::makeFilterSpec(unsigned number, unsigned generation, Gf_DictR streamDict) const
{
    Pdf_FilterSpec spec;
    Pdf_CryptMethod method = streamMethodFor(streamDict);
    // A default spec is returned when the stream is not encrypted.
    if (method == PDF_CRYPT_NONE) return spec;
    unsigned char key[32];
    computeObjectKey(static_cast<int>(number), static_cast<int>(generation), method, key);
    spec.name = method == PDF_CRYPT_RC4 ? "RC4" : "AES";
    // The key is cut to the method's size, for example 10 bytes for 40-bit RC4.
    spec.key.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(objectKeyLength(method)));
    return spec;
}

streams::OutputStream* Pdf_Crypt::createEncryptStream(streams::OutputStream* target, unsigned number,
                                                      unsigned generation, Gf_DictR streamDict) const
{
    Pdf_CryptMethod method = streamMethodFor(streamDict);
    // A null result means the data should be written to target directly.
    if (method == PDF_CRYPT_NONE) return nullptr;
    unsigned char key[32];
    computeObjectKey(static_cast<int>(number), static_cast<int>(generation), method, key);
    int keyLength = objectKeyLength(method);
    switch (method) {
    case PDF_CRYPT_RC4:
        // The stream is allocated with new and wraps target. AES streams get a 16- or 32-byte key
        // from objectKeyLength.
        return new streams::Rc4OutputStream(target, key, keyLength);
    case PDF_CRYPT_AESV2:
    case PDF_CRYPT_AESV3:
        return new streams::AesOutputStream(target, key, keyLength);
    default:
        break;
    }
    throw PdfException("Unsupported crypt algorithm specified");
}

int64_t Pdf_Crypt::encryptedLength(Pdf_CryptMethod method, int64_t plainLength)
{
    // AES adds a 16-byte vector and 1 to 16 bytes of padding: 20 bytes become 48 and 0 bytes
    // become 32. RC4 and unencrypted lengths are unchanged.
    if (method == PDF_CRYPT_AESV2 || method == PDF_CRYPT_AESV3) return (plainLength / 16) * 16 + 32;
    return plainLength;
}
