#pragma once

#include <string>

// How a form body (application/x-www-form-urlencoded, as browsers post it) carries a name or a value:
// percent-encoded (every byte but the letters, digits and "-", ".", "_", "~" as "%" and two upper-case
// hexadecimal digits), with a blank as "+". Appended to `form` in place, with no text of its own in
// between: the value may be a password, and the caller, which wipes `form`, holds the only copy.
void AppendFormEncoded(std::string& form, const std::string& text);
// The most bytes AppendFormEncoded adds for `text`.
std::size_t FormEncodedSizeLimit(const std::string& text);
