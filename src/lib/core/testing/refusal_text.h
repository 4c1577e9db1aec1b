#pragma once

#include <functional>
#include <string>

namespace testing_support {

// The text of the SqlException a check throws, after expecting its SQLSTATE to be the given one; empty when
// the check throws nothing.
std::string RefusalText(const std::function<void()>& check, const std::string& expected_state = "HY000");

}  // namespace testing_support
