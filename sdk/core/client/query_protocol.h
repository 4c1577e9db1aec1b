#pragma once

#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/xml/xml_serializer.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Zuro::Client::QueryProtocol {

// The form body of a query-protocol request: "key=value&" pairs, values URL-encoded, keys written as they
// are (their dots and list numbers are part of the protocol).
void AppendField(std::string& body, std::string_view key, const std::string& value);
void AppendField(std::string& body, std::string_view key, int64_t value);
void AppendField(std::string& body, std::string_view key, bool value);
void AppendField(std::string& body, std::string_view key, const Utils::DateTime& value);
// A list that is set but holds nothing: its key with an empty value.
void AppendEmptyList(std::string& body, std::string_view key);
// The key of element `index` (from 0) of a list: "<key>.member.<index + 1>".
std::string MemberKey(std::string_view key, std::size_t index);

// Reading the members of an XML reply, each from its element's text as printed by the XML layer.
// The first child element of that name, a null node when there is none.
inline Utils::Xml::XmlNode Child(const Utils::Xml::XmlNode& node, const char* name) {
    return node.IsNull() ? node : node.FirstChild(name);
}
std::string ReadString(const Utils::Xml::XmlNode& node);
// 0 when the text holds no number.
int32_t ReadInt32(const Utils::Xml::XmlNode& node);
int64_t ReadInt64(const Utils::Xml::XmlNode& node);
bool ReadBool(const Utils::Xml::XmlNode& node);
// An ISO 8601 time; an invalid date-time when the text is not one.
Utils::DateTime ReadDateTime(const Utils::Xml::XmlNode& node);
// The "entry" children of a map element, each with its "key" and "value" texts taken as printed (no
// entity decoding, no trimming); a later entry of one key wins.
void ReadStringMap(const Utils::Xml::XmlNode& node, std::map<std::string, std::string>& into);

}  // namespace Zuro::Client::QueryProtocol
