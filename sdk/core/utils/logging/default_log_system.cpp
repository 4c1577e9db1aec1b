#include "sdk/core/utils/logging/default_log_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace Zuro::Utils::Logging {
namespace {

constexpr std::size_t kBatchLines = 100;
constexpr std::size_t kShrinkAboveLines = 200;

std::tm UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return utc;
}

}  // namespace

// An append-only log file. Log lines may carry account details, so the file is private to its owner and
// a symbolic link planted at its name is not followed. A file that cannot be opened loses its lines.
class LogFile {
public:
    explicit LogFile(const std::string& filenamePrefix) {
        const std::tm utc = UtcNow();
        char hour[32];
        const std::size_t length = std::strftime(hour, sizeof(hour), "%Y-%m-%d-%H", &utc);
        const std::string path = filenamePrefix + std::string(hour, length) + ".log";
        m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    ~LogFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void Write(const std::string& text) {
        if (m_fd < 0) return;
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(m_fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            written += static_cast<std::size_t>(n);
        }
    }

private:
    int m_fd = -1;
};

namespace {

void LogThread(DefaultLogSystem::LogSynchronizationData* syncData, std::string filenamePrefix, bool rollLog) {
    int lastRolledHour = UtcNow().tm_hour;
    auto logFile = std::make_unique<LogFile>(filenamePrefix);
    std::vector<std::string> messages;
    messages.reserve(kBatchLines);
    std::string batch;
    std::unique_lock<std::mutex> lock(syncData->m_logQueueMutex);
    for (;;) {
        syncData->m_queueSignal.wait(lock, [syncData] {
            return syncData->m_stopLogging || syncData->m_flushRequested ||
                   syncData->m_queuedLogMessages.size() >= kBatchLines;
        });
        syncData->m_flushRequested = false;
        if (syncData->m_stopLogging && syncData->m_queuedLogMessages.empty()) break;
        std::swap(messages, syncData->m_queuedLogMessages);
        lock.unlock();

        if (!messages.empty()) {
            if (rollLog) {
                const int currentHour = UtcNow().tm_hour;
                if (currentHour != lastRolledHour) {
                    logFile = std::make_unique<LogFile>(filenamePrefix);
                    lastRolledHour = currentHour;
                }
            }
            batch.clear();
            for (const auto& message : messages) batch += message;
            logFile->Write(batch);
        }
        messages.clear();
        if (messages.capacity() > kShrinkAboveLines) {
            messages.shrink_to_fit();
            messages.reserve(kBatchLines);
        }
        lock.lock();
    }
    syncData->m_loggingThreadStopped = true;
    syncData->m_queueSignal.notify_one();
}

}  // namespace

DefaultLogSystem::DefaultLogSystem(LogLevel logLevel, const std::string& filenamePrefix)
    : FormattedLogSystem(logLevel) {
    m_syncData.m_queuedLogMessages.reserve(kBatchLines);
    m_loggingThread = std::thread(LogThread, &m_syncData, filenamePrefix, true);
}

DefaultLogSystem::~DefaultLogSystem() {
    m_logLevel.exchange(static_cast<int32_t>(LogLevel::Off));
    Flush();
    {
        std::unique_lock<std::mutex> lock(m_syncData.m_logQueueMutex);
        m_syncData.m_stopLogging = true;
        m_syncData.m_queueSignal.notify_one();
        m_syncData.m_queueSignal.wait_for(lock, std::chrono::milliseconds(500),
                                          [this] { return m_syncData.m_loggingThreadStopped; });
    }
    if (m_loggingThread.joinable()) m_loggingThread.join();
}

void DefaultLogSystem::Flush() {
    std::lock_guard<std::mutex> lock(m_syncData.m_logQueueMutex);
    m_syncData.m_flushRequested = true;
    m_syncData.m_queueSignal.notify_one();
}

void DefaultLogSystem::Stop() {
    FormattedLogSystem::Stop();
    Flush();
    std::lock_guard<std::mutex> lock(m_syncData.m_logQueueMutex);
    m_syncData.m_stopLogging = true;
    m_syncData.m_queueSignal.notify_one();
}

void DefaultLogSystem::WriteLine(const std::string& statement) {
    std::lock_guard<std::mutex> lock(m_syncData.m_logQueueMutex);
    if (m_syncData.m_stopLogging) return;
    m_syncData.m_queuedLogMessages.push_back(statement);
    if (m_syncData.m_queuedLogMessages.size() >= kBatchLines) m_syncData.m_queueSignal.notify_one();
}

}  // namespace Zuro::Utils::Logging
