#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Zuro::Utils {

// Text functions over UTF-8 byte strings. Case and white-space rules work byte by byte in the C locale:
// only ASCII letters change case and only ASCII white space is trimmed.
class StringUtils {
public:
    enum class SplitOptions { SkipEmpty = 0, KeepEmpty = 1, KeepEmptySegments = 2 };

    static std::string ToLower(const char* source);
    static std::string ToUpper(const char* source);
    static std::string ToLower(const std::string& source) { return ToLower(source.c_str()); }
    static std::string ToUpper(const std::string& source) { return ToUpper(source.c_str()); }
    // An equality test, not an ordering.
    static bool CaselessCompare(const char* value1, const char* value2);
    static bool CaselessCompare(const std::string& value1, const std::string& value2);

    static std::string Trim(const char* source);
    static std::string Trim(const std::string& source) { return Trim(source.c_str()); }

    static std::vector<std::string> Split(const std::string& toSplit, char splitOn,
                                          SplitOptions option = SplitOptions::SkipEmpty);
    static std::vector<std::string> Split(const std::string& toSplit, char splitOn, std::size_t numOfTargetParts,
                                          SplitOptions option = SplitOptions::SkipEmpty);
    // Drops empty lines; a carriage return stays in its line.
    static std::vector<std::string> SplitOnLine(const std::string& toSplit);
    static std::string Join(char delimiter, const std::vector<std::string>& toJoin);

    // Replaces every occurrence left to right, resuming after each replacement. An empty search text
    // changes nothing.
    static void Replace(std::string& target, const char* searchTarget, const char* replaceWith);

    // Unreserved bytes are kept; every other byte becomes %XX with upper-case digits.
    static std::string URLEncode(const char* unsafe);
    static std::string URLEncode(const std::string& unsafe) { return URLEncode(unsafe.c_str()); }
    // '+' becomes a space; a '%' without two hexadecimal digits is kept as it stands.
    static std::string URLDecode(const char* safe);
    static std::string URLDecode(const std::string& safe) { return URLDecode(safe.c_str()); }

    static bool ConvertToBool(const char* source);
    // strtol-style prefix parses in base 10; no number gives 0.
    static int32_t ConvertToInt32(const char* source);
    static int64_t ConvertToInt64(const char* source);

    // UTF-8 to UTF-16 and back; an invalid input gives an empty text.
    static std::u16string ToWString(const char* source);
    static std::string FromWString(const char16_t* source);

    // Upper-case hexadecimal without leading zeros; 0 gives "0".
    static std::string ToHexString(uint64_t value);
};

}  // namespace Zuro::Utils
