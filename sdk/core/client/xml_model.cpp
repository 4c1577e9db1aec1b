#include "sdk/core/client/xml_model.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <cstdlib>

namespace Zuro::Client::XmlModel {

using Utils::StringUtils;

std::string Text(const Utils::Xml::XmlNode& node) { return Utils::Xml::DecodeEscapedXmlText(node.GetText()); }

std::string RawText(const Utils::Xml::XmlNode& node) { return node.GetText(); }

std::string Trimmed(const Utils::Xml::XmlNode& node) { return StringUtils::Trim(Text(node)); }

int32_t Int32(const Utils::Xml::XmlNode& node) { return StringUtils::ConvertToInt32(Trimmed(node).c_str()); }

int64_t Int64(const Utils::Xml::XmlNode& node) { return StringUtils::ConvertToInt64(Trimmed(node).c_str()); }

double Double(const Utils::Xml::XmlNode& node) { return std::strtod(Trimmed(node).c_str(), nullptr); }

bool Bool(const Utils::Xml::XmlNode& node) { return StringUtils::ConvertToBool(Trimmed(node).c_str()); }

Utils::DateTime Date(const Utils::Xml::XmlNode& node) {
    return Utils::DateTime(Trimmed(node), Utils::DateFormat::ISO_8601);
}

const std::string* Header(const Http::HeaderValueCollection& headers, const char* name) {
    const auto found = headers.find(name);
    return found != headers.end() ? &found->second : nullptr;
}

Utils::DateTime HeaderDate(const std::string& value, Utils::DateFormat format, const char* tag, const char* message) {
    Utils::DateTime date(value, format);
    if (!date.WasParseSuccessful()) ZURO_LOGSTREAM_WARN(tag, message << value);
    return date;
}

bool PrefixedHeaders(const Http::HeaderValueCollection& headers, const std::string& prefix,
                     std::map<std::string, std::string>& values) {
    bool found = false;
    for (auto it = headers.lower_bound(prefix); it != headers.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        values[it->first.substr(prefix.size())] = it->second;
        found = true;
    }
    return found;
}

std::string Escape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            case '\r': escaped += "&#xD;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string Element(const char* name, const std::string& content) { return Element(name, content, {}); }

std::string Element(const char* name, const std::string& content, const std::string& attributes) {
    return std::string("<") + name + attributes + ">" + content + "</" + name + ">";
}

std::string Attribute(const char* name, const std::string& value) {
    std::string attribute = std::string(" ") + name + "=\"";
    // A reader turns line feeds and tabs in an attribute value into blanks unless they are written as references.
    for (const char c : Escape(value)) {
        if (c == '\n') {
            attribute += "&#xA;";
        } else if (c == '\t') {
            attribute += "&#x9;";
        } else {
            attribute += c;
        }
    }
    return attribute + "\"";
}

}  // namespace Zuro::Client::XmlModel
