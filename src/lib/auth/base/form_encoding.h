#pragma once

#include <string>

// How a form body (application/x-www-form-urlencoded, as browsers post it) carries a name or a value:
// percent-encoded, with a blank as "+".
std::string FormEncoded(const std::string& text);

// Percent-encoded text with each "%20" written as a form writes a blank, "+". An encoded "%" is "%25", so
// nothing else turns into "+".
std::string WithPlusForBlank(const std::string& encoded);
