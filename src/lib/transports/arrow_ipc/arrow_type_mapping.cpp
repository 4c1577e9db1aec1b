/*
 * Turns the fields of an Arrow result stream into ODBC column descriptions. DescribeArrowColumn
 * drives the work: it validates the type tree, requires the type-details metadata, and then either
 * describes a lossless extension from its type text or merges the fixed Arrow-to-SQL table of
 * MapArrowType with the engine's vocabulary. Dictionary encoding is looked through, so an encoded
 * column is described as its value type. Nothing is kept between calls; what the writer declares
 * reaches this code through the field's metadata keys. Input that cannot be described ends in an
 * HY000 SqlException rather than a partial description.
 */
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"

#include "arrow/type.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/transports/arrow_ipc/lossless_extension.h"

#include <sqlext.h>

#include <cctype>
#include <limits>

namespace lumara::arrow_ipc {
namespace {

constexpr const char* kTypeDetailsKey = "LUMARA:type_details";
constexpr const char* kTypePrecisionKey = "LUMARA:type_precision";
constexpr const char* kTypeScaleKey = "LUMARA:type_scale";
constexpr const char* kArrowStreamMediaType = "application/vnd.apache.arrow.stream";

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int16_t FractionDigits(arrow::TimeUnit::type unit) {
    switch (unit) {
        case arrow::TimeUnit::SECOND: return 0;
        case arrow::TimeUnit::MILLI: return 3;
        case arrow::TimeUnit::MICRO: return 6;
        case arrow::TimeUnit::NANO: return 9;
    }
    // Reached when the unit holds a value outside the enumerators above; it then counts as having
    // no fraction digits.
    return 0;
}

// Types that pass validation without a lossless extension.
bool IsServableType(arrow::Type::type id) {
    switch (id) {
        case arrow::Type::HALF_FLOAT:
        case arrow::Type::FIXED_SIZE_BINARY:
        case arrow::Type::DATE64:
        case arrow::Type::DECIMAL256:
        case arrow::Type::DICTIONARY:
        case arrow::Type::EXTENSION: return false;
        default: return id <= arrow::Type::INTERVAL_MONTH_DAY_NANO;
    }
}

// Walks dictionary value types and nested children, so a bad scale deep inside a list is found
// too. The name is handed down unchanged: the error names the top-level column, not the child that
// holds the decimal.
void CheckDecimalScales(const arrow::DataType& type, const std::string& name) {
    if (type.id() == arrow::Type::DECIMAL128 && (type.scale() < -38 || type.scale() > 38)) {
        ThrowHy000("Unsupported Arrow decimal128 scale " + std::to_string(type.scale()) + " for column '" + name +
                   "': decimal scales are bounded to [-38, 38].");
    }
    if (type.id() == arrow::Type::DICTIONARY && type.value_type()) CheckDecimalScales(*type.value_type(), name);
    for (const auto& child : type.fields()) CheckDecimalScales(*child->type(), name);
}

// Supplies a name when the type details are present but empty. It starts from the mapped SQL type,
// not the Arrow type, so a UINT8 field, mapped to SQL_SMALLINT, is called "smallint".
const char* DefaultTypeName(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_BIT: return "boolean";
        case SQL_TINYINT: return "tinyint";
        case SQL_BIGINT: return "bigint";
        case SQL_VARBINARY: return "binary";
        case SQL_DECIMAL: return "decimal";
        case SQL_INTEGER: return "integer";
        case SQL_SMALLINT: return "smallint";
        case SQL_REAL: return "float";
        case SQL_DOUBLE: return "double";
        case SQL_VARCHAR: return "varchar";
        case SQL_TYPE_DATE: return "date";
        case SQL_TYPE_TIME: return "time";
        case SQL_TYPE_TIMESTAMP: return "timestamp";
        default: return "unknown";
    }
}

}  // namespace

void ThrowHy000(const std::string& message) {
    ThrowSqlException(message, "HY000");
}

void ThrowUnsupportedArrowType(const arrow::DataType& type, const std::string& field_name) {
    ThrowSqlException("Unsupported Arrow type " + type.ToString() + " on column \"" + field_name + "\"", "HY000");
}

// Loops because a dictionary's value type may itself be a dictionary. The result refers to the
// argument or to a type that it owns, so it must not be used after the argument is gone.
const arrow::DataType& UnwrapDictionaryType(const arrow::DataType& type) {
    const arrow::DataType* current = &type;
    while (current->id() == arrow::Type::DICTIONARY) {
        if (current->value_type() == nullptr) ThrowSqlException("Dictionary type has no value type.", "HY000");
        current = current->value_type().get();
    }
    return *current;
}

// For example, a utf8 field described as SQL_DECIMAL gives SQL_DECIMAL, while one described as
// SQL_VARCHAR gives 0. Dictionary-encoded text counts as text here.
SQLSMALLINT TypeReadFromFieldText(const arrow::Field& field, SQLSMALLINT described_sql_type) {
    const arrow::Type::type id = UnwrapDictionaryType(*field.type()).id();
    const bool text = id == arrow::Type::STRING || id == arrow::Type::LARGE_STRING;
    return text && !IsCharacterSqlType(described_sql_type) ? described_sql_type : SQLSMALLINT{0};
}

void CheckArrowMediaType(const std::string& content_type) {
    // Without a ';', find returns npos and substr takes the whole string.
    const std::string media = content_type.substr(0, content_type.find(';'));
    size_t begin = 0;
    size_t end = media.size();
    while (begin < end && IsWhiteSpace(media[begin])) ++begin;
    while (end > begin && IsWhiteSpace(media[end - 1])) --end;
    const std::string_view expected(kArrowStreamMediaType);
    // The length comparison must come first: it keeps media[begin + i] within bounds and rejects
    // both empty input and longer names that merely start with the expected one.
    bool matches = end - begin == expected.size();
    for (size_t i = 0; matches && i < expected.size(); ++i) {
        // The cast matters because tolower is undefined for negative char values. The expected
        // constant has to stay lower case, as only the received side is folded.
        matches = std::tolower(static_cast<unsigned char>(media[begin + i])) == expected[i];
    }
    if (matches) return;
    ThrowSqlException("Unexpected Content-Type '" + content_type +
                          "' on the query-result stream. Expected 'application/vnd.apache.arrow.stream'. No rows "
                          "will be delivered for this result set.",
                      "HY000");
}

// An unservable type passes only if the field's metadata marks it as a lossless extension. Each
// child is checked as a field of its own, so an error names the child, such as "item" inside a
// list.
void ValidateArrowFieldType(const arrow::Field& field) {
    const arrow::DataType& type = UnwrapDictionaryType(*field.type());
    if (!IsServableType(type.id()) && ResolveLosslessExtension(type, field, "") == LosslessExtensionKind::kNone) {
        ThrowUnsupportedArrowType(type, field.name());
    }
    for (const auto& child : type.fields()) ValidateArrowFieldType(*child);
}

// A key that is present with an empty value yields an empty string, not nullopt.
// DescribeArrowColumn depends on that difference.
std::optional<std::string> GetMetadataText(const arrow::Field& field, const std::string& key) {
    if (field.metadata() == nullptr) return std::nullopt;
    const int index = field.metadata()->FindKey(key);
    if (index < 0) return std::nullopt;
    return field.metadata()->value(index);
}

std::optional<int32_t> GetMetadataInt(const arrow::Field& field, const std::string& key) {
    const auto text = GetMetadataText(field, key);
    if (!text) return std::nullopt;
    size_t begin = 0;
    size_t end = text->size();
    while (begin < end && static_cast<unsigned char>((*text)[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>((*text)[end - 1]) <= 32) --end;
    bool negative = false;
    if (begin < end && (*text)[begin] == '+') ++begin;
    // The look back at the previous character stops a second sign from being accepted: in "+-1"
    // the '-' is left in place and fails the digit test below.
    if (begin < end && (*text)[begin] == '-' && (begin == 0 || (*text)[begin - 1] != '+')) {
        negative = true;
        ++begin;
    }
    // Covers empty text, blanks only, and a sign with no digits.
    if (begin >= end) return std::nullopt;
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = (*text)[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Lets the magnitude reach 2147483648, one past the int32 maximum, so that "-2147483648"
        // can be read; the range check after the sign is applied rejects the positive form.
        // Stopping here also keeps the int64 from overflowing on long digit strings.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<std::string> GetTypeDetails(const arrow::Field& field) {
    return GetMetadataText(field, kTypeDetailsKey);
}

bool IsWideIntegerText(const arrow::DataType& leaf_type, const arrow::Field* field) {
    if (field == nullptr || (leaf_type.id() != arrow::Type::STRING && leaf_type.id() != arrow::Type::LARGE_STRING)) {
        return false;
    }
    std::string details = GetTypeDetails(*field).value_or("");
    // Upper-cased so that "HugeInt" matches too. White space is not trimmed, and the whole text
    // must equal one of the two names.
    for (char& c : details) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return details == "HUGEINT" || details == "UHUGEINT";
}

// Applies the fixed table. Scales are checked before a dictionary is unwrapped, and the recursive
// call goes through WithType, which keeps the field's name, nullability and metadata, so the
// lookups below still find their keys. Nested and other unlisted types fall to SQL_VARCHAR.
ArrowTypeMapping MapArrowType(const arrow::Field& field) {
    CheckDecimalScales(*field.type(), field.name());
    if (field.type()->id() == arrow::Type::DICTIONARY) {
        return MapArrowType(*field.WithType(field.type()->value_type()));
    }
    const arrow::DataType& type = *field.type();
    ArrowTypeMapping mapping;
    mapping.name = field.name();
    mapping.declared_scale = GetMetadataInt(field, kTypeScaleKey).value_or(0);
    const auto set = [&](SQLSMALLINT sql_type, int64_t column_size) {
        mapping.sql_type = sql_type;
        mapping.column_size = column_size;
    };
    switch (type.id()) {
        case arrow::Type::BOOLEAN: set(SQL_BIT, 1); break;
        case arrow::Type::INT8: set(SQL_TINYINT, 3); break;
        // Unsigned types take the next wider SQL type because their upper half does not fit the
        // signed type of equal width: 255 needs SMALLINT. UINT64 has no wider integer, so it
        // becomes a DECIMAL of 20 digits, enough for 18446744073709551615.
        case arrow::Type::UINT8: set(SQL_SMALLINT, 3); break;
        case arrow::Type::INT16: set(SQL_SMALLINT, 5); break;
        case arrow::Type::UINT16: set(SQL_INTEGER, 5); break;
        case arrow::Type::INT32: set(SQL_INTEGER, 10); break;
        case arrow::Type::UINT32: set(SQL_BIGINT, 10); break;
        case arrow::Type::INT64: set(SQL_BIGINT, 19); break;
        case arrow::Type::UINT64: set(SQL_DECIMAL, 20); break;
        case arrow::Type::FLOAT: set(SQL_REAL, 24); break;
        case arrow::Type::DOUBLE: set(SQL_DOUBLE, 53); break;
        case arrow::Type::BINARY:
        case arrow::Type::LARGE_BINARY: set(SQL_VARBINARY, 32767); break;
        case arrow::Type::DATE32: set(SQL_TYPE_DATE, 10); break;
        case arrow::Type::TIME32:
        case arrow::Type::TIME64:
            set(SQL_TYPE_TIME, 21);
            mapping.fraction_digits = FractionDigits(type.unit());
            break;
        case arrow::Type::TIMESTAMP:
            set(SQL_TYPE_TIMESTAMP, type.timezone().empty() ? 32 : 67);
            mapping.fraction_digits = FractionDigits(type.unit());
            break;
        case arrow::Type::DECIMAL128:
            if (type.precision() > 38) {
                ThrowHy000("Unsupported Arrow decimal128 precision " + std::to_string(type.precision()) +
                           " for column '" + field.name() + "': ODBC SQL_DECIMAL is bounded to precision 38.");
            }
            set(SQL_DECIMAL, type.precision());
            // The Arrow scale is recorded only when the metadata carries no scale key. Presence
            // alone decides: a scale text that cannot be parsed still leaves arrow_scale unset,
            // with declared_scale 0.
            if (!GetMetadataText(field, kTypeScaleKey)) mapping.arrow_scale = static_cast<int16_t>(type.scale());
            break;
        default: set(SQL_VARCHAR, 65535); break;
    }
    mapping.type_name = GetTypeDetails(field).value_or("");
    mapping.declared_precision = GetMetadataInt(field, kTypePrecisionKey).value_or(0);
    if (mapping.type_name.empty()) mapping.type_name = DefaultTypeName(mapping.sql_type);
    return mapping;
}

ColumnInfo DescribeArrowColumn(const arrow::Field& field, const lumara::query::syntax::TypeVocabulary& vocabulary) {
    // Runs before the metadata check, so an unservable type is reported as such even when its
    // details are missing too.
    ValidateArrowFieldType(field);
    const SQLSMALLINT nullable = field.nullable() ? SQL_NULLABLE : SQL_NO_NULLS;
    const auto details = GetTypeDetails(field);
    if (!details) {
        ThrowHy000("Arrow result field '" + field.name() + "' is missing the required " + kTypeDetailsKey +
                   " metadata key; refusing to describe a malformed result stream");
    }
    // Must precede MapArrowType, whose table has no entry for storage such as fixed_size_binary
    // and would call it SQL_VARCHAR.
    if (ResolveLosslessExtension(UnwrapDictionaryType(*field.type()), field, "") != LosslessExtensionKind::kNone) {
        ColumnInfo column = DescribeColumnFromTypeText(vocabulary, field.name(), *details);
        column.nullable = nullable;
        return column;
    }
    const ArrowTypeMapping mapping = MapArrowType(field);
    const auto description = vocabulary.Describe(mapping.type_name);
    ColumnInfo column;
    column.name = mapping.name;
    column.label = mapping.name;
    column.sql_type = description.known ? description.sql_type : mapping.sql_type;
    column.type_text = mapping.type_name;
    column.reported_precision = mapping.declared_precision;
    column.reported_scale = mapping.declared_scale;
    column.case_sensitive = description.case_sensitive ? SQL_TRUE : SQL_FALSE;
    column.nullable = nullable;
    if (description.declared_precision) {
        // Precision comes from the first source that applies: one written in the type name, then
        // the Arrow-derived size for decimals, then the vocabulary's value. The middle case is
        // skipped when the vocabulary knows the name as something other than a decimal. An unknown
        // name on a UINT64 field therefore gets 20.
        column.type_precision = *description.declared_precision;
    } else if (mapping.sql_type == SQL_DECIMAL && !(description.known && description.sql_type != SQL_DECIMAL)) {
        column.type_precision = static_cast<int16_t>(mapping.column_size);
    } else {
        column.type_precision = description.precision;
    }
    column.type_scale = description.scale;
    column.type_column_size = description.known ? description.column_size : mapping.column_size;
    if (description.known) {
        column.is_signed = description.is_signed;
    } else {
        const auto id = field.type()->id();
        column.is_signed = !(id == arrow::Type::UINT8 || id == arrow::Type::UINT16 || id == arrow::Type::UINT32 ||
                             id == arrow::Type::UINT64);
    }
    column.described_from_stream = true;
    // Tests the mapped type, not column.sql_type, because fraction_digits comes from the Arrow
    // unit and is set for these two types alone.
    if (mapping.sql_type == SQL_TYPE_TIME || mapping.sql_type == SQL_TYPE_TIMESTAMP) {
        column.time_precision = mapping.fraction_digits;
    }
    column.decimal_scale = mapping.arrow_scale;
    return column;
}

}  // namespace lumara::arrow_ipc
