/*
 * Serialises object trees as PDF syntax, either into a caller's fixed buffer or into a growing
 * string that is then handed to a stream or to stdout. One Printer walks the tree recursively, and
 * every byte passes through raw, which counts it even when the fixed buffer is full, so callers
 * learn the length the full text needs. Tokens go through emit, which adds a space only where two
 * non-delimiter tokens would otherwise run together. Tight mode adds nothing beyond those spaces,
 * while loose mode puts each dictionary pair on its own indented line and wraps arrays past column
 * 60. The file also rounds computed reals and runs printf-style formatting in the "C" locale.
 */
#include "objects/obj_print.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

#include "streams/stream.h"

namespace {

// Deeper trees come only from values that contain themselves; parsed values
// stop far below this.
constexpr int kMaxPrintDepth = 4096;

// The PDF delimiter set, used both to decide when a separating space is needed and which name
// bytes get escaped.
inline bool isDelimiter(int c)
{
    switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

struct Printer {
    char* buffer;
    // Bytes past capacity are counted in length but not stored.
    int capacity;
    std::string* text = nullptr;  // when set, every byte is appended here instead
                                  // (at most INT32_MAX - 1 of them)
    int64_t length = 0;
    int indent = 0;
    bool tight;
    int column = 0;
    // Set after a token that must be kept apart from the next; every raw byte clears it.
    bool sepPending = false;
    int last = 0;
    int depth = 0;

    Printer(char* buf, int cap, bool t) : buffer(buf), capacity(cap), tight(t) {}

    void raw(int c)
    {
        if (text) {
            // The limit keeps the final size within an int for printWhole's cast.
            if (length >= INT32_MAX - 1) throw PdfException("Object too large to print");
            text->push_back(static_cast<char>(c));
        } else if (buffer && length < capacity) {
            buffer[length] = static_cast<char>(c);
        }
        ++length;
        sepPending = false;
        last = c;
        if (c == '\n')
            column = 0;
        else
            ++column;
    }

    void emit(int c)
    {
        // After a number, sepPending and then "2" gives "1 2", but before "/A" no space is added
        // because '/' is a delimiter: "1/A".
        if (sepPending && !isDelimiter(last) && !isDelimiter(c)) raw(' ');
        raw(c);
    }

    void emit(const char* s)
    {
        while (*s) emit(static_cast<unsigned char>(*s++));
    }

    // The text of a number: signs, digits and points only, none of them a
    // delimiter or a line break, so it goes out in one piece.
    void emitNumber(const char* s, size_t n)
    {
        if (n == 0) return;
        // Buffer mode, or text nearing the size limit, falls back to per-byte emit so truncation
        // and the limit check still apply.
        if (!text || length + static_cast<int64_t>(n) >= INT32_MAX - 1) {
            for (size_t i = 0; i < n; ++i) emit(static_cast<unsigned char>(s[i]));
            return;
        }
        // A number never starts with a delimiter, so only the previous byte is checked.
        if (sepPending && !isDelimiter(last)) raw(' ');
        text->append(s, n);
        length += static_cast<int64_t>(n);
        column += static_cast<int>(n);
        sepPending = false;
        last = static_cast<unsigned char>(s[n - 1]);
    }

    void emitIndent()
    {
        // Two spaces per indent level.
        for (int i = 0; i < indent; ++i) {
            emit(' ');
            emit(' ');
        }
    }

    // A real in fixed notation (PDF has no exponent syntax) that reads back
    // as the same double. The shortest such digits, except where the forms
    // this printer always used ("%g" with six digits; "%1.1f" from 10^6 up
    // and "%1.8f" below 10^-4, where "%g" needs an exponent) already read
    // back exactly: those stay, so 612, 0.5, 1234567.0 and 0.00001000 print
    // as they always did.
    void printReal(double v)
    {
        if (!std::isfinite(v)) {
            // PDF has no syntax for these; 0 keeps the file readable.
            emit('0');
            return;
        }
        // The shortest digits that read back as v: "-d.ddde-x".
        char sci[40];
        // Scientific format with no precision gives the shortest digits that read back exactly,
        // e.g. 612 gives "6.12e+02": digits 612, exponent 2, last place 0, printed as "612".
        char* sciEnd = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
        const char* p = sci;
        bool negative = *p == '-';
        if (negative) ++p;
        char digits[24];
        int count = 0;
        for (; p < sciEnd && *p != 'e'; ++p)
            if (*p != '.') digits[count++] = *p;
        int exponent = 0;  // of the first digit
        // from_chars does not accept a leading '+', so it is skipped.
        if (p < sciEnd) std::from_chars(p + 1 + (p[1] == '+'), sciEnd, exponent);
        int lastPlace = exponent - (count - 1);  // of the last digit

        char text[400];
        // Above 10^6 with at most one decimal, or below 10^-4 with at most eight, the older fixed
        // forms already read back exactly and are kept.
        if ((exponent >= 6 && lastPlace >= -1) || (exponent < -4 && lastPlace >= -8)) {
            int decimals = exponent >= 6 ? 1 : 8;
            *std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, decimals).ptr = 0;
            emit(text);
            return;
        }
        // The digits placed in fixed notation: at most 17 of them, after at
        // most 323 zeros (5e-324) or followed by at most 5 (below 10^6; from
        // 10^6 up only values with two or more decimals get here, all below
        // 2^53).
        char* out = text;
        if (negative) *out++ = '-';
        if (exponent < 0) {
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i) *out++ = '0';
            for (int i = 0; i < count; ++i) *out++ = digits[i];
        } else {
            // 1234567.25 gives digits 123456725 with exponent 6; the integer part takes seven of
            // them, and the remaining "25" follows the point: "1234567.25".
            for (int i = 0; i <= exponent; ++i) *out++ = i < count ? digits[i] : '0';
            if (count > exponent + 1) {
                *out++ = '.';
                for (int i = exponent + 1; i < count; ++i) *out++ = digits[i];
            }
        }
        *out = 0;
        emit(text);
    }

    void printString(const unsigned char* p, int n)
    {
        // A weighted count of bytes that are awkward in literal form. The literal form is used
        // only when the count stays below the length: "abc" scores 0 and prints as (abc), while
        // 0xFF 0x01 score 4 and print as <FF01>, and an empty string prints as <>.
        int overhead = 0;
        for (int i = 0; i < n; ++i) {
            unsigned c = p[i];
            switch (c) {
            case '(': case ')': case '\\': case '\n': case '\r': case '\t': case '\b': case '\f': case '$':
                overhead += 1;
                break;
            default:
                if (c < 0x08)
                    overhead += 1;
                else if (c < 0x20)
                    overhead += 2;
                else if (c >= 0x7F)
                    overhead += 3;
                break;
            }
        }
        if (overhead < n) {
            emit('(');
            for (int i = 0; i < n; ++i) {
                unsigned c = p[i];
                switch (c) {
                case '\b': emit('\\'); emit('b'); break;
                case '\t': emit('\\'); emit('t'); break;
                case '\n': emit('\\'); emit('n'); break;
                case '\f': emit('\\'); emit('f'); break;
                case '\r': emit('\\'); emit('r'); break;
                // '$' is escaped along with the parentheses and the backslash.
                case '(': case ')': case '\\': case '$':
                    emit('\\');
                    emit(static_cast<int>(c));
                    break;
                default:
                    emit(static_cast<int>(c));
                    break;
                }
            }
            emit(')');
        } else {
            static const char hex[] = "0123456789ABCDEF";
            emit('<');
            for (int i = 0; i < n; ++i) {
                emit(hex[p[i] >> 4]);
                emit(hex[p[i] & 15]);
            }
            emit('>');
        }
    }

    void printName(const std::string& text)
    {
        static const char hex[] = "0123456789abcdef";
        emit('/');
        // An empty name prints as "/" and a line break, so the next token cannot join it.
        if (text.empty()) {
            emit('\n');
            return;
        }
        for (unsigned char c : text) {
            // Escaped bytes become "#" and two lower-case hex digits, so "A B" prints as /A#20B.
            bool escape = c <= 0x20 || c >= 0x80 || c == '#' || isDelimiter(c);
            if (escape) {
                emit('#');
                emit(hex[c >> 4]);
                emit(hex[c & 15]);
            } else {
                emit(c);
            }
        }
    }

    void print(const Gf_ObjectR& obj)
    {
        Gf_Object* o = obj.get();
        // An empty reference prints as an empty dictionary.
        if (!o) {
            emit("<<>>");
            return;
        }
        char num[64];
        switch (o->type) {
        case OBJ_NULL:
            emit("null");
            break;
        case OBJ_BOOL:
            emit(static_cast<Gf_Bool*>(o)->value ? "true" : "false");
            break;
        case OBJ_NUMERIC: {
            auto* n = static_cast<Gf_Numeric*>(o);
            if (n->isReal) {
                printReal(n->realValue);
            } else {
                emitNumber(num, static_cast<size_t>(std::to_chars(num, num + sizeof num - 1, n->intValue).ptr - num));
            }
            break;
        }
        case OBJ_STRING: {
            auto* s = static_cast<Gf_String*>(o);
            printString(reinterpret_cast<const unsigned char*>(s->bytes.data()), s->length());
            break;
        }
        case OBJ_NAME:
            printName(static_cast<Gf_Name*>(o)->text);
            break;
        case OBJ_REF: {
            auto* r = static_cast<Gf_Ref*>(o);
            // Twenty characters per number leave room for any int; the memcpy also copies the
            // terminator for emit.
            char* end = std::to_chars(num, num + 20, r->num).ptr;
            *end++ = ' ';
            end = std::to_chars(end, end + 20, r->gen).ptr;
            std::memcpy(end, " R", 3);
            emit(num);
            break;
        }
        case OBJ_ARRAY:
            enter();
            printArray(static_cast<Gf_Array*>(o));
            --depth;
            break;
        case OBJ_DICT:
            enter();
            printDict(static_cast<Gf_Dict*>(o));
            --depth;
            break;
        default:
            // An unrecognised type is printed as readable diagnostic text in place of the object.
            std::snprintf(num, sizeof num, "<unknown object type %d>", static_cast<int>(o->type));
            emit(num);
            break;
        }
    }

    void enter()
    {
        if (++depth > kMaxPrintDepth) throw PdfException("Object nesting too deep to print");
    }

    void printArray(Gf_Array* a)
    {
        // In tight mode a pending separator after each item keeps numbers apart, so [1 2/A] comes
        // out with a single space.
        if (tight) {
            emit('[');
            for (const Gf_ObjectR& item : a->items) {
                print(item);
                sepPending = true;
            }
            emit(']');
            return;
        }
        emit('[');
        emit(' ');
        for (const Gf_ObjectR& item : a->items) {
            // Loose arrays start a new indented line once the current one passes column 60.
            if (column > 60) {
                emit('\n');
                emitIndent();
            }
            print(item);
            emit(' ');
        }
        emit(']');
        sepPending = true;
    }

    void printDict(Gf_Dict* d)
    {
        // Tight dictionaries come out as, e.g., <</Count 3/Type/Page>> in entry order.
        if (tight) {
            emit('<');
            emit('<');
            for (const auto& entry : d->entries) {
                printName(entry.first);
                sepPending = true;
                print(entry.second);
                sepPending = true;
            }
            emit('>');
            emit('>');
            return;
        }
        emit('<');
        emit('<');
        emit('\n');
        ++indent;
        for (const auto& entry : d->entries) {
            emitIndent();
            printName(entry.first);
            emit(' ');
            // Wrapped lines of an array value indent one level beyond its key.
            bool isArray = entry.second.get() && entry.second.get()->type == OBJ_ARRAY;
            if (isArray) ++indent;
            print(entry.second);
            if (isArray) --indent;
            emit('\n');
        }
        --indent;
        emitIndent();
        emit('>');
        emit('>');
    }
};

int64_t printInto(const Gf_ObjectR& obj, bool tight, char* buf, int capacity)
{
    // A null buffer gets capacity 0, so the call only measures.
    Printer p(buf, buf ? capacity : 0, tight);
    p.print(obj);
    return p.length;
}

// Prints obj whole into memory, in one pass, into a buffer that grows with
// the text.
template <typename Sink>
int printWhole(const Gf_ObjectR& obj, bool tight, Sink sink)
{
    // The text is built whole before the sink sees any of it, so an exception while printing
    // leaves the sink untouched; the sink's return value is the result.
    std::string text;
    text.reserve(1024);
    Printer p(nullptr, 0, tight);
    p.text = &text;
    p.print(obj);
    return sink(text.data(), static_cast<int>(text.size()));
}

// The "C" locale for number formatting, made once; installed per thread
// around each formatting call so the process-wide locale is never touched.
locale_t cLocale()
{
    // Made once and shared by all threads; if newlocale fails it is null and streamPrintf formats
    // in the thread's current locale.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

// Rounds to six significant digits through scientific text with five decimals, e.g.
// 0.30000000000000004 becomes "3.00000e-01" and reads back as 0.3; non-finite values pass
// unchanged.
double pdf_RoundComputedReal(double v)
{
    if (!std::isfinite(v)) return v;
    char text[40];
    char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 5).ptr;
    double rounded = v;
    std::from_chars(text, end, rounded, std::chars_format::scientific);
    return rounded;
}

int printObjectToBuffer(Gf_ObjectR obj, bool tight, char* buf, int capacity)
{
    // The return is the full length (capped at INT32_MAX), and the terminator is written only when
    // room remains, so a result of capacity or more means the text was cut short and is
    // unterminated: "null" into 4 bytes returns 4 with no terminator.
    if (!buf || capacity < 0) capacity = 0;
    int64_t n = printInto(obj, tight, buf, capacity);
    if (buf && n < capacity) buf[n] = 0;
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

int printObject(Gf_ObjectR obj, streams::OutputStream* out, bool tight)
{
    // Returns 1 when the stream accepts the whole text, 0 otherwise.
    return printWhole(obj, tight, [out](const char* data, int n) { return out->write(data, n) ? 1 : 0; });
}

void dumpObject(Gf_ObjectR obj)
{
    // Loose form, flushed at once for debugging.
    printWhole(obj, false, [](const char* data, int n) {
        std::fwrite(data, 1, static_cast<std::size_t>(n), stdout);
        std::fflush(stdout);
        return 1;
    });
}

int streamPrintf(streams::OutputStream* out, const char* format, ...)
{
    locale_t c = cLocale();
    // The "C" locale is installed for this thread only and restored before writing.
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    char local[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    std::unique_ptr<char[]> heap;
    const char* text = local;
    // A result of exactly 1024 also goes to the heap, since the terminator needs one more byte;
    // the list is restarted because the first pass consumed it.
    if (n >= static_cast<int>(sizeof local)) {
        heap.reset(new char[static_cast<std::size_t>(n) + 1]);
        va_start(args, format);
        std::vsnprintf(heap.get(), static_cast<std::size_t>(n) + 1, format, args);
        va_end(args);
        text = heap.get();
    }
    if (c) uselocale(old);
    // A formatting failure writes nothing and reports 0.
    if (n < 0) return 0;
    return out->write(text, n) ? 1 : 0;
}
