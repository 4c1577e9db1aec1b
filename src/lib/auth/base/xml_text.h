#pragma once

#include <string>

// The text of an XML element as it reads, from the text as written: the five predefined entity references
// ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;") and the character references ("&#233;", "&#xE9;") replaced
// by the characters they stand for (UTF-8), in one pass, so what a reference stands for is never read again
// ("&amp;lt;" reads "&lt;"). A reference that stands for no character XML allows (an unknown name, no digits,
// zero, a surrogate, beyond U+10FFFF) is left as written.
std::string DecodeXmlReferences(const std::string& written);
