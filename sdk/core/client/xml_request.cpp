#include "sdk/core/client/xml_request.h"

#include "sdk/core/http/uri.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/utils/xml/xml_serializer.h"

#include <istream>

namespace Zuro::Client {

bool HoldsErrorDocument(std::iostream& body) {
    const std::streampos position = body.tellg();
    const Utils::Xml::XmlDocument document = Utils::Xml::XmlDocument::CreateFromXmlStream(body);
    body.clear();
    body.seekg(position);
    if (!document.WasParseSuccessful()) return false;
    const Utils::Xml::XmlNode root = document.GetRootElement();
    return !root.IsNull() && root.GetName() == "Error";
}

void AddExtraQueryParameters(Http::URI& uri, const std::map<std::string, std::string>& parameters) {
    for (const auto& [name, value] : parameters) {
        if (name.compare(0, 2, "x-") == 0 && !value.empty()) {
            uri.AddQueryStringParameter(name.c_str(), value);
        }
    }
}

std::string EncodedPath(const std::string& path) {
    std::string encoded;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        encoded += Utils::StringUtils::URLEncode(path.substr(start, slash - start)) + "/";
        start = slash + 1;
    }
    return encoded + Utils::StringUtils::URLEncode(path.substr(start));
}

}  // namespace Zuro::Client
