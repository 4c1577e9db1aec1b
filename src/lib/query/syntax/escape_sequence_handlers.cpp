#include "src/lib/query/syntax/escape_sequence_handlers.h"

#include <map>

namespace lumara::query::syntax {

std::string_view EscapeSequenceHandlers::StandardLiteralKeyword(std::string_view type) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& keywords = *new const std::map<std::string_view, std::string_view, CaseInsensitiveLess>{
        {"d", "DATE"}, {"t", "TIME"}, {"ts", "TIMESTAMP"}, {"interval", "INTERVAL"}, {"escape", "ESCAPE"},
    };
    auto found = keywords.find(type);
    return found == keywords.end() ? std::string_view() : found->second;
}

const std::vector<uint64_t>& EscapeSequenceHandlers::EmptyOrder() {
    // Never destroyed: a query still being translated as the process exits reads it.
    static const auto& empty = *new const std::vector<uint64_t>;
    return empty;
}

const std::vector<uint64_t>& EscapeSequenceHandlers::ArgumentOrder(std::string_view) const {
    return EmptyOrder();
}

}  // namespace lumara::query::syntax
