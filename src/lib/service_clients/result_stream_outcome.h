#pragma once

#include "src/lib/service_clients/byte_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumara::stream {

// Asked from a GetQueryResultStream request's own thread at every network wait until its answer arrives: true
// ends the request there (it then fails as a transfer that was stopped), so that a cancel or a time-out does
// not wait for the service's answer or the receive time-out. Empty: the request is never stopped this way.
using RequestStopped = std::function<bool()>;

// The reply to one GetQueryResultStream request as the driver sees it: the Arrow result stream's body with
// the headers a resuming reader needs. Failures come back here, never as exceptions.
struct ResultStreamOutcome {
    bool success = false;
    // The reply's status on success, the error's HTTP status on failure (0 when none was received).
    int32_t http_status = 0;
    // -1: the outcome carries no length.
    int64_t content_length = -1;
    std::string content_type;
    std::string accept_ranges;
    std::string content_range;
    // The reply body; null on failure.
    std::shared_ptr<lumara::IByteSource> body;
    std::string exception_name;
    std::string exception_message;
    // The request failed in the HTTP client without a service answer.
    bool network_failure = false;
};

}  // namespace lumara::stream
