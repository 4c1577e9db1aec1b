#include "src/lib/query/syntax/escape_sequence_handlers.h"

#include <map>

namespace lumara::query::syntax {

bool EscapeSequenceHandlers::AppendLiteralKeyword(std::string_view type, std::string& output) {
    static const std::map<std::string_view, std::string_view, CaseInsensitiveLess> keywords{
        {"d", "DATE"}, {"t", "TIME"}, {"ts", "TIMESTAMP"}, {"interval", "INTERVAL"}, {"escape", "ESCAPE"},
    };
    auto found = keywords.find(type);
    if (found == keywords.end()) return false;
    output += found->second;
    return true;
}

const std::vector<uint64_t>& EscapeSequenceHandlers::EmptyOrder() {
    static const std::vector<uint64_t> empty;
    return empty;
}

const std::vector<uint64_t>& EscapeSequenceHandlers::ArgumentOrder(std::string_view) const {
    return EmptyOrder();
}

}  // namespace lumara::query::syntax
