// Saving: the complete rewrite of a file (header, every object in use, one
// classic cross-reference section, trailer), encrypted with the write
// handler when the file has one.
#include "file/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "objects/obj_print.h"
#include "streams/stream.h"

namespace {

void checkWrite(bool ok)
{
    if (!ok) throw PdfException("Error in writing file");
}

#define PUT(out, ...) checkWrite(streamPrintf((out), __VA_ARGS__) != 0)

// A shallow copy of a dictionary: the saver changes /Length on it, never on
// the document's own dictionary.
Gf_DictR copyDict(Gf_DictR source)
{
    Gf_DictR copy(true);
    for (const auto& entry : source.entries()) copy.putItem(entry.first, entry.second);
    return copy;
}

// Stream data is copied through a buffer of at most this size.
constexpr int64_t kCopyChunk = 256 * 1024;

// How many bytes in yields (read and dropped); counting stops past limit.
int64_t countBytes(streams::InputStream* in, int64_t limit)
{
    int64_t total = 0;
    for (;;) {
        total += in->getCache().size();
        if (total > limit) break;
        if (in->updateCache() == 0) break;
    }
    return total;
}

// Writes the size bytes of in (a stream's undecoded data) through the write
// handler's cipher for this stream, if any, by way of buffer.
void writeStreamBytes(streams::OutputStream* out, const Pdf_Crypt* crypt, unsigned number, int generation,
                      Gf_DictR dict, streams::InputStream* in, int64_t size, std::vector<unsigned char>& buffer)
{
    checkWrite(out->write("stream\n", 7));
    std::unique_ptr<streams::OutputStream> cipher(
        crypt ? crypt->createEncryptStream(out, number, static_cast<unsigned>(generation), dict) : nullptr);
    streams::OutputStream* target = cipher ? cipher.get() : out;
    if (buffer.size() < static_cast<size_t>(std::min(size, kCopyChunk))) buffer.resize(std::min(size, kCopyChunk));
    bool ok = true;
    int64_t copied = 0;
    while (copied < size && ok) {
        int64_t n = in->read(buffer.data(), std::min<int64_t>(size - copied, buffer.size()));
        if (n <= 0) break;
        ok = target->write(buffer.data(), static_cast<int>(n));
        copied += n;
    }
    // The /Length written promised size bytes.
    if (ok && copied != size) throw PdfException("Error in writing stream");
    if (cipher) cipher->flush();
    checkWrite(ok);
    checkWrite(out->write("\nendstream\n", 11));
}

}  // namespace

void Pdf_FilePrivate::writeObject(streams::OutputStream* out, unsigned number, int generation)
{
    owner->cacheObject(number, generation);
    Gf_ObjectR value = table[number].object;
    Pdf_Crypt* crypt = owner->writeCrypt;
    Gf_RefR reference(static_cast<int>(number), generation);

    // Strings are encrypted in a copy: the document keeps its plain values,
    // and a string shared by two objects is not encrypted twice.
    Gf_ObjectR written = value;
    const bool isEncryptDict = crypt && value.isSame(crypt->encryptionDictionary());
    if (crypt && !isEncryptDict) written = crypt->encryptedCopy(value, static_cast<int>(number), generation);

    bool isStream = owner->isStreamObject(reference);
    Gf_DictR dict = value.asDict();
    std::unique_ptr<streams::InputStream> data;
    int64_t size = 0;
    if (isStream && dict) {
        // Resolving may read the file: it comes before the data is opened.
        Gf_ObjectR oldLength = owner->resolve(dict.getItem("Length"));
        const int64_t limit = streams::InputStream::kDefaultReadLimit;
        data.reset(openRawStream(number, generation, true, &size));
        if (size < 0) {
            // Decrypted data: counted first, then opened again to be copied.
            size = countBytes(data.get(), limit);
            if (size <= limit) data.reset(openRawStream(number, generation, true));
        }
        if (size > limit) {
            throw PdfException("Stream data exceeds the limit of %lld bytes", static_cast<long long>(limit));
        }
        Pdf_CryptMethod method = crypt ? crypt->streamMethodFor(dict) : PDF_CRYPT_NONE;
        int64_t length = Pdf_Crypt::encryptedLength(method, size);
        Gf_NumericR oldNumber = oldLength.asNumeric();
        bool same = oldNumber && !oldNumber.isReal() && pdf_NumberValue(oldNumber, -1) == length;
        if (!same) {
            if (length > INT32_MAX) throw PdfException("stream too long to save: %" PRId64 " bytes", length);
            Gf_DictR lengthDict = written.isSame(value) ? copyDict(dict) : written.asDict();
            lengthDict.putInt("Length", static_cast<int>(length));
            written = lengthDict;
        }
    }

    PUT(out, "%u %d obj\n", number, generation);
    checkWrite(printObject(written, out, true) != 0);
    checkWrite(out->write("\n", 1));
    if (data) writeStreamBytes(out, crypt, number, generation, dict, data.get(), size, copyBuffer);
    checkWrite(out->write("endobj\n", 7));
}

void Pdf_FilePrivate::saveXref(streams::OutputStream* out, streams::OutputStream* xrefOut)
{
    Pdf_Crypt* crypt = owner->writeCrypt;
    Gf_RefR encryptRef;
    if (crypt) {
        if (!crypt->hasKey()) throw PdfException("cannot save encrypted: the security handler has no key");
        if (!crypt->encryptionDictionary()) throw PdfException("cannot save encrypted: no encryption dictionary");
        GF_TRACE("make encryption dict\n");
        encryptRef = owner->allocObject();
        owner->updateObject(encryptRef, crypt->encryptionDictionary());
    }

    // The trailer refers to the information dictionary; one written in the
    // trailer itself becomes an object of its own (so that its strings are
    // encrypted like every other), and a null is no dictionary at all.
    Gf_ObjectR info = trailer.getItem("Info");
    if (info && info.getType() == OBJ_NULL) {
        trailer.removeItem("Info");
    } else if (Gf_DictR infoDict = info.asDict()) {
        trailer.putItem("Info", owner->addObject(infoDict));
    }

    PUT(out, "%%PDF-%1.1f\n", version);
    static const unsigned char binaryComment[] = {'%', 0xE2, 0xE3, 0xCF, 0xD3, '\n'};
    checkWrite(out->write(binaryComment, sizeof binaryComment));

    // Offsets of the objects written; entries not written are free.
    std::vector<int64_t> offsets(table.size(), -1);
    std::vector<uint16_t> generations(table.size(), 0);
    for (size_t i = 0; i < table.size(); ++i) {
        char type = table[i].type;
        if (type != 'n' && type != 'o' && type != 'a') continue;
        int generation = type == 'o' ? 0 : table[i].generation;
        // A number reserved and never given a value is written as free.
        if (type == 'a' && table[i].object.isEmpty()) continue;
        if (!table[i].object) {
            try {
                owner->cacheObject(static_cast<unsigned>(i), generation);
            } catch (const PdfException& e) {
                GF_WARN("object %zu not saved: %s", i, e.what());
            }
        }
        if (table[i].object.isEmpty()) continue;
        offsets[i] = out->tell();
        generations[i] = static_cast<uint16_t>(generation);
        writeObject(out, static_cast<unsigned>(i), generation);
    }

    const int64_t xrefOffset = out->tell();
    const size_t size = table.size();
    PUT(out, "xref\n0 %zu\n", size);
    // The free entries form one chain in ascending order, headed by entry 0.
    std::vector<size_t> nextFree(size, 0);
    size_t lastFree = 0;
    for (size_t i = 1; i < size; ++i) {
        if (offsets[i] >= 0) continue;
        nextFree[lastFree] = i;
        lastFree = i;
    }
    for (size_t i = 0; i < size; ++i) {
        char line[32];
        if (i > 0 && offsets[i] >= 0) {
            std::snprintf(line, sizeof line, "%010" PRId64 " %05u n \n", offsets[i],
                          static_cast<unsigned>(generations[i]));
            if (xrefOut) checkWrite(xrefOut->write(line, 20));
        } else {
            unsigned generation = i == 0 ? 65535u : table[i].generation;
            std::snprintf(line, sizeof line, "%010zu %05u f \n", nextFree[i], generation);
        }
        checkWrite(out->write(line, 20));
    }

    PUT(out, "\ntrailer\n<<\n  /Size %zu", size);
    for (const char* key : {"Root", "Info"}) {
        Gf_ObjectR item = trailer.getItem(key);
        if (!item) continue;
        Gf_RefR ref = item.asRef();
        if (!ref) throw PdfException("Type Invalid");
        PUT(out, "\n  /%s %d %d R", key, ref.getNum(), ref.getGen());
    }
    if (crypt) {
        Gf_ObjectR id = crypt->fileIdentifier();
        if (!id.asString()) throw PdfException("cannot save encrypted: no file identifier");
        PUT(out, "\n  /Encrypt %d %d R", encryptRef.getNum(), encryptRef.getGen());
        PUT(out, "\n  /ID [");
        checkWrite(printObject(id, out, true) != 0);
        checkWrite(printObject(id, out, true) != 0);
        PUT(out, "]");
    } else if (Gf_ObjectR id = trailer.getItem("ID")) {
        PUT(out, "\n  /ID ");
        checkWrite(printObject(id, out, true) != 0);
    }
    PUT(out, "\n>>\n\n");
    PUT(out, "startxref\n%" PRId64 "\n%%%%EOF\n", xrefOffset);
    out->flush();
    startxref = xrefOffset;
    std::vector<unsigned char>().swap(copyBuffer);
}

namespace {

// Buffered writes to a file descriptor of the caller's, remembering the
// first failure.
class FdOutputStream : public streams::OutputStream {
public:
    explicit FdOutputStream(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
    using streams::OutputStream::write;
    bool write(const unsigned char* data, int len) override
    {
        if (len <= 0) return !failed_;
        if (failed_) return false;
        pos_ += len;
        if (buffer_.size() + size_t(len) > kBufferSize) drain();
        if (size_t(len) >= kBufferSize) {
            // Large pieces go to the file as they are.
            writeAll(data, size_t(len));
        } else {
            buffer_.insert(buffer_.end(), data, data + len);
        }
        return !failed_;
    }
    void flush() override { drain(); }
    int64_t tell() override { return pos_; }
    // Writes what is buffered and forces it to the disk; false on any failure.
    bool finish()
    {
        drain();
        if (!failed_ && fsync(fd_) != 0) fail();
        return !failed_;
    }
    const std::string& error() const { return error_; }

private:
    static const size_t kBufferSize = 1 << 16;
    void fail()
    {
        if (!failed_) error_ = std::strerror(errno);
        failed_ = true;
    }
    void drain()
    {
        writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void writeAll(const unsigned char* data, size_t size)
    {
        size_t done = 0;
        while (!failed_ && done < size) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail();
            } else if (n == 0) {
                errno = EIO;
                fail();
            } else {
                done += static_cast<size_t>(n);
            }
        }
    }

    int fd_;
    std::vector<unsigned char> buffer_;
    int64_t pos_ = 0;
    bool failed_ = false;
    std::string error_;
};

mode_t newFileMode(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void pdf_SaveFile(Pdf_File* file, const std::string& path)
{
    if (!file || !file->priv) throw PdfException("Failed to save: no file");
    if (path.empty()) throw PdfException("Failed to save: empty path");

    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw PdfException("Failed to create %s: %s", path.c_str(), std::strerror(errno));
    temp.assign(name.data());
    fchmod(fd, newFileMode(path));

    std::string failure;
    try {
        FdOutputStream out(fd);
        file->priv->saveXref(&out, nullptr);
        if (!out.finish()) failure = out.error();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
    if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0) failure = std::strerror(errno);
    if (!failure.empty()) {
        unlink(temp.c_str());
        throw PdfException("Failed to save %s: %s", path.c_str(), failure.c_str());
    }
}

void pdf_SaveFileW(Pdf_File* file, const UString& path)
{
    pdf_SaveFile(file, gf_UStringToUtf8(path));
}
