/*
 * Runs a check and hands back its refusal message; a wrong SQLSTATE fails the test but still
 * returns the text.
 */
#include "src/lib/core/testing/refusal_text.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

namespace testing_support {

std::string RefusalText(const std::function<void()>& check, const std::string& expected_state) {
    try {
        check();
    } catch (const SqlException& error) {
        EXPECT_EQ(expected_state, error.GetSqlState());
        return error.what();
    }
    return {};
}

}  // namespace testing_support
