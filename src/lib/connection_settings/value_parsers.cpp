#include "src/lib/connection_settings/value_parsers.h"

#include "src/lib/core/sql_exception.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Matches [+-]digits[.digits][(e|E)[+-]digits] over the whole text.
bool IsDecimalNumber(std::string_view text) {
    std::size_t at = 0;
    auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && IsDigit(text[at])) ++at;
        return at > start;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (!digits()) return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!digits()) return false;
    }
    return at == text.size();
}

// Length of the well-formed UTF-8 sequence starting at the text's first byte, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto in = [](unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3, second_low = 0xA0;
    } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3, second_high = 0x9F;
    } else if (lead == 0xF0) {
        length = 4, second_low = 0x90;
    } else if (in(lead, 0xF1, 0xF3)) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4, second_high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || !in(byte(1), second_low, second_high)) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    }
    return length;
}

}  // namespace

IntegerParse ParseLeadingInt32(std::string_view text, int32_t& result) {
    std::size_t at = 0;
    while (at < text.size() && IsClassicBlank(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t digits_start = at;
    int64_t magnitude = 0;
    bool out_of_range = false;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        if (!out_of_range) magnitude = magnitude * 10 + (text[at] - '0');
        out_of_range = out_of_range || magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1;
    }
    if (at == digits_start) return IntegerParse::kNoDigits;
    const int64_t value = negative ? -magnitude : magnitude;
    if (out_of_range || value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        return IntegerParse::kOutOfRange;
    }
    result = static_cast<int32_t>(value);
    return at == text.size() ? IntegerParse::kOk : IntegerParse::kTrailingText;
}

std::optional<double> ParseDouble(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsClassicBlank(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && IsClassicBlank(static_cast<unsigned char>(text[end - 1]))) --end;
    const std::string_view number(text.data() + begin, end - begin);
    if (number.empty() || !IsDecimalNumber(number)) return std::nullopt;

    std::istringstream stream{std::string(number)};
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    if (stream.fail() || !std::isfinite(value) || value < 1) return std::nullopt;
    return value;
}

uint64_t ParseQueryTimeout(std::string_view text) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (!IsDigit(c) || value > (kMax - digit) / 10) {
            ThrowSqlException("QueryTimeout must be a whole number of seconds between 0 and " + std::to_string(kMax) +
                                  ". Use 0 to disable the statement timeout.",
                              "HY000");
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string SanitizeForLog(std::string_view text) {
    constexpr std::size_t kMaxCharacters = 32;
    std::string out;
    std::size_t characters = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (characters == kMaxCharacters) {
            out += "...";
            break;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        if (length == 0) {
            out += '?';
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
        ++characters;
    }
    return out;
}

SettingsMap ApplyLegacyKeyAliases(SettingsMap pairs) {
    const auto legacy = pairs.find("UseSQLUnicodeTypes");
    if (legacy != pairs.end() && pairs.find("UseWCharForStringTypes") == pairs.end()) {
        pairs.emplace("UseWCharForStringTypes", legacy->second);
    }
    return pairs;
}
