#pragma once

#include <string>

// How a form body (application/x-www-form-urlencoded, as browsers post it) carries a name or a value:
// percent-encoded, with a blank as "+".
std::string FormEncoded(const std::string& text);
