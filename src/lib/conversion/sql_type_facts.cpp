#include "src/lib/conversion/sql_type_facts.h"

#include "src/lib/core/logger.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <stdexcept>

namespace {

// The four size questions share this rule for the bounded character types.
bool IsSizedCharacterType(SQLSMALLINT sql_type) {
    return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsClassicBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int64_t CharacterRule(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length) {
    if (const int64_t zoned = GetZonedTemporalLength(sql_type, type_text); zoned != 0) return zoned;
    if (IsComplexTypeName(type_text)) return complex_length;
    return length;
}

[[noreturn]] void ThrowUnknownCode(const char* function, SQLSMALLINT code, const char* log_text,
                                   const char* error_text) {
    if (Logger::Instance().IsEnabled()) LOG_NOTHROW(Logger::TRACE, function, log_text, code);
    throw std::runtime_error(error_text);
}

[[noreturn]] void ThrowUnknownTypeText(std::string_view separator, std::string_view type_text) {
    throw std::runtime_error("Unknown data type:" + std::string(separator) + std::string(type_text));
}

// The decimal conversion of the text between the parentheses, with the standard library's own refusals.
int64_t ParseDeclaredLength(const std::string& digits) {
    try {
        return std::stoi(digits);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

struct DescriptorDefaults {
    int32_t length;
    int32_t precision;
    int32_t column_size;
    int32_t descriptor_precision;
    int32_t octet_length;
};

DescriptorDefaults DefaultsFor(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_CHAR: return {1, 1, 1, 1, 0};
        case SQL_NUMERIC: return {38, 38, 38, 38, 40};
        case SQL_DECIMAL: return {0, 0, 38, 38, 40};
        case SQL_INTEGER: return {0, 0, 10, 0, 4};
        case SQL_SMALLINT: return {0, 0, 5, 0, 2};
        case SQL_FLOAT: return {0, 0, 15, 53, 8};
        case SQL_REAL: return {24, 24, 7, 0, 4};
        case SQL_DOUBLE: return {53, 53, 15, 53, 8};
        case SQL_DATE:
        case SQL_TYPE_DATE: return {0, 0, 10, 0, 6};
        case SQL_TIME:
        case SQL_TYPE_TIME: return {0, 0, 0, 0, 6};
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return {0, 6, 32, 6, 16};
        case SQL_INTERVAL_SECOND:
        case SQL_INTERVAL_DAY_TO_SECOND:
        case SQL_INTERVAL_HOUR_TO_SECOND:
        case SQL_INTERVAL_MINUTE_TO_SECOND: return {0, 6, 0, 0, 0};
        case SQL_BIT: return {0, 0, 1, 0, 1};
        case SQL_TINYINT: return {0, 0, 3, 0, 1};
        case SQL_BIGINT: return {0, 0, 19, 0, 8};
        default: return {0, 0, 0, 0, 0};
    }
}

}  // namespace

const std::string& GetSqlTypeName(SQLSMALLINT sql_type) {
    // Never destroyed: a call still under way as the process exits reads them.
    const auto fixed = [](const char* name) -> const std::string& { return *new const std::string(name); };
    static const std::string &kGuid = fixed("GUID"), &kWLongVarchar = fixed("WLONGVARCHAR"),
                             &kWVarchar = fixed("WVARCHAR"), &kWChar = fixed("WCHAR"), &kBit = fixed("BIT"),
                             &kTinyInt = fixed("TINYINT"), &kBigInt = fixed("BIGINT"), &kVarBinary = fixed("VARBINARY"),
                             &kBinary = fixed("BINARY"), &kLongVarchar = fixed("LONGVARCHAR"), &kChar = fixed("CHAR"),
                             &kNumeric = fixed("NUMERIC"), &kDecimal = fixed("DECIMAL"), &kInteger = fixed("INTEGER"),
                             &kSmallInt = fixed("SMALLINT"), &kFloat = fixed("FLOAT"), &kReal = fixed("REAL"),
                             &kDouble = fixed("DOUBLE"), &kDate = fixed("DATE"), &kTime = fixed("TIME"),
                             &kTimestamp = fixed("TIMESTAMP"), &kVarchar = fixed("VARCHAR"), &kUnknown = fixed("UNKNOWN");
    switch (sql_type) {
        case SQL_GUID: return kGuid;
        case SQL_WLONGVARCHAR: return kWLongVarchar;
        case SQL_WVARCHAR: return kWVarchar;
        case SQL_WCHAR: return kWChar;
        case SQL_BIT: return kBit;
        case SQL_TINYINT: return kTinyInt;
        case SQL_BIGINT: return kBigInt;
        case SQL_VARBINARY: return kVarBinary;
        case SQL_BINARY: return kBinary;
        case SQL_LONGVARCHAR: return kLongVarchar;
        case SQL_CHAR: return kChar;
        case SQL_NUMERIC: return kNumeric;
        case SQL_DECIMAL: return kDecimal;
        case SQL_INTEGER: return kInteger;
        case SQL_SMALLINT: return kSmallInt;
        case SQL_FLOAT: return kFloat;
        case SQL_REAL: return kReal;
        case SQL_DOUBLE: return kDouble;
        case SQL_DATE:
        case SQL_TYPE_DATE: return kDate;
        case SQL_TIME:
        case SQL_TYPE_TIME: return kTime;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return kTimestamp;
        case SQL_VARCHAR: return kVarchar;
        default:
            if (Logger::Instance().IsEnabled()) {
                LOG_NOTHROW(Logger::TRACE, "GetSqlTypeName", "Unknown type:", sql_type);
            }
            return kUnknown;
    }
}

SQLSMALLINT GetDefaultCTypeFromSqlType(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_GUID: return SQL_C_GUID;
        case SQL_WLONGVARCHAR:
        case SQL_WVARCHAR:
        case SQL_WCHAR: return SQL_C_WCHAR;
        case SQL_BIT: return SQL_C_BIT;
        case SQL_TINYINT: return SQL_C_STINYINT;
        case SQL_BIGINT: return SQL_C_SBIGINT;
        case SQL_VARBINARY:
        case SQL_BINARY: return SQL_C_BINARY;
        case SQL_LONGVARCHAR:
        case SQL_CHAR:
        case SQL_VARCHAR: return SQL_C_CHAR;
        case SQL_NUMERIC:
        case SQL_DECIMAL: return SQL_C_NUMERIC;
        case SQL_INTEGER: return SQL_C_SLONG;
        case SQL_SMALLINT: return SQL_C_SHORT;
        case SQL_FLOAT:
        case SQL_DOUBLE: return SQL_C_DOUBLE;
        case SQL_REAL: return SQL_C_FLOAT;
        case SQL_DATE:
        case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
        case SQL_TIME:
        case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
        case SQL_INTERVAL_YEAR:
        case SQL_INTERVAL_MONTH:
        case SQL_INTERVAL_DAY:
        case SQL_INTERVAL_HOUR:
        case SQL_INTERVAL_MINUTE:
        case SQL_INTERVAL_SECOND:
        case SQL_INTERVAL_YEAR_TO_MONTH:
        case SQL_INTERVAL_DAY_TO_SECOND: return sql_type;
        default:
            ThrowUnknownCode("GetDefaultCTypeFromSqlType", sql_type,
                             "Unknown sql data type:", "Unknown sql data type!");
    }
}

SQLLEN FixedSizeOfCType(SQLSMALLINT c_type) noexcept {
    switch (c_type) {
        case SQL_C_BIT:
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT: return sizeof(SQLSCHAR);
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT: return sizeof(SQLSMALLINT);
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG: return sizeof(SQLINTEGER);
        case SQL_C_FLOAT: return sizeof(SQLREAL);
        case SQL_C_DOUBLE: return sizeof(SQLDOUBLE);
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT: return sizeof(SQLBIGINT);
        case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
        case SQL_C_GUID: return sizeof(SQLGUID);
        default:
            if (c_type >= SQL_C_INTERVAL_YEAR && c_type <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
                return sizeof(SQL_INTERVAL_STRUCT);
            }
            return 0;
    }
}

std::optional<int64_t> FindBufferLengthForCType(SQLSMALLINT c_type, int64_t length) noexcept {
    if (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY || c_type == SQL_C_DEFAULT) {
        return length;
    }
    const SQLLEN size = FixedSizeOfCType(c_type);
    if (size == 0) return std::nullopt;
    return size;
}

int64_t GetBufferLengthForCType(SQLSMALLINT c_type, int64_t length) {
    const std::optional<int64_t> found = FindBufferLengthForCType(c_type, length);
    if (!found) ThrowUnknownCode("GetBufferLengthForCType", c_type, "Unknown sql data type:", "Unknown data type!");
    return *found;
}

int32_t GetIntegralPrecision(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_INTEGER: return 10;
        case SQL_SMALLINT: return 5;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 53;
        case SQL_REAL: return 24;
        case SQL_BIT: return 1;
        case SQL_TINYINT: return 3;
        case SQL_BIGINT: return 19;
        case SQL_VARBINARY:
        case SQL_BINARY: return 0;
        default: ThrowUnknownCode("GetIntegralPrecision", sql_type, "Unknown sql data type:", "Unknown data type!");
    }
}

bool IsCharacterSqlType(SQLSMALLINT sql_type) noexcept {
    switch (sql_type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR: return true;
        default: return false;
    }
}

bool IsCharacterOrBinarySqlType(SQLSMALLINT sql_type) noexcept {
    return IsCharacterSqlType(sql_type) || sql_type == SQL_BINARY || sql_type == SQL_VARBINARY ||
           sql_type == SQL_LONGVARBINARY;
}

int32_t GetDateTimeIntervalCode(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_DATE:
        case SQL_TYPE_DATE: return SQL_CODE_DATE;
        case SQL_TIME:
        case SQL_TYPE_TIME: return SQL_CODE_TIME;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return SQL_CODE_TIMESTAMP;
        default: return 0;
    }
}

int64_t GetColumnSizeForType(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                             int64_t binary_length) {
    if (const int64_t zoned = GetZonedTemporalLength(sql_type, type_text); zoned != 0) return zoned;
    if (IsSizedCharacterType(sql_type)) return CharacterRule(sql_type, type_text, length, complex_length);
    switch (sql_type) {
        case SQL_DECIMAL: return length;
        case SQL_INTEGER: return 10;
        case SQL_SMALLINT: return 5;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 53;
        case SQL_REAL: return 24;
        case SQL_DATE:
        case SQL_TYPE_DATE: return 10;
        case SQL_TIME:
        case SQL_TYPE_TIME: return 21;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return 32;
        case SQL_INTERVAL_YEAR_TO_MONTH: return 13;
        case SQL_INTERVAL_DAY_TO_SECOND: return 23;
        case SQL_BIT: return 1;
        case SQL_TINYINT: return 3;
        case SQL_BIGINT: return 19;
        case SQL_VARBINARY: return binary_length;
        case SQL_BINARY: return length;
        default: ThrowUnknownTypeText(" ", type_text);
    }
}

int64_t GetDisplaySizeForType(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                              int64_t binary_length) {
    if (const int64_t zoned = GetZonedTemporalLength(sql_type, type_text); zoned != 0) return zoned;
    if (IsSizedCharacterType(sql_type)) return CharacterRule(sql_type, type_text, length, complex_length);
    switch (sql_type) {
        case SQL_DECIMAL: return length + 2;
        case SQL_INTEGER: return 11;
        case SQL_SMALLINT: return 6;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 24;
        case SQL_REAL: return 14;
        case SQL_DATE:
        case SQL_TYPE_DATE: return 10;
        case SQL_TIME:
        case SQL_TYPE_TIME: return 21;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return 32;
        case SQL_INTERVAL_YEAR_TO_MONTH: return 13;
        case SQL_INTERVAL_DAY_TO_SECOND: return 23;
        case SQL_BIT: return 1;
        case SQL_TINYINT: return 4;
        case SQL_BIGINT: return 20;
        case SQL_VARBINARY: return 2 * binary_length;
        case SQL_BINARY: return length;
        default: ThrowUnknownTypeText(" ", type_text);
    }
}

int64_t GetOctetLengthForType(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                              int64_t binary_length) {
    if (IsSizedCharacterType(sql_type)) return CharacterRule(sql_type, type_text, length, complex_length);
    switch (sql_type) {
        case SQL_DECIMAL: return length + 2;
        case SQL_INTEGER: return 4;
        case SQL_SMALLINT: return 2;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 8;
        case SQL_REAL: return 4;
        case SQL_DATE:
        case SQL_TYPE_DATE:
        case SQL_TIME:
        case SQL_TYPE_TIME: return 6;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return 16;
        case SQL_INTERVAL_YEAR:
        case SQL_INTERVAL_MONTH:
        case SQL_INTERVAL_DAY:
        case SQL_INTERVAL_HOUR:
        case SQL_INTERVAL_MINUTE:
        case SQL_INTERVAL_SECOND:
        case SQL_INTERVAL_YEAR_TO_MONTH:
        case SQL_INTERVAL_DAY_TO_SECOND: return 28;
        case SQL_BIT:
        case SQL_TINYINT: return 1;
        case SQL_BIGINT: return 8;
        case SQL_VARBINARY: return binary_length;
        case SQL_BINARY: return length;
        case SQL_GUID: return 36;
        default: ThrowUnknownTypeText("", type_text);
    }
}

int64_t GetTypeInfoColumnSize(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                              int64_t binary_length) {
    if (IsSizedCharacterType(sql_type)) return GetCharacterTypeLength(type_text, length, complex_length);
    switch (sql_type) {
        case SQL_DECIMAL: return 38;
        case SQL_INTEGER: return 10;
        case SQL_SMALLINT: return 5;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 53;
        case SQL_REAL: return 24;
        case SQL_DATE:
        case SQL_TYPE_DATE: return 10;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return 32;
        case SQL_INTERVAL_YEAR_TO_MONTH: return 13;
        case SQL_INTERVAL_DAY_TO_SECOND: return 23;
        case SQL_BIT: return 1;
        case SQL_TINYINT: return 3;
        case SQL_BIGINT: return 19;
        case SQL_VARBINARY:
        case SQL_BINARY: return binary_length;
        default: ThrowUnknownTypeText(" ", type_text);
    }
}

int64_t GetCharacterTypeLength(std::string_view type_text, int64_t string_length, int64_t complex_length) {
    if (IsComplexTypeName(type_text)) return complex_length;
    if (StartsWith(type_text, "string")) return string_length;
    const bool varchar = StartsWith(type_text, "varchar");
    if (!varchar && !StartsWith(type_text, "char")) {
        throw std::runtime_error("Not a character type: " + std::string(type_text));
    }
    const std::size_t open = type_text.find('(');
    const std::size_t close = open == std::string_view::npos ? open : type_text.find(')', open);
    if (close == std::string_view::npos) return varchar ? 65535 : 255;
    return ParseDeclaredLength(std::string(type_text.substr(open + 1, close - open - 1)));
}

bool IsComplexTypeName(std::string_view type_text) {
    for (std::string_view word : {"union", "list", "tuple"}) {
        if (type_text == word) return true;
        if (type_text.size() > word.size() && StartsWith(type_text, word) && type_text[word.size()] == '(') {
            return true;
        }
    }
    for (std::string_view word : {"array", "struct", "map", "row"}) {
        if (type_text.find(word) != std::string_view::npos) return true;
    }
    std::size_t begin = 0;
    std::size_t end = type_text.size();
    while (begin < end && IsClassicBlank(type_text[begin])) ++begin;
    while (end > begin && IsClassicBlank(type_text[end - 1])) --end;
    const std::string_view trimmed = type_text.substr(begin, end - begin);
    return !trimmed.empty() && trimmed.back() == ']' && trimmed.find('[') != std::string_view::npos;
}

bool IsVarcharTypeName(std::string_view type_text) {
    return StartsWith(type_text, "varchar");
}

int64_t GetZonedTemporalLength(SQLSMALLINT sql_type, std::string_view type_text) {
    if (type_text == "time with time zone") return 27;
    if (type_text == "timestamp with time zone") return 67;
    if (type_text == "timestamptz" && (sql_type == SQL_TIMESTAMP || sql_type == SQL_TYPE_TIMESTAMP)) return 67;
    return 0;
}

SQLSMALLINT GetDescriptorPrecision(SQLSMALLINT sql_type, int64_t value) {
    if (IsCharacterOrBinarySqlType(sql_type)) {
        return 0;
    }
    return value < 32767 ? static_cast<SQLSMALLINT>(value) : SQLSMALLINT{32767};
}

int32_t GetDefaultLengthForType(SQLSMALLINT sql_type) {
    return DefaultsFor(sql_type).length;
}

int32_t GetDefaultPrecisionForType(SQLSMALLINT sql_type) {
    return DefaultsFor(sql_type).precision;
}

int32_t GetDefaultColumnSizeForType(SQLSMALLINT sql_type) {
    return DefaultsFor(sql_type).column_size;
}

int32_t GetDefaultDescriptorPrecision(SQLSMALLINT sql_type) {
    return DefaultsFor(sql_type).descriptor_precision;
}

int32_t GetDefaultOctetLengthForType(SQLSMALLINT sql_type) {
    return DefaultsFor(sql_type).octet_length;
}
