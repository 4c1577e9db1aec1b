#pragma once

#include "sdk/core/utils/logging/formatted_log_system.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zuro::Utils::Logging {

class LogFile;

// The SDK's own sink: lines are queued and written in batches by one writer thread into hourly files
// named <prefix>yyyy-mm-dd-hh.log. The writer wakes per 100 queued lines, on Flush and on Stop.
class DefaultLogSystem : public FormattedLogSystem {
public:
    DefaultLogSystem(LogLevel logLevel, const std::string& filenamePrefix);
    ~DefaultLogSystem() override;

    DefaultLogSystem(const DefaultLogSystem&) = delete;
    DefaultLogSystem& operator=(const DefaultLogSystem&) = delete;

    // Wakes the writer; does not wait for it.
    void Flush() override;
    void Stop() override;

    struct LogSynchronizationData {
        std::mutex m_logQueueMutex;
        std::condition_variable m_queueSignal;
        std::vector<std::string> m_queuedLogMessages;
        // Wakes the writer for a batch shorter than 100 lines; a wake-up without it is ignored.
        bool m_flushRequested = false;
        bool m_stopLogging = false;
        bool m_loggingThreadStopped = false;
    };

protected:
    void WriteLine(const std::string& statement) override;

private:
    LogSynchronizationData m_syncData;
    std::thread m_loggingThread;
};

}  // namespace Zuro::Utils::Logging
