#pragma once

#include "src/lib/core/log_part.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace compat::thread {
class ForkRegistration;
}  // namespace compat::thread

// The driver log: one per process (Instance), and the lowest object of the driver, so that every layer can
// log without knowing the layers above it. It starts off; the driver-wide LogLevel and LogPath values are
// read by connection_settings/, which applies them here. Lines are whole under the mutex; a message whose
// level is not admitted costs one atomic read.
class Logger {
public:
    enum Level : int32_t { OFF = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4, TRACE = 5 };

    // Size at which the next line starts a new file.
    static constexpr uint64_t kRotationBytes = 31457280;

    // The process's log. Built on first use and never destroyed: a call still running on another thread when
    // the process exits, and the static destructors of the exit itself, log into it (every line is written
    // at once, so nothing is left to flush; the system closes the file).
    static Logger& Instance() noexcept {
        static Logger* const logger = new Logger();
        return *logger;
    }

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void ApplySettings(const std::optional<std::string>& level_text, const std::optional<std::string>& path);
    bool Configure(int32_t level, const std::string& path);

    bool IsEnabled() const noexcept { return level_.load() != OFF; }
    bool ShouldLog(int32_t level) const noexcept { return level <= level_.load(); }
    int32_t GetLogLevel() const noexcept { return level_.load(); }

    static const char* LevelToString(int32_t level) noexcept;
    static std::optional<int32_t> ParseLogLevel(std::string_view text);
    static std::string FormatTimestamp();
    static std::string ThreadIdText();

    // Current log file, empty while the log is off. For tests and diagnostics.
    std::string CurrentFilePath() const;

    // Writes an already formatted text (the SDK's lines) without adding anything to it. The SDK's
    // formatting has masked the live secrets in it already (Zuro::Utils::Secrets::Masked), as every line
    // this log writes of its own has them masked.
    void WriteRaw(std::string_view text);

    template <typename... Parts>
    void Log(int32_t level, const char* file, int line, const char* function, const Parts&... parts) {
        if (ShouldLog(level)) WriteLine(level, level, file, line, function, parts...);
    }

    // A line labelled with the level, written whenever the log is on, whatever level it admits: for the
    // rare warning that nothing but the log can show the user.
    template <typename... Parts>
    void LogWhileOn(int32_t level, const char* file, int line, const char* function, const Parts&... parts) {
        if (IsEnabled()) WriteLine(level, ERROR, file, line, function, parts...);
    }

    template <typename... Parts>
    void LogError(const char* file, int line, const char* function, const Parts&... parts) {
        Log(ERROR, file, line, function, parts...);
    }
    template <typename... Parts>
    void LogWarn(const char* file, int line, const char* function, const Parts&... parts) {
        Log(WARN, file, line, function, parts...);
    }
    template <typename... Parts>
    void LogInfo(const char* file, int line, const char* function, const Parts&... parts) {
        Log(INFO, file, line, function, parts...);
    }
    template <typename... Parts>
    void LogDebug(const char* file, int line, const char* function, const Parts&... parts) {
        Log(DEBUG, file, line, function, parts...);
    }
    template <typename... Parts>
    void LogTrace(const char* file, int line, const char* function, const Parts&... parts) {
        Log(TRACE, file, line, function, parts...);
    }

    // The guarded form for code that must not fail because the log does: a failing logger is reported
    // on the standard error stream and the caller goes on.
    template <typename... Parts>
    void LogNoThrow(int32_t level, const char* file, int line, const char* function, const Parts&... parts) noexcept {
        try {
            Log(level, file, line, function, parts...);
        } catch (const std::exception& error) {
            ReportLoggerFailure(error.what());
        } catch (...) {
            ReportLoggerFailure(nullptr);
        }
    }

    static void ReportLoggerFailure(const char* reason) noexcept;

private:
    // One line labelled with the level, written while the log admits the admitted_as level.
    template <typename... Parts>
    void WriteLine(int32_t level, int32_t admitted_as, const char* file, int line, const char* function,
                   const Parts&... parts) {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (!BeginLine(lock, level, admitted_as, file, line, function)) return;
        ((lumara::log_part::Append(line_, parts), line_ += ' '), ...);
        EndLine();
    }

    // Takes the mutex and writes the line header, labelled with the level, into the line buffer; false
    // (mutex released) when the log no longer admits the admitted_as level.
    bool BeginLine(std::unique_lock<std::mutex>& lock, int32_t level, int32_t admitted_as, const char* file, int line,
                   const char* function);
    // Ends the buffered line, with the live secrets masked in its message, and writes it to the file; the
    // caller still holds the mutex.
    void EndLine();

    // Opens (or creates) the current file in the log folder; the log turns off when it cannot.
    void OpenLogFile();
    void CloseLogFile();
    void RotateIfNeeded();
    std::string BuildFileName() const;
    void WriteToFile(std::string_view text);

    mutable std::mutex mutex_;
    std::atomic<int32_t> level_{OFF};
    uint64_t file_counter_ = 0;
    std::string creator_thread_id_;
    std::string file_path_;
    std::string directory_;
    // The log folder, held open from the check that it is one no other user could change.
    int folder_fd_ = -1;
    int fd_ = -1;
    std::string line_;
    // Where the message begins in line_.
    std::size_t header_length_ = 0;
    // A forked child finds the mutex free, whichever thread of the parent's was writing a line at the fork. Taken
    // in the pieces' turn, before the leaf locks: a line masks the live secrets under it.
    std::unique_ptr<compat::thread::ForkRegistration> fork_registration_;
};

// Call-site forms. Each names the function it is called from, as the log line shows it. The level is tested
// before the parts are evaluated, so a call whose level is off costs one atomic read and formats nothing:
// pass the parts of a message as separate arguments rather than a string built with + or std::to_string.
#define LOG_AT(level, function, ...)                                                                  \
    do {                                                                                              \
        ::Logger& lumara_logger_ = ::Logger::Instance();                                              \
        if (lumara_logger_.ShouldLog(level))                                                          \
            lumara_logger_.Log(level, __FILE__, __LINE__, function __VA_OPT__(, ) __VA_ARGS__);       \
    } while (false)
#define LOG_ERROR(function, ...) LOG_AT(::Logger::ERROR, function __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARN(function, ...) LOG_AT(::Logger::WARN, function __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(function, ...) LOG_AT(::Logger::INFO, function __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DEBUG(function, ...) LOG_AT(::Logger::DEBUG, function __VA_OPT__(, ) __VA_ARGS__)
#define LOG_TRACE(function, ...) LOG_AT(::Logger::TRACE, function __VA_OPT__(, ) __VA_ARGS__)
// Guarded: never throws out of the call site, and evaluates nothing while the level is off.
#define LOG_NOTHROW(level, function, ...)                                                             \
    do {                                                                                              \
        ::Logger& lumara_logger_ = ::Logger::Instance();                                              \
        if (lumara_logger_.ShouldLog(level))                                                          \
            lumara_logger_.LogNoThrow(level, __FILE__, __LINE__, function __VA_OPT__(, ) __VA_ARGS__); \
    } while (false)
