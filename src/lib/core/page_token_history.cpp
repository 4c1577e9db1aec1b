/*
 * Keeps one listing's tokens in a set, whose insert both records a token and tells whether it was
 * there before.
 */
#include "src/lib/core/page_token_history.h"

#include "src/lib/core/sql_exception.h"

void PageTokenHistory::Remember(const std::string& token, std::string_view listing) {
    if (token.empty() || seen_.insert(token).second) return;
    ThrowSqlException(std::string(listing) + " answered the page token \"" + token +
                          "\" a second time; the listing stops here instead of reading the same pages again",
                      "HY000");
}
