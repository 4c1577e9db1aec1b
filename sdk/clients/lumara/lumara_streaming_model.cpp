/*
 * Writes a stream request into headers and a query string, and builds the result from the reply by
 * taking over its body and reading two values from its headers.
 */
#include "sdk/clients/lumara/lumara_streaming_model.h"

#include "sdk/core/client/json_model.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::LumaraStreaming::Model {

Http::HeaderValueCollection GetQueryResultsStreamRequest::GetHeaders() const {
    return {{"content-type", "application/json"}, {"x-vlr-api-version", "2018-03-20"}};
}

// A parameter is sent if its setter was called, even with an empty string or 0. The order here is
// not the order on the wire, because signing sorts the parameters: MaxResults is sent ahead of
// QueryExecutionId.
void GetQueryResultsStreamRequest::AddQueryStringParameters(Http::URI& uri) const {
    if (m_queryExecutionIdHasBeenSet) uri.AddQueryStringParameter("QueryExecutionId", m_queryExecutionId);
    if (m_nextTokenHasBeenSet) uri.AddQueryStringParameter("NextToken", m_nextToken);
    if (m_maxResultsHasBeenSet) uri.AddQueryStringParameter("MaxResults", std::to_string(m_maxResults));
    if (m_workGroupHasBeenSet) uri.AddQueryStringParameter("WorkGroup", m_workGroup);
    if (m_versionHasBeenSet) uri.AddQueryStringParameter("Version", m_version);
}

// Moves the body out of the reply without reading it. The body counts as set even when it is
// empty.
GetQueryResultsStreamResult::GetQueryResultsStreamResult(
    VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result)
    : m_body(result.TakeOwnershipOfPayload()), m_httpResponseCode(result.GetResponseCode()), m_bodyHasBeenSet(true) {
    const Http::HeaderValueCollection& headers = result.GetHeaderValueCollection();
    const auto updateCount = headers.find("x-vlrn-lumara-update-count");
    if (updateCount != headers.end()) {
        // A value of "12abc" gives 12. Without the header, the count stays 0 and its flag false.
        m_updateCount = Utils::StringUtils::ConvertToInt64(updateCount->second.c_str());
        m_updateCountHasBeenSet = true;
    }
    Client::JsonModel::ReadRequestId(headers, m_requestId, m_requestIdHasBeenSet);
}

}  // namespace Zuro::LumaraStreaming::Model
