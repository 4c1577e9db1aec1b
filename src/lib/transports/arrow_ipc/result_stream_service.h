#pragma once

#include "src/lib/service_clients/result_stream_outcome.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumara::stream {

// What the Arrow transport needs of the connection's result service: the query's result stream, whole or
// from a byte offset (sent as the request header "range" = "bytes=<start>-"), its request ended by `stopped`
// while it waits for the answer. A result service that can open result streams implements this beside
// IResultService.
class IResultStreamService {
public:
    virtual ~IResultStreamService() = default;
    virtual ResultStreamOutcome OpenResultStream(const std::string& query_execution_id,
                                                 std::optional<int64_t> range_start, const RequestStopped& stopped) = 0;
};

}  // namespace lumara::stream
