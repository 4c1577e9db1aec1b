/*
 * Reads one type parameter by trimming blanks, taking off one minus sign and gathering the digits
 * in 64 bits.
 */
#include "src/lib/query/syntax/type_parameter.h"

#include "src/lib/core/ascii_classes.h"

#include <limits>

namespace lumara::catalog {
namespace {

bool IsBlank(char c) {
    return IsAsciiSpace(c);
}

}  // namespace

std::optional<int32_t> ParseTypeParameter(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so a long text stops before 64 bits can overflow. With a minus
        // sign 2147483648 passes here, and the negative check below turns it away.
        if (value > std::numeric_limits<int32_t>::max() + (negative ? 1LL : 0LL)) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace lumara::catalog
