#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/xml/xml_serializer.h"

#include <cstdint>
#include <map>
#include <string>

// What the generated model classes of the REST-XML services share when they read a reply or write a request.
// Element texts are decoded once; numbers, flags, dates and enumeration names are trimmed first; header values
// are taken as they came.
namespace Zuro::Client::XmlModel {

// The element's text with its entities decoded.
std::string Text(const Utils::Xml::XmlNode& node);
// The element's text as printed, neither decoded nor trimmed (the items of a list of texts).
std::string RawText(const Utils::Xml::XmlNode& node);
// The decoded text without surrounding white space (numbers, flags, dates, enumeration names).
std::string Trimmed(const Utils::Xml::XmlNode& node);

int32_t Int32(const Utils::Xml::XmlNode& node);
int64_t Int64(const Utils::Xml::XmlNode& node);
double Double(const Utils::Xml::XmlNode& node);
bool Bool(const Utils::Xml::XmlNode& node);
// ISO 8601; a text that does not parse gives an invalid date.
Utils::DateTime Date(const Utils::Xml::XmlNode& node);

// The header's value, when the reply holds it (names are stored lower-cased).
const std::string* Header(const Http::HeaderValueCollection& headers, const char* name);
// A date in the given form; an invalid date is logged at warning level under the tag with the message and the
// value.
Utils::DateTime HeaderDate(const std::string& value, Utils::DateFormat format, const char* tag, const char* message);
// Every header whose name begins with the prefix, keyed by the rest of its name; false when there is none.
bool PrefixedHeaders(const Http::HeaderValueCollection& headers, const std::string& prefix,
                     std::map<std::string, std::string>& values);

// Text with "&", "<", ">", '"' and "'" written as entities, for element content.
std::string Escape(const std::string& text);
// An element with already escaped content.
std::string Element(const char* name, const std::string& content);
// An element whose start tag also carries already written attributes (see Attribute).
std::string Element(const char* name, const std::string& content, const std::string& attributes);
// One attribute of a start tag, with its leading blank and its value escaped.
std::string Attribute(const char* name, const std::string& value);

}  // namespace Zuro::Client::XmlModel
