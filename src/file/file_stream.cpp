// Stream objects: raw and decoded data, the filter records of /Filter and
// /DecodeParms, new deflated streams and embedded-file streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/error.h"
#include "base/log.h"
#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "file/lex.h"
#include "streams/filter.h"
#include "streams/filter_image.h"

namespace {

// Longest /Filter array a stream may have.
constexpr int kMaxFilters = 32;
// Deepest nesting of stream openings (a JBIG2 globals stream is opened while
// its image stream is being opened).
constexpr int kMaxOpenDepth = 4;

// Declared as the first base of OwnedMemoryInputStream. Bases are built in declaration order, so
// the vector is filled before MemoryInputStream takes bytes.data() and bytes.size(). The vector's
// storage then stays put for as long as the stream lives.
struct OwnedBytes {
    std::vector<unsigned char> bytes;
};

// A memory stream over bytes it owns.
class OwnedMemoryInputStream : private OwnedBytes, public streams::MemoryInputStream {
public:
    // The vector is moved in, so the bytes are not copied a second time. A JBIG2 globals buffer
    // built by pdf_MakeFilterSpec ends up here and lives as long as the shared pointer in the
    // filter spec.
    explicit OwnedMemoryInputStream(std::vector<unsigned char> data)
        : OwnedBytes{std::move(data)}, streams::MemoryInputStream(bytes.data(), bytes.size())
    {
    }
};

// length bytes of a source shared with other readers, from offset: every
// chunk is read after seeking the source to where the previous one ended, so
// reads of other objects in between do not disturb it.
class SourceSliceInputStream : public streams::InputStreamWithBuffer {
public:
    // The buffer holds 16384 bytes. A negative length is clamped to 0, and such a slice yields
    // nothing.
    SourceSliceInputStream(streams::InputStream* source, int64_t offset, int64_t length)
        : InputStreamWithBuffer(16384), source_(source), offset_(offset), length_(std::max<int64_t>(length, 0))
    {
    }

    // Each refill seeks the shared source to offset_ + next_ before it reads, so the slice stays
    // correct even when other objects were read in between. For example, a length of 40000 gives
    // chunks of 16384, 16384 and 7232, then 0.
    int updateCache() override
    {
        cur = end = buffer.data();
        int64_t want = std::min<int64_t>(int64_t(buffer.size()), length_ - next_);
        // A return of 0 marks the end. That happens when the slice is used up or the source cannot
        // seek.
        if (want <= 0 || !source_->seek(offset_ + next_)) return 0;
        // A negative read is treated as 0 bytes, so next_ never moves backwards.
        int64_t got = std::max<int64_t>(source_->read(buffer.data(), want), 0);
        next_ += got;
        end = cur + got;
        return int(got);
    }
    // next_ is the offset just past the buffered bytes, so the bytes not yet consumed are
    // subtracted. After seek(), cur and end are null, and the result is simply next_.
    int64_t tell() override { return next_ - (end - cur); }
    bool skip(int64_t n) override
    {
        // The move stays inside the current buffer when the target lies between the buffer's start
        // (a negative n) and its end. With no buffer, or a target outside it, the move falls back
        // to a seek.
        if (cur && n >= buffer.data() - cur && n <= end - cur) {
            cur += n;
            return true;
        }
        return seek(tell() + n);
    }
    bool seek(int64_t pos) override
    {
        // pos may equal length_, which leaves the stream at its end. Dropping the buffer makes the
        // next updateCache read from pos.
        if (pos < 0 || pos > length_) return false;
        cur = end = nullptr;
        next_ = pos;
        return true;
    }
    bool seekToEnd() override { return seek(length_); }

private:
    streams::InputStream* source_;
    int64_t offset_;
    int64_t length_;
    int64_t next_ = 0;  // position just past the buffered bytes
};

// Counts how deeply openStream calls are nested, through the int it is given. It throws before
// incrementing, and a constructor that throws never runs the destructor. So the count stays
// balanced either way.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth)
    {
        if (depth_ >= kMaxOpenDepth) throw PdfException("Syntax Error: streams nested too deeply");
        ++depth_;
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

// A filter named here is left out of the filter records. Decryption of file data is added by
// openStream and openRawStream from readCrypt instead.
bool isCryptFilter(const std::string& name)
{
    return Pdf_Crypt::isCryptFilterName(name);
}

// Appends the records of filters/params (already taken from the dictionary).
void appendFilterRecords(Gf_ObjectR filters, Gf_ObjectR params, Gf_ObjectR streamDict, Pdf_File* file,
                         bool resolveElements, std::vector<Pdf_FilterSpec>& records)
{
    // A true result from resolveInPlace ends the call with no records when it comes from /Filter.
    // For the parameters it only drops them.
    if (!filters) return;  // absent, or a reference to object 0
    if (file) {
        if (file->resolveInPlace(filters)) return;
        if (file->resolveInPlace(params)) params = Gf_ObjectR();
    }
    if (filters.isEmpty()) return;
    // A single filter name pairs with /DecodeParms taken as a dictionary. An array there gives an
    // empty dictionary.
    if (filters.getType() == OBJ_NAME) {
        std::string name = filters.asName().toName();
        if (!isCryptFilter(name)) {
            Gf_ObjectR p = params.asDict();
            records.push_back(pdf_MakeFilterSpec(p, streamDict, file, name));
        }
        return;
    }
    Gf_ArrayR list = filters.asArray();
    if (list.isEmpty()) return;
    Gf_ArrayR paramList = params.asArray();
    // More than kMaxFilters (32) entries throws instead of building records.
    if (list.size() > kMaxFilters) throw PdfException("Syntax Error: too many filters (%d)", list.size());
    // Parameters are matched by index i even when entries are skipped. For example, with /Filter
    // [/Crypt /FlateDecode] and /DecodeParms [null <<...>>], FlateDecode gets element 1. Entries
    // that are not names produce no record.
    for (int i = 0; i < list.size(); ++i) {
        Gf_ObjectR item = list.getItem(static_cast<unsigned>(i));
        // Elements are resolved only when resolveElements is set and a file is given.
        // pdf_ReadFilterList sets it, and openStream does not.
        if (resolveElements && file) item = file->resolve(item);
        Gf_NameR name = item.asName();
        if (name.isEmpty()) continue;
        std::string text = name.toName();
        if (isCryptFilter(text)) continue;
        Gf_ObjectR p;
        if (!paramList.isEmpty()) {
            p = paramList.getItem(static_cast<unsigned>(i));
            if (resolveElements && file) p = file->resolve(p);
        }
        records.push_back(pdf_MakeFilterSpec(p.asDict(), streamDict, file, text));
    }
}

// Formats seconds since the epoch as "D:YYYYMMDDHHmmSS" in UTC into out, which must hold 128
// bytes. For example, tv_sec 0 gives "D:19700101000000". When gmtime_r fails, out is left empty.
void formatDate(const struct statx_timestamp& ts, char* out)
{
    time_t t = static_cast<time_t>(ts.tv_sec);
    struct tm tmv;
    if (!gmtime_r(&t, &tmv)) {
        out[0] = 0;
        return;
    }
    std::snprintf(out, 128, "D:%d%02d%02d%02d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                  tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
}

}  // namespace

// Returns the offset of an "endstream" keyword at pos, or one preceded only by white space and
// comments. Otherwise it returns -1, and also when pos is negative or the stream cannot seek or
// read. For example, pos at a "\n" directly before "endstream" returns pos + 1. It moves the
// position of in.
int64_t pdf_EndstreamAfter(streams::InputStream* in, int64_t pos)
{
    if (pos < 0 || !in->seek(pos)) return -1;
    for (;;) {
        int c = in->readByte();
        if (c < 0) return -1;
        if (pdf_isWhite[c]) continue;
        if (c == '%') {
            // A comment runs to the end of its line.
            do c = in->readByte();
            while (c >= 0 && c != '\n' && c != '\r');
            if (c < 0) return -1;
            continue;
        }
        // The first non-blank byte has already been read, so the keyword starts one byte before
        // tell().
        const int64_t at = in->tell() - 1;
        unsigned char word[9];
        word[0] = static_cast<unsigned char>(c);
        // Eight more bytes are read after the first one, and all nine are compared with
        // "endstream".
        if (in->read(word + 1, 8) != 8 || std::memcmp(word, "endstream", 9) != 0) return -1;
        return at;
    }
}

// ---------------------------------------------------------------------------

bool Pdf_File::isStreamObject(Gf_RefR reference)
{
    // A number outside the table is not a stream. A load failure is logged and also answers false.
    int num = reference.getNum();
    if (num < 0 || static_cast<size_t>(num) >= priv->table.size()) return false;
    try {
        cacheObject(static_cast<unsigned>(num), reference.getGen());
    } catch (const PdfException&) {
        GF_WARN("Failed to load object");
        return false;
    }
    const Pdf_XrefEntry& e = priv->table[static_cast<size_t>(num)];
    // An object counts as a stream when it has a replacement data buffer or a nonzero data offset
    // in the file.
    return e.replacement != nullptr || e.streamOffset != 0;
}

// The length is worked out once per object and cached in table[number].dataLength; a negative
// value there means not yet known. A declared /Length is trusted only when "endstream" follows it.
// Otherwise the data runs to the next keyword found by dataLengthFrom.
int64_t Pdf_FilePrivate::fileDataLength(unsigned number, const Gf_DictR& dict)
{
    if (table[number].dataLength >= 0) return table[number].dataLength;
    Gf_ObjectR lengthValue = dict.isEmpty() ? Gf_ObjectR() : dict.getItem("Length");
    if (owner->resolveInPlace(lengthValue)) lengthValue = Gf_ObjectR();
    int64_t declared = pdf_NumberValue(lengthValue, -1);
    int64_t offset = table[number].streamOffset;
    int64_t length;
    // For example, stream data at offset 500 with /Length 120 is accepted only if
    // pdf_EndstreamAfter finds "endstream" from offset 620.
    if (declared >= 0 && pdf_EndstreamAfter(source.get(), offset + declared) >= 0) {
        length = declared;
    } else {
        length = dataLengthFrom(offset);
        if (declared >= 0) {
            GF_TRACE("stream %u: /Length %lld is wrong, data runs %lld bytes\n", number,
                     static_cast<long long>(declared), static_cast<long long>(length));
        }
    }
    table[number].dataLength = length;
    return length;
}

// The first call builds both position lists with one pass over the whole file. Later calls only
// search them, and the source's position changes only on that first call. *foundEndstream tells
// whether the length ends at an "endstream" rather than at an object boundary or the end of the
// file.
int64_t Pdf_FilePrivate::dataLengthFrom(int64_t pos, bool* foundEndstream)
{
    if (!dataEndIndexBuilt) {
        // One pass over the whole file, so that many streams with wrong
        // lengths cost no more than one.
        dataEndIndexBuilt = true;
        // Chunks of 64 KiB are read after up to 32 kept bytes. Those kept bytes let a keyword
        // split across two reads still be found, and let a header be looked back over.
        const int64_t chunk = 65536;
        const int64_t overlap = 32;  // room to look back over a header
        std::vector<unsigned char> buf(static_cast<size_t>(chunk + overlap));
        int64_t bufStart = 0;  // file offset of buf[0]
        int64_t filled = 0;
        int64_t scanned = 0;  // bytes of buf already searched
        if (source->seek(0)) {
            for (;;) {
                int64_t got = source->read(buf.data() + filled, chunk);
                if (got <= 0) break;
                filled += got;
                const unsigned char* b = buf.data();
                // A keyword must lie wholly in the buffer; the last 8 bytes
                // are searched again with the next chunk.
                int64_t limit = filled - 8;
                for (int64_t i = scanned; i < limit; ++i) {
                    if (b[i] == 'e' && std::memcmp(b + i, "endstream", 9) == 0) {
                        endstreamPositions.push_back(bufStart + i);
                        i += 8;
                    } else if (b[i] == 'o' && b[i + 1] == 'b' && b[i + 2] == 'j') {
                        int64_t start = i;
                        // Looking back is limited to the bytes still in the buffer, because j
                        // stops at 0.
                        if (i >= 3 && std::memcmp(b + i - 3, "end", 3) == 0) {
                            start = i - 3;
                        } else {
                            // Back over "num gen " of a header.
                            int64_t j = i;
                            while (j > 0 && pdf_isWhite[b[j - 1]]) --j;
                            while (j > 0 && b[j - 1] >= '0' && b[j - 1] <= '9') --j;
                            while (j > 0 && pdf_isWhite[b[j - 1]]) --j;
                            while (j > 0 && b[j - 1] >= '0' && b[j - 1] <= '9') --j;
                            // For example, with "12 0 obj" the walk passes the space, "0", the
                            // space and "12", and start lands on '1'.
                            start = j;
                        }
                        objectBoundaries.push_back(bufStart + start);
                        i += 2;
                    }
                    scanned = i + 1;
                }
                // Bytes below limit that held no keyword are marked as searched.
                if (scanned < limit) scanned = limit;
                // Keep the tail for keywords across the border and headers
                // to look back over.
                int64_t keep = std::min<int64_t>(overlap, filled);
                std::memmove(buf.data(), buf.data() + filled - keep, static_cast<size_t>(keep));
                scanned -= filled - keep;
                if (scanned < 0) scanned = 0;
                bufStart += filled - keep;
                filled = keep;
            }
            // The last bytes (shorter than a keyword) hold no "endstream";
            // an "obj" may still stand there.
            for (int64_t i = scanned; i + 3 <= filled; ++i) {
                if (std::memcmp(buf.data() + i, "obj", 3) == 0) objectBoundaries.push_back(bufStart + i);
            }
        }
        // sourceSize is the total number of bytes read, used when no keyword follows a position.
        sourceSize = bufStart + filled;
        // Boundaries are sorted before the binary searches below. Endstream positions are already
        // in file order.
        std::sort(objectBoundaries.begin(), objectBoundaries.end());
    }
    // The search takes the first "endstream" at or after pos and the first boundary strictly after
    // pos. The endstream wins unless a boundary comes before it.
    auto e = std::lower_bound(endstreamPositions.begin(), endstreamPositions.end(), pos);
    auto o = std::upper_bound(objectBoundaries.begin(), objectBoundaries.end(), pos);
    bool haveEnd = e != endstreamPositions.end();
    bool haveObj = o != objectBoundaries.end();
    if (foundEndstream) *foundEndstream = haveEnd && (!haveObj || *e <= *o);
    // For example, with pos 1000, "endstream" at 1500 and a boundary at 1600, the result is 500.
    // With "endstream" at 1700 instead, the result is 600, and *foundEndstream is false.
    if (haveEnd && (!haveObj || *e <= *o)) return *e - pos;
    if (haveObj) return *o - pos;
    return std::max<int64_t>(0, sourceSize - pos);
}

// The caller owns the returned stream. *size is set only when the byte count is known without
// reading: for a replacement buffer, or for undecrypted file data. It stays -1 when a decryption
// record is used, which is why writeObject counts those bytes.
streams::InputStream* Pdf_FilePrivate::openRawStream(unsigned number, int generation, bool decrypt, int64_t* size)
{
    if (size) *size = -1;
    if (number >= table.size()) throw PdfException("RangeCheck: object id out of range");
    // The object's value must be a dictionary, even when replacement data exists, or this throws.
    Gf_DictR dict = owner->resolve(Gf_RefR(static_cast<int>(number), generation)).asDict();
    if (dict.isEmpty()) throw PdfException("Type Invalid");
    if (table[number].replacement) {
        const Gf_Buffer& b = *table[number].replacement;
        if (size) *size = b.size;
        return new streams::MemoryInputStream(b.data, static_cast<size_t>(b.size));
    }
    if (table[number].streamOffset == 0) throw PdfException("Syntax Error: object is not a stream");
    // fileDataLength may scan the whole file, so it comes before the seek to the data start.
    int64_t length = fileDataLength(number, dict);
    std::vector<Pdf_FilterSpec> records;
    if (decrypt && owner->readCrypt) {
        Pdf_FilterSpec spec = owner->readCrypt->makeFilterSpec(number, table[number].generation, dict);
        if (!spec.name.empty()) records.push_back(std::move(spec));
    }
    if (!source->seek(table[number].streamOffset)) throw PdfException("Syntax Error: object is not a stream");
    // The reader is built right after the source is sought to the stream's data start, on the
    // shared source.
    if (!records.empty()) return new streams::ChainInputStream(records, source.get(), length);
    if (size) *size = length;
    return new streams::BypassInputStream(source.get(), length);
}

// The caller owns the result. It is nullptr when loadObject returns true, when the object has no
// stream data, or when the seek fails. With ownPosition false, the reader uses the shared source
// directly, so other reads must not happen while it is in use.
streams::ChainInputStream* Pdf_FilePrivate::openStream(unsigned number, int generation, bool ownPosition)
{
    // A JBIG2 image opens its globals stream from inside pdf_MakeFilterSpec, which lands back
    // here, so nesting is bounded by kMaxOpenDepth.
    DepthGuard depth(openDepth);
    Gf_ObjectR obj;
    if (loadObject(number, generation, &obj)) return nullptr;
    Gf_DictR dict = obj.asDict();
    if (dict.isEmpty()) throw PdfException("Type Invalid");
    bool fromFile = !table[number].replacement && table[number].streamOffset != 0;
    if (!fromFile && !table[number].replacement) return nullptr;

    std::vector<Pdf_FilterSpec> records;
    // Only data read from the file gets the decryption record. Replacement buffers are used as
    // they stand. The crypt record is placed ahead of the /Filter records.
    if (fromFile && owner->readCrypt) {
        Pdf_FilterSpec spec = owner->readCrypt->makeFilterSpec(number, table[number].generation, dict);
        if (!spec.name.empty()) records.push_back(std::move(spec));
    }
    appendFilterRecords(dict.getItem("Filter", "F"), dict.getItem("DecodeParms", "DP"), dict, owner, false,
                        records);

    if (!fromFile) {
        const Gf_Buffer& b = *table[number].replacement;
        std::unique_ptr<streams::InputStream> mem(
            new streams::MemoryInputStream(b.data, static_cast<size_t>(b.size)));
        // The chain takes ownership of the memory stream, so it needs no other owner.
        std::unique_ptr<streams::ChainInputStream> chain(new streams::ChainInputStream(records, mem.get(), b.size));
        chain->adoptSource(std::move(mem));
        return chain.release();
    }
    // Everything that may move the source happens before this point.
    int64_t length = fileDataLength(number, dict);
    if (!source->seek(table[number].streamOffset)) return nullptr;
    if (!ownPosition) return new streams::ChainInputStream(records, source.get(), length);
    // A slice seeks the source again before each chunk it reads, so this reader can be mixed with
    // reads of other objects.
    std::unique_ptr<streams::InputStream> slice(
        new SourceSliceInputStream(source.get(), table[number].streamOffset, length));
    std::unique_ptr<streams::ChainInputStream> chain(new streams::ChainInputStream(records, slice.get(), length));
    chain->adoptSource(std::move(slice));
    return chain.release();
}

void Pdf_File::loadRawStream(Gf_RefR reference, bool decrypt, std::vector<unsigned char>& out)
{
    int num = reference.getNum();
    // Only a negative number is checked here. openRawStream throws for numbers past the table.
    if (num < 0) throw PdfException("RangeCheck: object id out of range");
    std::unique_ptr<streams::InputStream> in(
        priv->openRawStream(static_cast<unsigned>(num), reference.getGen(), decrypt));
    in->readAllBounded(out, false);
}

void Pdf_File::loadStream(const Gf_RefR& reference, std::vector<unsigned char>& out, int64_t limit)
{
    int num = reference.getNum();
    // An out-of-range number, or a stream openStream cannot open, leaves out unchanged without an
    // error.
    if (num < 0 || static_cast<size_t>(num) >= priv->table.size()) return;
    std::unique_ptr<streams::ChainInputStream> in(priv->openStream(static_cast<unsigned>(num), reference.getGen()));
    const int64_t budget = streams::imageByteLimit();
    // A negative limit, or one at or above imageByteLimit(), is replaced by that budget. For
    // example, -1 reads up to the budget.
    if (in) in->readAll(out, limit >= 0 && limit < budget ? limit : budget);
}

std::unique_ptr<streams::InputStream> Pdf_File::openStreamReader(const Gf_RefR& reference)
{
    int num = reference.getNum();
    if (num < 0 || static_cast<size_t>(num) >= priv->table.size()) return nullptr;
    // ownPosition is set, so the reader the caller keeps is not disturbed by other reads of the
    // file.
    return std::unique_ptr<streams::InputStream>(
        priv->openStream(static_cast<unsigned>(num), reference.getGen(), true));
}

void Pdf_File::loadStreamData(const Gf_RefR& reference, std::vector<unsigned char>& out)
{
    int num = reference.getNum();
    if (num < 0 || static_cast<size_t>(num) >= priv->table.size()) return;
    std::unique_ptr<streams::ChainInputStream> in(priv->openStream(static_cast<unsigned>(num), reference.getGen()));
    if (in) in->readAllBounded(out, false);
}

// ---- filter records ----

std::vector<Pdf_FilterSpec> pdf_ReadFilterList(Gf_ObjectR dict, Pdf_File* file)
{
    // Array elements and parameters are resolved here (resolveElements true). A value that is not
    // a dictionary throws.
    Gf_DictR d = dict.asDict();
    if (d.isEmpty()) throw PdfException("Type Invalid");
    std::vector<Pdf_FilterSpec> records;
    appendFilterRecords(d.getItem("Filter", "F"), d.getItem("DecodeParms", "DP"), d, file, true, records);
    return records;
}

Pdf_FilterSpec pdf_MakeFilterSpec(Gf_ObjectR decodeParms, Gf_ObjectR streamDict, Pdf_File* file,
                                  const std::string& name)
{
    Pdf_FilterSpec spec;
    spec.name = name;
    // The JPX colour space is read from the stream dictionary even when no parameters are given.
    if (name == "JPXDecode" && !streamDict.isEmpty()) pdf_ReadJpxColorSpace(streamDict, file, spec);
    Gf_DictR params = decodeParms.asDict();
    if (params.isEmpty()) return spec;

    // Each filter is recognised by its full name or its short form. Unknown names keep only their
    // name.
    if (name == "CCITTFaxDecode" || name == "CCF") {
        pdf_ReadFaxParams(params, spec, file);
    } else if (name == "LZWDecode" || name == "LZW" || name == "FlateDecode" || name == "Fl") {
        Gf_NumericR predictor = params.getItem("Predictor").asNumeric();
        // Predictor parameters are read only for a predictor of 2 or more, so 1 or a missing value
        // leaves prediction off.
        if (!predictor.isEmpty() && predictor.toInt() >= 2) pdf_ReadPredictorParams(params, spec);
        Gf_ObjectR early = params.getItem("EarlyChange");
        if (!early.isEmpty()) spec.EarlyChange = early.toInt();
    } else if (name == "DCTDecode" || name == "DCT") {
        Gf_ObjectR transform = params.getItem("ColorTransform");
        if (!transform.isEmpty()) spec.ColorTransform = transform.toInt();
    } else if (name == "JBIG2Decode") {
        Gf_RefR globals = params.getItem("JBIG2Globals").asRef();
        // The globals stream is read whole and decoded through loadStream, and it is kept in
        // memory as the spec's globals.
        if (globals && file) {
            std::vector<unsigned char> bytes;
            file->loadStream(globals, bytes);
            spec.globals = std::make_shared<OwnedMemoryInputStream>(std::move(bytes));
        }
    }
    return spec;
}

void pdf_ReadFaxParams(Gf_ObjectR decodeParms, Pdf_FilterSpec& spec, Pdf_File* file)
{
    Gf_DictR params = decodeParms.asDict();
    if (params.isEmpty()) return;
    // Only K and Columns are resolved through the file. The other keys must be given directly.
    auto resolved = [&](const char* key) {
        Gf_ObjectR v = params.getItem(key);
        return file ? file->resolve(v) : v;
    };
    Gf_NumericR k = resolved("K").asNumeric();
    if (!k.isEmpty()) spec.K = k.toInt();
    Gf_ObjectR v = params.getItem("EndOfLine");
    if (!v.isEmpty()) spec.EndOfLine = gf_ToBool(v);
    v = params.getItem("EncodedByteAlign");
    if (!v.isEmpty()) spec.EncodedByteAlign = gf_ToBool(v);
    Gf_NumericR columns = resolved("Columns").asNumeric();
    if (!columns.isEmpty()) spec.faxColumns = columns.toInt();
    Gf_NumericR rows = params.getItem("Rows").asNumeric();
    if (!rows.isEmpty()) spec.Rows = rows.toInt();
    v = params.getItem("EndOfBlock");
    if (!v.isEmpty()) spec.EndOfBlock = gf_ToBool(v);
    v = params.getItem("BlackIs1");
    if (!v.isEmpty()) spec.BlackIs1 = gf_ToBool(v);
}

// Marks prediction on even when no parameter dictionary is given. Each missing key keeps the
// spec's own value.
void pdf_ReadPredictorParams(Gf_ObjectR decodeParms, Pdf_FilterSpec& spec)
{
    Gf_DictR params = decodeParms.asDict();
    spec.predictorOn = true;
    if (params.isEmpty()) return;
    Gf_NumericR n = params.getItem("Predictor").asNumeric();
    if (!n.isEmpty()) spec.Predictor = n.toInt();
    n = params.getItem("Columns").asNumeric();
    if (!n.isEmpty()) spec.Columns = n.toInt();
    n = params.getItem("Colors").asNumeric();
    if (!n.isEmpty()) spec.Colors = n.toInt();
    n = params.getItem("BitsPerComponent").asNumeric();
    if (!n.isEmpty()) spec.BitsPerComponent = n.toInt();
}

void pdf_ReadJpxColorSpace(Gf_ObjectR streamDict, Pdf_File* file, Pdf_FilterSpec& spec)
{
    Gf_DictR dict = streamDict.asDict();
    if (dict.isEmpty()) return;
    Gf_ObjectR cs = dict.getItem("ColorSpace");
    // A true result from resolveInPlace, or an absent colour space, leaves the spec unchanged.
    if (file && file->resolveInPlace(cs)) return;
    if (cs.isEmpty()) return;
    // Only the three device spaces give a component count. Other names set nothing.
    if (cs.getType() == OBJ_NAME) {
        std::string n = cs.asName().toName();
        if (n == "DeviceGray" || n == "G") {
            spec.components = 1;
        } else if (n == "DeviceRGB" || n == "RGB") {
            spec.components = 3;
        } else if (n == "DeviceCMYK" || n == "CMYK") {
            spec.components = 4;
        }
    } else if (cs.getType() == OBJ_ARRAY) {
        Gf_NameR first = cs.asArray().getItem(0).asName();
        // An array colour space must start with a name, or this throws. Only "Indexed" sets the
        // flag.
        if (first.isEmpty()) throw PdfException("Type Invalid");
        if (std::strcmp(first.toName(), "Indexed") == 0) spec.indexed = true;
    }
}

// ---- new streams ----

Gf_RefR Pdf_File::addFlateStream(const unsigned char* data, unsigned length, Gf_DictR dict)
{
    // Stores data deflated at level 6 as a new object. /Length and /Filter are set on dict, which
    // is then stored as the object's value.
    if (dict.isEmpty()) dict = Gf_DictR(true);
    uLongf bound = compressBound(length);
    // Not cleared first: zlib writes every byte that is used.
    std::unique_ptr<unsigned char[]> packed(new unsigned char[bound]);
    static const unsigned char kNothing = 0;
    // Null data is compressed as zero bytes, so a stream is still added. On return, bound holds
    // the compressed size.
    int rc = compress2(packed.get(), &bound, data ? data : &kNothing, data ? length : 0, 6);
    if (rc != Z_OK) throw PdfException("zlib error: %s", zError(rc));
    // The compressed size must fit the int written to /Length.
    if (bound > 0x7fffffffu) throw PdfException("Stream data too long: %lu bytes", static_cast<unsigned long>(bound));
    Gf_RefR ref = allocObject();
    updateStream(ref, packed.get(), static_cast<unsigned>(bound));
    dict.putInt("Length", static_cast<int>(bound));
    dict.putName("Filter", "FlateDecode");
    updateObject(ref, dict);
    return ref;
}

Gf_RefR Pdf_File::addFlateStreamString(const std::string& data, Gf_DictR dict)
{
    // The size must fit the unsigned length and the int /Length used downstream.
    if (data.size() > 0x7fffffffu) throw PdfException("Stream data too long");
    return addFlateStream(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()),
                          dict);
}

Gf_RefR Pdf_File::addEmbeddedFile(const UString& path)
{
    std::string narrow = gf_UStringToUtf8(path);
    // An empty path counts as a failure to open, and the error text comes from errno.
    std::FILE* f = narrow.empty() ? nullptr : std::fopen(narrow.c_str(), "rb");
    if (!f) throw PdfException("Failed to open %s.\n %s", narrow.c_str(), std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    bool failed = false;
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, f);
        if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        // A file larger than 0x7fffffff bytes fails instead of overflowing the int size below.
        if (bytes.size() > 0x7fffffffu) {
            failed = true;
            break;
        }
        // A short read ends the loop. ferror tells a read error apart from the end of the file.
        if (got < sizeof chunk) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    std::fclose(f);
    if (failed) throw PdfException("Failed to read %s", narrow.c_str());

    char created[128];
    char modified[128];
    // Dates stay empty when the file's times cannot be read.
    getFileTimes(path, created, modified);
    int size = static_cast<int>(bytes.size());
    Gf_DictR params(true);
    params.putItem("CreationDate", Gf_StringR(std::string(created)));
    params.putItem("ModDate", Gf_StringR(std::string(modified)));
    params.putInt("Size", size);
    Gf_DictR dict(true);
    dict.putName("Type", "EmbeddedFile");
    dict.putInt("Length", size);
    dict.putItem("Params", params);
    // The dictionary is stored first, and the bytes are then attached as its stream data.
    Gf_RefR ref = addObject(dict);
    updateStream(ref, bytes.data(), static_cast<unsigned>(size));
    return ref;
}

// Both buffers must hold 128 bytes. Both are left empty for an empty path or when statx fails.
void getFileTimes(const UString& path, char* creationDate, char* modDate)
{
    creationDate[0] = 0;
    modDate[0] = 0;
    std::string narrow = gf_UStringToUtf8(path);
    if (narrow.empty()) return;
    struct statx st;
    std::memset(&st, 0, sizeof st);
    // Flags 0 follow a symbolic link, so the target's times are used.
    if (statx(AT_FDCWD, narrow.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return;
    // Birth time where the file system keeps one, else the modification time.
    formatDate((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime, creationDate);
    formatDate(st.stx_mtime, modDate);
}
