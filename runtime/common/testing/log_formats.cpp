/*
 * Captures log lines of chosen subjects so that other code can ask, or wait, for them. While at
 * least one LogFormats exists, a shared logger stands in as the root logger; it hands each line to
 * the objects registered for its subject, and each keeps both the format and the printed text. The
 * registry lock is taken before an object's own lock, so Keep must not log.
 */
#include "runtime/common/testing/log_formats.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace runtime_testing {

// The logger that the objects share. It and its state are never freed, so a thread that took it as the root
// logger just before the last object let it go still finds it whole (and no object to hand the line to).
class LogFormatsRegistry {
public:
    static LogFormatsRegistry& Get() {
        static LogFormatsRegistry* const registry = new LogFormatsRegistry;
        return *registry;
    }
    void Add(LogFormats* formats) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_.empty()) {
            before_ = zuro_logger_get();
            zuro_logger_set(&logger_);
        }
        active_.push_back(formats);
    }
    // Taking the lock waits for a Log call in progress, so no line reaches the object once this
    // returns. The earlier logger comes back only with the last object, in whatever order they go.
    void Remove(LogFormats* formats) {
        std::lock_guard<std::mutex> lock(mutex_);
        active_.erase(std::find(active_.begin(), active_.end(), formats));
        if (active_.empty()) zuro_logger_set(before_);
    }

private:
    static int Log(zuro_logger*, zuro_log_level level, zuro_log_subject_t subject, const char* format, ...) {
        LogFormatsRegistry& self = Get();
        std::lock_guard<std::mutex> lock(self.mutex_);
        for (LogFormats* formats : self.active_) {
            if (formats->subject_ != subject) continue;
            char line[1024];
            va_list arguments;
            // Started anew for each object, because vsnprintf uses the arguments up.
            va_start(arguments, format);
            // Text beyond 1023 characters is cut off, so AnyLineHolds cannot find it.
            vsnprintf(line, sizeof line, format, arguments);
            va_end(arguments);
            formats->Keep(level, format, line);
        }
        return 0;
    }
    static zuro_log_level EveryLevel(zuro_logger*, zuro_log_subject_t) { return ZURO_LL_TRACE; }

    std::mutex mutex_;
    std::vector<LogFormats*> active_;
    zuro_logger* before_ = nullptr;
    const zuro_logger_vtable table_{Log, EveryLevel, nullptr, nullptr};
    zuro_logger logger_{&table_, nullptr, nullptr};
};

LogFormats::LogFormats(zuro_log_subject_t subject) : subject_(subject) {
    LogFormatsRegistry::Get().Add(this);
}

LogFormats::~LogFormats() {
    LogFormatsRegistry::Get().Remove(this);
}

void LogFormats::Keep(zuro_log_level level, const char* format, const char* line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace(level, format);
    printed_.emplace_back(line);
    kept_.notify_all();
}

// Compares the unexpanded format, so pass "id=%p" and not a printed address.
bool LogFormats::Logged(zuro_log_level level, const std::string& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.count({level, format}) == 1;
}

bool LogFormats::WaitFor(zuro_log_level level, const std::string& format, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so a line kept earlier returns true at once; after
    // the timeout the result is its last value.
    return kept_.wait_for(lock, timeout, [&] { return lines_.count({level, format}) == 1; });
}

bool LogFormats::AnyLineHolds(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : printed_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace runtime_testing
