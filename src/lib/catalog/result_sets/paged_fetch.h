#pragma once

#include "src/lib/catalog/paged_result.h"

#include <cstdint>
#include <string>

// Where a catalog result stands in one listing level (catalogs, schemas, tables): the current page, the
// current item in it, and whether the level's last page has been seen.
template <typename Item>
struct LevelState {
    PagedResult<Item> page;
    bool exhausted = false;
    int32_t index = -1;

    void Reset() {
        page = {};
        exhausted = false;
        index = -1;
    }
    bool HasNextItem() const { return index + 1 < static_cast<int32_t>(page.items.size()); }
};

namespace lumara::paged_fetch {

inline constexpr int kEmptyPageWarningInterval = 100;
inline constexpr int kMaxConsecutiveEmptyPages = 2000;

void LogEmptyPages(int count);
void LogEmptyPageLimit();

// Fetches further pages of the level from its next token until a page has items (true) or the level is
// exhausted (false). A service that keeps answering empty pages with a token is given up on after 2000.
template <typename Item, typename Fetch>
bool FetchPagesUntilNonEmpty(LevelState<Item>& level, Fetch&& fetch) {
    int count = 0;
    while (!level.exhausted) {
        level.page = fetch(level.page.next_token);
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
