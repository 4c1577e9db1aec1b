#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/velarin_web_service_result.h"

#include <string>

namespace Zuro::Lochmere::Model {

// The reply of GetWorkUnitResults: its body, left unread for the caller to decode, with the request id and
// status. It owns the body stream, so it is moved, never copied.
class GetWorkUnitResultsResult {
public:
    GetWorkUnitResultsResult() = default;
    explicit GetWorkUnitResultsResult(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result);
    GetWorkUnitResultsResult& operator=(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result);
    GetWorkUnitResultsResult(GetWorkUnitResultsResult&&) = default;
    GetWorkUnitResultsResult& operator=(GetWorkUnitResultsResult&&) = default;

    // The body of a result that has none is an empty stream.
    std::iostream& GetResultStream() const { return m_resultStream.GetUnderlyingStream(); }
    bool ResultStreamHasBeenSet() const { return m_resultStreamHasBeenSet; }
    const std::string& GetRequestId() const { return m_requestId; }
    bool RequestIdHasBeenSet() const { return m_requestIdHasBeenSet; }
    Http::HttpResponseCode GetHttpResponseCode() const { return m_httpResponseCode; }

private:
    Utils::Stream::ResponseStream m_resultStream;
    std::string m_requestId;
    Http::HttpResponseCode m_httpResponseCode{Http::HttpResponseCode::REQUEST_NOT_MADE};
    bool m_resultStreamHasBeenSet = false;
    bool m_requestIdHasBeenSet = false;
};

}  // namespace Zuro::Lochmere::Model
