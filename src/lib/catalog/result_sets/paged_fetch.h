#pragma once

#include "src/lib/catalog/paged_result.h"
#include "src/lib/core/page_token_history.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

inline constexpr std::string_view kCatalogListing = "The catalog listing";

// Where a catalog result stands in one listing level (catalogs, schemas, tables): the current page, the
// current item in it, whether the level's last page has been seen, and the tokens the listing has followed.
template <typename Item>
struct LevelState {
    PagedResult<Item> page;
    bool exhausted = false;
    int32_t index = -1;
    PageTokenHistory tokens;

    void Reset() {
        page = {};
        exhausted = false;
        index = -1;
        tokens.Clear();
    }
    // A new listing of the level, whose first page is `first`.
    void Start(PagedResult<Item> first) {
        Reset();
        page = std::move(first);
        exhausted = page.next_token.empty();
        tokens.Remember(page.next_token, kCatalogListing);
    }
    bool HasNextItem() const { return index + 1 < static_cast<int32_t>(page.items.size()); }
};

namespace lumara::paged_fetch {

inline constexpr int kEmptyPageWarningInterval = 100;
inline constexpr int kMaxConsecutiveEmptyPages = 2000;

void LogEmptyPages(int count);
void LogEmptyPageLimit();

// Fetches further pages of the level from its next token until a page has items (true) or the level is
// exhausted (false). A service that keeps answering empty pages with a token is given up on after 2000; a
// token the listing followed before ends it with an error.
template <typename Item, typename Fetch>
bool FetchPagesUntilNonEmpty(LevelState<Item>& level, Fetch&& fetch) {
    int count = 0;
    while (!level.exhausted) {
        if (level.page.next_token.empty()) level.tokens.Clear();
        level.page = fetch(level.page.next_token);
        level.tokens.Remember(level.page.next_token, kCatalogListing);
        level.index = -1;
        level.exhausted = level.page.next_token.empty();
        if (!level.page.items.empty()) return true;
        ++count;
        if (count % kEmptyPageWarningInterval == 0) LogEmptyPages(count);
        if (level.exhausted) return false;
        if (count >= kMaxConsecutiveEmptyPages) {
            level.exhausted = true;
            LogEmptyPageLimit();
            return false;
        }
    }
    return false;
}

}  // namespace lumara::paged_fetch
