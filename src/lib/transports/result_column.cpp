// Describing a result's columns as the implementation row descriptor shows them.

#include "src/lib/transports/result_column.h"

#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/ascii_classes.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/transports/column_info.h"

#include <sqlext.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using lumara::query::syntax::TypeVocabulary;

// Stands for "no declared length", both in a column's reported precision and in the length worked
// out below.
constexpr int64_t kUnboundedLength = 2147483647;
// The largest SQLSMALLINT: it caps the scale, bounds the size of exact non-character columns and
// stands in for a varchar that has no length.
constexpr int64_t kMaxDescriptorValue = 32767;

bool In(SQLSMALLINT type, std::initializer_list<SQLSMALLINT> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool IsVariableCharacterType(SQLSMALLINT t) {
    return In(t, {SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR});
}
bool IsDecimalType(SQLSMALLINT t) {
    return t == SQL_NUMERIC || t == SQL_DECIMAL;
}
bool IsTimeType(SQLSMALLINT t) {
    return In(t, {SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP});
}
bool IsDateType(SQLSMALLINT t) {
    return t == SQL_DATE || t == SQL_TYPE_DATE;
}
bool IsQuotedDateBearingType(SQLSMALLINT t) {
    return In(t, {SQL_DATE, SQL_TIMESTAMP, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP});
}
// A reported precision of 0 is replaced by the type's own column size for these types; variable
// character types get that only when they hold a UUID.
bool TakesTypeColumnSizeWhenUnsized(SQLSMALLINT t) {
    return In(t, {SQL_WCHAR, SQL_TINYINT, SQL_BIGINT, SQL_CHAR, SQL_INTEGER, SQL_SMALLINT});
}
bool IsIntegralTypeWithPrecision(SQLSMALLINT t) {
    return In(t, {SQL_TINYINT, SQL_BIGINT, SQL_INTEGER, SQL_SMALLINT});
}
// The size of these types comes from GetIntegralPrecision, whatever precision the column reported.
bool IsSizedByBinaryPrecision(SQLSMALLINT t) {
    return In(t, {SQL_BIT, SQL_FLOAT, SQL_REAL, SQL_DOUBLE});
}
bool IsSignedNumericType(SQLSMALLINT t) {
    return In(t, {SQL_TINYINT, SQL_BIGINT, SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT, SQL_FLOAT, SQL_REAL,
                  SQL_DOUBLE});
}
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The engine's type text lower-cased, with the whole-text aliases the size rules know under another name.
std::string NormalizeIrdTypeName(std::string_view type_text, int32_t reported_precision) {
    // Only the bare word matches an alias: "VARCHAR" with precision 2147483647 becomes "string"
    // and later takes the configured string length, while "varchar(20)" is merely lower-cased.
    std::string name(type_text);
    for (char& c : name) c = AsciiLower(c);
    if (name == "varchar" && reported_precision == kUnboundedLength) return "string";
    if (name == "int") return "integer";
    if (name == "real") return "float";
    if (name == "row") return "struct";
    return name;
}

// What every column of one filling shares.
struct FillFacts {
    const TypeVocabulary& vocabulary;
    bool declared_length_octets;
    bool wide_strings;
    int64_t string_length;
    int64_t complex_length;
    int64_t binary_length;
};

// Used for exact columns whose numbers fail the range checks; the exception passes through
// DescribeResultColumns, which empties the sink on the way.
[[noreturn]] void ThrowFillError(const char* message) {
    LOG_NOTHROW(Logger::ERROR, "FillIrdRecords", message);
    ThrowSqlException(message, "HY000");
}

// Works in stages that each feed the next: the SQL type, then length, size and scale, then the
// precision, and from these the column, octet and display sizes. Moving a stage changes what the
// later ones read.
ResultColumn DescribeResultColumn(const ColumnInfo& column, bool stream_columns, const FillFacts& facts) {
    ResultColumn column_record;
    // An exact column keeps the engine's type text, takes its own time and decimal digits and is
    // range-checked. The stream_columns flag alone does less: it only switches off the fallbacks
    // to the type's scale and precision for time columns.
    const bool exact = column.described_from_stream || facts.vocabulary.UsesNativeColumnDescriptions();
    const bool streamed = exact || stream_columns;
    const std::string name = NormalizeIrdTypeName(column.type_text, column.reported_precision);
    const bool uuid = facts.vocabulary.IsUuidType(name);
    // An unbounded varchar has already been renamed "string", so it fails the prefix test and does
    // not count as declared.
    const bool declared = facts.declared_length_octets && (StartsWith(name, "char") || StartsWith(name, "varchar")) &&
                          column.reported_precision > 0;

    SQLSMALLINT t = column.sql_type;
    const bool character = IsCharacterSqlType(t);
    const bool wide = character && facts.wide_strings;
    // From here on t holds the wide code, which is why the later tests name both the narrow and
    // the wide types.
    if (wide) {
        if (t == SQL_CHAR) t = SQL_WCHAR;
        if (t == SQL_VARCHAR) t = SQL_WVARCHAR;
        if (t == SQL_LONGVARCHAR) t = SQL_WLONGVARCHAR;
    }

    column_record.type_name = exact ? column.type_text : name;
    column_record.concise_type = t;
    column_record.type = VerboseSqlType(t);
    column_record.datetime_interval_code = DateTimeIntervalSubcode(t);
    column_record.name = column.name;
    column_record.label = column.label;
    column_record.table_name = column.table_name;
    column_record.catalog_name = column.catalog_name;
    column_record.schema_name = column.schema_name;

    std::string prefix;
    std::string suffix;
    if (IsQuotedDateBearingType(t) || IsCharacterSqlType(t)) {
        prefix = "'";
        suffix = "'";
    } else if (t == SQL_VARBINARY || t == SQL_LONGVARBINARY) {
        prefix = "X'";
        suffix = "'";
    }
    column_record.literal_prefix = std::move(prefix);
    column_record.literal_suffix = std::move(suffix);

    SQLINTEGER radix = 0;
    if (In(t, {SQL_FLOAT, SQL_REAL, SQL_DOUBLE})) radix = 2;
    if (In(t, {SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT, SQL_TINYINT, SQL_BIGINT})) radix = 10;
    // Types that are not numeric report SQL_TRUE here, as ODBC expects, whatever is_signed says.
    const SQLSMALLINT is_unsigned = IsSignedNumericType(t) && column.is_signed ? SQL_FALSE : SQL_TRUE;

    int64_t length = column.reported_precision;
    if (length == 0) {
        // The value passes through a signed 32-bit integer, so only its low 32 bits count and the
        // top one of those becomes the sign.
        const auto type_size = static_cast<int64_t>(static_cast<int32_t>(column.type_column_size));
        if (TakesTypeColumnSizeWhenUnsized(t) || (IsVariableCharacterType(t) && uuid)) length = type_size;
    }
    // Replaces even a non-zero reported precision, and runs before the unbounded test so that a
    // configured length of 0 can still turn unbounded.
    if (exact && IsCharacterSqlType(t) && IsComplexTypeName(name)) length = facts.complex_length;
    // Turning 0 into the unbounded mark matters to the varchar branch below, which then picks the
    // configured string length instead of 32767. The engine's original text is asked about here,
    // not the normalized name.
    if (IsCharacterSqlType(t) && (length == 0 || length == kUnboundedLength) &&
        facts.vocabulary.HasUnboundedLength(column.type_text)) {
        length = kUnboundedLength;
    }

    int64_t size = 0;
    if (IsSizedByBinaryPrecision(t)) {
        // The first matching branch wins, so a name starting with "string" takes the configured
        // length before its SQL type or its own length is looked at.
        size = GetIntegralPrecision(t);
    } else if (StartsWith(name, "string")) {
        size = facts.string_length;
    } else if (t == SQL_VARBINARY || t == SQL_LONGVARBINARY) {
        size = facts.binary_length;
    } else if (t == SQL_VARCHAR || t == SQL_WVARCHAR) {
        // Complex types are tested first so that a length of 0 stays 0. For the others, 0 gives
        // 32767, 2147483647 gives the configured string length, and 20 stays 20.
        if (IsComplexTypeName(name)) {
            size = length;
        } else if (length == 0) {
            size = kMaxDescriptorValue;
        } else if (length == kUnboundedLength) {
            size = facts.string_length;
        } else {
            size = length;
        }
    } else {
        size = length;
    }
    if (IsDecimalType(t) && size == 0) size = column.type_precision;

    int64_t scale = column.reported_scale;
    // A scale of 0 counts as not reported, but only for columns that did not come from a stream.
    if (!streamed && IsTimeType(t) && scale == 0) scale = column.type_scale;
    // An optional holding 0 still replaces the reported scale, because presence is tested and not
    // the value.
    if (exact && IsDecimalType(t) && column.decimal_scale) scale = *column.decimal_scale;
    // The type's precision goes into the candidate alone; size stays 0 for the column, octet and
    // display sizes computed from it.
    int64_t precision_candidate = !streamed && IsTimeType(t) && size == 0 ? column.type_precision : size;

    if (exact) {
        // An exact time column uses its fractional digits for all three values: 3 digits give
        // size, precision candidate and scale 3. Other exact types except decimals lose their
        // scale, and dates lose their size too.
        if (IsTimeType(t)) {
            const int64_t digits = column.time_precision.value_or(column.type_precision);
            size = precision_candidate = scale = digits;
        } else if (!IsDecimalType(t)) {
            scale = 0;
        }
        if (IsDateType(t)) size = precision_candidate = 0;
        // A negative size fails for every exact type, but one above 32767 fails only outside the
        // character and binary types: 40000 is accepted for a varchar and refused for a decimal.
        if (size < 0 || (size > kMaxDescriptorValue && !IsCharacterOrBinarySqlType(t))) {
            ThrowFillError("Result precision cannot be represented by an ODBC descriptor.");
        }
        if (IsDecimalType(t) && (scale < -38 || scale > 38)) {
            ThrowFillError("Result decimal scale is outside the supported range [-38,38].");
        }
    }

    const SQLSMALLINT precision = GetDescriptorPrecision(t, precision_candidate);
    // With a precision above 0, an integer column uses it directly as column size, and a signed
    // one displays one more character for the sign: precision 10 gives 11, or 10 when unsigned.
    const bool integral = IsIntegralTypeWithPrecision(t) && precision > 0;
    const int64_t column_size =
        integral ? precision : GetColumnSizeForType(t, name, size, facts.complex_length, facts.binary_length);
    const int64_t base_octet_length = GetOctetLengthForType(t, name, size, facts.complex_length, facts.binary_length);
    int64_t octet_length = base_octet_length;
    if (wide) {
        // Wide strings replace the base octet length, and this branch wins over the declared one.
        // A size of 20 gives 80 octets, a UUID of 36 gives 72, and 0 stays 0.
        octet_length = uuid ? column_size * 2 : column_size > 0 ? column_size * 4 : column_size;
    } else if (declared) {
        octet_length = column_size > 0 ? column_size * 4 : column_size;
    }
    const int64_t display_size = integral
                                     ? (is_unsigned == SQL_FALSE ? precision + 1 : precision)
                                     : GetDisplaySizeForType(t, name, size, facts.complex_length, facts.binary_length);

    column_record.num_prec_radix = radix;
    column_record.case_sensitive = SQLINTEGER{column.case_sensitive};
    column_record.is_unsigned = is_unsigned;
    column_record.precision = precision;
    // Clamped from above only, so the cast cannot wrap a large scale: 40000 becomes 32767, while a
    // negative scale passes through.
    column_record.scale = static_cast<SQLSMALLINT>(std::min(scale, kMaxDescriptorValue));
    column_record.length = static_cast<SQLULEN>(column_size);
    column_record.octet_length = static_cast<SQLLEN>(octet_length);
    column_record.display_size = static_cast<SQLLEN>(display_size);
    column_record.nullable = column.nullable;
    // The values from here on are the same for every column and owe nothing to ColumnInfo.
    column_record.searchable = SQLSMALLINT{SQL_PRED_BASIC};
    column_record.updatable = SQLSMALLINT{SQL_ATTR_READWRITE_UNKNOWN};
    column_record.unnamed = SQLSMALLINT{SQL_NAMED};
    column_record.auto_unique_value = SQLINTEGER{SQL_FALSE};
    column_record.fixed_prec_scale = SQLSMALLINT{SQL_FALSE};
    column_record.marks_bound = true;
    return column_record;
}

// The range test relies on sqlext.h numbering the interval types consecutively.
bool IsIntervalType(SQLSMALLINT t) {
    return t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

}  // namespace

// Pass a concise code only: SQL_TIME and SQL_INTERVAL share the value 10 in the ODBC headers, so
// feeding an interval's result back in would return SQL_DATETIME.
SQLSMALLINT VerboseSqlType(SQLSMALLINT concise_type) {
    if (In(concise_type, {SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP})) {
        return SQL_DATETIME;
    }
    return IsIntervalType(concise_type) ? SQLSMALLINT{SQL_INTERVAL} : concise_type;
}

// SQL_INTERVAL_MONTH, for instance, lies one past SQL_INTERVAL_YEAR and so gives SQL_CODE_YEAR +
// 1, which is SQL_CODE_MONTH.
SQLSMALLINT DateTimeIntervalSubcode(SQLSMALLINT concise_type) {
    // The concise interval codes follow their subcodes in the same order.
    if (IsIntervalType(concise_type)) return static_cast<SQLSMALLINT>(concise_type - SQL_INTERVAL_YEAR + SQL_CODE_YEAR);
    return static_cast<SQLSMALLINT>(GetDateTimeIntervalCode(concise_type));
}

std::vector<ResultColumn> DescribeResultColumns(const std::vector<ColumnInfo>& columns, bool stream_columns,
                                                ResultColumnSink& sink) {
    LOG_TRACE("Descriptor::SetupIrdResultSetInformation", "Setting up IRD ResultSet Information");
    std::vector<ResultColumn> described;
    // The settings are read before the sink's lock is taken: their own mutexes are never taken inside a
    // descriptor's.
    try {
        // Without columns the settings are not read, and the sink is still handed the empty list.
        if (!columns.empty()) {
            const ResultColumnSettings settings = sink.GetResultColumnSettings();
            const EngineProfile& engine = *settings.engine;
            const FillFacts facts{
                .vocabulary = GetTypeVocabulary(engine),
                .declared_length_octets = UsesDeclaredLengthOctetLength(engine),
                .wide_strings = settings.wide_strings,
                .string_length = settings.string_length,
                .complex_length = settings.complex_length,
                .binary_length = settings.binary_length,
            };
            described.reserve(columns.size());
            for (const ColumnInfo& column : columns) {
                described.push_back(DescribeResultColumn(column, stream_columns, facts));
            }
        }
        // The sink is filled in one call after every column has been described, so a column that
        // throws never leaves a partial set.
        sink.SetResultColumns(described);
    } catch (...) {
        // Covers a failure in reading the settings, describing a column or filling the sink; the
        // sink is cleared and the caller gets the original exception.
        sink.ClearResultColumns();
        throw;
    }
    return described;
}
