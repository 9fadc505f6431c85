// The engine's messages go to the logging library's "default" logger.
// Warnings and errors are plain texts without a line end; trace lines and
// error records are verbose messages of level 2.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

enum class Gf_LogLevel { Warning, Error, Verbose };

void gf_LogWarning(const std::string& text);
void gf_LogError(const std::string& text);
void gf_LogVerbose(int level, const std::string& text);
bool gf_LogVerboseEnabled(int level);

// printf-style forms: the text is made with gf_Format (cut to 2,047 characters).
#define GF_WARN(...) gf_LogWarning(gf_Format(__VA_ARGS__))
#define GF_ERROR(...) gf_LogError(gf_Format(__VA_ARGS__))
#define GF_TRACE(...)                                               \
    do {                                                            \
        if (gf_LogVerboseEnabled(2)) gf_LogVerbose(2, gf_Format(__VA_ARGS__)); \
    } while (0)

// A sink that also receives every engine message (tests use it to see what
// was logged). Pass an empty function to remove it. Verbose lines reach the
// sink only while gf_LogSetCaptureVerbose(true).
using Gf_LogSink = std::function<void(Gf_LogLevel, const std::string&)>;
void gf_LogSetSink(Gf_LogSink sink);
void gf_LogSetCaptureVerbose(bool on);
