#include "file/parse.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.h"
#include "streams/stream.h"

namespace {

using streams::InputStream;

const char* const kCorruptArray = "Syntax Error: corrupt array";
const char* const kTooDeepDict = "Syntax Error: corrupt dictionary, nesting too deep";
const char* const kBadKey = "Syntax Error: corrupt dictionary, Key is not PDF Name.";
const char* const kBadValue = "Syntax Error: corrupt dictionary, Value is not valid PDF Object.";

// Stray words of one dictionary named in the log; later ones are skipped
// silently.
constexpr int kMaxStrayWords = 32;

Gf_ArrayR parseArray(InputStream* in, Pdf_LexBuf* buf, int depth);
Gf_DictR parseDict(InputStream* in, Pdf_LexBuf* buf, int depth);

inline bool isIdKeyword(int tok, const Pdf_LexBuf* buf)
{
    return tok == LEX_KEYWORD && buf->length == 2 && buf->text[0] == 'I' && buf->text[1] == 'D';
}

// A word that belongs to no PDF structure, such as the rest of a name with an
// unescaped blank (/BaseFont /Arial,Unicode MS). The keywords that frame
// objects (obj, endobj, stream, ...) are not: they end a dictionary that was
// never closed.
inline bool isBareWord(int tok)
{
    return tok == LEX_KEYWORD || tok == LEX_R || tok == LEX_TRUE || tok == LEX_FALSE || tok == LEX_NULL;
}

// The value of a token that is an object by itself (no nesting, no integer),
// or an empty handle when the token starts no such object.
Gf_ObjectR simpleValue(int tok, const Pdf_LexBuf* buf)
{
    switch (tok) {
    case LEX_NAME: return Gf_NameR(std::string(buf->text, static_cast<std::size_t>(buf->length)));
    case LEX_REAL: return Gf_NumericR(buf->realValue);
    case LEX_STRING: return Gf_StringR(buf->text, buf->length);
    case LEX_TRUE: return Gf_BoolR(true);
    case LEX_FALSE: return Gf_BoolR(false);
    case LEX_NULL: return Gf_NullR();
    default: return Gf_ObjectR();
    }
}

// An integer token as a value: the whole 64-bit value the file wrote (an
// unsigned /P of 4294967292, a /Count beyond the int range), printed back
// as written.
Gf_NumericR integerValue(int64_t value) { return Gf_NumericR(value); }

// An object number or generation as a reference holds it: cut to the int
// range, as the lexer's intValue is.
int refPart(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}

// A value that starts with tok and needs no look-ahead: containers and simple
// values. Empty when tok starts none of them.
Gf_ObjectR containerOrSimple(int tok, InputStream* in, Pdf_LexBuf* buf, int depth)
{
    if (tok == LEX_OPEN_ARRAY) return parseArray(in, buf, depth + 1);
    if (tok == LEX_OPEN_DICT) return parseDict(in, buf, depth + 1);
    return simpleValue(tok, buf);
}

Gf_ArrayR parseArray(InputStream* in, Pdf_LexBuf* buf, int depth)
{
    if (depth > PDF_MAX_NESTING) throw PdfException(std::string(kCorruptArray));
    Gf_ArrayR arr(4);
    int pending = 0;
    int64_t a = 0, b = 0;
    int64_t aStart = 0, bStart = 0;  // where the pending integers begin
    auto append = [&arr](Gf_ObjectR v) {
        Gf_Object* o = v.get();
        if (o && o->type == OBJ_REF && static_cast<Gf_Ref*>(o)->num == 0) return;  // object 0: absent
        arr.pushItem(std::move(v));
    };
    for (;;) {
        int64_t start = in->tell();
        int tok = pdf_lex(in, buf);
        if (tok == LEX_INT) {
            if (pending == 0) {
                a = buf->longValue;
                aStart = start;
                pending = 1;
            } else if (pending == 1) {
                b = buf->longValue;
                bStart = start;
                pending = 2;
            } else {
                arr.pushItem(integerValue(a));
                a = b;
                aStart = bStart;
                b = buf->longValue;
                bStart = start;
            }
            continue;
        }
        if (tok == LEX_R) {
            if (pending < 2) throw PdfException(std::string(kCorruptArray));
            append(Gf_RefR(refPart(a), refPart(b)));
            pending = 0;
            continue;
        }
        if (tok == LEX_OBJ && pending == 2) {
            // An array left open runs into the next object's header: the
            // header stays unread for whoever reads on.
            in->seek(aStart);
            throw PdfException(std::string(kCorruptArray));
        }
        if (pending >= 1) arr.pushItem(integerValue(a));
        if (pending == 2) arr.pushItem(integerValue(b));
        pending = 0;
        if (tok == LEX_CLOSE_ARRAY) return arr;
        Gf_ObjectR v = containerOrSimple(tok, in, buf, depth);
        if (v.isEmpty()) throw PdfException(std::string(kCorruptArray));
        append(std::move(v));
    }
}

// Tokens that cannot stand inside an object: a dictionary that meets one
// where a key should be has lost its end.
bool endsObject(int tok)
{
    switch (tok) {
    case LEX_EOF:
    case LEX_OBJ:
    case LEX_ENDOBJ:
    case LEX_STREAM:
    case LEX_ENDSTREAM:
    case LEX_XREF:
    case LEX_TRAILER:
    case LEX_STARTXREF:
        return true;
    default:
        return false;
    }
}

// Where the last two integer tokens in a row began: "obj" after them makes
// "num gen obj", the header of the next object, which a reader that has lost
// the end of a damaged object leaves unread for whoever reads on (the table
// reader, the repair scan).
class HeaderWatch {
public:
    // Takes note of a token tok that began at start.
    void see(int tok, int64_t start)
    {
        if (tok == LEX_INT) {
            numStart_ = genStart_;
            genStart_ = start;
        } else {
            numStart_ = genStart_ = -1;
        }
    }
    // On "obj" after two integers, moves in back before them.
    void leaveHeader(int tok, InputStream* in) const
    {
        if (tok == LEX_OBJ && numStart_ >= 0) in->seek(numStart_);
    }

private:
    int64_t numStart_ = -1, genStart_ = -1;
};

Gf_DictR parseDict(InputStream* in, Pdf_LexBuf* buf, int depth)
{
    if (depth > PDF_MAX_NESTING) throw PdfException(std::string(kTooDeepDict));
    Gf_DictR dict(true);
    int strayWords = 0;
    bool warned = false;
    // Where the current token begins; stray integers where a key should be
    // may begin the next object's header.
    int64_t tokStart = in->tell();
    HeaderWatch header;
    int tok = pdf_lex(in, buf);
    for (;;) {
        if (tok == LEX_CLOSE_DICT || isIdKeyword(tok, buf)) return dict;
        if (tok != LEX_NAME) {
            if (endsObject(tok)) {
                // A dictionary without its end ran into the next object.
                header.leaveHeader(tok, in);
                gf_LogWarning(kBadKey);
                return dict;
            }
            // Whatever else stands where a key should (the rest of a name with
            // an unescaped blank, a number, a reference's "R", a nested "<<")
            // is passed over token by token, as peer readers do, so that the
            // keys after it are kept. Each stray word is named in the log, up
            // to a few per dictionary.
            header.see(tok, tokStart);
            if (isBareWord(tok)) {
                if (++strayWords <= kMaxStrayWords)
                    GF_WARN("Syntax Error: corrupt dictionary, ignoring '%s' where a key should be.", buf->text);
            } else if (!warned) {
                gf_LogWarning(kBadKey);
                warned = true;
            }
            tokStart = in->tell();
            tok = pdf_lex(in, buf);
            continue;
        }
        header = HeaderWatch();
        std::string key(buf->text, static_cast<std::size_t>(buf->length));
        Gf_ObjectR value;
        bool carried = false;
        bool closed = false;
        const int64_t valueStart = in->tell();
        tok = pdf_lex(in, buf);
        if (tok == LEX_INT) {
            int64_t i = buf->longValue;
            const int64_t nextStart = in->tell();
            int t = pdf_lex(in, buf);
            // The number is the value when what follows starts the next key
            // or ends the dictionary (or, with its ">>" missing, the object).
            if (t == LEX_CLOSE_DICT || t == LEX_NAME || isIdKeyword(t, buf) || isBareWord(t) ||
                (t != LEX_EOF && endsObject(t))) {
                value = integerValue(i);
                tok = t;
                carried = true;
            } else if (t == LEX_INT) {
                int64_t j = buf->longValue;
                int u = pdf_lex(in, buf);
                if (u == LEX_R) {
                    value = Gf_RefR(refPart(i), refPart(j));
                } else if (u == LEX_OBJ) {
                    // The key's value is missing and the next object's
                    // header follows: it is left unread.
                    in->seek(valueStart);
                    gf_LogWarning(kBadValue);
                    dict.putItem(key, Gf_ObjectR());
                    return dict;
                } else if (u == LEX_INT) {
                    // The number is the last value and the next object's
                    // header follows it, or the two numbers after it are
                    // lost as before.
                    const int64_t afterU = in->tell();
                    if (pdf_lex(in, buf) == LEX_OBJ) {
                        in->seek(nextStart);
                        dict.putItem(key, integerValue(i));
                        gf_LogWarning(kBadKey);
                        return dict;
                    }
                    in->seek(afterU);
                }
            }
        } else if (tok == LEX_CLOSE_DICT || tok == LEX_EOF) {
            // A key without a value at the end: the dictionary ends here.
            closed = true;
        } else {
            value = containerOrSimple(tok, in, buf, depth);
        }
        if (value.isEmpty()) gf_LogWarning(kBadValue);
        dict.putItem(key, std::move(value));
        if (closed) return dict;
        if (!carried) {
            tokStart = in->tell();
            tok = pdf_lex(in, buf);
        }
    }
}

[[noreturn]] void throwIndirect(int num, int gen)
{
    throw PdfException("Syntax Error: corrupt indirect object (%d %d)", num, gen);
}

// Recovery after a dictionary that parseDict ended early (a key that is no
// name, a value cut short): moves in back to bodyStart, just after the
// dictionary's "<<", skips tokens to the matching ">>" (nested "<<" and ">>"
// counted) and returns the token after it. The keywords stream, endobj and
// obj and the end of data end the skip early and are returned themselves, so
// a call reads no further than the next object; a "num gen obj" header is
// left unread (LEX_OBJ is returned with in before it). LEX_ERROR when
// nesting passes PDF_MAX_NESTING.
int lexAfterDict(InputStream* in, Pdf_LexBuf* buf, int64_t bodyStart)
{
    if (!in->seek(bodyStart)) return LEX_EOF;
    int depth = 1;
    HeaderWatch header;
    for (;;) {
        const int64_t start = in->tell();
        int tok = pdf_lex(in, buf);
        switch (tok) {
        case LEX_OBJ:
            header.leaveHeader(tok, in);
            return tok;
        case LEX_EOF:
        case LEX_STREAM:
        case LEX_ENDOBJ:
            return tok;
        case LEX_OPEN_DICT:
            // Deeper than any dictionary the parser accepts.
            if (++depth > PDF_MAX_NESTING) return LEX_ERROR;
            break;
        case LEX_CLOSE_DICT:
            if (--depth == 0) return pdf_lex(in, buf);
            break;
        default:
            break;
        }
        header.see(tok, start);
    }
}

double numberOr0(const Gf_ObjectR& o) { return o.getType() == OBJ_NUMERIC ? o.toReal() : 0.0; }

} // namespace

Gf_ArrayR pdf_ParseArray(streams::InputStream* in, Pdf_LexBuf* buf) { return parseArray(in, buf, 1); }

Gf_DictR pdf_ParseDict(streams::InputStream* in, Pdf_LexBuf* buf) { return parseDict(in, buf, 1); }

Gf_ObjectR pdf_ParseDirectObject(streams::InputStream* in, Pdf_LexBuf* buf)
{
    int tok = pdf_lex(in, buf);
    if (tok == LEX_INT) return integerValue(buf->longValue);
    Gf_ObjectR v = containerOrSimple(tok, in, buf, 0);
    if (v.isEmpty()) throw PdfException(std::string("Syntax Error: corrupt object stream"));
    return v;
}

Gf_ObjectR pdf_ParseIndirectObject(streams::InputStream* in, Pdf_LexBuf* buf, unsigned* num, unsigned* gen,
                                   int64_t* streamOffset)
{
    int n = 0, g = 0;
    if (pdf_lex(in, buf) != LEX_INT) throwIndirect(0, 0);
    n = buf->intValue;
    if (pdf_lex(in, buf) != LEX_INT) throwIndirect(n, 0);
    g = buf->intValue;
    if (pdf_lex(in, buf) != LEX_OBJ) throwIndirect(n, g);

    Gf_ObjectR value;
    int tok = pdf_lex(in, buf);
    int after = -1;
    const int64_t dictBody = tok == LEX_OPEN_DICT ? in->tell() : -1;
    if (tok == LEX_INT) {
        int64_t i = buf->longValue;
        int t = pdf_lex(in, buf);
        if (t == LEX_INT) {
            int64_t j = buf->longValue;
            if (pdf_lex(in, buf) != LEX_R) throwIndirect(n, g);
            value = Gf_RefR(refPart(i), refPart(j));
        } else if (t == LEX_ENDOBJ || t == LEX_STREAM) {
            value = integerValue(i);
            after = t;
        } else {
            throwIndirect(n, g);
        }
    } else {
        value = containerOrSimple(tok, in, buf, 0);
        if (value.isEmpty()) throwIndirect(n, g);
    }
    if (after < 0) after = pdf_lex(in, buf);
    // A dictionary that stopped early on damage leaves the rest of its
    // tokens, its ">>" and maybe "stream" behind (or took "stream" as a key).
    if (dictBody >= 0 && after != LEX_STREAM && after != LEX_ENDOBJ) after = lexAfterDict(in, buf, dictBody);

    int64_t offset = 0;
    if (after == LEX_STREAM) {
        int c;
        do c = in->readByte();
        while (c == ' ');
        if (c == '\r') {
            if (in->peekByte() == '\n')
                in->skip(1);
            else
                gf_LogWarning("Syntax Error: corrupt pdf stream (" + std::to_string(n) + "," + std::to_string(g) + ")");
        }
        offset = in->tell();
    }
    if (num) *num = static_cast<unsigned>(n);
    if (gen) *gen = static_cast<unsigned>(g);
    if (streamOffset) *streamOffset = offset;
    return value;
}

Gf_Rect pdf_ToRect(Gf_ArrayR array)
{
    if (array.getType() != OBJ_ARRAY || array.isEmpty()) throw PdfException(std::string("Type Invalid"));
    double v[4];
    for (unsigned i = 0; i < 4; ++i) v[i] = numberOr0(array.getItem(i));
    return Gf_Rect(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]));
}

Gf_Matrix pdf_ToMatrix(Gf_ArrayR array)
{
    if (array.getType() != OBJ_ARRAY || array.isEmpty()) throw PdfException(std::string("Type Invalid"));
    double v[6];
    for (unsigned i = 0; i < 6; ++i) v[i] = numberOr0(array.getItem(i));
    return Gf_Matrix(v[0], v[1], v[2], v[3], v[4], v[5]);
}
