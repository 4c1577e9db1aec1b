#pragma once

#include "src/lib/query/query_polling.h"
#include "src/lib/query/query_service.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class ConnectionSettings;
class ILumaraApiClient;

namespace Zuro::Lumara::Model {
class ResultConfiguration;
}

// Runs every query of a connection on the Lumara query service: starts the execution, polls its state with a
// growing interval until it ends, stops it when the application cancels or the statement's timeout passes, and
// copies the succeeded execution's result facts into the statement's record. Keeps no state between calls.
class LumaraQueryService : public IQueryService {
public:
    // Both outlive the service.
    LumaraQueryService(ILumaraApiClient& client, ConnectionSettings& settings);

    void ExecuteQuery(QueryContext& query) override;

    // Replaces the waits between polls (tests move a clock instead of sleeping).
    void SetSleepHook(SleepHook sleep) { sleep_ = std::move(sleep); }

private:
    void WaitForQueryExecution(QueryContext& query, std::chrono::steady_clock::time_point start);
    void ThrowIfCancelled(const QueryContext& query);
    // Never throws: a failed stop leaves the execution to the service. Waits at most a second for the answer.
    void StopQueryExecution(const std::string& query_execution_id) noexcept;
    // `stop`: the service is asked to stop the execution first.
    [[noreturn]] void ThrowCancelled(const QueryContext& query, bool stop);
    [[noreturn]] void ThrowTimeout(const QueryContext& query, bool stop);

    ILumaraApiClient& client_;
    ConnectionSettings& settings_;
    SleepHook sleep_;
};

// The encryption option of a StrovaOutputEncOption text ("NOT_SET", "CSE_KEMRA", "SSE_KEMRA", "SSE_STROVA", ASCII
// case ignored): 0 to 3 in that numbering (0 NOT_SET, 1 SSE_STROVA, 2 SSE_KEMRA, 3 CSE_KEMRA). Any other text is
// logged and gives NOT_SET.
int32_t StringToEncryptionOpt(const std::string& text);

// The StartQueryExecution body with a top-level "EngineVersion" member added when `engine_version` is not empty.
std::string AddEngineVersionToPayload(const std::string& payload, const std::string& engine_version);
