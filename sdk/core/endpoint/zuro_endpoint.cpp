#include "sdk/core/endpoint/zuro_endpoint.h"

namespace Zuro::Endpoint {

std::string ZUROEndpoint::GetURL() const {
    return m_uri.GetURIString(true);
}

void ZUROEndpoint::SetURL(const std::string& url) {
    m_uri = Http::URI(url);
}

void ZUROEndpoint::ReplaceQueryString(const std::string& queryString) {
    m_uri.SetQueryString(std::string());
    m_uri.SetQueryString(queryString);
}

void ZUROEndpoint::AssignAttributes(const ResolvedEndpointAttributes& attributes) {
    m_attributes = attributes;
}

}  // namespace Zuro::Endpoint
