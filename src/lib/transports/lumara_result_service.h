#pragma once

#include "src/lib/transports/arrow_ipc/result_stream_service.h"
#include "src/lib/transports/result_service.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class ConnectionSettings;
class ILumaraApiClient;

namespace Zuro::Client {
template <typename ERROR_TYPE>
class ZUROError;
enum class CoreErrors;
}  // namespace Zuro::Client

// The result service over the connection's query-service client, the Arrow result stream included.
class LumaraResultService : public IResultService, public lumara::stream::IResultStreamService {
public:
    // Sleeps `pause` before a page request is asked for again, ending early once `stop` answers true (a cancel,
    // the query time-out).
    using PauseBeforeRetry = std::function<void(std::chrono::milliseconds pause, const std::function<bool()>& stop)>;

    // Both outlive the service. An empty pause is replaced by a sliced steady-clock wait.
    LumaraResultService(ILumaraApiClient& client, ConnectionSettings& settings, PauseBeforeRetry pause = {});

    ResultPageOutcome FetchResultBlock(QueryContext& query, uint64_t max_rows) override;
    ResultPageOutcome FetchResultBlock(QueryContext& query) override;
    void FetchResultPageText(QueryContext& query, std::string& body) override;
    ResultStreamResponse OpenResultBlockStream(QueryContext& query) override;
    int32_t GetConfiguredPageSize() const override;
    // The wrapper's answer unchanged: failures come back inside it.
    lumara::stream::ResultStreamOutcome OpenResultStream(const std::string& query_execution_id,
                                                         std::optional<int64_t> range_start,
                                                         const lumara::stream::RequestStopped& stopped) override;

private:
    // Whether a page request that got no answer at all (a refused or reset connection) is asked for again:
    // within the transports' reconnection schedule and window from `first_request`, after its pause, which a
    // cancel (when `flag` is given) or the deadline ends early; the next attempt then answers the cancel or the
    // time-out.
    bool PausedBeforeRetry(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error, int32_t attempt,
                           std::chrono::steady_clock::time_point first_request, const std::atomic<bool>* flag,
                           const std::optional<std::chrono::steady_clock::time_point>& deadline) const;

    ILumaraApiClient& client_;
    ConnectionSettings& settings_;
    PauseBeforeRetry pause_;
};

// The page size a GetQueryResults request may ask for: above 1000 (a negative count included) gives 1000, 0 gives 1.
uint64_t AdjustPageSize(uint64_t requested);
// The same for a results-stream response: at most 10000000 rows.
uint64_t AdjustStreamPageSize(uint64_t requested);
