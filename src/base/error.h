// Engine failures: PdfException inside the engine, Gf_Error records at layer edges.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

#if defined(__GNUC__)
#define GF_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define GF_PRINTF(fmt, args)
#endif

class PdfException : public std::exception {
public:
    explicit PdfException(const char* format, ...) GF_PRINTF(2, 3);
    explicit PdfException(const std::string& message) : message_(message) {}
    PdfException(const PdfException& other) = default;
    PdfException& operator=(const PdfException& other) = default;
    ~PdfException() override = default;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

struct Gf_Error {
    int code;
    char message[4096];
    char file[256];
    char function[256];
    int line;
};

// The complete formatted text, whatever its length; a null format gives "".
std::string gf_VFormat(const char* format, va_list args);
// The formatted text cut to its first 2,047 characters (used for every log line).
std::string gf_Format(const char* format, ...) GF_PRINTF(1, 2);
// Fills the one process-wide error record and returns it.
Gf_Error* gf_Throw0(const char* function, const char* file, int line, const char* format, ...)
    GF_PRINTF(4, 5);
// "\n %s at line %d (%s : %s)" with message, line, function and file.
std::string gf_FormatError(const Gf_Error* err);

// Turns a caught exception into the error record of the catching operation.
#define GF_CATCH_TO_ERROR(function, e) gf_Throw0((function), __FILE__, __LINE__, "%s", (e).what())

// Throws a returned error record again as an exception.
inline void gf_Rethrow(const Gf_Error* err)
{
    if (err) throw PdfException(gf_FormatError(err));
}
