/*
 * Sets the default response stream factory and stores custom headers under lower-cased names with
 * trimmed values.
 */
#include "sdk/core/velarin_web_service_request.h"

#include "sdk/core/utils/string/string_utils.h"

namespace Zuro {

VelarinWebServiceRequest::VelarinWebServiceRequest()
    : m_responseStreamFactory(Utils::Stream::DefaultResponseStreamFactory("VelarinWebServiceRequest")) {}

void VelarinWebServiceRequest::SetAdditionalCustomHeaderValue(const std::string& headerName,
                                                              const std::string& headerValue) {
    // Assigning through the index replaces an earlier value: "X-Id" followed by "x-id" leaves one
    // entry.
    m_additionalCustomHeaders[Utils::StringUtils::ToLower(headerName)] = Utils::StringUtils::Trim(headerValue);
}

}  // namespace Zuro
