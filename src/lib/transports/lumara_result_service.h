#pragma once

#include "src/lib/transports/arrow_ipc/result_stream_service.h"
#include "src/lib/transports/result_service.h"

class ConnectionSettings;
class ILumaraApiClient;

// The result service over the connection's query-service client, the Arrow result stream included.
class LumaraResultService : public IResultService, public lumara::stream::IResultStreamService {
public:
    // Both outlive the service.
    LumaraResultService(ILumaraApiClient& client, ConnectionSettings& settings)
        : client_(client), settings_(settings) {}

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
    ILumaraApiClient& client_;
    ConnectionSettings& settings_;
};

// The page size a GetQueryResults request may ask for: above 1000 (a negative count included) gives 1000, 0 gives 1.
uint64_t AdjustPageSize(uint64_t requested);
// The same for a results-stream response: at most 10000000 rows.
uint64_t AdjustStreamPageSize(uint64_t requested);
