// The one translation unit that sees the logging library.
#define ELPP_DISABLE_DEFAULT_CRASH_HANDLING
#define ELPP_NO_CHECK_MACROS
#define ELPP_NO_DEBUG_MACROS
#define AUTO_INITIALIZE_EASYLOGGINGPP
#define ELPP_DEFAULT_LOG_FILE "logs/myeasylog.log"
#include <easylogging++.h>
#include <easylogging++.cc>

#include "base/log.h"

namespace {
// The sink is a function-local static, so it is constructed on first use, whichever of these
// functions runs first.
Gf_LogSink& sink()
{
    static Gf_LogSink s;
    return s;
}
bool gCaptureVerbose = false;
} // namespace

void gf_LogWarning(const std::string& text)
{
    CLOG(WARNING, "default") << text;
    if (sink()) sink()(Gf_LogLevel::Warning, text);
}

void gf_LogError(const std::string& text)
{
    CLOG(ERROR, "default") << text;
    if (sink()) sink()(Gf_LogLevel::Error, text);
}

bool gf_LogVerboseEnabled(int level)
{
    // This is true when either the library's verbosity or a capturing sink wants the level, so
    // GF_TRACE formats its text only when some output will take it.
    return (gCaptureVerbose && sink()) || VLOG_IS_ON(level);
}

void gf_LogVerbose(int level, const std::string& text)
{
    if (VLOG_IS_ON(level)) CVLOG(level, "default") << text;
    // The sink receives verbose text whatever the library's verbosity level is.
    if (gCaptureVerbose && sink()) sink()(Gf_LogLevel::Verbose, text);
}

void gf_LogSetSink(Gf_LogSink s) { sink() = std::move(s); }
void gf_LogSetCaptureVerbose(bool on) { gCaptureVerbose = on; }
