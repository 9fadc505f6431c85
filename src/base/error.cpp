/*
 * Formats error text and fills the single process-wide Gf_Error record. PdfException and gf_Throw0
 * format through gf_VFormat, which grows its buffer until the whole message fits. gf_Format
 * instead writes into a fixed 2048-byte buffer and keeps only what fits.
 */
#include "base/error.h"

#include "base/log.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// One record for the whole process, unsynchronised; each gf_Throw0 overwrites what earlier callers
// got back.
Gf_Error gLastError;

// cap must be at least 1; a null src becomes empty. With cap 256, at most 255 characters plus the
// terminator are kept.
void copyCut(char* dst, size_t cap, const char* src)
{
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
} // namespace

PdfException::PdfException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    message_ = gf_VFormat(format, args);
    va_end(args);
}

std::string gf_VFormat(const char* format, va_list args)
{
    if (!format) return std::string();
    std::vector<char> buf(256);
    for (;;) {
        va_list copy;
        // vsnprintf consumes the list, and the loop may need it again, so each attempt works on a
        // fresh copy.
        va_copy(copy, args);
        int n = std::vsnprintf(buf.data(), buf.size(), format, copy);
        va_end(copy);
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        // For example, n = 600 with a 256-byte buffer gives 512, then 1024; the next pass fits.
        size_t room = buf.size() * 2;
        while (room <= static_cast<size_t>(n)) room *= 2;
        buf.assign(room, '\0');
    }
}

std::string gf_Format(const char* format, ...)
{
    if (!format) return std::string();
    char buf[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return std::string();
    // When truncated, n exceeds what was written, so the length comes from strlen, at most 2047.
    return std::string(buf, std::strlen(buf));
}

Gf_Error* gf_Throw0(const char* function, const char* file, int line, const char* format, ...)
{
    gLastError.code = 1;
    copyCut(gLastError.function, sizeof gLastError.function, function);
    copyCut(gLastError.file, sizeof gLastError.file, file);
    gLastError.line = line;
    va_list args;
    va_start(args, format);
    std::string msg = gf_VFormat(format, args);
    va_end(args);
    copyCut(gLastError.message, sizeof gLastError.message, msg.c_str());
    // The log line is only formatted when verbose level 2 is on.
    if (gf_LogVerboseEnabled(2)) {
        gf_LogVerbose(2, gf_Format("%s:%d: %s(): %s\n", gLastError.file, gLastError.line,
                                   gLastError.function, gLastError.message));
    }
    return &gLastError;
}

std::string gf_FormatError(const Gf_Error* err)
{
    if (!err) return std::string();
    std::string out = "\n ";
    out += err->message;
    out += " at line ";
    out += std::to_string(err->line);
    out += " (";
    out += err->function;
    out += " : ";
    out += err->file;
    out += ")";
    return out;
}
