// Rebuilding the object table by scanning the whole file for object headers,
// and the one-off scan index that finds a misplaced object after opening.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "file/lex.h"
#include "file/parse.h"

namespace {

struct FoundObject {
    int num;
    int gen;
    int64_t offset;        // before the object number's token
    int64_t streamOffset;  // 0 without stream
    int64_t streamLength;  // -1 when /Length was right or there is no stream
};

struct ScanResult {
    std::vector<FoundObject> objects;  // in file order
    int64_t maxNum = 0;
    int catalogNum = 0, catalogGen = 0;
    int infoNum = 0, infoGen = 0;
    int encryptNum = 0, encryptGen = 0;
    Gf_ObjectR fileId;
    Gf_DictR trailer;  // the last "trailer" dictionary, empty when none
    Gf_ObjectR xrefRoot;  // /Root of the last cross-reference stream found
};

// Reads the source from its position to the end, recording every object
// header. The position only moves forward, so the scan ends on any input.
void scanObjects(Pdf_FilePrivate& d, ScanResult& r)
{
    streams::InputStream* in = d.source.get();
    Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
    // The two integer tokens just before the current token, with the
    // positions before them; `ints` counts how many of them are valid.
    int64_t numValue = 0, numPos = 0, genValue = 0, genPos = 0;
    int ints = 0;
    int carried = -1;  // token carried over after "trailer"
    int64_t carriedPos = 0;

    for (;;) {
        int64_t p;
        int t;
        if (carried >= 0) {
            t = carried;
            p = carriedPos;
            carried = -1;
        } else {
            p = in->tell();
            t = pdf_lex(in, &buf);
        }
        if (t == LEX_EOF) break;

        if (t == LEX_INT) {
            numValue = genValue;
            numPos = genPos;
            genValue = buf.longValue;
            genPos = p;
            ints = std::min(ints + 1, 2);
        } else if (t == LEX_OBJ) {
            bool valid = ints == 2 && numValue >= 0 && numValue <= d.maxObjectNumber() && genValue >= 0 &&
                         genValue <= 65535;
            ints = 0;
            if (valid) {
                FoundObject rec{static_cast<int>(numValue), static_cast<int>(genValue), numPos, 0, -1};
                int isCatalog = 0, isInfo = 0;
                bool isEncrypt = false;
                Gf_ObjectR id;
                Gf_ObjectR xrefRoot;
                try {
                    d.repairReadObject(in, &buf, &rec.streamOffset, &rec.streamLength, &isCatalog, &isInfo,
                                       &isEncrypt, &id, &xrefRoot);
                    if (xrefRoot) r.xrefRoot = xrefRoot;
                    if (isCatalog) {
                        r.catalogNum = rec.num;
                        r.catalogGen = rec.gen;
                    }
                    if (isInfo) {
                        r.infoNum = rec.num;
                        r.infoGen = rec.gen;
                    }
                    if (isEncrypt) {
                        r.encryptNum = rec.num;
                        r.encryptGen = rec.gen;
                    }
                    if (!id.isEmpty()) r.fileId = id;
                    r.objects.push_back(rec);
                } catch (const PdfException& e) {
                    GF_WARN("Parsing error: (Syntax Error:%s)", e.what());
                }
                r.maxNum = std::max<int64_t>(r.maxNum, rec.num);
            } else if (numValue > d.maxObjectNumber() || genValue > 65535) {
                GF_WARN("Syntax Error: object header %lld %lld out of range; skipped",
                        static_cast<long long>(numValue), static_cast<long long>(genValue));
            }
        } else if (t == LEX_TRAILER) {
            ints = 0;
            int64_t q = in->tell();
            int next = pdf_lex(in, &buf);
            if (next == LEX_OPEN_DICT) {
                // A trailer that cannot be read is passed over like a broken
                // object: the scan rebuilds what the document needs.
                try {
                    r.trailer = pdf_ParseDict(in, &buf);
                } catch (const PdfException& e) {
                    GF_WARN("Parsing error: (Syntax Error:%s)", e.what());
                }
            } else {
                carried = next;
                carriedPos = q;
            }
        } else if (t == LEX_ERROR) {
            ints = 0;
            in->readByte();
        } else {
            ints = 0;
        }

        // Never move back: every round ends beyond where it began.
        int64_t now = carried >= 0 ? carriedPos + 1 : in->tell();
        if (now <= p) {
            if (!in->seek(p + 1)) break;
            carried = -1;
        }
    }
}

// Trailers searched for as text, from the last one back.
constexpr int kTrailerAttempts = 8;

// The dictionary after the last keyword "trailer" in the file's bytes that
// holds /Root: found by its text, where the token scan may have missed it
// (inside what a stray "<" made a hex string, say). Empty when there is none.
Gf_DictR trailerByText(Pdf_FilePrivate& d)
{
    static const char kKey[] = "trailer";
    const size_t keyLength = sizeof kKey - 1;
    streams::InputStream* in = d.source.get();
    std::vector<int64_t> found;
    std::vector<unsigned char> window(65536);
    int64_t start = 0;
    while (in->seek(start)) {
        int64_t got = in->read(window.data(), static_cast<int64_t>(window.size()));
        if (got < static_cast<int64_t>(keyLength)) break;
        for (int64_t i = 0; i + static_cast<int64_t>(keyLength) <= got; ++i) {
            if (std::memcmp(window.data() + i, kKey, keyLength) == 0) found.push_back(start + i);
        }
        if (got < static_cast<int64_t>(window.size())) break;
        start += got - static_cast<int64_t>(keyLength) + 1;  // a keyword across the border is seen once
    }
    Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
    int attempts = 0;
    for (size_t k = found.size(); k-- > 0 && attempts < kTrailerAttempts;) {
        if (!in->seek(found[k] + static_cast<int64_t>(keyLength))) continue;
        if (pdf_lex(in, &buf) != LEX_OPEN_DICT) continue;
        ++attempts;
        try {
            Gf_DictR dict = pdf_ParseDict(in, &buf);
            if (dict.hasItem("Root")) return dict;
        } catch (const PdfException& e) {
            GF_WARN("Parsing error: (Syntax Error:%s)", e.what());
        }
    }
    return Gf_DictR();
}

}  // namespace

// ---------------------------------------------------------------------------

Gf_Error* Pdf_File::repairXref(streams::InputStream* source)
{
    Pdf_FilePrivate& d = *priv;
    if (d.source.get() != source) d.source.reset(source);
    if (!source) return gf_Throw0("Pdf_File::repairXref", __FILE__, __LINE__, "Failed to repair XRef table");
    if (d.edited) {
        return gf_Throw0("Pdf_File::repairXref", __FILE__, __LINE__,
                         "The object table of an edited file is not rebuilt");
    }
    bool wasOpening = d.opening;
    d.opening = true;
    Gf_Error* result = nullptr;
    try {
        // Start 8 bytes after "%PDF" when it stands in the first kilobyte,
        // else at the beginning.
        unsigned char head[1024];
        int64_t start = 0;
        if (source->seek(0)) {
            int64_t got = source->read(head, sizeof head);
            for (int64_t i = 0; i + 4 < got; ++i) {
                if (std::memcmp(head + i, "%PDF", 4) == 0) {
                    start = i + 8;
                    break;
                }
            }
        }
        d.measureSource();
        if (!source->seek(start) && !source->seek(0)) throw PdfException("Failed to repair XRef table");
        d.repairXrefInner();
    } catch (const PdfException& e) {
        result = gf_Throw0("Pdf_File::repairXref", __FILE__, __LINE__, "%s", e.what());
    } catch (...) {
        result = gf_Throw0("Pdf_File::repairXref", __FILE__, __LINE__, "Failed to repair XRef table");
    }
    d.opening = wasOpening;
    return result;
}

void Pdf_FilePrivate::repairXrefInner()
{
    if (edited) throw PdfException("The object table of an edited file is not rebuilt");
    repaired = true;
    // Handlers of an earlier attempt belong to the old table.
    delete owner->readCrypt;
    owner->readCrypt = nullptr;
    delete owner->writeCrypt;
    owner->writeCrypt = nullptr;

    ScanResult r;
    scanObjects(*this, r);
    if (!r.trailer.isEmpty()) trailer = r.trailer;
    // Without an object of /Type /Catalog, the catalog is the one the trailer
    // (or a cross-reference stream) names, written there directly or not.
    Gf_DictR directRoot;
    if (r.catalogNum == 0) {
        Gf_ObjectR root = trailer.isEmpty() ? Gf_ObjectR() : trailer.getItem("Root");
        if (!root) root = r.xrefRoot;
        if (!root) {
            Gf_DictR found = trailerByText(*this);
            if (found) {
                trailer = found;
                root = found.getItem("Root");
            }
        }
        Gf_RefR rootRef = root.asRef();
        directRoot = root.asDict();
        if (rootRef && rootRef.getNum() > 0 && rootRef.getNum() <= r.maxNum) {
            r.catalogNum = rootRef.getNum();
            r.catalogGen = rootRef.getGen();
        } else if (!directRoot) {
            throw PdfException("Syntax Error: could not find catalog");
        }
    }

    if (trailer.isEmpty()) trailer = Gf_DictR(true);
    trailer.putInt("Size", static_cast<int>(r.maxNum + 1));
    if (!directRoot) trailer.putItem("Root", Gf_RefR(r.catalogNum, r.catalogGen));
    if (r.infoNum > 0) trailer.putItem("Info", Gf_RefR(r.infoNum, r.infoGen));
    if (r.encryptNum > 0) trailer.putItem("Encrypt", Gf_RefR(r.encryptNum, r.encryptGen));
    if (r.fileId) trailer.putItem("ID", r.fileId);

    table.clear();
    table.resize(static_cast<size_t>(r.maxNum) + 1);
    for (Pdf_XrefEntry& e : table) e.type = 'f';
    table[0].generation = 65535;
    loadedObjStms.clear();

    // The scan doubles as the index of misplaced objects.
    scanIndex.clear();
    for (const FoundObject& f : r.objects) {
        scanIndex[static_cast<unsigned>(f.num)] = ScanHit{f.offset, static_cast<uint16_t>(f.gen)};
    }
    scanIndexBuilt = true;

    // The last occurrence of a number wins.
    for (size_t i = r.objects.size(); i-- > 0;) {
        const FoundObject& f = r.objects[i];
        Pdf_XrefEntry& e = table[static_cast<size_t>(f.num)];
        if (e.type != 'f') continue;
        e.type = 'n';
        e.offset = f.offset;
        e.generation = static_cast<uint16_t>(f.gen);
        e.mark = 0;
        e.streamOffset = f.streamOffset;
        if (f.streamOffset != 0 && f.streamLength >= 0) {
            // Reading and saving use the length found by the search.
            e.dataLength = f.streamLength;
            if (r.encryptNum == 0) {
                GF_TRACE("correct stream length %d %d = %d\n", f.num, f.gen, static_cast<int>(f.streamLength));
                Gf_ObjectR obj;
                Gf_Error* err = loadObject(static_cast<unsigned>(f.num), f.gen, &obj);
                Gf_DictR dict = obj.asDict();
                if (err || dict.isEmpty()) {
                    GF_WARN("Syntax Error: stream %d %d cannot be loaded to correct its length", f.num, f.gen);
                    continue;
                }
                dict.putInt("Length", static_cast<int>(std::min<int64_t>(f.streamLength, INT32_MAX)));
                owner->updateObject(Gf_RefR(f.num, f.gen), dict);
            }
        }
    }

    if (directRoot) trailer.putItem("Root", owner->addObject(directRoot));

    owner->createDecryptor();
    if (owner->readCrypt) {
        bool isOwner = false;
        owner->readCrypt->setPassword("", &isOwner);
    }

    for (const FoundObject& f : r.objects) {
        Gf_DictR dict = owner->resolve(Gf_RefR(f.num, f.gen)).asDict();
        if (dict.isEmpty()) continue;
        Gf_NameR type = dict.getItem("Type").asName();
        Gf_NumericR n = dict.getItem("N").asNumeric();
        if (type.isEmpty() || std::strcmp(type.toName(), "ObjStm") != 0 || n.isEmpty()) continue;
        repairObjStm(Gf_RefR(f.num, f.gen), n.toInt());
    }

    // Relink the free entries in ascending order, entry 0 at the head.
    size_t next = 0;
    for (size_t i = table.size(); i-- > 0;) {
        Pdf_XrefEntry& e = table[i];
        if (e.type != 'f') continue;
        e.offset = static_cast<int64_t>(next);
        if (e.generation != 65535) e.generation = static_cast<uint16_t>(e.generation + 1);
        next = i;
    }
}

void Pdf_FilePrivate::repairReadObject(streams::InputStream* in, Pdf_LexBuf* buf, int64_t* streamOffset,
                                       int64_t* streamLength, int* isCatalog, int* isInfo, bool* isEncrypt,
                                       Gf_ObjectR* fileId, Gf_ObjectR* xrefRoot)
{
    *streamLength = -1;
    *streamOffset = 0;
    *isCatalog = 0;
    *isInfo = 0;
    *isEncrypt = false;

    Gf_DictR dict;
    int t = pdf_lex(in, buf);
    if (t == LEX_OPEN_DICT) {
        dict = pdf_ParseDict(in, buf);
        Gf_ArrayR id = dict.getItem("ID").asArray();
        if (dict.hasItem("Encrypt") && !id.isEmpty() && id.size() == 2) *fileId = id;
        Gf_NameR type = dict.getItem("Type").asName();
        if (!type.isEmpty() && std::strcmp(type.toName(), "Catalog") == 0) *isCatalog = 1;
        Gf_NameR filter = dict.getItem("Filter").asName();
        if (!filter.isEmpty() && std::strcmp(filter.toName(), "Standard") == 0) *isEncrypt = true;
        if (dict.hasItem("Producer") && dict.hasItem("Creator") && dict.hasItem("Title")) *isInfo = 1;
        if (!type.isEmpty() && std::strcmp(type.toName(), "XRef") == 0) *xrefRoot = dict.getItem("Root");
        // The token after the dictionary may already begin the next header.
        int64_t p = in->tell();
        t = pdf_lex(in, buf);
        if (t == LEX_INT) {
            in->seek(p);
            return;
        }
    }
    // The first token is never taken as the start of the next header.
    while (t != LEX_STREAM) {
        if (t == LEX_ERROR || t == LEX_EOF || t == LEX_ENDOBJ) return;
        int64_t p = in->tell();
        t = pdf_lex(in, buf);
        if (t == LEX_INT) {
            in->seek(p);
            return;
        }
    }

    // Stream data: after the end of line that follows "stream".
    int c = in->readByte();
    if (c == '\r' && in->peekByte() == '\n') in->readByte();
    *streamOffset = in->tell();
    Gf_NumericR length = dict.isEmpty() ? Gf_NumericR() : dict.getItem("Length").asNumeric();
    bool lengthRight = false;
    if (!length.isEmpty()) {
        int64_t declared = length.toInt();
        // The bytes there are compared instead of lexed: a token at an
        // arbitrary place may run far.
        int64_t end = declared >= 0 ? pdf_EndstreamAfter(in, *streamOffset + declared) : -1;
        lengthRight = end >= 0;
        if (lengthRight) in->seek(end + 9);
    }
    if (!lengthRight) {
        bool found = false;
        *streamLength = dataLengthFrom(*streamOffset, &found);
        if (!found) {
            // No "endstream" before the next object: the scan goes on from
            // where the data stops, so later objects are still found.
            in->seek(*streamOffset + *streamLength);
            return;
        }
        in->seek(*streamOffset + *streamLength + 9);
    }
    pdf_lex(in, buf);  // normally "endobj"
}

Gf_Error* Pdf_FilePrivate::repairObjStm(Gf_RefR objectStream, int count)
{
    int streamNum = objectStream.getNum();
    // Where the stream's own header stands (its last one in the file).
    int64_t streamOffset = INT64_MAX;
    if (streamNum > 0 && static_cast<size_t>(streamNum) < table.size() &&
        table[static_cast<size_t>(streamNum)].type == 'n') {
        streamOffset = table[static_cast<size_t>(streamNum)].offset;
    }
    try {
        std::vector<unsigned char> bytes;
        owner->loadStream(objectStream, bytes);
        streams::MemoryInputStream mem(bytes.data(), bytes.size());
        Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
        for (int i = 0; i < count; ++i) {
            if (pdf_lex(&mem, &buf) != LEX_INT) {
                return gf_Throw0("Pdf_FilePrivate::repairObjStm", __FILE__, __LINE__,
                                 "Corrupt object stream (%d %d R)", streamNum, objectStream.getGen());
            }
            int64_t k = buf.longValue;
            if (pdf_lex(&mem, &buf) != LEX_INT) {
                return gf_Throw0("Pdf_FilePrivate::repairObjStm", __FILE__, __LINE__,
                                 "Corrupt object stream (%d %d R)", streamNum, objectStream.getGen());
            }
            // An object stream cannot hold itself; numbers must fit the table.
            if (k <= 0 || k > maxObjectNumber() || k == streamNum) continue;
            if (static_cast<size_t>(k) >= table.size()) table.resize(static_cast<size_t>(k) + 1);
            Pdf_XrefEntry& e = table[static_cast<size_t>(k)];
            // An object written plain after the stream (by a later update)
            // replaces the stream's copy.
            if (e.type == 'n' && e.offset > streamOffset) continue;
            e.type = 'o';
            e.offset = streamNum;
            // Objects of object streams have generation 0; the index in the
            // stream is not a generation.
            e.generation = 0;
            e.streamOffset = 0;
            e.dataLength = -1;
            e.replacement.reset();
            e.object = Gf_ObjectR();
        }
    } catch (...) {
        return gf_Throw0("Pdf_FilePrivate::repairObjStm", __FILE__, __LINE__, "Error in reparing object stream");
    }
    return nullptr;
}

bool Pdf_FilePrivate::relocateObject(unsigned number)
{
    if (!scanIndexBuilt) {
        scanIndexBuilt = true;
        if (!source || !source->seek(0)) return false;
        ScanResult r;
        try {
            scanObjects(*this, r);
        } catch (const PdfException& e) {
            GF_WARN("Syntax Error: scanning for objects failed: %s", e.what());
        }
        for (const FoundObject& f : r.objects) {
            scanIndex[static_cast<unsigned>(f.num)] = ScanHit{f.offset, static_cast<uint16_t>(f.gen)};
        }
    }
    auto it = scanIndex.find(number);
    if (it == scanIndex.end() || number >= table.size()) return false;
    table[number].offset = it->second.offset;
    return true;
}
