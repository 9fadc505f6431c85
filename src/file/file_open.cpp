// Opening a file: header version, startxref, trailer, the chain of classic
// and stream cross-reference sections, and objects of object streams.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "file/file_private.h"
#include "file/lex.h"
#include "file/parse.h"
#include "streams/filter.h"

namespace {

// Only space and tab count here: pdf_ReadLine trims just these from a line's end, so other
// white-space bytes such as form feed stay in the text.
bool isBlankOrTab(int c)
{
    return c == ' ' || c == '\t';
}

// ASCII digits only, whatever the locale; an end-of-data value of -1 from peekByte fails both
// tests.
bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Leading decimal number with optional fraction, independent of the locale;
// 0 when there is none.
double parseVersion(const char* s)
{
    while (*s == ' ' || *s == '\t') ++s;
    // Example: "1.7" gives 1, then 0.7 from the fraction, so 1.7; "2" gives 2; ".5" gives 0.5,
    // because digits of the fraction set any too; "abc" gives 0.
    double v = 0;
    bool any = false;
    while (isDigit(static_cast<unsigned char>(*s))) {
        v = v * 10 + (*s - '0');
        ++s;
        any = true;
        // Past a million the integer part stops, so a long run of digits cannot grow without end;
        // *s is then still a digit, so the fraction test fails and the rest is ignored.
        if (v > 1e6) break;
    }
    if (*s == '.') {
        ++s;
        double scale = 0.1;
        // The falling scale limits the fraction to about nine digits; later digits are left
        // unread.
        while (isDigit(static_cast<unsigned char>(*s)) && scale > 1e-9) {
            v += (*s - '0') * scale;
            scale /= 10;
            ++s;
            any = true;
        }
    }
    return any ? v : 0;
}

// Skips bytes of the white-space class; returns the next byte (not consumed).
int skipWhite(streams::InputStream* in)
{
    // The first byte that is not white space is only peeked, so the caller can dispatch on it, as
    // readTrailer does on 'x' or a digit; c >= 0 keeps -1 (end of data) out of the table lookup.
    int c = in->peekByte();
    while (c >= 0 && pdf_isWhite[c]) {
        in->readByte();
        c = in->peekByte();
    }
    return c;
}

// Reads up to `width` bytes as a big-endian number; false at the end of data.
bool readField(streams::InputStream* in, int width, uint64_t* value)
{
    // Width 0 reads nothing and yields 0, which readXrefItemFromStream relies on for an omitted
    // field; readNewXref caps widths at 8, so the value fits 64 bits. Example: width 2 over bytes
    // 0x01 0x2C gives 300.
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        int c = in->readByte();
        if (c < 0) return false;
        v = (v << 8) | static_cast<unsigned>(c);
    }
    *value = v;
    return true;
}

// Bytes read at an entry's offset to see which object header stands there.
constexpr int kHeaderProbe = 48;

// The object number of the header "num gen obj" at the start of bytes (white
// space before and between allowed), or -1 when the bytes hold no header.
int64_t objectNumberOfHeader(const unsigned char* bytes, int64_t length)
{
    // Example: "  12 0 obj\n" gives 12; "12 0 object" gives -1, because 'e' after "obj" is neither
    // white space nor a delimiter.
    int64_t i = 0;
    int64_t values[2] = {0, 0};
    for (int64_t& value : values) {
        while (i < length && pdf_isWhite[bytes[i]]) ++i;
        int64_t start = i;
        while (i < length && isDigit(bytes[i]) && i - start < 10) value = value * 10 + (bytes[i++] - '0');
        // Each number needs a digit and white space after it inside the bytes; a number cut off at
        // the end of the probe gives -1.
        if (i == start || i >= length || !pdf_isWhite[bytes[i]]) return -1;
    }
    while (i < length && pdf_isWhite[bytes[i]]) ++i;
    // The keyword may follow any amount of white space; fewer than three bytes left, or other
    // text, means no header.
    if (length - i < 3 || std::memcmp(bytes + i, "obj", 3) != 0) return -1;
    // When the bytes end right after "obj", the header is taken as complete.
    if (length - i > 3 && !pdf_isWhite[bytes[i + 3]] && !pdf_isDelimiter[bytes[i + 3]]) return -1;
    return values[0];
}

// Keeps the "opening" flag of the file set while it lives.
class OpeningScope {
public:
    // The earlier value is restored on destruction, also when an exception leaves loadXref, so an
    // outer scope that had set the flag keeps it.
    explicit OpeningScope(Pdf_FilePrivate* d) : d_(d), was_(d->opening) { d_->opening = true; }
    ~OpeningScope() { d_->opening = was_; }
    OpeningScope(const OpeningScope&) = delete;
    OpeningScope& operator=(const OpeningScope&) = delete;

private:
    Pdf_FilePrivate* d_;
    bool was_;
};

// Where an entry's object is and what is known of it (not its mark or
// replacement data).
void copyPlace(const Pdf_XrefEntry& from, Pdf_XrefEntry& to)
{
    // Mark and replacement are left out: the mark belongs to the garbage collection, and a
    // unique_ptr cannot be copied.
    to.offset = from.offset;
    to.generation = from.generation;
    to.type = from.type;
    to.streamOffset = from.streamOffset;
    to.dataLength = from.dataLength;
    to.object = from.object;
}

}  // namespace

// Values that are not numbers give fallback, integers pass unchanged, and reals are truncated
// toward zero. Example: 12.9 gives 12, -3.5 gives -3.
int64_t pdf_NumberValue(const Gf_ObjectR& value, int64_t fallback)
{
    Gf_NumericR n = value.asNumeric();
    if (n.isEmpty()) return fallback;
    auto* num = static_cast<Gf_Numeric*>(n.get());
    if (!num->isReal) return num->intValue;
    double v = num->realValue;
    // Only NaN compares unequal to itself; it gives fallback. The two bounds below saturate huge
    // reals so the cast to int64 stays defined.
    if (!(v == v)) return fallback;
    if (v > 9.0e18) return INT64_MAX;
    if (v < -9.0e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Reads one line that ends at LF, CR or CRLF. The terminator is consumed but not stored, and the
// return value is the length after trailing blanks and tabs are trimmed.
int pdf_ReadLine(streams::InputStream* in, char* buf, int size)
{
    // Without room for a byte plus the terminating zero nothing is read; size 1 still gets an
    // empty string.
    if (size < 2) {
        if (size == 1) buf[0] = 0;
        return 0;
    }
    int n = 0;
    for (;;) {
        int c = in->peekByte();
        if (c < 0) break;
        // A full buffer stops before a byte that is not a terminator, so the rest of an overlong
        // line stays in the stream for the next read. Example: size 5 over "abcdef\n" stores
        // "abcd" and leaves "ef\n" unread.
        if (c != '\n' && c != '\r' && n >= size - 1) break;  // the rest stays unread
        in->readByte();
        if (c == '\n') break;
        if (c == '\r') {
            // CRLF counts as one line end; a lone CR ends the line too.
            if (in->peekByte() == '\n') in->readByte();
            break;
        }
        buf[n++] = static_cast<char>(c);
    }
    while (n > 0 && isBlankOrTab(static_cast<unsigned char>(buf[n - 1]))) --n;
    // n is at most size - 1, so the terminating zero always fits.
    buf[n] = 0;
    return n;
}

// Leading PDF white space, an optional sign, then digits; anything after the first non-digit is
// ignored.
int64_t pdf_ParseInt64(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (pdf_isWhite[static_cast<unsigned char>(text[i])])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t v = 0;
    bool any = false;
    while (i < text.size() && isDigit(static_cast<unsigned char>(text[i]))) {
        any = true;
        if (v < (uint64_t(1) << 62)) v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        ++i;
    }
    // Text without digits, "-" alone for one, gives 0.
    if (!any) return 0;
    // Clamping happens before the sign is applied, so negation stays in range; the most negative
    // result is -INT64_MAX.
    if (v > static_cast<uint64_t>(INT64_MAX)) v = static_cast<uint64_t>(INT64_MAX);
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// ---------------------------------------------------------------------------

void Pdf_File::loadXref(streams::InputStream* source)
{
    Pdf_FilePrivate& d = *priv;
    // Ownership is taken before any check, so the file owns source even when a later step throws;
    // the comparison keeps reset from being handed the pointer it already holds.
    if (d.source.get() != source) d.source.reset(source);
    if (!source) throw PdfException("Failed to read startxref");
    // Removing objects during the open uses this flag: while it is set, removeUnreferencedObjects
    // does not record an edit.
    OpeningScope scope(&d);
    d.measureSource();

    d.readHeaderVersion();
    // Versions below 1.11 are rebuilt by a scan first. This includes 0, which parseVersion gives
    // when no number follows "%PDF-". Reading startxref and the trailer still follows the rebuild.
    if (d.version < 1.11) {
        d.repairXrefInner();
    }
    d.readStartXref();
    d.readTrailer();

    if (!d.trailer.hasItem("Size")) {
        throw PdfException("Syntax Error: trailer missing Size entry");
    }
    int64_t size = pdf_NumberValue(d.trailer.getItem("Size"), -1);
    // /Size must lie between 0 and the limit of maxObjectNumber; a real /Size is truncated toward
    // zero by pdf_NumberValue.
    if (size < 0 || size > d.maxObjectNumber()) {
        throw PdfException("Syntax Error: trailer Size out of range: %lld", static_cast<long long>(size));
    }
    GF_TRACE("  size %d\n", static_cast<int>(size));

    // The table is rebuilt from fresh entries, so entries from an earlier read of this file are
    // gone. loadedObjStms is cleared with it, because loadObjectStream skips every stream listed
    // there.
    d.table.clear();
    // One slot beyond /Size: Size 10 gives entries 0 to 10.
    d.table.resize(static_cast<size_t>(size) + 1);
    d.loadedObjStms.clear();

    // Sections are read newest first, and a filled entry is never overwritten, so the newest
    // description of each object wins.
    d.readXrefSections(d.startxref);

    // Entry 0 must have been listed by at least one section; a wrong generation or type for it
    // only warns.
    if (d.table.empty() || d.table[0].type == 0) {
        throw PdfException("Syntax Error: Broken XRef section");
    }
    if (d.table[0].generation != 65535) {
        GF_WARN("Syntax Error: The generation for the first object in XRef is not 65535.");
    }
    if (d.table[0].type != 'f') {
        GF_WARN("Syntax Error: The first object in XRef is not free.");
    }
    // Runs last, after the whole table is known, because it looks up other entries to judge a
    // mismatch.
    d.checkObjectHeaders();
}

void Pdf_FilePrivate::checkObjectHeaders()
{
    // In the order of the file, so that reading moves forward.
    std::vector<std::pair<int64_t, unsigned>> inUse;
    // Entry 0 is skipped, and so is an offset of 0, which no object header can have after "%PDF-".
    for (size_t i = 1; i < table.size(); ++i) {
        if (table[i].type == 'n' && table[i].offset > 0) inUse.emplace_back(table[i].offset, static_cast<unsigned>(i));
    }
    // Sorting by offset makes the probes move forward through the source.
    std::sort(inUse.begin(), inUse.end());
    for (const auto& entry : inUse) {
        unsigned char head[kHeaderProbe];
        // A failed seek gives 0 bytes, which objectNumberOfHeader reports as -1, so that entry is
        // passed over.
        int64_t got = source->seek(entry.first) ? source->read(head, kHeaderProbe) : 0;
        int64_t found = objectNumberOfHeader(head, got);
        // No header, a header of object 0, or the right number: nothing to judge.
        if (found <= 0 || found == entry.second) continue;
        // A header of another number is not where the table puts it: the
        // table lists that object as free or not at all, so the objects are
        // filed under the wrong numbers (a subsection that starts one number
        // off, for one). Only the scan of the whole file finds them all.
        bool lost = static_cast<uint64_t>(found) >= table.size() ||
                    (table[static_cast<size_t>(found)].type != 'n' && table[static_cast<size_t>(found)].type != 'o');
        // Example: the table puts object 5 at an offset where "6 0 obj" stands. If entry 6 is 'n'
        // or 'o', the mismatch is passed over; if entry 6 is free, unlisted or beyond the table,
        // the open throws.
        if (lost) {
            throw PdfException("Syntax Error: object %lld found where the table puts object %u",
                               static_cast<long long>(found), entry.second);
        }
    }
}

void Pdf_FilePrivate::readHeaderVersion()
{
    if (!source->seek(0)) {
        throw PdfException(gf_FormatError(gf_Throw0("Pdf_FilePrivate::readHeaderVersion", __FILE__,
                                                     __LINE__, "Failed to load PDF version")));
    }
    char line[64];
    // Size 20 reads at most 19 bytes of the first line, enough for "%PDF-" and a version; the rest
    // of that line stays unread.
    pdf_ReadLine(source.get(), line, 20);
    if (std::strncmp(line, "%PDF-", 5) == 0) {
        version = parseVersion(line + 5);
    } else {
        if (!source->seek(0)) {
            throw PdfException(gf_FormatError(gf_Throw0("Pdf_FilePrivate::readHeaderVersion", __FILE__,
                                                         __LINE__, "Failed to load PDF version")));
        }
        // Only the first line, up to 63 bytes, is searched, so bytes before "%PDF-" are allowed on
        // that line but not on earlier lines.
        pdf_ReadLine(source.get(), line, 64);
        const char* p = std::strstr(line, "%PDF-");
        if (!p) throw PdfException("Syntax Error: corrupt version marker");
        version = parseVersion(p + 5);
    }
    GF_TRACE("version %g\n", version);
}

void Pdf_FilePrivate::readStartXref()
{
    // Searches backward from the end of the source in windows of 64 KiB for the last "startxref",
    // then reads the number after it.
    static const char kKey[] = "startxref";
    const int64_t kWindow = 65536;
    if (!source->seekToEnd()) throw PdfException("Failed to read startxref");
    int64_t size = source->tell();
    if (size < 0) throw PdfException("Failed to read startxref");
    std::vector<unsigned char> window(static_cast<size_t>(kWindow));
    int64_t start = size > kWindow ? size - kWindow : 0;
    for (;;) {
        if (!source->seek(start)) throw PdfException("Failed to read startxref");
        int64_t want = std::min<int64_t>(kWindow, size - start);
        int64_t got = source->read(window.data(), want);
        if (got < 0) throw PdfException("Failed to read startxref");
        // Each window is scanned from its end backward, so the keyword nearest the end of the file
        // wins; a window of fewer than 9 bytes runs no test.
        for (int64_t i = got - 9; i >= 0; --i) {
            if (std::memcmp(window.data() + i, kKey, 9) == 0) {
                if (!source->seek(start + i + 9)) throw PdfException("Failed to read startxref");
                skipWhite(source.get());
                std::string digits;
                int c = source->peekByte();
                if (c == '+' || c == '-') {
                    digits.push_back(static_cast<char>(source->readByte()));
                }
                // A sign is kept and at most 20 characters are collected in all; pdf_ParseInt64
                // then saturates the value.
                while (isDigit(source->peekByte()) && digits.size() < 20) {
                    digits.push_back(static_cast<char>(source->readByte()));
                }
                // A keyword with no digits after it gives 0, and readTrailer then looks for a
                // section at offset 0.
                startxref = pdf_ParseInt64(digits);
                return;
            }
        }
        // Example: size 200000 gives windows that start at 134464, 68937, 3410 and 0; each ends 9
        // bytes into the window before it.
        if (start == 0) throw PdfException("Syntax Error: could not find startxref");
        // Next window ends 9 bytes into this one, so a keyword across the
        // border is seen.
        start = start > kWindow - 9 ? start - (kWindow - 9) : 0;
    }
}

void Pdf_FilePrivate::readTrailer()
{
    // A negative offset is refused before any seek.
    if (startxref < 0 || !source->seek(startxref)) throw PdfException("Failed to read trailer");
    int c = skipWhite(source.get());
    // A digit starts "num gen obj" of a cross-reference stream, whose dictionary is the trailer;
    // 'x' starts a classic "xref" table, whose trailer follows its subsections.
    if (isDigit(c)) {
        readNewTrailer();
    } else if (c == 'x') {
        readOldTrailer();
    } else {
        throw PdfException("Syntax Error: could not find pdfFile");
    }
}

void Pdf_FilePrivate::readOldTrailer()
{
    GF_TRACE("load old pdfFile format trailer\n");
    // 16 KiB is the longest line read at once; a longer line is split by pdf_ReadLine.
    std::vector<char> line(16384);
    pdf_ReadLine(source.get(), line.data(), static_cast<int>(line.size()));
    // By the header's rule, the "ioerror" prefix tells callers that repairing will not help.
    if (std::strcmp(line.data(), "xref") != 0) throw PdfException("ioerror: Missing pdfFile");

    for (;;) {
        int c = source->peekByte();
        // A digit or a space starts a subsection header "first count". Its entries are only
        // skipped here, because readOldXref parses them later from the same offset.
        if (isDigit(c) || c == ' ') {
            int64_t lineStart = source->tell();
            int n = pdf_ReadLine(source.get(), line.data(), static_cast<int>(line.size()));
            std::string text(line.data(), static_cast<size_t>(n));
            int64_t count = 0;
            // Header with a blank: the count is its second field. Text after the count means the
            // entries begin on the header line itself, so the stream moves back to that text.
            size_t blank = text.find(' ');
            if (blank != std::string::npos) {
                size_t countStart = blank + 1;
                size_t countEnd = text.find(' ', countStart);
                count = pdf_ParseInt64(text.substr(countStart, countEnd == std::string::npos
                                                                    ? std::string::npos
                                                                    : countEnd - countStart));
                if (countEnd != std::string::npos) {
                    size_t rest = countEnd;
                    while (rest < text.size() && text[rest] == ' ') ++rest;
                    if (rest < text.size()) {
                        // Entries begin on the header line itself.
                        if (!source->seek(lineStart + static_cast<int64_t>(rest))) {
                            throw PdfException("Syntax Error: Failed to read old trailer");
                        }
                    }
                }
            } else {
                // Header without a blank: the next line is read as the count, then the stream
                // returns to the start of that line before the skip.
                int64_t countStart = source->tell();
                n = pdf_ReadLine(source.get(), line.data(), static_cast<int>(line.size()));
                count = pdf_ParseInt64(std::string(line.data(), static_cast<size_t>(n)));
                if (count < 1) throw PdfException("you must repair : error");
                if (!source->seek(countStart)) throw PdfException("Syntax Error: Failed to read old trailer");
            }
            // Each classic entry is 20 bytes, so count entries take count * 20 bytes. The bound
            // keeps the product small, and a skip that fails throws.
            if (count < 0 || count > PDF_MAX_OBJECT_NUMBER + 1 ||
                !source->skip(count * 20)) {
                throw PdfException("Syntax Error: Failed to read old trailer");
            }
            continue;
        }
        // Anything else must be the "trailer" keyword followed by a dictionary.
        Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
        if (pdf_lex(source.get(), &buf) != LEX_TRAILER) throw PdfException("Syntax Error: expected trailer");
        if (pdf_lex(source.get(), &buf) != LEX_OPEN_DICT) {
            throw PdfException("Syntax Error: expected trailer dictionary");
        }
        trailer = pdf_ParseDict(source.get(), &buf);
        return;
    }
}

void Pdf_FilePrivate::readNewTrailer()
{
    GF_TRACE("load new pdfFile format trailer\n");
    Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
    // Only the object is wanted; the number, generation and stream position of the stream are not
    // taken from the parser.
    Gf_ObjectR obj = pdf_ParseIndirectObject(source.get(), &buf, nullptr, nullptr, nullptr);
    trailer = obj.asDict();
}

void Pdf_FilePrivate::readXrefSections(int64_t offset)
{
    // Newest first: a section, then (all of) its /XRefStm chain, then its
    // /Prev chain. Each offset is read once, so a loop ends.
    // Each pending item: offset, and whether it is the /XRefStm of the
    // section read just before it.
    std::vector<std::pair<int64_t, bool>> pending{{offset, false}};
    // Holds every offset already read; a /Prev or /XRefStm that points back to one of them is
    // warned about and dropped.
    std::set<int64_t> visited;
    while (!pending.empty()) {
        int64_t at = pending.back().first;
        bool isXRefStm = pending.back().second;
        pending.pop_back();
        if (!visited.insert(at).second) {
            GF_WARN("Syntax Error: cross-reference section at %lld read twice; loop ignored",
                    static_cast<long long>(at));
            continue;
        }
        Gf_DictR section;
        // readingXRefStm lets readXrefItemFromStream fill entries that a hybrid classic section
        // left free. sectionFree holds those numbers and is cleared before every section that is
        // not an /XRefStm, so only the section just before profits.
        readingXRefStm = isXRefStm;
        if (!isXRefStm) sectionFree.clear();
        Gf_Error* err = readXref(&section, at);
        readingXRefStm = false;
        if (err) throw PdfException(gf_FormatError(err));
        // A section without a dictionary ends that branch of the chain.
        if (section.isEmpty()) continue;
        Gf_ObjectR prev = section.getItem("Prev");
        Gf_ObjectR xrefStm = section.getItem("XRefStm");
        if (prev) {
            GF_TRACE("load prev\n");
            // A missing or non-numeric /Prev value gives -1, which readXref refuses, and the open
            // throws.
            pending.emplace_back(pdf_NumberValue(prev, -1), false);
        }
        if (xrefStm) {
            GF_TRACE("load xrefstm\n");
            // Pushed last, so read next. Example: section A with /Prev B and /XRefStm S is read as
            // A, S, then B.
            pending.emplace_back(pdf_NumberValue(xrefStm, -1), true);
        }
    }
    sectionFree.clear();
}

Gf_Error* Pdf_FilePrivate::readXref(Gf_DictR* trailerOut, int64_t offset)
{
    if (offset < 0 || !source->seek(offset)) {
        return gf_Throw0("Pdf_FilePrivate::readXref", __FILE__, __LINE__, "Failed to read xref table");
    }
    // Any exception from either reader is traced and turned into the same "expected pdfFile" error
    // that a byte other than 'x' or a digit gets.
    try {
        int c = skipWhite(source.get());
        if (c == 'x') {
            readOldXref(trailerOut);
            return nullptr;
        }
        if (isDigit(c)) {
            readNewXref(trailerOut);
            return nullptr;
        }
    } catch (const PdfException& e) {
        GF_TRACE("xref section at %lld: %s\n", static_cast<long long>(offset), e.what());
    } catch (...) {
    }
    return gf_Throw0("Pdf_FilePrivate::readXref", __FILE__, __LINE__, "Syntax Error: expected pdfFile");
}

void Pdf_FilePrivate::readOldXref(Gf_DictR* out)
{
    GF_TRACE("load old pdfFile format\n");
    std::vector<char> line(16384);
    pdf_ReadLine(source.get(), line.data(), static_cast<int>(line.size()));
    if (std::strcmp(line.data(), "xref") != 0) throw PdfException("Syntax Error: expected pdfFile");

    int64_t first = 0;
    int headers = 0;
    unsigned char entry[20];
    for (;;) {
        int c = source->peekByte();
        // A byte that is neither a digit nor a space ends the subsections; the trailer dictionary
        // must follow.
        if (!isDigit(c) && c != ' ') {
            Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
            if (pdf_lex(source.get(), &buf) != LEX_TRAILER) throw PdfException("Syntax Error: expected trailer");
            if (pdf_lex(source.get(), &buf) != LEX_OPEN_DICT) {
                throw PdfException("Syntax Error: expected trailer dictionary");
            }
            *out = pdf_ParseDict(source.get(), &buf);
            return;
        }
        int64_t lineStart = source->tell();
        int n = pdf_ReadLine(source.get(), line.data(), static_cast<int>(line.size()));
        // An empty line among the subsections is an error.
        if (n == 0) throw PdfException("Failed to read old type of xref");
        int next = source->peekByte();
        // One more white-space byte is eaten after the line, so a two-byte line end such as LF CR
        // is not read as an extra empty line.
        if (next >= 0 && pdf_isWhite[next]) source->readByte();
        std::string text(line.data(), static_cast<size_t>(n));
        if (text == "0") throw PdfException("Syntax Error: Error in cross reference table");
        // headers counts the header lines of a run; a count greater than 0 resets it below.
        if (isDigit(static_cast<unsigned char>(text[0]))) ++headers;

        size_t blank = text.find(' ');
        if (blank == std::string::npos) throw PdfException("Syntax Error: Error in cross reference table");
        int64_t start = pdf_ParseInt64(text.substr(0, blank));
        // first is taken only from the first header of a run. Example: "10 0" then "20 3": the
        // empty subsection leaves headers at 2, the second header makes it 3, first stays 10, and
        // the three entries fill 10, 11 and 12.
        if (headers == 1) first = start;
        size_t countStart = blank + 1;
        size_t countEnd = text.find(' ', countStart);
        std::string countText =
            text.substr(countStart, countEnd == std::string::npos ? std::string::npos : countEnd - countStart);
        // The count must start with a digit or '+'; a sign of '-' or other text is refused.
        if (countText.empty() || !(isDigit(static_cast<unsigned char>(countText[0])) || countText[0] == '+')) {
            throw PdfException("Syntax Error: Error in cross reference table");
        }
        int64_t count = pdf_ParseInt64(countText);
        if (countEnd != std::string::npos) {
            size_t rest = countEnd;
            while (rest < text.size() && text[rest] == ' ') ++rest;
            // Entries that begin on the header line are read from there, with a warning.
            if (rest < text.size()) {
                GF_WARN("Syntax Error: broken pdfFile section");
                if (!source->seek(lineStart + static_cast<int64_t>(rest))) {
                    throw PdfException("Syntax Error: truncated pdfFile table");
                }
            }
        }
        // Both fields and their sum must stay within the object-number limit, so the resize below
        // cannot be huge.
        if (first < 0 || count < 0 || first > PDF_MAX_OBJECT_NUMBER || count > PDF_MAX_OBJECT_NUMBER + 1 ||
            first + count > PDF_MAX_OBJECT_NUMBER + 1) {
            throw PdfException("Syntax Error: Error in cross reference table");
        }
        // A subsection beyond the table grows it, with a warning, but only up to 65535 entries.
        // Example: a table of 50 and "100 20" grows the table to 120.
        if (static_cast<size_t>(first + count) > table.size()) {
            if (first + count > 65535) throw PdfException("Syntax Error: truncated pdfFile table");
            GF_WARN("Broken XRef section. Size entry in trailer invalid. Proceeding anyway.");
            table.resize(static_cast<size_t>(first + count));
        }
        for (int64_t j = 0; j < count; ++j) {
            // Each entry is exactly 20 bytes; a short read throws.
            if (source->read(entry, 20) != 20) throw PdfException("Syntax Error: truncated pdfFile table");
            Pdf_XrefEntry& e = table[static_cast<size_t>(first + j)];
            // An entry filled by a newer section is kept; the bytes are still consumed.
            if (e.type != 0) continue;
            // Example: "0000000017 00000 n\r\n" gives offset 17, since pdf_ParseInt64 stops at the
            // blank; generation 0 is read from bytes 11 to 19, and the type 'n' from byte 17.
            e.offset = pdf_ParseInt64(std::string(reinterpret_cast<const char*>(entry), 20));
            e.generation = static_cast<uint16_t>(
                pdf_ParseInt64(std::string(reinterpret_cast<const char*>(entry) + 11, 9)));
            e.type = static_cast<char>(entry[17]);
            // Remembers free entries of this classic section for a hybrid /XRefStm read right
            // after it.
            if (e.type == 'f') sectionFree.insert(static_cast<unsigned>(first + j));
        }
        if (count > 0) {
            headers = 0;
        } else if (headers == 1) {
            headers = 2;
        }
    }
}

void Pdf_FilePrivate::readNewXref(Gf_DictR* out)
{
    GF_TRACE("load new pdfFile format\n");
    Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
    unsigned num = 0, gen = 0;
    int64_t streamOffset = 0;
    Gf_ObjectR obj = pdf_ParseIndirectObject(source.get(), &buf, &num, &gen, &streamOffset);
    Gf_DictR dict = obj.asDict();
    if (dict.isEmpty()) throw PdfException("Type Invalid");
    // The stream's own number must already have a slot, because its entry is about to be borrowed.
    if (num >= table.size()) throw PdfException("RangeCheck: object id out of range");

    // Let the stream be opened through the table for a while.
    Pdf_XrefEntry saved;
    {
        // openStream finds the data through the table, so the entry is pointed at this stream for
        // the duration of the read; its earlier state is saved first.
        Pdf_XrefEntry& e = table[num];
        copyPlace(e, saved);
        e.type = 'n';
        e.generation = static_cast<uint16_t>(gen);
        e.object = dict;
        e.streamOffset = streamOffset;
        e.dataLength = -1;
    }

    // /Size is required even when /Index names the ranges.
    if (!dict.hasItem("Size")) throw PdfException("Syntax Error: pdfFile stream missing Size entry");
    Gf_ArrayR w = dict.getItem("W").asArray();
    if (w.isEmpty()) throw PdfException("Syntax Error: pdfFile stream missing W entry");
    int w1 = w.getItem(0).toInt();
    int w2 = w.getItem(1).toInt();
    int w3 = w.getItem(2).toInt();
    // Each width is 0 to 8 bytes, so a field fits readField's 64 bits; at least one width must be
    // nonzero.
    if (w1 < 0 || w2 < 0 || w3 < 0 || w1 > 8 || w2 > 8 || w3 > 8 || w1 + w2 + w3 == 0) {
        throw PdfException("Syntax Error: pdfFile stream has a bad W entry");
    }
    int64_t size = pdf_NumberValue(dict.getItem("Size"), -1);

    Gf_Error* err = nullptr;
    {
        std::unique_ptr<streams::ChainInputStream> data(openStream(num, static_cast<int>(gen)));
        if (!data) throw PdfException("Syntax Error: pdfFile stream cannot be read");
        Gf_ArrayR index = dict.getItem("Index").asArray();
        if (!index.isEmpty()) {
            // /Index holds (first, count) pairs; an odd last item is ignored, and reading stops at
            // the first error.
            for (int i = 0; i + 1 < index.size() && !err; i += 2) {
                int64_t first = pdf_NumberValue(index.getItem(static_cast<unsigned>(i)), -1);
                int64_t count = pdf_NumberValue(index.getItem(static_cast<unsigned>(i + 1)), -1);
                if (first < 0 || count < 0 || first > PDF_MAX_OBJECT_NUMBER || count > PDF_MAX_OBJECT_NUMBER + 1) {
                    throw PdfException("Syntax Error: pdfFile stream has a bad Index entry");
                }
                err = readXrefItemFromStream(data.get(), static_cast<unsigned>(first),
                                             static_cast<unsigned>(count), w1, w2, w3);
            }
        } else {
            // Without /Index, the entries cover objects 0 up to /Size.
            if (size < 0 || size > PDF_MAX_OBJECT_NUMBER + 1) {
                throw PdfException("Syntax Error: pdfFile stream has a bad Size entry");
            }
            err = readXrefItemFromStream(data.get(), 0, static_cast<unsigned>(size), w1, w2, w3);
        }
    }

    // An entry that was listed before gets its old state back, so an older stream never overrides
    // it. An unlisted entry keeps the values set above, which also covers this stream's own row in
    // its data, passed over because the entry is already filled.
    if (saved.type != 0) copyPlace(saved, table[num]);
    *out = dict;
    // The error is thrown only after the entry is restored, so the table is never left pointing at
    // a half-read stream.
    if (err) throw PdfException(gf_FormatError(err));
}

Gf_Error* Pdf_FilePrivate::readXrefItemFromStream(streams::InputStream* data, unsigned first, unsigned count,
                                                  int w1, int w2, int w3)
{
    // A count larger than the whole table is an error.
    if (count > table.size()) {
        return gf_Throw0("Pdf_FilePrivate::readXrefItemFromStream", __FILE__, __LINE__,
                         "Syntax Error: XRef stream has too many entries");
    }
    // A range that reaches past the table is skipped without an error.
    if (static_cast<uint64_t>(first) + count > table.size()) {
        return nullptr;  // passed over
    }
    for (unsigned k = first; k < first + count; ++k) {
        // Running out of data before the range ends is reported as truncation.
        if (data->peekByte() < 0) {
            return gf_Throw0("Pdf_FilePrivate::readXrefItemFromStream", __FILE__, __LINE__,
                             "Syntax Error: Truncated pdfFile stream");
        }
        uint64_t f1 = 0, f2 = 0, f3 = 0;
        if (!readField(data, w1, &f1) || !readField(data, w2, &f2) || !readField(data, w3, &f3)) {
            return gf_Throw0("Pdf_FilePrivate::readXrefItemFromStream", __FILE__, __LINE__,
                             "Syntax Error: Truncated pdfFile stream");
        }
        Pdf_XrefEntry& e = table[k];
        // A hybrid file's classic section marks the objects that only its
        // cross-reference stream describes as free; the stream fills them in.
        bool hybridFill = readingXRefStm && e.type == 'f' && sectionFree.count(k) != 0;
        // As in classic sections, an entry filled by a newer section is kept, except for the
        // hybrid fill above.
        if (e.type != 0 && !hybridFill) continue;
        // With w1 = 0 the type field is absent, and every row counts as type 1.
        uint64_t t = w1 == 0 ? 1 : f1;
        switch (t) {
        case 0:
            e.type = 'f';
            break;
        case 1:
            e.type = 'n';
            break;
        case 2:
            e.type = 'o';
            break;
        // Rows of other types leave the entry unlisted.
        default:
            continue;  // stays unlisted
        }
        e.offset = static_cast<int64_t>(f2);
        // For type 2, f2 is the number of the object stream and the generation is 0; f3 is not
        // kept.
        e.generation = t == 2 ? 0 : static_cast<uint16_t>(f3);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Object streams. The decoded data of one object stream is read once per
// load of the file and every member the table places there is parsed and
// cached at that time; later requests are served from the cache.

void Pdf_FilePrivate::loadObjectStream(unsigned number, unsigned objStm)
{
    // Refuses stream number 0, a number beyond the table, and a member that names itself as its
    // stream.
    if (objStm == 0 || objStm >= table.size() || objStm == number) {
        throw PdfException("Syntax Error: corrupt object stream");
    }
    // Each stream is parsed once per table load. A second request for a member the first pass did
    // not fill gets nothing here, and that member stays empty.
    if (!loadedObjStms.insert(objStm).second) {
        return;  // parsed before; a member it does not hold stays empty
    }
    GF_TRACE("loadobjstm %d %d\n", static_cast<int>(objStm), 0);
    table[objStm].mark = 1;

    Gf_ObjectR streamObj;
    // The stream must itself load as a stream object; its /N and /First values may be references,
    // so they are resolved.
    if (Gf_Error* err = loadObject(objStm, 0, &streamObj)) throw PdfException(gf_FormatError(err));
    Gf_DictR dict = streamObj.asDict();
    if (dict.isEmpty() || !owner->isStreamObject(Gf_RefR(static_cast<int>(objStm), 0))) {
        throw PdfException("Syntax Error: corrupt object stream");
    }
    int64_t n = pdf_NumberValue(owner->resolve(dict.getItem("N")), -1);
    int64_t firstOffset = pdf_NumberValue(owner->resolve(dict.getItem("First")), -1);
    if (n < 0 || firstOffset < 0 || n > PDF_MAX_OBJECT_NUMBER + 1) {
        throw PdfException("Syntax Error: corrupt object stream");
    }
    GF_TRACE("  count %d\n", static_cast<int>(n));

    std::vector<unsigned char> bytes;
    {
        std::unique_ptr<streams::ChainInputStream> data(openStream(objStm, 0));
        if (!data) throw PdfException("Syntax Error: corrupt object stream");
        // The whole decoded data is held in memory, so members can be parsed by seeking within it.
        data->readAll(bytes);
    }
    streams::MemoryInputStream mem(bytes.data(), bytes.size());
    Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
    // Member number -> offset; a number listed twice takes the later offset.
    std::vector<std::pair<int64_t, int64_t>> members;
    // The header of the data is N pairs "number offset"; a token that is not an integer makes the
    // whole stream fail.
    for (int64_t i = 0; i < n; ++i) {
        if (pdf_lex(&mem, &buf) != LEX_INT) throw PdfException("Syntax Error: corrupt object stream");
        int64_t num = buf.longValue;
        if (pdf_lex(&mem, &buf) != LEX_INT) throw PdfException("Syntax Error: corrupt object stream");
        members.emplace_back(num, buf.longValue);
    }
    std::unordered_map<int64_t, int64_t> offsetOf;
    // When a number is listed twice, the later offset replaces the earlier one.
    for (const auto& m : members) offsetOf[m.first] = m.second;

    std::string wantedError;
    for (const auto& m : offsetOf) {
        int64_t num = m.first;
        int64_t off = m.second;
        // Skips number 0, numbers beyond the table, and the stream's own number.
        if (num <= 0 || num >= static_cast<int64_t>(table.size()) || num == objStm) continue;
        Pdf_XrefEntry& e = table[static_cast<size_t>(num)];
        // Only members that the table places in this stream and that are not cached yet are
        // parsed; an object listed here but filed elsewhere keeps its own entry.
        if (e.type != 'o' || e.offset != objStm || !e.object.isEmpty()) continue;
        try {
            // A member's offset counts from /First. Example: First 40 with offset 12 parses at
            // byte 52 of the decoded data.
            if (off < 0 || firstOffset + off > static_cast<int64_t>(bytes.size()) ||
                !mem.seek(firstOffset + off)) {
                throw PdfException("Syntax Error: corrupt object stream");
            }
            Gf_ObjectR value = pdf_ParseDirectObject(&mem, &buf);
            table[static_cast<size_t>(num)].object = value;
        } catch (const PdfException& ex) {
            // Errors of other members are dropped, and those members stay empty. Only the error of
            // the requested object is kept.
            if (num == number) wantedError = ex.what();
        }
    }
    // Thrown after every member has been tried, so one bad member does not keep the others out of
    // the cache.
    if (!wantedError.empty()) throw PdfException(wantedError);
}
