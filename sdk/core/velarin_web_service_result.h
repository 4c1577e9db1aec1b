#pragma once

#include "sdk/core/http/http_types.h"

#include <utility>

namespace Zuro {

// What a protocol layer hands to a generated operation: the parsed payload with the reply's headers and
// status. A failed call carries a default one (status -1).
template <typename PAYLOAD_TYPE>
class VelarinWebServiceResult {
public:
    VelarinWebServiceResult() = default;
    VelarinWebServiceResult(PAYLOAD_TYPE&& payload, Http::HeaderValueCollection&& headers,
                            Http::HttpResponseCode responseCode)
        : m_payload(std::move(payload)), m_responseHeaders(std::move(headers)), m_responseCode(responseCode) {}

    const PAYLOAD_TYPE& GetPayload() const { return m_payload; }
    PAYLOAD_TYPE TakeOwnershipOfPayload() { return std::move(m_payload); }
    const Http::HeaderValueCollection& GetHeaderValueCollection() const { return m_responseHeaders; }
    Http::HttpResponseCode GetResponseCode() const { return m_responseCode; }

private:
    PAYLOAD_TYPE m_payload{};
    Http::HeaderValueCollection m_responseHeaders;
    Http::HttpResponseCode m_responseCode = Http::HttpResponseCode::REQUEST_NOT_MADE;
};

}  // namespace Zuro
