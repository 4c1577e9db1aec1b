#pragma once

#include "sdk/clients/strova/strova_shapes.h"
#include "sdk/core/utils/event/event_stream_handler.h"

#include <functional>
#include <string>
#include <vector>

namespace Zuro::Strova::Model {

// Receives the messages of a SelectObjectContent reply as they are decoded: the selected records in pieces
// ("Records"), the byte counts of the scan ("Stats", and "Progress" when the request asked for it),
// keep-alives ("Cont"), the end of the selection ("End"), and an error the service reports inside the
// stream. A reply that ends without "End" was cut short: the records received are not the whole selection.
class SelectObjectContentHandler : public Utils::Event::EventStreamHandler {
public:
    using RecordsCallback = std::function<void(const std::vector<unsigned char>& records)>;
    using StatsCallback = std::function<void(const Stats& stats)>;
    using ProgressCallback = std::function<void(const Progress& progress)>;
    using SignalCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::string& code, const std::string& message)>;

    void SetRecordsEventCallback(RecordsCallback callback) { m_onRecords = std::move(callback); }
    void SetStatsEventCallback(StatsCallback callback) { m_onStats = std::move(callback); }
    void SetProgressEventCallback(ProgressCallback callback) { m_onProgress = std::move(callback); }
    void SetContinuationEventCallback(SignalCallback callback) { m_onContinuation = std::move(callback); }
    void SetEndEventCallback(SignalCallback callback) { m_onEnd = std::move(callback); }
    void SetOnErrorCallback(ErrorCallback callback) { m_onError = std::move(callback); }

    void OnEvent() override;

private:
    void OnServiceEvent(const std::string& eventType);

    RecordsCallback m_onRecords;
    StatsCallback m_onStats;
    ProgressCallback m_onProgress;
    SignalCallback m_onContinuation;
    SignalCallback m_onEnd;
    ErrorCallback m_onError;
};

}  // namespace Zuro::Strova::Model
