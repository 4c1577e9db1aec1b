/*
 * Checks ParseTypeParameter at its edges: surrounding blanks, negative zero, the largest 32-bit
 * value and texts that must yield nothing.
 */
#include "src/lib/query/syntax/type_parameter.h"

#include <gtest/gtest.h>

namespace lumara::catalog {
namespace {

TEST(ParseTypeParameterTest, ReadsNonNegativeThirtyTwoBitValues) {
    EXPECT_EQ(ParseTypeParameter("10"), 10);
    EXPECT_EQ(ParseTypeParameter(" \t18 \n"), 18);
    EXPECT_EQ(ParseTypeParameter("-0"), 0);
    EXPECT_EQ(ParseTypeParameter("-000"), 0);
    EXPECT_EQ(ParseTypeParameter("2147483647"), 2147483647);
    // The twenty-digit text exceeds 64 bits as well, so it must be refused midway.
    for (const char* text : {"", "  ", "-", "-1", "+1", "1 0", "1a", "2147483648", "99999999999999999999", "0x10"}) {
        EXPECT_FALSE(ParseTypeParameter(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace lumara::catalog
