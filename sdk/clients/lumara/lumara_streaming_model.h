/*
 * Holds the request and the result of the streaming-results operation. The caller fills the
 * request through its setters, each of which also raises a flag, and those flags decide what goes
 * into the query string and whether the call is sent at all. The result owns the reply's body
 * stream, which the caller reads through GetBody.
 */
#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/velarin_web_service_request.h"
#include "sdk/core/velarin_web_service_result.h"

#include <cstdint>
#include <string>

namespace Zuro::LumaraStreaming::Model {

// Asks the streaming-results endpoint for the rows of one query execution: a GET whose parameters travel in
// the query string, without body.
class GetQueryResultsStreamRequest : public VelarinWebServiceRequest {
public:
    const char* GetServiceRequestName() const override { return "GetQueryResultsStream"; }
    // Null stands for no body, as the parameters go through AddQueryStringParameters.
    std::shared_ptr<std::iostream> GetBody() const override { return nullptr; }
    Http::HeaderValueCollection GetHeaders() const override;
    void AddQueryStringParameters(Http::URI& uri) const override;

    const std::string& GetQueryExecutionId() const { return m_queryExecutionId; }
    // The client refuses to send the request while this is false. It tells only that the setter
    // ran, so an empty id passes the check.
    bool QueryExecutionIdHasBeenSet() const { return m_queryExecutionIdHasBeenSet; }
    void SetQueryExecutionId(std::string value) {
        m_queryExecutionId = std::move(value);
        m_queryExecutionIdHasBeenSet = true;
    }
    const std::string& GetNextToken() const { return m_nextToken; }
    bool NextTokenHasBeenSet() const { return m_nextTokenHasBeenSet; }
    void SetNextToken(std::string value) {
        m_nextToken = std::move(value);
        m_nextTokenHasBeenSet = true;
    }
    int32_t GetMaxResults() const { return m_maxResults; }
    bool MaxResultsHasBeenSet() const { return m_maxResultsHasBeenSet; }
    // The value is stored without a range check, so zero and negative numbers are sent as given.
    void SetMaxResults(int32_t value) {
        m_maxResults = value;
        m_maxResultsHasBeenSet = true;
    }
    const std::string& GetWorkGroup() const { return m_workGroup; }
    bool WorkGroupHasBeenSet() const { return m_workGroupHasBeenSet; }
    void SetWorkGroup(std::string value) {
        m_workGroup = std::move(value);
        m_workGroupHasBeenSet = true;
    }
    const std::string& GetVersion() const { return m_version; }
    bool VersionHasBeenSet() const { return m_versionHasBeenSet; }
    void SetVersion(std::string value) {
        m_version = std::move(value);
        m_versionHasBeenSet = true;
    }

private:
    std::string m_queryExecutionId;
    std::string m_nextToken;
    // The 0 is a placeholder and is not sent unless SetMaxResults was called.
    int32_t m_maxResults = 0;
    std::string m_workGroup;
    std::string m_version;
    // Each flag belongs to one value above and is never lowered again, so a parameter cannot be
    // unset on an existing request.
    bool m_queryExecutionIdHasBeenSet = false;
    bool m_nextTokenHasBeenSet = false;
    bool m_maxResultsHasBeenSet = false;
    bool m_workGroupHasBeenSet = false;
    bool m_versionHasBeenSet = false;
};

// The streamed reply: its body, left unread for the caller, with the update count and request id headers.
class GetQueryResultsStreamResult {
public:
    // A default result reports REQUEST_NOT_MADE as its response code and has all its flags false.
    GetQueryResultsStreamResult() = default;
    // Takes an rvalue because the body is moved out of the reply, which no longer owns it
    // afterwards.
    explicit GetQueryResultsStreamResult(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result);
    // Declaring the moves removes the implicit copies, so a body stream has one owner at a time. A
    // reference from GetBody should not be used after its result is gone.
    GetQueryResultsStreamResult(GetQueryResultsStreamResult&&) = default;
    GetQueryResultsStreamResult& operator=(GetQueryResultsStreamResult&&) = default;

    // The body of a result that has none is an empty stream.
    std::iostream& GetBody() const { return m_body.GetUnderlyingStream(); }
    bool BodyHasBeenSet() const { return m_bodyHasBeenSet; }
    // Returns 0 both for a reported count of 0 and for a missing header; UpdateCountHasBeenSet
    // tells the two apart.
    int64_t GetUpdateCount() const { return m_updateCount; }
    bool UpdateCountHasBeenSet() const { return m_updateCountHasBeenSet; }
    const std::string& GetRequestId() const { return m_requestId; }
    bool RequestIdHasBeenSet() const { return m_requestIdHasBeenSet; }
    Http::HttpResponseCode GetHttpResponseCode() const { return m_httpResponseCode; }

private:
    // GetBody is const but returns a modifiable stream, so reading through a const result still
    // moves the read position. What has been read is not there for a second reader.
    Utils::Stream::ResponseStream m_body;
    int64_t m_updateCount = 0;
    std::string m_requestId;
    Http::HttpResponseCode m_httpResponseCode{Http::HttpResponseCode::REQUEST_NOT_MADE};
    bool m_bodyHasBeenSet = false;
    bool m_updateCountHasBeenSet = false;
    bool m_requestIdHasBeenSet = false;
};

}  // namespace Zuro::LumaraStreaming::Model
