/*
 * Writes the key=value pairs of a query-protocol form body and reads typed values back out of XML
 * reply elements. The AppendField overloads all end in AppendRaw, while the number, bool and date
 * readers share one decode-and-trim step.
 */
#include "sdk/core/client/query_protocol.h"

#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Client::QueryProtocol {

namespace {

// Expects a value that is already encoded. Each pair ends in "&", so calls can follow one another
// without checking what the body holds, and a finished body ends in "&" too.
void AppendRaw(std::string& body, std::string_view key, const std::string& encodedValue) {
    body.append(key);
    body += '=';
    body += encodedValue;
    body += '&';
}

// The element's text, entities decoded and surrounding white space removed.
std::string TrimmedText(const Utils::Xml::XmlNode& node) {
    return Utils::StringUtils::Trim(ReadString(node));
}

}  // namespace

void AppendField(std::string& body, std::string_view key, const std::string& value) {
    AppendRaw(body, key, Utils::StringUtils::URLEncode(value));
}

void AppendField(std::string& body, std::string_view key, int64_t value) {
    AppendRaw(body, key, std::to_string(value));
}

// Pass text values as std::string: a bare string literal converts to bool in preference and would
// be written as "true".
void AppendField(std::string& body, std::string_view key, bool value) {
    AppendRaw(body, key, value ? "true" : "false");
}

// Goes through the text overload because an ISO 8601 time contains colons, which have to be
// URL-encoded.
void AppendField(std::string& body, std::string_view key, const Utils::DateTime& value) {
    AppendField(body, key, value.ToGmtString(Utils::DateFormat::ISO_8601));
}

void AppendEmptyList(std::string& body, std::string_view key) {
    AppendRaw(body, key, "");
}

// Numbering starts at 1 on the wire, so key "Names" with index 0 gives "Names.member.1".
std::string MemberKey(std::string_view key, std::size_t index) {
    std::string member(key);
    member += ".member.";
    member += std::to_string(index + 1);
    return member;
}

// Keeps surrounding white space, unlike the number, bool and date readers.
std::string ReadString(const Utils::Xml::XmlNode& node) {
    return Utils::Xml::DecodeEscapedXmlText(node.GetText());
}

int32_t ReadInt32(const Utils::Xml::XmlNode& node) {
    return Utils::StringUtils::ConvertToInt32(TrimmedText(node).c_str());
}

int64_t ReadInt64(const Utils::Xml::XmlNode& node) {
    return Utils::StringUtils::ConvertToInt64(TrimmedText(node).c_str());
}

bool ReadBool(const Utils::Xml::XmlNode& node) {
    return Utils::StringUtils::ConvertToBool(TrimmedText(node).c_str());
}

Utils::DateTime ReadDateTime(const Utils::Xml::XmlNode& node) {
    return Utils::DateTime(TrimmedText(node), Utils::DateFormat::ISO_8601);
}

void ReadStringMap(const Utils::Xml::XmlNode& node, std::map<std::string, std::string>& into) {
    // Entries are added to what the map already holds; it is not cleared first.
    for (Utils::Xml::XmlNode entry = node.FirstChild("entry"); !entry.IsNull(); entry = entry.NextNode("entry")) {
        into[entry.FirstChild("key").GetText()] = entry.FirstChild("value").GetText();
    }
}

}  // namespace Zuro::Client::QueryProtocol
