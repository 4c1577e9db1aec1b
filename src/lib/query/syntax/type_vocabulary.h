#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumara::query::syntax {

enum class TypeCategory : int32_t { Ordinary = 0, Uuid = 1, Geometry = 2, Unbounded = 3 };

// One row of an engine's type table.
struct EngineTypeInfo {
    int16_t sql_type;
    int64_t column_size;
    // Default digits of numeric types, or default fractional-second digits of time and timestamp types.
    int16_t precision;
    int16_t scale;
    bool is_signed;
    bool with_time_zone;
    bool case_sensitive;
    TypeCategory category;
};

// An engine type text described for ODBC.
struct EngineTypeDescription {
    int16_t sql_type = 0;
    // False for the fallback of an unmatched text.
    bool known = false;
    int64_t column_size = 0;
    int16_t precision = 0;
    // The precision that a decimal type text declares, when it is a valid one; readers prefer it.
    std::optional<int16_t> declared_precision;
    int16_t scale = 0;
    bool is_signed = true;
    bool with_time_zone = false;
    bool case_sensitive = false;
};

// A type SQLGetTypeInfo reports: its name, its SQL type, and the parameters the engine takes when a column of
// it is made (CREATE_PARAMS, such as "precision,scale"; empty when it takes none).
struct ReportedType {
    std::string name;
    int16_t sql_type;
    std::string create_params;

    bool operator==(const ReportedType&) const = default;
};

// One engine's type vocabulary.
class TypeVocabulary {
public:
    constexpr TypeVocabulary() = default;

protected:
    // The engines' instances are constants, never owned through this interface: a trivial destructor leaves
    // them whole while the process exits under a call still using them.
    ~TypeVocabulary() = default;

public:
    // Never fails: an unmatched text is described as SQL_VARCHAR with a warning in the log.
    virtual EngineTypeDescription Describe(std::string_view type_text) const = 0;
    // The same list object on every call.
    virtual const std::vector<ReportedType>& ReportedTypes() const = 0;
    virtual bool IsUuidType(std::string_view type_text) const = 0;
    virtual bool IsGeometryType(std::string_view type_text) const = 0;
    virtual bool HasUnboundedLength(std::string_view type_text) const = 0;
    // True: every column is described from the engine's own type text, as Arrow-described columns are.
    virtual bool UsesNativeColumnDescriptions() const = 0;
};

class TrinoTypeVocabulary final : public TypeVocabulary {
public:
    constexpr TrinoTypeVocabulary() = default;
    EngineTypeDescription Describe(std::string_view type_text) const override;
    const std::vector<ReportedType>& ReportedTypes() const override;
    bool IsUuidType(std::string_view) const override { return false; }
    bool IsGeometryType(std::string_view) const override { return false; }
    bool HasUnboundedLength(std::string_view type_text) const override;
    bool UsesNativeColumnDescriptions() const override { return false; }
};

extern const TrinoTypeVocabulary kTrinoTypeVocabulary;

// The description of a type text that no row matches; logs a warning.
EngineTypeDescription UnknownEngineType(std::string_view type_text);

// The rows of SQLGetTypeInfo: every reported type, and the date, time, timestamp and character types once more
// under their twin codes (the ODBC 2 date and time codes, the wide character codes).
std::vector<ReportedType> TypeInfoEntries(const TypeVocabulary& vocabulary);

// The distinct SQL types of TypeInfoEntries, in order of first appearance.
std::vector<int16_t> ReportedSqlTypes(const TypeVocabulary& vocabulary);

// The declared precision of a decimal's parameter part such as "(10,2)": 1 to 38, with a scale that
// does not exceed it; absent otherwise.
std::optional<int16_t> DeclaredDecimalPrecision(std::string_view parameter_part);

// The reported-type list that both engines share; each keeps its own copy and names the parameters its own
// DDL takes.
std::vector<ReportedType> CommonReportedTypes();

// Whitespace of the classic locale trimmed from both ends; lower-casing of A to Z.
std::string_view TrimWhitespace(std::string_view text);
std::string LowerAscii(std::string_view text);

}  // namespace lumara::query::syntax
