// Object templates: the engine writes fixed structures as PDF text with
// printf-like specifiers; values from outside enter only through those.
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>

#include "file/lex.h"
#include "objects/packobj.h"

// Builds a Gf_Error tagged with the function name, this file's tag and the line; parse functions
// return it rather than throwing.
#define PARSE_ERROR(fn, ...) gf_Throw0((fn), "obj_parse", __LINE__, __VA_ARGS__)

namespace {

// The zero byte never counts as space, so skipping stops at the end of the text.
inline bool isSpace(char c) { return c != 0 && pdf_isWhite[static_cast<unsigned char>(c)]; }

inline void skipSpace(const char*& p)
{
    while (isSpace(*p)) ++p;
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// No plus sign, so "+5" does not start a number.
inline bool isNumberChar(char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// The run of number characters (at most 31) as an integer, or a real when it
// holds a point. Read in the "C" conventions whatever the process locale.
Gf_Error* parseNumber(Gf_ObjectR* out, const char** cursor, va_list*)
{
    // At most 31 characters are taken; any further number characters stay under the cursor and
    // parse as a following object, so inside an array a 40-digit run becomes two items.
    const char* p = *cursor;
    std::string text;
    while (isNumberChar(*p) && text.size() < 31) text.push_back(*p++);
    *cursor = p;
    if (text.find('.') != std::string::npos) {
        double v = 0.0;
        const char* b = text.c_str();
        const char* e = b + text.size();
        std::from_chars(b, e, v);  // the longest valid prefix; none gives 0
        *out = Gf_NumericR(v);
        return nullptr;
    }
    // Integer: optional minus signs are as atoi reads them (one sign, digits).
    bool negative = false;
    // Only one leading minus is taken: "--5" sets negative, then the digit loop meets the second
    // minus at once and the result is 0.
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Clamped at 2^31 while accumulating so the 64-bit value cannot overflow. After the sign,
        // "-99999999999" gives INT_MIN, and "99999999999" is then capped to INT_MAX.
        if (v > int64_t(INT_MAX) + 1) v = int64_t(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    *out = Gf_NumericR(static_cast<int>(v));
    return nullptr;
}

// The leading slash is optional, at most 63 characters are kept, and "#xx" sequences are kept as
// written, not decoded.
Gf_Error* parseName(Gf_ObjectR* out, const char** cursor, va_list*)
{
    const char* p = *cursor;
    if (*p == '/') ++p;
    std::string text;
    while (*p && isRegularChar(static_cast<unsigned char>(*p)) && text.size() < 63) text.push_back(*p++);
    *cursor = p;
    *out = Gf_NameR(text);
    return nullptr;
}

Gf_Error* parseString(Gf_ObjectR* out, const char** cursor, va_list*)
{
    const char* p = *cursor;
    if (*p == '(') ++p;
    std::string bytes;
    // Depth 1 stands for the opening parenthesis. Balanced inner parentheses are kept as bytes,
    // and text that ends without the closing one yields what was read.
    int depth = 1;
    while (*p) {
        char c = *p++;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) break;
        } else if (c == '\\') {
            char e = *p;
            // A backslash at the very end of the text is dropped.
            if (!e) break;
            ++p;
            switch (e) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            default:
                // Up to three octal digits, so "\101" gives 65; the mask folds "\777" (511) into
                // the byte 255.
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && *p >= '0' && *p <= '7'; ++k) v = v * 8 + (*p++ - '0');
                    c = static_cast<char>(v & 0xFF);
                } else {
                    // Any other escaped byte stands for itself, so "\(" adds "(" without changing
                    // the depth, and an escaped newline is kept as a newline.
                    c = e;
                }
                break;
            }
        }
        bytes.push_back(c);
    }
    *cursor = p;
    *out = Gf_StringR(bytes);
    return nullptr;
}

// Whitespace is skipped and non-hex characters count as 0. An odd count pads the last digit with
// 0, so "<ABC>" gives the bytes 0xAB 0xC0.
Gf_Error* parseHexString(Gf_ObjectR* out, const char** cursor, va_list*)
{
    const char* p = *cursor;
    if (*p == '<') ++p;
    std::string bytes;
    int pending = -1;
    while (*p && *p != '>') {
        char c = *p++;
        if (isSpace(c)) continue;
        int h = hexValue(c);
        if (h < 0) h = 0;
        if (pending < 0) {
            pending = h;
        } else {
            bytes.push_back(static_cast<char>(pending * 16 + h));
            pending = -1;
        }
    }
    if (*p == '>') ++p;
    if (pending >= 0) bytes.push_back(static_cast<char>(pending * 16));
    *cursor = p;
    *out = Gf_StringR(bytes);
    return nullptr;
}

// Items parse through parseobj with the same argument list, so specifiers inside the array consume
// arguments left to right; without a closing bracket the items read so far are returned.
Gf_Error* parseArray(Gf_ObjectR* out, const char** cursor, va_list* args)
{
    const char* p = *cursor;
    if (*p == '[') ++p;
    Gf_ArrayR arr(8);
    for (;;) {
        if (!*p) break;  // the text ends right after an item
        skipSpace(p);
        if (*p == ']') {
            ++p;
            break;
        }
        Gf_ObjectR item;
        Gf_Error* err = parseobj(&item, &p, args);
        // On an item error the partly built array is dropped and only the error is returned.
        if (err) {
            *cursor = p;
            *out = Gf_ObjectR();
            return err;
        }
        arr.pushItem(item);
    }
    *cursor = p;
    *out = arr;
    return nullptr;
}

Gf_Error* parseDict(Gf_ObjectR* out, const char** cursor, va_list* args)
{
    const char* p = *cursor;
    // The opening "<<" is optional, as parseobj has already checked it.
    if (p[0] == '<' && p[1] == '<') p += 2;
    Gf_DictR dict(true);
    for (;;) {
        if (!*p) break;  // the text ends right after a value
        skipSpace(p);
        if (p[0] == '>' && p[1] == '>') {
            p += 2;
            break;
        }
        // A single '>' cannot close a dictionary, so it is a syntax error.
        if (p[0] == '>') {
            *cursor = p;
            *out = Gf_ObjectR();
            return PARSE_ERROR("parseDict", "Syntax Error: in parseDict");
        }
        Gf_ObjectR key;
        Gf_Error* err = parseobj(&key, &p, args);
        if (err) {
            *cursor = p;
            *out = Gf_ObjectR();
            return err;
        }
        if (key.getType() != OBJ_NAME) {
            // Not a name: parsing stops with no result and no error.
            *cursor = p;
            *out = Gf_ObjectR();
            return nullptr;
        }
        skipSpace(p);
        Gf_ObjectR value;
        err = parseobj(&value, &p, args);
        if (err) {
            *cursor = p;
            *out = Gf_ObjectR();
            return err;
        }
        // A repeated key overwrites the earlier entry, so the last value wins.
        dict.putItem(std::string(key.asName().toName()), value);
    }
    *cursor = p;
    *out = dict;
    return nullptr;
}

} // namespace

bool isRegularChar(int ch)
{
    // The mask maps a sign-extended char back into 0..255 before the table lookups; 0xFF is never
    // regular.
    ch &= 0xFF;
    if (pdf_isWhite[ch] || pdf_isDelimiter[ch]) return false;
    return ch != 0xFF;
}

// Parses exactly one object and leaves the cursor after it, so any trailing text is left unread.
// *out is reset first and stays empty whenever an error is returned.
Gf_Error* parseobj(Gf_ObjectR* out, const char** cursor, va_list* args)
{
    const char* p = *cursor;
    *out = Gf_ObjectR();
    skipSpace(p);
    if (!*p) {
        *cursor = p;
        return PARSE_ERROR("parseobj", "Syntax Error: in parseobj: end-of-string");
    }
    if (args && *p == '%') {
        char spec = p[1];
        // A lone '%' at the end consumes only itself, and the zero specifier then hits the
        // unknown-specifier error.
        p += spec ? 2 : 1;
        *cursor = p;
        switch (spec) {
        // Takes a pointer and a length, so zero bytes in the data survive, unlike '%s', which
        // stops at the first one.
        case '#': {
            const char* data = va_arg(*args, const char*);
            int length = va_arg(*args, int);
            *out = Gf_StringR(data, length);
            return nullptr;
        }
        case 'b':
            *out = Gf_BoolR(va_arg(*args, int) != 0);
            return nullptr;
        case 'f':
            *out = Gf_NumericR(va_arg(*args, double));
            return nullptr;
        case 'i':
            *out = Gf_NumericR(va_arg(*args, int));
            return nullptr;
        case 'n': {
            const char* name = va_arg(*args, const char*);
            *out = Gf_NameR(name ? name : "");
            return nullptr;
        }
        case 'r': {
            int num = va_arg(*args, int);
            int gen = va_arg(*args, int);
            *out = Gf_RefR(num, gen);
            return nullptr;
        }
        case 's': {
            const char* s = va_arg(*args, const char*);
            *out = Gf_StringR(std::string(s ? s : ""));
            return nullptr;
        }
        default:
            return PARSE_ERROR("parseobj", "unknown format specifier in packobj: '%c'", spec);
        }
    }
    // "(%s)" and "(%#)" in a template are string specifiers too.
    if (args && p[0] == '(' && p[1] == '%' && (p[2] == 's' || p[2] == '#') && p[3] == ')') {
        const char* spec = p[2] == 's' ? "%s" : "%#";
        *cursor = p + 4;
        return parseobj(out, &spec, args);
    }
    Gf_Error* err = nullptr;
    char c = *p;
    // '!' and two numbers form an indirect reference, so "!12 0" gives 12 0 R; parseNumber never
    // reports an error, so none is checked.
    if (c == '!') {
        ++p;
        Gf_ObjectR num, gen;
        skipSpace(p);
        parseNumber(&num, &p, args);
        skipSpace(p);
        parseNumber(&gen, &p, args);
        *out = Gf_RefR(num.toInt(), gen.toInt());
    } else if (c == '(') {
        err = parseString(out, &p, args);
    } else if (isNumberChar(c)) {
        err = parseNumber(out, &p, args);
    } else if (c == '/') {
        err = parseName(out, &p, args);
    } else if (c == '<' && p[1] == '<') {
        err = parseDict(out, &p, args);
    } else if (c == '<') {
        err = parseHexString(out, &p, args);
    } else if (c == '[') {
        err = parseArray(out, &p, args);
    } else if (isRegularChar(static_cast<unsigned char>(c))) {
        std::string word;
        while (*p && isRegularChar(static_cast<unsigned char>(*p))) {
            // Only 31 characters are kept but the whole word is consumed, so a long word still
            // fails as an undefined keyword.
            if (word.size() < 31) word.push_back(*p);
            ++p;
        }
        if (word == "true")
            *out = Gf_BoolR(true);
        else if (word == "false")
            *out = Gf_BoolR(false);
        else if (word == "null")
            *out = Gf_NullR();
        else
            err = PARSE_ERROR("parseobj", "Syntax Error: in parseobj: undefined keyword %s", word.c_str());
    } else {
        err = PARSE_ERROR("parseobj", "Syntax Error: in parseobj");
    }
    *cursor = p;
    if (err) *out = Gf_ObjectR();
    return err;
}

// Arguments are consumed in template order, e.g. packobj("<</Count %i>>", 3) gives a one-entry
// dictionary. A null format parses as empty text and throws the end-of-string error; every parse
// error becomes a PdfException.
Gf_ObjectR packobj(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Gf_ObjectR out;
    const char* cursor = format ? format : "";
    Gf_Error* err = parseobj(&out, &cursor, &args);
    va_end(args);
    if (err) throw PdfException(gf_FormatError(err));
    return out;
}
