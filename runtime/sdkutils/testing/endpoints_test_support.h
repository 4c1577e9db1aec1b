#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/common/byte_buf.h"
#include "runtime/common/logging.h"

namespace sdkutils_testing {

// A literal stays alive; a std::string must outlive the cursor.
inline zuro_byte_cursor Cursor(const char* text) {
    return zuro_byte_cursor_from_c_str(text);
}

inline zuro_byte_cursor Cursor(const std::string& text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

inline std::string Text(zuro_byte_cursor cursor) {
    return cursor.len == 0 ? std::string() : std::string(reinterpret_cast<const char*>(cursor.ptr), cursor.len);
}

// Installs itself as the root logger for its lifetime and keeps every formatted line at any level.
class CapturingLogger {
public:
    CapturingLogger() {
        logger_.vtable = &kVtable;
        logger_.p_impl = this;
        zuro_logger_set(&logger_);
    }
    ~CapturingLogger() { zuro_logger_set(nullptr); }
    CapturingLogger(const CapturingLogger&) = delete;
    CapturingLogger& operator=(const CapturingLogger&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    bool Contains(const std::string& line) const {
        for (const auto& logged : lines_) {
            if (logged == line) return true;
        }
        return false;
    }

private:
    static int Log(zuro_logger* logger, zuro_log_level, zuro_log_subject_t, const char* format, ...) {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        static_cast<CapturingLogger*>(logger->p_impl)->lines_.emplace_back(buffer);
        return 0;
    }
    static zuro_log_level Level(zuro_logger*, zuro_log_subject_t) { return ZURO_LL_TRACE; }
    static void CleanUp(zuro_logger*) {}

    static constexpr zuro_logger_vtable kVtable = {Log, Level, CleanUp, nullptr};
    zuro_logger logger_{};
    std::vector<std::string> lines_;
};

}  // namespace sdkutils_testing
