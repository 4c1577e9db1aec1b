#include "runtime/common/testing/log_formats.h"

#include <cstdarg>
#include <cstdio>

namespace runtime_testing {

LogFormats::LogFormats(zuro_log_subject_t subject) : subject_(subject), previous_(zuro_logger_get()) {
    zuro_logger_set(&logger_);
}

LogFormats::~LogFormats() {
    zuro_logger_set(previous_);
}

bool LogFormats::Logged(zuro_log_level level, const std::string& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.count({level, format}) == 1;
}

bool LogFormats::WaitFor(zuro_log_level level, const std::string& format, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return kept_.wait_for(lock, timeout, [&] { return lines_.count({level, format}) == 1; });
}

bool LogFormats::AnyLineHolds(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : printed_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

int LogFormats::Keep(zuro_logger* logger, zuro_log_level level, zuro_log_subject_t subject, const char* format, ...) {
    auto* self = static_cast<LogFormats*>(logger->p_impl);
    if (subject != self->subject_) return 0;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace(level, format);
    self->printed_.emplace_back(line);
    self->kept_.notify_all();
    return 0;
}

zuro_log_level LogFormats::EveryLevel(zuro_logger*, zuro_log_subject_t) {
    return ZURO_LL_TRACE;
}

}  // namespace runtime_testing
