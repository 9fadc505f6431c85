// PDF tokenizers: pdf_lex into a growable Pdf_LexBuf (object parser, file
// layer, content interpreter) and pdf_lexText into a plain character buffer
// (CMap reader, PostScript calculator).
#pragma once

#include <cstdint>
#include <vector>

namespace streams {
class InputStream;
}

enum Pdf_Token {
    LEX_ERROR = 0,
    LEX_EOF = 1,
    LEX_OPEN_ARRAY = 2,
    LEX_CLOSE_ARRAY = 3,
    LEX_OPEN_DICT = 4,
    LEX_CLOSE_DICT = 5,
    LEX_OPEN_BRACE = 6,
    LEX_CLOSE_BRACE = 7,
    LEX_NAME = 8,
    LEX_INT = 9,
    LEX_REAL = 10,
    LEX_STRING = 11,
    LEX_KEYWORD = 12,
    LEX_R = 13,
    LEX_TRUE = 14,
    LEX_FALSE = 15,
    LEX_NULL = 16,
    LEX_OBJ = 17,
    LEX_ENDOBJ = 18,
    LEX_STREAM = 19,
    LEX_ENDSTREAM = 20,
    LEX_XREF = 21,
    LEX_TRAILER = 22,
    LEX_STARTXREF = 23,
};

// Character classes (256 entries each; index with an unsigned byte).
// White space: NUL TAB LF FF CR SP. Number start: + - . 0-9.
// Delimiters: % ( ) / < > [ ] { }.
extern const bool pdf_isWhite[256];
extern const bool pdf_isNumberStart[256];
extern const bool pdf_isDelimiter[256];

// The caller's token buffer. text starts with `capacity` bytes (16 KiB by
// default) and grows as needed, so strings, names and keywords of any length
// come out whole. A token sets only the fields that belong to it.
struct Pdf_LexBuf {
    static constexpr int kDefaultCapacity = 16384;

    explicit Pdf_LexBuf(int initialCapacity = kDefaultCapacity);
    Pdf_LexBuf(const Pdf_LexBuf&) = delete;
    Pdf_LexBuf& operator=(const Pdf_LexBuf&) = delete;

    int capacity;       // bytes available in text now
    int length;         // bytes of the last name, keyword or string token
    int intValue;       // last LEX_INT, saturated to the int range
    int64_t longValue;  // last LEX_INT, saturated to the int64 range
    double realValue;   // last LEX_REAL
    char* text;         // token text (names and keywords zero-terminated)

    // Makes room for at least `needed` bytes in text (keeps the contents).
    void reserve(int64_t needed);

private:
    std::vector<char> storage_;
};

// The next token's code; the stream is left just after the token. Never
// returns LEX_ERROR and never throws for bad input.
int pdf_lex(streams::InputStream* in, Pdf_LexBuf* buf);

// The next token's code; buf (capacity >= 2) receives the text of names,
// keywords and numbers (zero-terminated) and the bytes of strings, cut to fit;
// *length their byte count. LEX_ERROR for ")" and a lone ">".
int pdf_lexText(streams::InputStream* in, char* buf, int capacity, int* length);
