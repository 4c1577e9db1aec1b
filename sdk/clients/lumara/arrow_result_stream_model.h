/*
 * Carries the request and the reply of a streamed result download. In the request, each setter
 * stores a value and raises its flag, and GetHeaders goes by the range flag when it decides what
 * to send. The result is filled once from a finished reply and then only read, with the body
 * consumed through GetBody.
 */
#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/velarin_web_service_request.h"
#include "sdk/core/velarin_web_service_result.h"

#include <string>

namespace Zuro::LumaraResultStream::Model {

// Asks for the Arrow result stream of one query execution, whole or from a byte offset ("range" header).
class GetQueryResultStreamRequest : public VelarinWebServiceRequest {
public:
    const char* GetServiceRequestName() const override { return "GetQueryResultStream"; }
    std::shared_ptr<std::iostream> GetBody() const override { return nullptr; }
    Http::HeaderValueCollection GetHeaders() const override;

    const std::string& GetQueryExecutionId() const { return m_queryExecutionId; }
    bool QueryExecutionIdHasBeenSet() const { return m_queryExecutionIdHasBeenSet; }
    void SetQueryExecutionId(std::string value) {
        m_queryExecutionId = std::move(value);
        m_queryExecutionIdHasBeenSet = true;
    }
    const std::string& GetRange() const { return m_range; }
    bool RangeHasBeenSet() const { return m_rangeHasBeenSet; }
    // The text is stored unchecked, and even an empty one raises the flag, so GetHeaders would
    // then send an empty range header.
    void SetRange(std::string value) {
        m_range = std::move(value);
        m_rangeHasBeenSet = true;
    }

private:
    std::string m_queryExecutionId;
    std::string m_range;
    bool m_queryExecutionIdHasBeenSet = false;
    bool m_rangeHasBeenSet = false;
};

// The streamed reply: its body left unread for the caller, with the headers a resuming reader needs.
class GetQueryResultStreamResult {
public:
    GetQueryResultStreamResult() = default;
    explicit GetQueryResultStreamResult(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result);
    // Declaring the moves removes the implicit copies: a result can be handed on, but not
    // duplicated along with its stream.
    GetQueryResultStreamResult(GetQueryResultStreamResult&&) = default;
    GetQueryResultStreamResult& operator=(GetQueryResultStreamResult&&) = default;

    // The const covers the result, not the stream: the reference is mutable, and reading through
    // it advances the stream.
    std::iostream& GetBody() const { return m_body.GetUnderlyingStream(); }
    bool BodyHasBeenSet() const { return m_bodyHasBeenSet; }
    const std::string& GetContentType() const { return m_contentType; }
    bool ContentTypeHasBeenSet() const { return m_contentTypeHasBeenSet; }
    const std::string& GetContentRange() const { return m_contentRange; }
    bool ContentRangeHasBeenSet() const { return m_contentRangeHasBeenSet; }
    const std::string& GetAcceptRanges() const { return m_acceptRanges; }
    bool AcceptRangesHasBeenSet() const { return m_acceptRangesHasBeenSet; }
    const std::string& GetRequestId() const { return m_requestId; }
    bool RequestIdHasBeenSet() const { return m_requestIdHasBeenSet; }
    Http::HttpResponseCode GetHttpResponseCode() const { return m_httpResponseCode; }

private:
    Utils::Stream::ResponseStream m_body;
    std::string m_contentType;
    std::string m_contentRange;
    std::string m_acceptRanges;
    std::string m_requestId;
    // A default-constructed result reports REQUEST_NOT_MADE, so it cannot pass for one built from
    // a reply.
    Http::HttpResponseCode m_httpResponseCode{Http::HttpResponseCode::REQUEST_NOT_MADE};
    // Raised for each result built from a reply, whatever the stream holds, so it does not tell
    // whether the body is empty.
    bool m_bodyHasBeenSet = false;
    bool m_contentTypeHasBeenSet = false;
    bool m_contentRangeHasBeenSet = false;
    bool m_acceptRangesHasBeenSet = false;
    bool m_requestIdHasBeenSet = false;
};

}  // namespace Zuro::LumaraResultStream::Model
