/*
 * Text helpers on plain bytes: case, trimming, splitting and joining, URL escapes, numbers and
 * UTF-16. Case and blanks are judged by ASCII ranges alone, so results do not depend on the
 * process locale and bytes of multi-byte UTF-8 characters pass through unchanged. Functions that
 * take a source pointer treat null as empty text, giving an empty string, false or 0.
 */
#include "sdk/core/utils/string/string_utils.h"

#include "compat/unicode/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Zuro::Utils {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool IsSpaceAscii(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Gives -1 for a non-digit, the terminating NUL included, which URLDecode relies on to stop at the
// end of its input.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string StringUtils::ToLower(const char* source) {
    std::string copy(source != nullptr ? source : "");
    std::transform(copy.begin(), copy.end(), copy.begin(), LowerAscii);
    return copy;
}

std::string StringUtils::ToUpper(const char* source) {
    std::string copy(source != nullptr ? source : "");
    std::transform(copy.begin(), copy.end(), copy.begin(), UpperAscii);
    return copy;
}

// Null compares equal to an empty string, since ToLower turns both into one.
bool StringUtils::CaselessCompare(const char* value1, const char* value2) {
    return ToLower(value1) == ToLower(value2);
}

// The size check must come first: std::equal is given no end for the second string. Unlike the
// pointer overload, this one also compares what follows an embedded NUL.
bool StringUtils::CaselessCompare(const std::string& value1, const std::string& value2) {
    return value1.size() == value2.size() && std::equal(value1.begin(), value1.end(), value2.begin(),
                                                        [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

std::string StringUtils::Trim(const char* source) {
    if (source == nullptr) return {};
    std::string_view text(source);
    while (!text.empty() && IsSpaceAscii(text.back())) text.remove_suffix(1);
    while (!text.empty() && IsSpaceAscii(text.front())) text.remove_prefix(1);
    return std::string(text);
}

std::vector<std::string> StringUtils::Split(const std::string& toSplit, char splitOn, SplitOptions option) {
    return Split(toSplit, splitOn, std::numeric_limits<std::size_t>::max(), option);
}

// Cuts pieces off the front until one part is left to fill, then takes the rest whole: "a,b,c"
// into 2 parts gives "a" and "b,c". Empty input gives no parts in every mode.
std::vector<std::string> StringUtils::Split(const std::string& toSplit, char splitOn, std::size_t numOfTargetParts,
                                            SplitOptions option) {
    std::vector<std::string> parts;
    if (toSplit.empty()) return parts;
    // This mode ignores the part limit and drops only an empty piece at the very end: "a,,b,"
    // gives "a", "" and "b".
    if (option == SplitOptions::KeepEmptySegments) {
        std::size_t start = 0;
        for (std::size_t pos = toSplit.find(splitOn); pos != std::string::npos; pos = toSplit.find(splitOn, start)) {
            parts.emplace_back(toSplit, start, pos - start);
            start = pos + 1;
        }
        if (start < toSplit.size()) parts.emplace_back(toSplit, start);
        return parts;
    }
    const bool keepEmpty = option == SplitOptions::KeepEmpty;
    // A limit of 1 gives 0 here, so the loop is skipped and the whole text is the remainder.
    const std::size_t pieceLimit = numOfTargetParts - 1;  // 0 wraps to "no limit"
    std::size_t start = 0;
    while (parts.size() < pieceLimit && start < toSplit.size()) {
        std::size_t pos = toSplit.find(splitOn, start);
        const std::size_t pieceEnd = pos == std::string::npos ? toSplit.size() : pos;
        // Skipped empty pieces do not count towards the limit.
        if (keepEmpty || pieceEnd > start) parts.emplace_back(toSplit, start, pieceEnd - start);
        start = pos == std::string::npos ? toSplit.size() : pos + 1;
    }
    // The remainder stops at a 0xFF byte, which the stream read it mirrors takes as the end of input.
    const std::size_t end = std::min(toSplit.size(), toSplit.find('\xFF', start));
    if (start >= end) {
        // A closing delimiter ends the loop with nothing after it, so the empty last part is added
        // here: "a," gives "a" and "".
        if (keepEmpty && toSplit.back() == splitOn) parts.emplace_back();
        return parts;
    }
    std::string remainder = toSplit.substr(start, end - start);
    if (keepEmpty) {
        parts.push_back(std::move(remainder));
    } else {
        // Delimiters in front of the remainder are dropped, later ones stay: "a,,b," into 2 parts
        // gives "a" and "b,".
        const std::size_t firstKept = remainder.find_first_not_of(splitOn);
        if (firstKept != std::string::npos) parts.push_back(remainder.substr(firstKept));
    }
    return parts;
}

// Empty lines are left out, and a carriage return before the line feed stays in its line.
std::vector<std::string> StringUtils::SplitOnLine(const std::string& toSplit) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= toSplit.size()) {
        std::size_t pos = toSplit.find('\n', start);
        if (pos == std::string::npos) pos = toSplit.size();
        if (pos > start) lines.emplace_back(toSplit, start, pos - start);
        start = pos + 1;
    }
    return lines;
}

std::string StringUtils::Join(char delimiter, const std::vector<std::string>& toJoin) {
    std::string result;
    for (const auto& part : toJoin) {
        // Tests the result and not the index, so empty parts at the front add no delimiter: "",
        // "a", "", "b" joined with ',' gives "a,,b".
        if (result.empty()) {
            result = part;
        } else {
            result += delimiter;
            result += part;
        }
    }
    return result;
}

void StringUtils::Replace(std::string& target, const char* searchTarget, const char* replaceWith) {
    // An empty search text would match at every position and the loop would never end.
    if (searchTarget == nullptr || replaceWith == nullptr || *searchTarget == '\0') return;
    const std::size_t searchLength = std::strlen(searchTarget);
    const std::size_t replaceLength = std::strlen(replaceWith);
    std::size_t pos = 0;
    while ((pos = target.find(searchTarget, pos, searchLength)) != std::string::npos) {
        target.replace(pos, searchLength, replaceWith, replaceLength);
        // Steps over the inserted text, so replacing "a" with "aa" does not match its own output
        // again.
        pos += replaceLength;
    }
}

std::string StringUtils::URLEncode(const char* unsafe) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    if (unsafe == nullptr) return encoded;
    for (const char* p = unsafe; *p != '\0'; ++p) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F as
        // well: 0xE9 becomes "%E9".
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 0x0F];
        }
    }
    return encoded;
}

std::string StringUtils::URLDecode(const char* safe) {
    std::string decoded;
    if (safe == nullptr) return decoded;
    const char* p = safe;
    while (*p != '\0') {
        if (*p == '+') {
            decoded += ' ';
            ++p;
        } else if (*p == '%') {
            // The digits are looked at one by one: a '%' keeps only the bytes looked at before the first
            // that is no digit, so an escape right after it is still decoded.
            const int high = HexValue(p[1]);
            // The second digit is read only if the first was one, so a '%' at the end of the text
            // does not cause a read past the NUL.
            const int low = high >= 0 ? HexValue(p[2]) : -1;
            if (low >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
                decoded += static_cast<char>(high * 16 + low);
                p += 3;
                continue;
            }
            decoded += '%';
            ++p;
            const int examined = high >= 0 ? 2 : 1;
            for (int i = 0; i < examined && *p != '\0'; ++i) decoded += *p++;
        } else {
            decoded += *p++;
        }
    }
    return decoded;
}

// Accepts "true" in any case and exactly "1"; other text, such as "yes" or " 1", is false.
bool StringUtils::ConvertToBool(const char* source) {
    if (source == nullptr) return false;
    return ToLower(source) == "true" || std::strcmp(source, "1") == 0;
}

int32_t StringUtils::ConvertToInt32(const char* source) {
    if (source == nullptr) return 0;
    // Saturates at the 32-bit limits, as strtol does where long has 32 bits.
    const long long value = std::strtoll(source, nullptr, 10);
    // "3000000000" gives 2147483647. Text without a leading number gives 0, and "12ab" gives 12.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

int64_t StringUtils::ConvertToInt64(const char* source) {
    if (source == nullptr) return 0;
    return static_cast<int64_t>(std::strtoll(source, nullptr, 10));
}

std::u16string StringUtils::ToWString(const char* source) {
    std::u16string wide;
    if (source == nullptr) return wide;
    // Text that fails to convert gives an empty result, discarding whatever was converted before
    // the error.
    if (compat::unicode::Utf8ToUtf16(source, wide) != compat::unicode::UtfError::kNone) wide.clear();
    return wide;
}

std::string StringUtils::FromWString(const char16_t* source) {
    std::string narrow;
    if (source == nullptr) return narrow;
    std::size_t count = 0;
    while (source[count] != u'\0') ++count;
    if (compat::unicode::Utf16ToUtf8(source, count, narrow) != compat::unicode::UtfError::kNone) narrow.clear();
    return narrow;
}

std::string StringUtils::ToHexString(uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The loop below produces no digit for zero.
    if (value == 0) return "0";
    std::string digits;
    while (value != 0) {
        digits += kDigits[value & 0x0F];
        value >>= 4;
    }
    // Digits were gathered lowest first: 26 yields 'A' then '1', turned round to "1A".
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace Zuro::Utils
