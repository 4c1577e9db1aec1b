/*
 * Turns parameter values into literal text for the two engines, from raw bytes, decimal text and
 * ODBC structures. The renderer classes supply what differs, namely the binary, decimal and
 * timestamp forms and the number of fraction digits. Both interval methods hand that digit count
 * to one shared function, and both timestamp methods start from the same text without a fraction.
 * Values that cannot be rendered faithfully end in an SqlException rather than in changed text.
 */
#include "src/lib/query/syntax/literal_renderer.h"

#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/interval_text.h"
#include "src/lib/conversion/value_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/zero_padded_format.h"

#include <algorithm>

namespace lumara::query::syntax {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// High half first, so 0xAB becomes "ab". The unsigned parameter keeps both indexes within 0 to 15.
void AppendHexPair(std::string& out, unsigned char byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// Keeps a quote in the text from ending the literal early: 1'2 becomes 1''2.
std::string DoubleSingleQuotes(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    for (char c : text) {
        result += c;
        if (c == '\'') result += c;
    }
    return result;
}

}  // namespace

// The minus sign goes outside the sum, so it applies to days and seconds together; the outer
// parentheses keep the expression whole wherever the caller puts it.
std::string SingleFieldIntervalLiteral(const SQL_INTERVAL_STRUCT& interval, int fraction_digits) {
    const bool negative = interval.interval_sign == SQL_TRUE;
    std::string literal = negative ? "(-(" : "(";
    if (interval.interval_type == SQL_IS_YEAR_TO_MONTH) {
        const SQL_YEAR_MONTH_STRUCT& fields = interval.intval.year_month;
        literal += "INTERVAL '" + std::to_string(uint64_t{fields.year} * 12 + fields.month) + "' MONTH";
    } else {
        const SQL_DAY_SECOND_STRUCT& fields = interval.intval.day_second;
        // Widened before multiplying, since a large hour count times 3600 would wrap in 32 bits. 2
        // hours, 3 minutes and 4 seconds give 7384.
        const uint64_t seconds = uint64_t{fields.hour} * 3600 + uint64_t{fields.minute} * 60 + fields.second;
        literal += "INTERVAL '" + std::to_string(fields.day) + "' DAY + INTERVAL '" + std::to_string(seconds);
        // Scaled in 64 bits, and only once it is known to be a fraction of a second.
        VerifyIntervalFractionFits(fields.fraction, kIntervalStructFractionDigits);
        // FormatFractionDigits takes nanoseconds. After the check above the product is at most
        // 999,999,000, so the narrowing cast below loses nothing.
        const uint64_t nanoseconds = uint64_t{fields.fraction} * 1000;
        std::string fraction = FormatFractionDigits(static_cast<uint32_t>(nanoseconds), fraction_digits);
        // For a fraction of zeros only, find_last_not_of returns npos, and adding 1 wraps to 0, so
        // the whole string is erased and no point is written. "500" becomes "5".
        fraction.erase(fraction.find_last_not_of('0') + 1);
        if (!fraction.empty()) literal += "." + fraction;
        literal += "' SECOND";
    }
    return literal + (negative ? "))" : ")");
}

// The fraction is cleared on a copy because the engines write it differently; the callers append
// their own.
std::string FormatTimestampSeconds(const SQL_TIMESTAMP_STRUCT& timestamp) {
    SQL_TIMESTAMP_STRUCT seconds = timestamp;
    seconds.fraction = 0;
    return TimestampToText(seconds, 0, false);
}

// The reserve is exact: two digits for each byte plus X and two quotes.
std::string TrinoLiteralRenderer::BinaryLiteral(std::string_view bytes) const {
    std::string literal;
    literal.reserve(bytes.size() * 2 + 3);
    literal += "X'";
    for (char byte : bytes) AppendHexPair(literal, static_cast<unsigned char>(byte));
    literal += '\'';
    return literal;
}

// The text is not parsed, so an exponent form such as 1e5 passes through as it is.
std::string TrinoLiteralRenderer::DecimalLiteral(std::string_view text) const {
    return "DECIMAL '" + DoubleSingleQuotes(text) + "'";
}

std::string TrinoLiteralRenderer::TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const {
    std::string text = FormatTimestampSeconds(timestamp);
    // Tests the uncut fraction and keeps trailing zeros: 500000000 gives ".500", and 999
    // nanoseconds still give ".000".
    if (timestamp.fraction != 0) {
        text += '.';
        text += FormatFractionDigits(timestamp.fraction, static_cast<int16_t>(TimestampFractionDigits()));
    }
    return text;
}

int TrinoLiteralRenderer::TimestampFractionDigits() const noexcept {
    return 3;
}

std::string TrinoLiteralRenderer::IntervalLiteral(const SQL_INTERVAL_STRUCT& interval) const {
    return SingleFieldIntervalLiteral(interval, TimestampFractionDigits());
}

std::string DuckDbLiteralRenderer::BinaryLiteral(std::string_view bytes) const {
    std::string literal;
    literal.reserve(bytes.size() * 4 + 8);
    literal += "BLOB '";
    for (char byte : bytes) {
        literal += "\\x";
        AppendHexPair(literal, static_cast<unsigned char>(byte));
    }
    literal += '\'';
    return literal;
}

// Derives the declared precision and scale from the text. For "-0012.500" the scale is 3, the
// integer part "0012" has 2 significant digits, and the type is DECIMAL(5,3).
std::string DuckDbLiteralRenderer::DecimalLiteral(std::string_view text) const {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    size_t point = digits.find('.');
    size_t scale = point == std::string_view::npos ? 0 : digits.size() - point - 1;
    // Without a point, find returned npos and substr takes the whole text.
    std::string_view integer_part = digits.substr(0, point);
    size_t first_significant = integer_part.find_first_not_of('0');
    size_t significant = first_significant == std::string_view::npos ? 0 : integer_part.size() - first_significant;
    // "0" and an empty text count no digits, yet the type is still declared with a precision of 1.
    size_t precision = std::max<size_t>(significant + scale, 1);
    if (precision > static_cast<size_t>(kMostDecimalDigits)) {
        static constexpr const char* kMessage = "Numeric value out of range.";
        static constexpr const char* kState = "22003";
        if (Logger::Instance().IsEnabled()) {
            LOG_NOTHROW(Logger::TRACE, "DecimalLiteral", "Exception thrown, message:", kMessage, "code:", kState);
        }
        throw SqlException(kMessage, kState, SQL_ERROR, 0);
    }
    // The original text goes into the cast, sign and leading zeros included; only the counts come
    // from the stripped views.
    return "CAST('" + DoubleSingleQuotes(text) + "' AS DECIMAL(" + std::to_string(precision) + "," +
           std::to_string(scale) + "))";
}

std::string DuckDbLiteralRenderer::TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const {
    std::string text = FormatTimestampSeconds(timestamp);
    // Asks for at least one whole microsecond. With 999 nanoseconds the six digits would all be
    // zeros, and trimming them would leave a bare point.
    if (timestamp.fraction / 1000 != 0) {
        std::string fraction =
            FormatFractionDigits(timestamp.fraction, static_cast<int16_t>(TimestampFractionDigits()));
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += '.';
        text += fraction;
    }
    return text;
}

int DuckDbLiteralRenderer::TimestampFractionDigits() const noexcept {
    return 6;
}

std::string DuckDbLiteralRenderer::IntervalLiteral(const SQL_INTERVAL_STRUCT& interval) const {
    return SingleFieldIntervalLiteral(interval, TimestampFractionDigits());
}

}  // namespace lumara::query::syntax
