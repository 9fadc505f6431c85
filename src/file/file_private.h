// The private part of a Pdf_File: trailer, source stream, header version,
// startxref offset, object table and the repaired flag, with the operations
// through which object loading, stream opening, the repair scan, garbage
// collection and the writer work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file/file.h"
#include "objects/obj.h"
#include "streams/stream.h"

struct Pdf_LexBuf;
struct Pdf_FilterSpec;

// Highest object number the file accepts (the PDF implementation limit).
// /Size values, table growth and object headers beyond it are refused.
constexpr int64_t PDF_MAX_OBJECT_NUMBER = 8388607;
// Capacity of the lexer buffer used for parsing objects.
constexpr int PDF_LEXBUF_SIZE = 16384;

class Pdf_FilePrivate {
public:
    explicit Pdf_FilePrivate(Pdf_File* owner);
    ~Pdf_FilePrivate();
    Pdf_FilePrivate(const Pdf_FilePrivate&) = delete;
    Pdf_FilePrivate& operator=(const Pdf_FilePrivate&) = delete;

    Gf_DictR trailer;                            // empty dictionary until read
    std::unique_ptr<streams::InputStream> source;  // owned source stream
    double version = 1.7;                        // from the "%PDF-" header
    int64_t startxref = 0;                       // newest cross-reference section
    std::vector<Pdf_XrefEntry> table;            // indexed by object number
    Pdf_File* owner;
    bool repaired = false;                       // set by the repair scan

    // ---- object loading (file.cpp) ----
    // The cached object of entry number, loaded when needed. Never throws;
    // *out is left unchanged on error.
    Gf_Error* loadObject(unsigned number, int generation, Gf_ObjectR* out);
    Gf_Error* loadObjectByRef(Gf_RefR reference, Gf_ObjectR* out);
    // Marks the file as edited in memory (no rebuild of the table after this).
    void noteEdit() { edited = true; }
    bool isEdited() const { return edited; }

    // ---- cross-reference reading (file_open.cpp) ----
    // Every in-use entry whose offset holds the header of another object
    // that the table lists as free or not at all makes the table unusable:
    // throws PdfException, so that the caller rebuilds it by the scan.
    void checkObjectHeaders();
    void readHeaderVersion();
    void readStartXref();
    void readTrailer();
    void readOldTrailer();
    void readNewTrailer();
    void readXrefSections(int64_t offset);
    Gf_Error* readXref(Gf_DictR* trailerOut, int64_t offset);
    void readOldXref(Gf_DictR* out);
    void readNewXref(Gf_DictR* out);
    Gf_Error* readXrefItemFromStream(streams::InputStream* data, unsigned first, unsigned count,
                                     int w1, int w2, int w3);
    // Parses the objects of object stream objStm into the cache (all members
    // the table places there, decoded once per load); object `number` is the
    // one asked for.
    void loadObjectStream(unsigned number, unsigned objStm);

    // ---- stream objects (file_stream.cpp) ----
    // Undecoded bytes of a stream object; the caller deletes the stream.
    // *size, when given, receives how many bytes the stream yields when that
    // is known without reading them (replacement data, file data that is not
    // decrypted), else -1.
    streams::InputStream* openRawStream(unsigned number, int generation, bool decrypt, int64_t* size = nullptr);
    // Decoded bytes; null when the object cannot be loaded or is no stream.
    // With ownPosition the data is read from the file at the stream's own
    // position, so other objects may be read between two of its chunks.
    streams::ChainInputStream* openStream(unsigned number, int generation, bool ownPosition = false);
    // Length of the data in the file of stream object number: its /Length
    // when "endstream" follows there, else the distance to "endstream" (or to
    // the end of the file). Cached in the entry.
    int64_t fileDataLength(unsigned number, const Gf_DictR& dict);

    // ---- repair (file_repair.cpp) ----
    // Scan and rebuild from the source's current position; throws on failure.
    // The catalog is the last object of /Type /Catalog, else the trailer's
    // (or a cross-reference stream's) /Root.
    void repairXrefInner();
    void repairReadObject(streams::InputStream* source, Pdf_LexBuf* buffer, int64_t* streamOffset,
                          int64_t* streamLength, int* isCatalog, int* isInfo, bool* isEncrypt,
                          Gf_ObjectR* fileId, Gf_ObjectR* xrefRoot);
    Gf_Error* repairObjStm(Gf_RefR objectStream, int count);
    // After opening: finds object `number` by a one-off scan of the whole file
    // (the scan runs once per file, its index is kept). True when the entry
    // now points at a header of that number; nothing else in the table changes.
    bool relocateObject(unsigned number);

    // ---- garbage collection (file_clean.cpp) ----
    void sweepObj(Gf_ObjectR value);
    // Links the free chain after the entries flagged in removed have become
    // free, as deleting them one by one in ascending order would.
    void relinkFreeChain(const std::vector<bool>& removed);

    // ---- saving (file_save.cpp) ----
    void saveXref(streams::OutputStream* out, streams::OutputStream* xrefOut);
    void writeObject(streams::OutputStream* out, unsigned number, int generation);
    // Stream data passes through this buffer on its way out (kept from one
    // stream to the next while a file is saved).
    std::vector<unsigned char> copyBuffer;

    // Highest object number this file may use: the hard limit, and for small
    // files at most 16 numbers per byte (at least 1,000,000), so that a few
    // bytes cannot make the table take gigabytes.
    int64_t maxObjectNumber() const;
    // Size of the source in bytes (read when opening starts).
    int64_t fileSize = 0;
    void measureSource();

    // ---- internal state ----
    bool edited = false;       // objects added, replaced or removed in memory
    bool opening = false;      // inside loadXref / repairXref
    // Numbers being loaded right now (an object whose loading needs itself fails).
    std::vector<unsigned> loading;
    // Hybrid files: the free entries the last classic section set, which the
    // cross-reference stream its /XRefStm names may fill in.
    std::unordered_set<unsigned> sectionFree;
    bool readingXRefStm = false;
    // Streams being opened inside the opening of another (JBIG2 globals).
    int openDepth = 0;
    // Object streams whose members have been parsed in this load.
    std::unordered_set<unsigned> loadedObjStms;
    // Where stream data can end, found by one pass over the file when the
    // first stream's /Length proves wrong: every "endstream" keyword, and the
    // start of every "endobj" keyword or "num gen obj" header.
    bool dataEndIndexBuilt = false;
    std::vector<int64_t> endstreamPositions;
    std::vector<int64_t> objectBoundaries;
    int64_t sourceSize = 0;
    // Length of stream data that begins at pos: up to the next "endstream"
    // (the end of line before it included); when an object ends or begins
    // before any "endstream", up to there; else up to the end of the file.
    // *foundEndstream tells whether "endstream" ends it.
    int64_t dataLengthFrom(int64_t pos, bool* foundEndstream = nullptr);
    // One-off scan index: object number -> its last header in the file.
    struct ScanHit {
        int64_t offset;
        uint16_t generation;
    };
    bool scanIndexBuilt = false;
    std::unordered_map<unsigned, ScanHit> scanIndex;
};

// Where the keyword "endstream" begins when only white space and comments
// (of any length) stand between pos and it, else -1: stream data whose
// /Length ends at pos is whole. The stream is left anywhere.
int64_t pdf_EndstreamAfter(streams::InputStream* in, int64_t pos);

// The integer value of a number object in 64 bits (reals truncated and
// clamped); fallback for anything else, the empty handle included.
int64_t pdf_NumberValue(const Gf_ObjectR& value, int64_t fallback);

// Reads one line (ended by LF, CR or CR LF, or the end of data) into buf,
// at most size - 1 bytes (a longer line leaves its rest unread); trailing
// blanks and tabs are removed; returns the length. size below 2 reads nothing.
int pdf_ReadLine(streams::InputStream* in, char* buf, int size);
// The leading decimal number of text (after white space, optional sign),
// saturated to 64 bits; 0 when there is none.
int64_t pdf_ParseInt64(const std::string& text);
