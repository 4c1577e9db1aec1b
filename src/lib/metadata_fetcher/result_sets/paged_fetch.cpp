#include "src/lib/metadata_fetcher/result_sets/paged_fetch.h"

#include "src/lib/driver.h"

namespace paged_fetch {

void LogEmptyPages(int count) {
    LOG_WARN("paged_fetch::FetchPagesUntilNonEmpty", "Metadata pagination:", count, "consecutive empty pages");
}

void LogEmptyPageLimit() {
    LOG_ERROR("paged_fetch::FetchPagesUntilNonEmpty", "Metadata pagination stopped after", kMaxConsecutiveEmptyPages,
              "consecutive empty pages; results may be incomplete");
}

}  // namespace paged_fetch
