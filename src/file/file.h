// One open PDF file: its object table, trailer, source stream, security
// handlers and resource cache. Every part of the engine reaches indirect
// objects and stream data through Pdf_File.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ustring.h"
#include "objects/obj.h"
#include "streams/filter.h"
#include "streams/stream.h"

struct Gf_Error;
class Pdf_Crypt;
class Pdf_ResourceManager;
class Pdf_FilePrivate;

namespace streams {
class InputStream;
class OutputStream;
class ChainInputStream;
}  // namespace streams

// One entry of the object table, indexed by object number.
//
// type | meaning                                   | offset holds
// 'n'  | in use, stored in the file                | byte offset of "num gen obj"
// 'o'  | in use, stored in an object stream        | number of the object stream
// 'f'  | free, as read from the file               | next free object number
// 'd'  | free, deleted or relinked in memory       | next free object number (0 ends)
// 'a'  | added or replaced in memory (object = value) | unused
// 0    | no cross-reference entry was read         | unused
struct Pdf_XrefEntry {
    int64_t offset = 0;        // offset or link, see above
    uint16_t generation = 0;
    char type = 0;
    uint8_t mark = 0;          // reachability mark of garbage collection
    // The whole undecoded data of a stream made or replaced in memory; read
    // instead of the file when set.
    std::unique_ptr<Gf_Buffer> replacement;
    int64_t streamOffset = 0;  // first byte of the stream data in the file; 0: no stream
    // Length of the stream data in the file once it has been checked against
    // the "endstream" keyword (-1 until then). Reading and saving both use it,
    // so a wrong or missing /Length gives the same bytes everywhere.
    int64_t dataLength = -1;
    Gf_ObjectR object;         // cached value; for a stream object its dictionary

    Pdf_XrefEntry() = default;
    Pdf_XrefEntry(Pdf_XrefEntry&&) noexcept = default;
    Pdf_XrefEntry& operator=(Pdf_XrefEntry&&) noexcept = default;
    Pdf_XrefEntry(const Pdf_XrefEntry&) = delete;
    Pdf_XrefEntry& operator=(const Pdf_XrefEntry&) = delete;
};

class Pdf_File {
public:
    Pdf_File();
    ~Pdf_File();
    Pdf_File(const Pdf_File&) = delete;
    Pdf_File& operator=(const Pdf_File&) = delete;

    // ---- opening (file_open.cpp, file_repair.cpp) ----
    // Reads the cross-reference data of source. The file owns source from the
    // start, also when the call throws. Throws PdfException on failure; a
    // message that begins with "ioerror" means repairing will not help.
    void loadXref(streams::InputStream* source);
    // Rebuilds table and trailer by scanning source (owned from then on).
    // Null on success. Only for opening: a file that has been edited in
    // memory refuses a rebuild.
    Gf_Error* repairXref(streams::InputStream* source);
    // Builds the read and write security handlers when the trailer has an
    // /Encrypt dictionary (replacing earlier ones).
    void createDecryptor();
    // The encryption dictionary as the handlers read it: when entries of it,
    // of /CF or of a crypt filter are references, a copy with them resolved.
    Gf_DictR resolvedEncryptionDictionary(Gf_DictR dict);

    // ---- object table (file.cpp) ----
    Gf_RefR allocObject();
    Gf_RefR addObject(Gf_ObjectR object);
    void removeObject(unsigned number, unsigned generation);
    // Throws the Gf_Error* of gf_Throw0 for a number beyond the table.
    void updateObject(Gf_RefR reference, Gf_ObjectR object);
    // New undecoded data for a stream object (null data: empty data).
    // Throws the Gf_Error* of gf_Throw0 for a number beyond the table.
    void updateStream(Gf_RefR reference, const unsigned char* data, unsigned length);
    // Loads entry number into its cache; throws PdfException on failure.
    void cacheObject(unsigned number, int generation);
    Gf_Error* resolveInPlace(Gf_ObjectR& handle);
    // One level of indirection; an object that cannot be loaded is empty.
    Gf_ObjectR resolve(Gf_ObjectR value);
    // Follows references until a value that is not a reference.
    Gf_ObjectR finalResolve(Gf_ObjectR value);

    // ---- stream objects (file_stream.cpp) ----
    bool isStreamObject(Gf_RefR reference);
    void loadRawStream(Gf_RefR reference, bool decrypt, std::vector<unsigned char>& out);
    // The whole stream through its filters. Decoded data beyond the byte
    // budget (streams::imageByteLimit), or beyond limit when that is smaller
    // and not negative, throws PdfException "Stream data exceeds the limit
    // of %lld bytes" as soon as the decoders pass it, so a small stream that
    // inflates without end costs at most the limit.
    void loadStream(const Gf_RefR& reference, std::vector<unsigned char>& out, int64_t limit = -1);
    void loadStreamData(const Gf_RefR& reference, std::vector<unsigned char>& out);
    // The decoded data of the stream for reading a chunk at a time while
    // other objects of the file are read: what loadStream would append, null
    // where it appends nothing. Throws PdfException where loadStream throws
    // before reading data; the data's own faults (a decoding error) come
    // from the reads. The file outlives the stream.
    std::unique_ptr<streams::InputStream> openStreamReader(const Gf_RefR& reference);
    Gf_RefR addFlateStream(const unsigned char* data, unsigned length, Gf_DictR dict);
    Gf_RefR addFlateStreamString(const std::string& data, Gf_DictR dict);
    // Embedded-file stream of the file at path (UTF-16, opened as UTF-8).
    // Throws PdfException when the file cannot be read; adds nothing then.
    Gf_RefR addEmbeddedFile(const UString& path);

    // ---- garbage collection (file_clean.cpp) ----
    Gf_Error* removeUnreferencedObjects();

    // ---- convenience ----
    Gf_DictR getTrailer() const;
    size_t tableSize() const;
    bool isRepaired() const;

    // Members (owned).
    Pdf_Crypt* readCrypt = nullptr;   // decrypts objects and streams as they load
    Pdf_Crypt* writeCrypt = nullptr;  // encrypts strings and streams on saving
    Pdf_ResourceManager* resourceManager = nullptr;
    Pdf_FilePrivate* priv = nullptr;
};

// The two date texts "D:YYYYMMDDHHmmSS" (UTC) of a file's creation (birth
// time where the file system keeps one, else the modification time) and last
// modification; both empty when the file cannot be found. Buffers of 128 bytes.
void getFileTimes(const UString& path, char* creationDate, char* modDate);

// ---- filter records of stream and inline-image dictionaries ----
// The records of /Filter (or /F) and /DecodeParms (or /DP), in decoding order,
// without a decrypting record. Throws PdfException "Type Invalid" when dict is
// not a dictionary.
std::vector<Pdf_FilterSpec> pdf_ReadFilterList(Gf_ObjectR dict, Pdf_File* file);
// One record: defaults, name, then the parameters that belong to the filter.
Pdf_FilterSpec pdf_MakeFilterSpec(Gf_ObjectR decodeParms, Gf_ObjectR streamDict, Pdf_File* file,
                                  const std::string& name);
void pdf_ReadFaxParams(Gf_ObjectR decodeParms, Pdf_FilterSpec& spec, Pdf_File* file);
void pdf_ReadPredictorParams(Gf_ObjectR decodeParms, Pdf_FilterSpec& spec);
void pdf_ReadJpxColorSpace(Gf_ObjectR streamDict, Pdf_File* file, Pdf_FilterSpec& spec);
