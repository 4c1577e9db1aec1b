#include "src/lib/auth/browser/id_token_expiry.h"

#include "src/lib/auth/base/jwt_token_util.h"
#include "src/lib/core/sql_exception.h"

#include <cctype>
#include <charconv>
#include <string_view>
#include <system_error>

namespace {

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

}  // namespace

int64_t IdTokenExpiry(const std::string& id_token, const std::string& token_name) {
    // The claim reads as text: an integer in decimal, any other number with six decimals ("%f").
    const std::string claim = JwtTokenUtil::GetClaim(id_token, "exp");
    const std::string_view text(claim);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view digits = whole.substr(whole.empty() || whole.front() != '-' ? 0 : 1);
    const bool fraction_ok = point == std::string_view::npos || AllDigits(text.substr(point + 1));
    if (!AllDigits(digits) || !fraction_ok) {
        ThrowSqlException("The \"exp\" claim of the " + token_name + " is not a number", "HY000");
    }
    int64_t seconds = 0;
    if (std::from_chars(whole.data(), whole.data() + whole.size(), seconds).ec == std::errc::result_out_of_range) {
        ThrowSqlException("The \"exp\" claim of the " + token_name + " is out of range", "HY000");
    }
    return seconds;
}
