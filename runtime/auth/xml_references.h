#pragma once

#include <string>
#include <string_view>

namespace Zuro::Crt::Auth {

// Appends the character an XML reference stands for, given its body between "&" and ";": one of the five
// predefined entities ("amp", "lt", "gt", "quot", "apos") or a character reference ("#233", "#xE9"), in UTF-8.
// False, with nothing appended, for a body that stands for no character XML allows (an unknown name, no
// digits, zero, a surrogate, beyond U+10FFFF).
bool AppendXmlReference(std::string& out, std::string_view body);

// The text with its references replaced by what they stand for, in one pass, so what a reference stands for
// is never read again ("&amp;lt;" reads "&lt;"). A reference that stands for nothing is left as written.
std::string DecodeXmlReferences(std::string_view written);

}  // namespace Zuro::Crt::Auth
