#include "sdk/clients/strova/strova_error_marshaller.h"

#include "sdk/clients/strova/strova_errors.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/utils/xml/xml_serializer.h"

#include <istream>

namespace Zuro::Client {
namespace {

constexpr char kBodyErrorMessage[] = "Error in body of the response";

std::string ChildText(const Utils::Xml::XmlNode& node, const char* name) {
    const Utils::Xml::XmlNode child = node.FirstChild(name);
    return child.IsNull() ? std::string() : Utils::Xml::DecodeEscapedXmlText(child.GetText());
}

// The host of a URI text; a text without a scheme is read as a host with an optional port and path.
std::string HostOf(const std::string& text) {
    if (text.empty()) return {};
    const Http::URI uri(text.find("://") == std::string::npos ? "https://" + text : text);
    return uri.GetAuthority();
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

StrovaErrorMarshaller::StrovaErrorMarshaller(const std::string& endpointOverride)
    : m_overrideHost(Utils::StringUtils::ToLower(HostOf(endpointOverride))) {}

ZUROError<CoreErrors> StrovaErrorMarshaller::Marshall(const Http::HttpResponse& response) const {
    if (response.GetResponseCode() != Http::HttpResponseCode::OK) return XmlErrorMarshaller::Marshall(response);
    std::iostream& body = response.GetResponseBody();
    if (!body.good()) return ZUROError<CoreErrors>(CoreErrors::INVALID_PARAMETER_VALUE, "", kBodyErrorMessage, false);
    std::string message = kBodyErrorMessage;
    std::string code;
    std::string requestId;
    const std::streampos position = body.tellg();
    const Utils::Xml::XmlDocument document = Utils::Xml::XmlDocument::CreateFromXmlStream(body);
    body.clear();
    body.seekg(position);
    const Utils::Xml::XmlNode root = document.GetRootElement();
    if (document.WasParseSuccessful() && !root.IsNull() && root.GetName() == "Error") {
        if (!root.FirstChild("Message").IsNull()) message = ChildText(root, "Message");
        code = ChildText(root, "Code");
        requestId = ChildText(root, "RequestId");
    }
    ZUROError<CoreErrors> error = FindErrorByName(code.c_str());
    error.SetMessage(message);
    error.SetRequestId(requestId);
    error.SetResponseCode(response.GetResponseCode());
    error.SetResponseHeaders(response.GetHeaders());
    return error;
}

ZUROError<CoreErrors> StrovaErrorMarshaller::FindErrorByName(const char* exceptionName) const {
    ZUROError<CoreErrors> error = Strova::StrovaErrorMapper::GetErrorForName(exceptionName);
    if (error.GetErrorType() != CoreErrors::UNKNOWN) return error;
    return XmlErrorMarshaller::FindErrorByName(exceptionName);
}

std::string StrovaErrorMarshaller::RegionFromError(const ZUROError<CoreErrors>& error) const {
    const Http::HeaderValueCollection& headers = error.GetResponseHeaders();
    if (const auto region = headers.find("x-vlr-bucket-region"); region != headers.end()) return region->second;
    const Utils::Xml::XmlNode root = error.GetXmlPayload().GetRootElement();
    if (!root.IsNull() && !root.FirstChild("Region").IsNull()) return ChildText(root, "Region");
    const auto location = headers.find("location");
    if (location == headers.end()) return {};
    const std::string host = HostOf(location->second);
    const std::string suffix = kServiceDomainSuffix;
    const std::size_t at = host.find(suffix);
    if (host.size() < suffix.size() || at == std::string::npos || at == 0) return {};
    const std::size_t dot = host.rfind('.', at - 1);
    std::string candidate = host.substr(dot == std::string::npos ? 0 : dot + 1,
                                        at - (dot == std::string::npos ? 0 : dot + 1));
    if (candidate.compare(0, 7, "strova-") == 0) candidate.erase(0, 7);
    if (candidate.size() > 4 && candidate.compare(0, 5, "fips-") == 0) candidate.erase(0, 5);
    return candidate;
}

std::string StrovaErrorMarshaller::EndpointFromError(const ZUROError<CoreErrors>& error) const {
    std::string host;
    const Http::HeaderValueCollection& headers = error.GetResponseHeaders();
    if (const auto location = headers.find("location"); location != headers.end()) {
        host = HostOf(location->second);
    } else {
        const Utils::Xml::XmlNode root = error.GetXmlPayload().GetRootElement();
        if (!root.IsNull() && !root.FirstChild("Endpoint").IsNull()) host = HostOf(ChildText(root, "Endpoint"));
    }
    return IsAcceptedRedirectHost(host) ? host : std::string();
}

bool StrovaErrorMarshaller::IsAcceptedRedirectHost(const std::string& host) const {
    if (host.empty()) return false;
    const std::string lower = Utils::StringUtils::ToLower(host);
    if (!m_overrideHost.empty()) return lower == m_overrideHost || EndsWith(lower, "." + m_overrideHost);
    return EndsWith(lower, kServiceDomainSuffix);
}

}  // namespace Zuro::Client
