// Collects what the engine logged while it lives.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"

// Routes every engine log line into lines for as long as the object lives, as a level and text
// pair, by installing a sink in the constructor and clearing it in the destructor. The verbose
// flag is passed to the engine on construction and reset to false on destruction. contains and any
// then search the collected lines by level. Copying is deleted because the sink captures this.
class LogCapture {
public:
    explicit LogCapture(bool verbose = false)
    {
        gf_LogSetCaptureVerbose(verbose);
        gf_LogSetSink([this](Gf_LogLevel level, const std::string& text) {
            lines.push_back({level, text});
        });
    }
    ~LogCapture()
    {
        gf_LogSetSink(Gf_LogSink());
        gf_LogSetCaptureVerbose(false);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        Gf_LogLevel level;
        std::string text;
    };
    std::vector<Line> lines;

    // True when some line of the given level contains the text.
    bool contains(const std::string& text, Gf_LogLevel level = Gf_LogLevel::Warning) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
            return l.level == level && l.text.find(text) != std::string::npos;
        });
    }
    bool any(Gf_LogLevel level) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.level == level; });
    }
};
