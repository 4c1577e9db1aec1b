#include "src/lib/catalog/result_sets/paged_fetch.h"

#include "src/lib/core/logger.h"

namespace lumara::paged_fetch {

void LogEmptyPages(int count) {
    LOG_WARN("lumara::paged_fetch::FetchPagesUntilNonEmpty", "Metadata pagination:", count, "consecutive empty pages");
}

void LogEmptyPageLimit() {
    LOG_ERROR("lumara::paged_fetch::FetchPagesUntilNonEmpty", "Metadata pagination stopped after",
              kMaxConsecutiveEmptyPages, "consecutive empty pages; results may be incomplete");
}

}  // namespace lumara::paged_fetch
