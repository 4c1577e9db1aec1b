/*
 * Turns a stream request into its headers, and a finished reply into a result that takes over the
 * reply's stream and copies out chosen headers.
 */
#include "sdk/clients/lumara/arrow_result_stream_model.h"

#include "sdk/core/client/json_model.h"

namespace Zuro::LumaraResultStream::Model {

Http::HeaderValueCollection GetQueryResultStreamRequest::GetHeaders() const {
    Http::HeaderValueCollection headers{{"content-type", "application/json"}, {"x-vlr-api-version", "2017-05-18"}};
    if (m_rangeHasBeenSet) headers.emplace("range", m_range);
    return headers;
}

// Just the payload is moved out of the reply, so its headers are still read after that.
GetQueryResultStreamResult::GetQueryResultStreamResult(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result)
    : m_body(result.TakeOwnershipOfPayload()), m_httpResponseCode(result.GetResponseCode()), m_bodyHasBeenSet(true) {
    const Http::HeaderValueCollection& headers = result.GetHeaderValueCollection();
    // An absent header leaves string and flag alone, so a header sent empty (set, "") stays
    // distinct from one not sent.
    const auto copy = [&headers](const char* name, std::string& value, bool& has) {
        const auto found = headers.find(name);
        if (found == headers.end()) return;
        value = found->second;
        has = true;
    };
    copy("content-type", m_contentType, m_contentTypeHasBeenSet);
    copy("content-range", m_contentRange, m_contentRangeHasBeenSet);
    copy("accept-ranges", m_acceptRanges, m_acceptRangesHasBeenSet);
    Client::JsonModel::ReadRequestId(headers, m_requestId, m_requestIdHasBeenSet);
}

}  // namespace Zuro::LumaraResultStream::Model
