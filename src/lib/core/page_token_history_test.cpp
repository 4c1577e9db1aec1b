/*
 * Follows a listing by hand: new tokens pass, empty ones may repeat, and a known one throws with
 * the listing and the token in its message.
 */
#include "src/lib/core/page_token_history.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

TEST(PageTokenHistoryTest, ASecondSightingOfATokenEndsTheListingNamingIt) {
    PageTokenHistory history;
    history.Remember("A", "GetQueryResults");
    history.Remember("B", "GetQueryResults");
    // The empty token ends a listing: it may come any number of times.
    history.Remember("", "GetQueryResults");
    history.Remember("", "GetQueryResults");
    try {
        // "B" came in between, so a token is compared with all earlier ones, not just the last.
        history.Remember("A", "GetQueryResults");
        FAIL() << "a repeated token was accepted";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_NE(std::string(error.what()).find("GetQueryResults answered the page token \"A\" a second time"),
                  std::string::npos)
            << error.what();
    }
    // After Clear the same token counts as new.
    history.Clear();
    EXPECT_NO_THROW(history.Remember("A", "GetQueryResults"));
}
