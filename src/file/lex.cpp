/*
 * Splits PDF syntax read from a streams::InputStream into tokens, one token per call. pdf_lex
 * decodes names and strings into a growable Pdf_LexBuf and converts numbers to integer and double
 * values. pdf_lexText writes into the caller's fixed buffer and returns number tokens as their raw
 * text. Both entry points wrap the stream in a Reader, which reads the stream's cached window
 * directly and reports the bytes consumed when the window is refilled and when the Reader is
 * destroyed. The 256-entry byte-class tables drive the white-space, delimiter and number-start
 * tests.
 */
#include "file/lex.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

#include "base/log.h"
#include "streams/stream.h"

// NUL TAB LF FF CR SP
const bool pdf_isWhite[256] = {
    1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0,  // 00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // A0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // B0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // C0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // D0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // E0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // F0
};

// + - . 0-9
const bool pdf_isNumberStart[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0,  // 20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  // 30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // A0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // B0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // C0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // D0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // E0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // F0
};

// % ( ) / < > [ ] { }
const bool pdf_isDelimiter[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10
    0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1,  // 20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0,  // 30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0,  // 50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0,  // 70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // A0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // B0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // C0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // D0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // E0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // F0
};

// ---- Pdf_LexBuf ----

Pdf_LexBuf::Pdf_LexBuf(int initialCapacity)
    : capacity(initialCapacity < 2 ? 2 : initialCapacity), length(0), intValue(0), longValue(0),
      realValue(0.0), text(nullptr), storage_(static_cast<std::size_t>(capacity), 0)
{
    // text must point into storage_ and be reset whenever storage_ reallocates, as reserve does;
    // the minimum capacity of 2 leaves room for one byte plus the terminating NUL.
    text = storage_.data();
}

// Grows storage by doubling, or to needed if that is larger, capped at INT_MAX; for example
// capacity 64 with needed 65 gives 128, and with needed 300 gives 300. vector::resize keeps the
// bytes already written. When capacity is already INT_MAX nothing changes, and put detects that.
void Pdf_LexBuf::reserve(int64_t needed)
{
    if (needed <= capacity) return;
    int64_t cap = int64_t(capacity) * 2;
    if (cap < needed) cap = needed;
    if (cap > INT_MAX) cap = INT_MAX;
    if (cap <= capacity) return;
    storage_.resize(static_cast<std::size_t>(cap));
    text = storage_.data();
    capacity = static_cast<int>(cap);
}

namespace {

// Reads bytes straight from the stream's window and tells the stream how far
// it got only when the window runs out and when the token is complete, so a
// byte costs no virtual call. One byte may be put back right after reading it.
class Reader {
public:
    // Takes the stream's current window; no bytes are consumed until commit.
    explicit Reader(streams::InputStream* in) : in_(in) { load(); }
    // Reports the bytes read since the last commit, so the stream advances by exactly what the
    // tokenizer consumed.
    ~Reader() { commit(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    int peekByte()
    {
        // Returns -1 at end of data without advancing; callers test for -1 before any table
        // lookup.
        if (cur_ == end_ && !refill()) return -1;
        return *cur_;
    }
    int readByte()
    {
        if (cur_ == end_ && !refill()) return -1;
        return *cur_++;
    }
    // n is 1 (after a successful peek) or -1 (right after a read).
    void skip(int n) { cur_ += n; }

private:
    void load()
    {
        // start_ records where this window began, so commit can compute how many bytes were used.
        streams::Window w = in_->getCache();
        start_ = cur_ = w.cur;
        end_ = w.end;
    }
    void commit()
    {
        // Must run before updateCache so the new window starts after the consumed bytes rather
        // than repeating them.
        if (cur_ != start_) in_->skip(cur_ - start_);
        start_ = cur_;
    }
    bool refill()
    {
        commit();
        if (in_->updateCache() == 0) {
            // The end; a stream may leave its last window in place, which
            // must not be read again.
            start_ = cur_ = end_ = nullptr;
            return false;
        }
        load();
        // An empty new window also counts as the end.
        return cur_ != end_;
    }

    streams::InputStream* in_;
    const unsigned char* start_ = nullptr;
    const unsigned char* cur_ = nullptr;
    const unsigned char* end_ = nullptr;
};

using InputStream = Reader;

// Excludes -1 (end of data) before it can index the table.
inline bool isWhite(int c) { return c >= 0 && pdf_isWhite[c]; }
inline bool isDelim(int c) { return c >= 0 && pdf_isDelimiter[c]; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isOctal(int c) { return c >= '0' && c <= '7'; }

// Value of one hex digit, for example 'B' gives 11; any other byte, including -1, gives -1.
inline int hexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends to the growing token text; false once the text cannot grow.
inline bool put(Pdf_LexBuf* buf, int& len, char c)
{
    // Always keeps one byte free after the text for the NUL that finish writes. With capacity 2,
    // the first put fits and the second one calls reserve(3).
    if (len + 1 >= buf->capacity) {
        buf->reserve(int64_t(len) + 2);
        if (len + 1 >= buf->capacity) return false;
    }
    buf->text[len++] = c;
    return true;
}

inline void finish(Pdf_LexBuf* buf, int len)
{
    // Safe to index because put never lets len reach capacity.
    buf->text[len] = 0;
    buf->length = len;
}

// Chooses a candidate by the first character, then requires an exact match; any other text,
// including an empty string, becomes LEX_KEYWORD.
int keywordToken(const char* s)
{
    switch (s[0]) {
    case 'R':
        if (!std::strcmp(s, "R")) return LEX_R;
        break;
    case 't':
        if (!std::strcmp(s, "true")) return LEX_TRUE;
        if (!std::strcmp(s, "trailer")) return LEX_TRAILER;
        break;
    case 'f':
        if (!std::strcmp(s, "false")) return LEX_FALSE;
        break;
    case 'n':
        if (!std::strcmp(s, "null")) return LEX_NULL;
        break;
    case 'o':
        if (!std::strcmp(s, "obj")) return LEX_OBJ;
        break;
    case 'e':
        if (!std::strcmp(s, "endobj")) return LEX_ENDOBJ;
        if (!std::strcmp(s, "endstream")) return LEX_ENDSTREAM;
        break;
    case 's':
        if (!std::strcmp(s, "stream")) return LEX_STREAM;
        if (!std::strcmp(s, "startxref")) return LEX_STARTXREF;
        break;
    case 'x':
        if (!std::strcmp(s, "xref")) return LEX_XREF;
        break;
    default:
        break;
    }
    return LEX_KEYWORD;
}

// Name or keyword text: stops before white space or a delimiter; "#xx" escapes.
// A "#" that two hex digits do not follow is no escape: it stays in the text
// as it stands, with the one digit after it if there is one, as readers do
// that keep such names (so a resource key and the content operand that names
// it, both spelled "/Im#1" or "/Im#", still read as one name).
void lexName(InputStream* in, Pdf_LexBuf* buf)
{
    int len = 0;
    for (;;) {
        int c = in->peekByte();
        if (c == -1 || isWhite(c) || isDelim(c)) break;
        in->skip(1);
        if (c == '#') {
            int c1 = in->peekByte();
            // hexValue(-1) is negative, so a '#' at end of data is kept as text.
            if (hexValue(c1) >= 0) {
                in->skip(1);
                int h2 = hexValue(in->peekByte());
                if (h2 >= 0) {
                    in->skip(1);
                    // For example "#41" becomes the byte 0x41.
                    c = hexValue(c1) * 16 + h2;
                } else {
                    // With one digit, "#" is stored here and c1 is stored below, so "/Im#1" keeps
                    // the text "Im#1".
                    if (!put(buf, len, '#')) break;
                    c = c1;  // the byte after it is read normally
                }
            }
        }
        // When the buffer cannot grow, the name is cut off and its remaining bytes stay in the
        // stream.
        if (!put(buf, len, static_cast<char>(c))) break;
    }
    finish(buf, len);
}

// The decimal digits of a real as the file spells them, turned into the
// double nearest to their value (so a number the printer wrote reads back as
// the same double). Keeps more significant digits than any double needs to
// round correctly; a non-zero digit beyond them still counts, as a 1 after
// the last digit kept.
class DecimalReal {
public:
    void integerDigit(int d)
    {
        // Leading zeros of the integer part neither count as digits nor change the exponent.
        if (count_ == 0 && d == 0) return;  // leading zero
        if (count_ < kKeep) {
            digits_[count_++] = static_cast<char>('0' + d);
        } else {
            // Once kKeep digits are held, each further integer digit only scales the value by 10.
            if (exponent_ < kExponentLimit) ++exponent_;
            if (d) dropped_ = true;
        }
    }
    void fractionDigit(int d)
    {
        // For "0.005", the two zeros set the exponent to -2 and the 5 is stored with exponent -3,
        // giving 5e-3.
        if (count_ == 0 && d == 0) {
            if (exponent_ > -kExponentLimit) --exponent_;  // leading zero
        } else if (count_ < kKeep) {
            digits_[count_++] = static_cast<char>('0' + d);
            if (exponent_ > -kExponentLimit) --exponent_;
        } else if (d) {
            dropped_ = true;
        }
    }
    double value()
    {
        // No significant digits were seen, as in "0.000" or ".", so the value is 0.0.
        if (count_ == 0) return 0.0;
        int n = count_;
        int exponent = exponent_;
        if (dropped_) {
            // Adding a 1 below the last kept digit makes the value slightly larger than the kept
            // digits alone, so a value that was not an exact tie does not round as one.
            digits_[n++] = '1';
            --exponent;
        }
        digits_[n] = 'e';
        // The 16 spare bytes hold the '1', the 'e' and an exponent of up to 7 characters (at most
        // -100001).
        const char* last = std::to_chars(digits_ + n + 1, digits_ + sizeof digits_, exponent).ptr;
        double v = 0.0;
        // Parses text of the form "digits e exponent", for example "15e-1" gives 1.5.
        auto r = std::from_chars(digits_, last, v, std::chars_format::scientific);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the double range: infinite when its integer part has
            // digits, else nearer to 0 than any double.
            v = count_ + exponent_ > 0 ? HUGE_VAL : 0.0;
        }
        return v;
    }

private:
    static constexpr int kKeep = 800;  // a double needs at most 767
    // Keeps the exponent well inside int range even for extremely long runs of digits.
    static constexpr int kExponentLimit = 100000;
    char digits_[kKeep + 16];
    int count_ = 0;      // significant digits kept
    int exponent_ = 0;   // value = digits x 10^exponent
    bool dropped_ = false;
};

// first is the byte already read. Only sign, digits and one '.' are taken, so "1e5" lexes as the
// integer 1 followed by the name "e5". A sign followed by neither a digit nor '.' yields LEX_INT
// 0.
int lexNumber(InputStream* in, Pdf_LexBuf* buf, int first)
{
    bool negative = false;
    int c = first;
    if (c == '-' || c == '+') {
        negative = (c == '-');
        c = in->readByte();
    }
    // Integer part: 64-bit with saturation (and its digits for a real).
    int64_t ip = 0;
    DecimalReal real;
    while (isDigit(c)) {
        int d = c - '0';
        // Saturates instead of overflowing: with ip = 922337203685477580 and d = 8, (INT64_MAX -
        // 8) / 10 is smaller than ip, so ip becomes INT64_MAX.
        if (ip <= (INT64_MAX - d) / 10)
            ip = ip * 10 + d;
        else
            ip = INT64_MAX;
        // The digits are also recorded for the real value, because at this point it is not yet
        // known whether a '.' follows.
        real.integerDigit(d);
        c = in->readByte();
    }
    if (c != '.') {
        // Puts the byte after the number back so it starts the next token; at end of data there is
        // nothing to put back.
        if (c != -1) in->skip(-1);
        int64_t v = negative ? -ip : ip;
        buf->longValue = v;
        // longValue holds the full 64-bit value, and intValue holds it clamped to int range.
        buf->intValue = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        return LEX_INT;
    }
    c = in->readByte();
    while (isDigit(c)) {
        real.fractionDigit(c - '0');
        c = in->readByte();
    }
    if (c != -1) in->skip(-1);
    double v = real.value();
    // A real's value comes only from DecimalReal; ip is used only for integers.
    buf->realValue = negative ? -v : v;
    return LEX_REAL;
}

// Called after the opening '('. Nested balanced parentheses are kept in the text; only the ')'
// that brings depth to 0 is dropped. At end of data the text read so far is returned.
void lexString(InputStream* in, Pdf_LexBuf* buf)
{
    int len = 0;
    int depth = 1;
    for (;;) {
        int c = in->readByte();
        if (c == -1) break;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) break;
        } else if (c == '\\') {
            c = in->readByte();
            if (c == -1) break;
            switch (c) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            // A backslash before an end of line continues the string onto the next line and adds
            // no byte; the CR case below also absorbs a following LF.
            case '\n': continue;
            case '\r':
                if (in->peekByte() == '\n') in->skip(1);
                continue;
            // An unknown escape such as "\(" or "\\" yields the escaped byte itself. Octal takes
            // up to three digits: "\101" gives 65, and "\777" gives 511 & 0xFF = 255.
            default:
                if (isOctal(c)) {
                    int v = c - '0';
                    for (int k = 0; k < 2; ++k) {
                        int d = in->peekByte();
                        if (!isOctal(d)) break;
                        in->skip(1);
                        v = v * 8 + (d - '0');
                    }
                    c = v & 0xFF;
                }
                break;
            }
        }
        // A full buffer ends the string; its remaining bytes stay in the stream.
        if (!put(buf, len, static_cast<char>(c))) break;
    }
    finish(buf, len);
}

// Called after '<'. Digits are paired into bytes, white space is skipped, and other bytes are
// warned about and skipped. An odd final digit is padded with 0, so "<414>" gives 0x41, 0x40.
void lexHexString(InputStream* in, Pdf_LexBuf* buf)
{
    int len = 0;
    int pending = -1;
    for (;;) {
        int c = in->readByte();
        if (c == -1 || c == '>') break;
        if (isWhite(c)) continue;
        int h = hexValue(c);
        if (h < 0) {
            GF_WARN("Ignoring invalid character in hex string: '%c'", c);
            continue;
        }
        if (pending < 0) {
            pending = h;
        } else {
            if (!put(buf, len, static_cast<char>(pending * 16 + h))) break;
            pending = -1;
        }
    }
    // If the buffer is full, the padded last byte is dropped.
    if (pending >= 0) put(buf, len, static_cast<char>(pending * 16));
    finish(buf, len);
}

} // namespace

// Skips white space and comments, and warns about and skips a stray ')' or a '>' that is not
// followed by another '>', before dispatching on the first significant byte. pdf_lex always uses
// its own fresh Reader.
int pdf_lex(streams::InputStream* stream, Pdf_LexBuf* buf)
{
    Reader reader(stream);
    Reader* in = &reader;
    int c = in->readByte();
    for (;;) {
        if (c == -1) return LEX_EOF;
        if (isWhite(c)) {
            do c = in->readByte();
            while (isWhite(c));
            continue;
        }
        if (c == '%') {
            do c = in->readByte();
            while (c != -1 && c != '\r' && c != '\n');
            // Consumes the CR or LF that ends the comment and reads the next byte.
            if (c != -1) c = in->readByte();
            continue;
        }
        if (c == ')') {
            gf_LogWarning("Lexical error (unexpected ')')");
            c = in->readByte();
            continue;
        }
        if (c == '>') {
            int c2 = in->peekByte();
            if (c2 == '>') {
                in->skip(1);
                return LEX_CLOSE_DICT;
            }
            gf_LogWarning("Lexical error (unexpected '>')");
            c = in->readByte();
            continue;
        }
        break;
    }
    switch (c) {
    case '[': return LEX_OPEN_ARRAY;
    case ']': return LEX_CLOSE_ARRAY;
    case '{': return LEX_OPEN_BRACE;
    case '}': return LEX_CLOSE_BRACE;
    case '<':
        if (in->peekByte() == '<') {
            in->skip(1);
            return LEX_OPEN_DICT;
        }
        lexHexString(in, buf);
        return LEX_STRING;
    case '(':
        lexString(in, buf);
        return LEX_STRING;
    case '/':
        lexName(in, buf);
        return LEX_NAME;
    default:
        break;
    }
    // c is in 0..255 here because -1 returned earlier.
    if (pdf_isNumberStart[c]) return lexNumber(in, buf, c);
    // Puts the first byte back so lexName reads the whole word, which keywordToken then matches.
    in->skip(-1);
    lexName(in, buf);  // takes at least the byte put back
    return keywordToken(buf->text);
}

// ---- the plain-buffer tokenizer ----

namespace {

// Name reader of pdf_lexText: at most capacity - 1 bytes, always terminated.
int lexTextName(InputStream* in, char* buf, int capacity)
{
    // Unlike lexName, a '#' followed by only one hex digit ends the name, and neither the '#' nor
    // that digit is stored. The limit of capacity - 1 reserves the terminator; a longer name stops
    // there and its rest stays in the stream.
    int len = 0;
    while (len < capacity - 1) {
        int c = in->peekByte();
        if (c == -1 || isWhite(c) || isDelim(c)) break;
        in->skip(1);
        if (c == '#') {
            int c1 = in->peekByte();
            int h1 = hexValue(c1);
            if (h1 < 0) {
                // A '#' not followed by a hex digit is stored as is, and the next byte is read
                // normally.
                buf[len++] = '#';  // kept; c1 is read normally
                continue;
            }
            in->skip(1);
            int h2 = hexValue(in->peekByte());
            if (h2 < 0) break;  // "#" and one digit end the name
            in->skip(1);
            c = h1 * 16 + h2;
        }
        buf[len++] = static_cast<char>(c);
    }
    buf[len] = 0;
    return len;
}

// Writes no terminator and may fill the whole capacity; the returned count is the only length. On
// a full buffer the rest of the string stays unread.
int lexTextString(InputStream* in, char* buf, int capacity)
{
    int len = 0;
    int depth = 1;
    while (len < capacity) {
        int c = in->readByte();
        if (c == -1) break;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) break;
        } else if (c == '\\') {
            c = in->readByte();
            if (c == -1) break;
            switch (c) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case '\n': continue;
            case '\r':
                if (in->peekByte() == '\n') in->skip(1);
                continue;
            default:
                if (isOctal(c)) {
                    int v = c - '0';
                    for (int k = 0; k < 2 && isOctal(in->peekByte()); ++k) v = v * 8 + (in->readByte() - '0');
                    c = v & 0xFF;
                }
                break;
            }
        }
        buf[len++] = static_cast<char>(c);
    }
    return len;
}

// Unlike lexHexString, a byte that is not a hex digit ends the string; that byte is consumed and
// not warned about.
int lexTextHex(InputStream* in, char* buf, int capacity)
{
    int len = 0;
    int pending = -1;
    while (len < capacity) {
        int c = in->readByte();
        if (c == -1 || c == '>') break;
        if (isWhite(c)) continue;
        int h = hexValue(c);
        if (h < 0) break;  // ends the string, consumed
        if (pending < 0) {
            pending = h;
        } else {
            buf[len++] = static_cast<char>(pending * 16 + h);
            pending = -1;
        }
    }
    // The padded odd digit is stored only if there is room.
    if (pending >= 0 && len < capacity) buf[len++] = static_cast<char>(pending * 16);
    return len;
}

} // namespace

// length is optional. It is left unchanged for punctuation tokens and for LEX_ERROR.
int pdf_lexText(streams::InputStream* stream, char* buf, int capacity, int* length)
{
    Reader reader(stream);
    Reader* in = &reader;
    int dummy = 0;
    if (!length) length = &dummy;
    // Rejected before anything is consumed, because even an empty name needs room for its
    // terminator.
    if (capacity < 2) return LEX_ERROR;
    int c;
    for (;;) {
        c = in->peekByte();
        if (c == -1) return LEX_EOF;
        if (isWhite(c)) {
            in->skip(1);
            continue;
        }
        if (c == '%') {
            // The CR or LF ending the comment is consumed by this loop, and scanning resumes with
            // a peek.
            do c = in->readByte();
            while (c != -1 && c != '\r' && c != '\n');
            continue;
        }
        break;
    }
    switch (c) {
    case '/':
        in->skip(1);
        *length = lexTextName(in, buf, capacity);
        return LEX_NAME;
    case '(':
        in->skip(1);
        *length = lexTextString(in, buf, capacity);
        return LEX_STRING;
    case '<':
        in->skip(1);
        if (in->peekByte() == '<') {
            in->skip(1);
            return LEX_OPEN_DICT;
        }
        *length = lexTextHex(in, buf, capacity);
        return LEX_STRING;
    case '>':
        in->skip(1);
        // The byte after a lone '>' is consumed even when the result is LEX_ERROR.
        c = in->readByte();
        return c == '>' ? LEX_CLOSE_DICT : LEX_ERROR;
    case '[': in->skip(1); return LEX_OPEN_ARRAY;
    case ']': in->skip(1); return LEX_CLOSE_ARRAY;
    case '{': in->skip(1); return LEX_OPEN_BRACE;
    case '}': in->skip(1); return LEX_CLOSE_BRACE;
    // The ')' is left in the stream.
    case ')': return LEX_ERROR;
    default:
        break;
    }
    // Collects a run of '+', '-', '.' and digits without checking its form. "-1.5" gives LEX_REAL,
    // and "1-2" gives LEX_INT with the text "1-2"; the type depends only on whether a '.'
    // appeared.
    if (pdf_isNumberStart[c]) {
        int len = 0;
        bool real = false;
        while (len < capacity - 2) {
            int d = in->peekByte();
            if (d == -1 || !pdf_isNumberStart[d]) break;
            in->skip(1);
            if (d == '.') real = true;
            buf[len++] = static_cast<char>(d);
        }
        buf[len] = 0;
        *length = len;
        return real ? LEX_REAL : LEX_INT;
    }
    *length = lexTextName(in, buf, capacity);
    // An empty result, which happens when the text starts with '#' and a single hex digit, is
    // reported as LEX_KEYWORD.
    if (*length == 0) return LEX_KEYWORD;
    return keywordToken(buf);
}
