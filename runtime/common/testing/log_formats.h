#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/common/logging.h"

// While it lives, the process's logger keeps the lines of one subject at every level, by level and format: the
// pointers and values in a line differ from run to run, its format and level do not. Lines may come from any
// thread, also while the object goes away: they reach a logger that outlives every object and hands each line to
// the objects alive at that moment.
namespace runtime_testing {

class LogFormats {
public:
    explicit LogFormats(zuro_log_subject_t subject);
    ~LogFormats();
    LogFormats(const LogFormats&) = delete;
    LogFormats& operator=(const LogFormats&) = delete;

    bool Logged(zuro_log_level level, const std::string& format);
    // Whether any line, as printed, holds the text.
    bool AnyLineHolds(const std::string& text);
    // Waits (at most the given time) for a line that another thread logs.
    bool WaitFor(zuro_log_level level, const std::string& format,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Takes a line of its subject (the logger's lock is held).
    void Keep(zuro_log_level level, const char* format, const char* line);

private:
    friend class LogFormatsRegistry;

    const zuro_log_subject_t subject_;
    std::mutex mutex_;
    std::condition_variable kept_;
    std::set<std::pair<zuro_log_level, std::string>> lines_;
    std::vector<std::string> printed_;
};

}  // namespace runtime_testing
