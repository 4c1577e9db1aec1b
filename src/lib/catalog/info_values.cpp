/*
 * Answers SQLGetInfo for the information types that differ between Trino and DuckDB.
 * EngineInfoValues picks the engine's object from the profile, and AnswerEngineInfo looks the
 * requested type up in one table, which names the getter to call and its argument. Function and
 * interval masks are computed on each call by matching names from the query layer's tables against
 * the name-to-bit tables here, so the masks follow what those tables list. Trino's conversions are
 * fixed masks, while DuckDB's come from state built once in its constructor and only read
 * afterwards, combined with a fixed table of possible casts.
 */
#include "src/lib/catalog/info_values.h"

#include "src/lib/catalog/info_answer.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/escape_sequence_helper/function_name_maps.h"
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/duckdb_scalar_functions.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/reserved_words.h"
#include "src/lib/query/syntax/trino_scalar_functions.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace lumara::catalog {
namespace {

using query::syntax::FunctionCategory;
using query::syntax::ScalarFunction;

// Pairs a name used in the query layer's tables with its ODBC mask bit. A name missing from these
// tables yields no bit, so a function is advertised only when it has both a supported row there
// and an entry here.
struct NamedBit {
    std::string_view name;
    uint32_t bit;
};

constexpr NamedBit kNumericBits[] = {
    {"ABS", SQL_FN_NUM_ABS},     {"ACOS", SQL_FN_NUM_ACOS},       {"ASIN", SQL_FN_NUM_ASIN},
    {"ATAN", SQL_FN_NUM_ATAN},   {"ATAN2", SQL_FN_NUM_ATAN2},     {"CEILING", SQL_FN_NUM_CEILING},
    {"COS", SQL_FN_NUM_COS},     {"COT", SQL_FN_NUM_COT},         {"DEGREES", SQL_FN_NUM_DEGREES},
    {"EXP", SQL_FN_NUM_EXP},     {"FLOOR", SQL_FN_NUM_FLOOR},     {"LOG", SQL_FN_NUM_LOG},
    {"LOG10", SQL_FN_NUM_LOG10}, {"MOD", SQL_FN_NUM_MOD},         {"PI", SQL_FN_NUM_PI},
    {"POWER", SQL_FN_NUM_POWER}, {"RADIANS", SQL_FN_NUM_RADIANS}, {"RAND", SQL_FN_NUM_RAND},
    {"ROUND", SQL_FN_NUM_ROUND}, {"SIGN", SQL_FN_NUM_SIGN},       {"SIN", SQL_FN_NUM_SIN},
    {"SQRT", SQL_FN_NUM_SQRT},   {"TAN", SQL_FN_NUM_TAN},         {"TRUNCATE", SQL_FN_NUM_TRUNCATE},
};

// LOCATE is absent on purpose of the lookup: it has two bits that depend on the argument count, so
// RowBit handles it before it searches this table.
constexpr NamedBit kStringBits[] = {
    {"ASCII", SQL_FN_STR_ASCII},
    {"BIT_LENGTH", SQL_FN_STR_BIT_LENGTH},
    {"CHAR", SQL_FN_STR_CHAR},
    {"CHAR_LENGTH", SQL_FN_STR_CHAR_LENGTH},
    {"CHARACTER_LENGTH", SQL_FN_STR_CHARACTER_LENGTH},
    {"CONCAT", SQL_FN_STR_CONCAT},
    {"DIFFERENCE", SQL_FN_STR_DIFFERENCE},
    {"INSERT", SQL_FN_STR_INSERT},
    {"LCASE", SQL_FN_STR_LCASE},
    {"LEFT", SQL_FN_STR_LEFT},
    {"LENGTH", SQL_FN_STR_LENGTH},
    {"LTRIM", SQL_FN_STR_LTRIM},
    {"OCTET_LENGTH", SQL_FN_STR_OCTET_LENGTH},
    {"POSITION", SQL_FN_STR_POSITION},
    {"REPEAT", SQL_FN_STR_REPEAT},
    {"REPLACE", SQL_FN_STR_REPLACE},
    {"RIGHT", SQL_FN_STR_RIGHT},
    {"RTRIM", SQL_FN_STR_RTRIM},
    {"SOUNDEX", SQL_FN_STR_SOUNDEX},
    {"SPACE", SQL_FN_STR_SPACE},
    {"SUBSTRING", SQL_FN_STR_SUBSTRING},
    {"UCASE", SQL_FN_STR_UCASE},
};

constexpr NamedBit kTimeDateBits[] = {
    {"CURDATE", SQL_FN_TD_CURDATE},
    {"CURRENT_DATE", SQL_FN_TD_CURRENT_DATE},
    {"CURRENT_TIME", SQL_FN_TD_CURRENT_TIME},
    {"CURRENT_TIMESTAMP", SQL_FN_TD_CURRENT_TIMESTAMP},
    {"CURTIME", SQL_FN_TD_CURTIME},
    {"DAYNAME", SQL_FN_TD_DAYNAME},
    {"DAYOFMONTH", SQL_FN_TD_DAYOFMONTH},
    {"DAYOFWEEK", SQL_FN_TD_DAYOFWEEK},
    {"DAYOFYEAR", SQL_FN_TD_DAYOFYEAR},
    {"EXTRACT", SQL_FN_TD_EXTRACT},
    {"HOUR", SQL_FN_TD_HOUR},
    {"MINUTE", SQL_FN_TD_MINUTE},
    {"MONTH", SQL_FN_TD_MONTH},
    {"MONTHNAME", SQL_FN_TD_MONTHNAME},
    {"NOW", SQL_FN_TD_NOW},
    {"QUARTER", SQL_FN_TD_QUARTER},
    {"SECOND", SQL_FN_TD_SECOND},
    {"TIMESTAMPADD", SQL_FN_TD_TIMESTAMPADD},
    {"TIMESTAMPDIFF", SQL_FN_TD_TIMESTAMPDIFF},
    {"WEEK", SQL_FN_TD_WEEK},
    {"YEAR", SQL_FN_TD_YEAR},
};

// Keyed by the full keyword with its SQL_TSI_ prefix; a bare SECOND would match nothing and add no
// bit.
constexpr NamedBit kIntervalBits[] = {
    {"SQL_TSI_FRAC_SECOND", SQL_FN_TSI_FRAC_SECOND},
    {"SQL_TSI_SECOND", SQL_FN_TSI_SECOND},
    {"SQL_TSI_MINUTE", SQL_FN_TSI_MINUTE},
    {"SQL_TSI_HOUR", SQL_FN_TSI_HOUR},
    {"SQL_TSI_DAY", SQL_FN_TSI_DAY},
    {"SQL_TSI_WEEK", SQL_FN_TSI_WEEK},
    {"SQL_TSI_MONTH", SQL_FN_TSI_MONTH},
    {"SQL_TSI_QUARTER", SQL_FN_TSI_QUARTER},
    {"SQL_TSI_YEAR", SQL_FN_TSI_YEAR},
};

// A target type name of CONVERT, the SQL type that must be among the engine's reported types for
// the target to count, and the SQL_CVT_ bit it then contributes.
struct ConvertibleType {
    std::string_view name;
    int16_t sql_type;
    uint32_t bit;
};

// The type looked for is not always the one named: SQL_FLOAT counts when SQL_DOUBLE is reported,
// and SQL_TIME when SQL_TYPE_TIME is. Two names may share a bit, as SQL_TYPE_DATE and SQL_DATE do,
// which is harmless because the bits are ORed. A bit with no entry here, such as SQL_CVT_NUMERIC,
// can never appear in a DuckDB conversion mask.
constexpr ConvertibleType kDuckDbConvertibleTypes[] = {
    {"SQL_BIT", SQL_BIT, SQL_CVT_BIT},
    {"SQL_TINYINT", SQL_TINYINT, SQL_CVT_TINYINT},
    {"SQL_SMALLINT", SQL_SMALLINT, SQL_CVT_SMALLINT},
    {"SQL_INTEGER", SQL_INTEGER, SQL_CVT_INTEGER},
    {"SQL_BIGINT", SQL_BIGINT, SQL_CVT_BIGINT},
    {"SQL_FLOAT", SQL_DOUBLE, SQL_CVT_FLOAT},
    {"SQL_REAL", SQL_REAL, SQL_CVT_REAL},
    {"SQL_DOUBLE", SQL_DOUBLE, SQL_CVT_DOUBLE},
    {"SQL_DECIMAL", SQL_DECIMAL, SQL_CVT_DECIMAL},
    {"SQL_TYPE_DATE", SQL_TYPE_DATE, SQL_CVT_DATE},
    {"SQL_DATE", SQL_DATE, SQL_CVT_DATE},
    {"SQL_TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP, SQL_CVT_TIMESTAMP},
    {"SQL_TIMESTAMP", SQL_TIMESTAMP, SQL_CVT_TIMESTAMP},
    {"SQL_TYPE_TIME", SQL_TYPE_TIME, SQL_CVT_TIME},
    {"SQL_TIME", SQL_TYPE_TIME, SQL_CVT_TIME},
    {"SQL_CHAR", SQL_CHAR, SQL_CVT_CHAR},
    {"SQL_WCHAR", SQL_WCHAR, SQL_CVT_WCHAR},
    {"SQL_VARCHAR", SQL_VARCHAR, SQL_CVT_VARCHAR},
    {"SQL_WVARCHAR", SQL_WVARCHAR, SQL_CVT_WVARCHAR},
    {"SQL_VARBINARY", SQL_VARBINARY, SQL_CVT_VARBINARY},
};

// Exact, case-sensitive search. An unknown name gives 0, which leaves a mask unchanged when ORed
// in, so callers need no separate not-found check.
template <size_t N>
uint32_t BitOf(const NamedBit (&table)[N], std::string_view name) {
    for (const NamedBit& entry : table) {
        if (entry.name == name) return entry.bit;
    }
    return 0;
}

// The bits one function row contributes to the mask of its own category. It does not look at the
// supported flag; ComputeFunctionMask filters on that first.
uint32_t RowBit(const ScalarFunction& row) {
    switch (row.category) {
        case FunctionCategory::Numeric: return BitOf(kNumericBits, row.name);
        case FunctionCategory::String:
            // ODBC has one bit for LOCATE with a start position and another for the two-argument
            // form. A row taking 2 to 3 arguments sets both, 0x20 | 0x10000 = 0x10020; a row
            // taking exactly 2 sets only 0x10000.
            if (row.name == "LOCATE") {
                uint32_t bits = 0;
                if (row.max_args >= 3) bits |= SQL_FN_STR_LOCATE;
                if (row.min_args <= 2) bits |= SQL_FN_STR_LOCATE_2;
                return bits;
            }
            return BitOf(kStringBits, row.name);
        case FunctionCategory::TimeDate: return BitOf(kTimeDateBits, row.name);
        // IFNULL is the one system function with a bit here; a row with another name in this
        // category adds nothing.
        case FunctionCategory::System: return row.name == "IFNULL" ? SQL_FN_SYS_IFNULL : 0;
        // The Convert category is not matched by name: a row in it claims CONVERT (1), and one
        // whose target is CAST claims CAST as well (2), giving 3.
        case FunctionCategory::Convert: return SQL_FN_CVT_CONVERT | (row.target_name == "CAST" ? SQL_FN_CVT_CAST : 0);
    }
    return 0;
}

// Also lists the character types, but DuckDbCastTargets handles those in earlier cases, so from
// there this test lets through just the numeric types and SQL_BIT.
bool IsCharacterOrNumericType(int16_t sql_type) {
    static constexpr int16_t kTypes[] = {SQL_WLONGVARCHAR, SQL_WVARCHAR, SQL_WCHAR,       SQL_BIT,
                                         SQL_TINYINT,      SQL_BIGINT,   SQL_LONGVARCHAR, SQL_CHAR,
                                         SQL_NUMERIC,      SQL_DECIMAL,  SQL_INTEGER,     SQL_SMALLINT,
                                         SQL_FLOAT,        SQL_REAL,     SQL_DOUBLE,      SQL_VARCHAR};
    return std::find(std::begin(kTypes), std::end(kTypes), sql_type) != std::end(kTypes);
}

// What DuckDB casts a value of each kind to (the DuckDB execution test runs every claimed cast and every
// refused one): numbers and truth values among themselves; a date to a timestamp and back, a timestamp also
// to its time; binary only from and to text; and everything to and from text.
constexpr uint32_t kCharacterTargets = SQL_CVT_CHAR | SQL_CVT_WCHAR | SQL_CVT_VARCHAR | SQL_CVT_WVARCHAR;
// SQL_BIT belongs to this group, so a truth value may be cast to numbers and back.
constexpr uint32_t kNumericTargets = SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER |
                                     SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL |
                                     SQL_CVT_NUMERIC;

// The casts possible from a source type, regardless of which types the engine reports. The result
// is an upper bound that GetConvertMask narrows with convert_mask_, so it must not be given to an
// application directly.
uint32_t DuckDbCastTargets(int16_t sql_type) {
    switch (sql_type) {
        case SQL_TYPE_DATE:
        case SQL_DATE: return kCharacterTargets | SQL_CVT_DATE | SQL_CVT_TIMESTAMP;
        case SQL_TYPE_TIME:
        case SQL_TIME: return kCharacterTargets | SQL_CVT_TIME;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP: return kCharacterTargets | SQL_CVT_DATE | SQL_CVT_TIMESTAMP | SQL_CVT_TIME;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return kCharacterTargets | SQL_CVT_VARBINARY;
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_LONGVARCHAR:
        // All bits set means text limits nothing: after the AND in GetConvertMask, exactly the
        // targets in convert_mask_ remain.
        case SQL_WLONGVARCHAR: return ~uint32_t{0};
        // A type in no group, such as SQL_GUID, can still be cast to text.
        default: return IsCharacterOrNumericType(sql_type) ? kCharacterTargets | kNumericTargets : kCharacterTargets;
    }
}

// Selects the InfoValues getter that AnswerEngineInfo calls; a new value needs a case in its
// switch.
enum class Operation { DbmsVersion, Keywords, SpecialCharacters, FunctionMask, IntervalMask, Predicates, ConvertMask };

// The meaning of argument depends on the operation: a FunctionCategory for FunctionMask, 0 or 1
// for IntervalMask, a source SQL type for ConvertMask, and unused for the others. It is signed
// because some SQL type codes, such as SQL_GUID, are negative.
struct EngineInfoType {
    uint16_t info_type;
    Operation operation;
    int32_t argument;
};

// The wide character types are answered through their narrow counterparts: SQL_CONVERT_WVARCHAR
// asks for SQL_VARCHAR, so both report the same mask. An engine's GetConvertMask therefore has to
// cover the narrow type for the wide one to be answered. Each information type must appear once,
// since the lookup keeps the last match.
constexpr EngineInfoType kEngineInfoTypes[] = {
    {SQL_DBMS_VER, Operation::DbmsVersion, 0},
    {SQL_KEYWORDS, Operation::Keywords, 0},
    {SQL_SPECIAL_CHARACTERS, Operation::SpecialCharacters, 0},
    {SQL_CONVERT_FUNCTIONS, Operation::FunctionMask, static_cast<int32_t>(FunctionCategory::Convert)},
    {SQL_NUMERIC_FUNCTIONS, Operation::FunctionMask, static_cast<int32_t>(FunctionCategory::Numeric)},
    {SQL_STRING_FUNCTIONS, Operation::FunctionMask, static_cast<int32_t>(FunctionCategory::String)},
    {SQL_SYSTEM_FUNCTIONS, Operation::FunctionMask, static_cast<int32_t>(FunctionCategory::System)},
    {SQL_TIMEDATE_FUNCTIONS, Operation::FunctionMask, static_cast<int32_t>(FunctionCategory::TimeDate)},
    {SQL_TIMEDATE_ADD_INTERVALS, Operation::IntervalMask, 0},
    {SQL_TIMEDATE_DIFF_INTERVALS, Operation::IntervalMask, 1},
    {SQL_SQL92_PREDICATES, Operation::Predicates, 0},
    {SQL_CONVERT_BIGINT, Operation::ConvertMask, SQL_BIGINT},
    {SQL_CONVERT_BINARY, Operation::ConvertMask, SQL_BINARY},
    {SQL_CONVERT_BIT, Operation::ConvertMask, SQL_BIT},
    {SQL_CONVERT_CHAR, Operation::ConvertMask, SQL_CHAR},
    {SQL_CONVERT_DATE, Operation::ConvertMask, SQL_TYPE_DATE},
    {SQL_CONVERT_DECIMAL, Operation::ConvertMask, SQL_DECIMAL},
    {SQL_CONVERT_DOUBLE, Operation::ConvertMask, SQL_DOUBLE},
    {SQL_CONVERT_FLOAT, Operation::ConvertMask, SQL_FLOAT},
    {SQL_CONVERT_INTEGER, Operation::ConvertMask, SQL_INTEGER},
    {SQL_CONVERT_LONGVARCHAR, Operation::ConvertMask, SQL_LONGVARCHAR},
    {SQL_CONVERT_NUMERIC, Operation::ConvertMask, SQL_NUMERIC},
    {SQL_CONVERT_REAL, Operation::ConvertMask, SQL_REAL},
    {SQL_CONVERT_SMALLINT, Operation::ConvertMask, SQL_SMALLINT},
    {SQL_CONVERT_TIME, Operation::ConvertMask, SQL_TYPE_TIME},
    {SQL_CONVERT_TIMESTAMP, Operation::ConvertMask, SQL_TYPE_TIMESTAMP},
    {SQL_CONVERT_TINYINT, Operation::ConvertMask, SQL_TINYINT},
    {SQL_CONVERT_VARBINARY, Operation::ConvertMask, SQL_VARBINARY},
    {SQL_CONVERT_VARCHAR, Operation::ConvertMask, SQL_VARCHAR},
    {SQL_CONVERT_LONGVARBINARY, Operation::ConvertMask, SQL_LONGVARBINARY},
    {SQL_CONVERT_WCHAR, Operation::ConvertMask, SQL_CHAR},
    {SQL_CONVERT_INTERVAL_DAY_TIME, Operation::ConvertMask, SQL_INTERVAL_DAY_TO_SECOND},
    {SQL_CONVERT_INTERVAL_YEAR_MONTH, Operation::ConvertMask, SQL_INTERVAL_YEAR_TO_MONTH},
    {SQL_CONVERT_WLONGVARCHAR, Operation::ConvertMask, SQL_LONGVARCHAR},
    {SQL_CONVERT_WVARCHAR, Operation::ConvertMask, SQL_VARCHAR},
    {SQL_CONVERT_GUID, Operation::ConvertMask, SQL_GUID},
};

}  // namespace

// Rows that repeat a name do no harm, because ORing the same bit twice changes nothing. An empty
// table, or a family with no supported row, gives 0, which tells the application that no function
// of that family is available.
uint32_t ComputeFunctionMask(const std::vector<ScalarFunction>& table, FunctionCategory family) {
    uint32_t mask = 0;
    for (const ScalarFunction& row : table) {
        if (row.category == family && row.supported) mask |= RowBit(row);
    }
    return mask;
}

// For example, SQL_TSI_SECOND (0x2) and SQL_TSI_DAY (0x10) together give 0x12. Unknown keywords
// are skipped.
uint32_t ComputeIntervalMask(const std::vector<std::string_view>& keywords) {
    uint32_t mask = 0;
    for (std::string_view keyword : keywords) mask |= BitOf(kIntervalBits, keyword);
    return mask;
}

// No destructor runs at exit: a call still running then goes on using it.
static_assert(std::is_trivially_destructible_v<TrinoInfoValues>);
// Constant initialization means the object is ready before any dynamic initializer runs, so code
// in other translation units may use it during startup.
constinit const TrinoInfoValues kTrinoInfoValues;

uint32_t TrinoInfoValues::GetFunctionMask(FunctionCategory family) const {
    return ComputeFunctionMask(query::syntax::TrinoScalarFunctions(), family);
}

// The argument is ignored: TIMESTAMPADD and TIMESTAMPDIFF report the same intervals.
uint32_t TrinoInfoValues::GetIntervalMask(int32_t) const {
    return ComputeIntervalMask(query::syntax::IntervalNames());
}

// Differs from the DuckDB answer in one bit, SQL_SP_UNIQUE, which is claimed here and not there.
uint32_t TrinoInfoValues::GetSql92Predicates() const {
    return SQL_SP_EXISTS | SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_UNIQUE | SQL_SP_LIKE | SQL_SP_IN | SQL_SP_BETWEEN |
           SQL_SP_COMPARISON | SQL_SP_QUANTIFIED_COMPARISON;
}

// Each case lists the targets for one source type. A type without a case, such as SQL_REAL or
// SQL_TYPE_TIME, gets 0, which in ODBC means no conversion from it, not even to itself.
uint32_t TrinoInfoValues::GetConvertMask(int16_t sql_type) const {
    switch (sql_type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_DOUBLE:
            return SQL_CVT_DECIMAL | SQL_CVT_INTEGER | SQL_CVT_SMALLINT | SQL_CVT_DOUBLE | SQL_CVT_VARCHAR |
                   SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_BIGINT | SQL_CVT_WVARCHAR;
        case SQL_VARCHAR:
            return SQL_CVT_CHAR | SQL_CVT_DECIMAL | SQL_CVT_INTEGER | SQL_CVT_SMALLINT | SQL_CVT_DOUBLE |
                   SQL_CVT_VARCHAR | SQL_CVT_VARBINARY | SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_BIGINT | SQL_CVT_DATE |
                   SQL_CVT_TIMESTAMP | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR;
        case SQL_CHAR: return SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR;
        case SQL_TYPE_DATE: return SQL_CVT_VARCHAR | SQL_CVT_DATE | SQL_CVT_WVARCHAR;
        case SQL_TYPE_TIMESTAMP: return SQL_CVT_VARCHAR | SQL_CVT_DATE | SQL_CVT_TIMESTAMP | SQL_CVT_WVARCHAR;
        case SQL_VARBINARY: return SQL_CVT_VARBINARY;
        case SQL_GUID:
            return SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_BINARY | SQL_CVT_VARBINARY |
                   SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR | SQL_CVT_GUID;
        default: return 0;
    }
}

// Keeps a reference to the reserved words, which must outlive this object, but uses the vocabulary
// only during construction. The reported types have to be filled before the body runs, since the
// loop below tests against them.
DuckDbInfoValues::DuckDbInfoValues(const query::syntax::ReservedWords& reserved_words,
                                   const query::syntax::TypeVocabulary& vocabulary)
    : reserved_words_(reserved_words), supported_types_(query::syntax::ReportedSqlTypes(vocabulary)) {
    for (std::string_view name : query::syntax::DuckDbConvertTypeNames()) {
        for (const ConvertibleType& type : kDuckDbConvertibleTypes) {
            if (type.name != name) continue;
            // A target is claimed only when CONVERT accepts its name and the engine reports its
            // type; either condition alone adds no bit.
            if (std::find(supported_types_.begin(), supported_types_.end(), type.sql_type) != supported_types_.end()) {
                convert_mask_ |= type.bit;
            }
        }
    }
}

// SQL_KEYWORDS is meant to list the words specific to the data source, so words that the common
// IsReservedWord check already knows are left out.
std::string DuckDbInfoValues::GetKeywords() const {
    std::string keywords;
    for (const std::string& word : reserved_words_.Words()) {
        if (query::syntax::IsReservedWord(word)) continue;
        // Tests the text built so far rather than the position in the list, so skipped words leave
        // no stray comma: with A, B, C and A skipped, the result is B,C.
        if (!keywords.empty()) keywords += ',';
        keywords += word;
    }
    return keywords;
}

uint32_t DuckDbInfoValues::GetFunctionMask(FunctionCategory family) const {
    return ComputeFunctionMask(query::syntax::DuckDbScalarFunctions(), family);
}

uint32_t DuckDbInfoValues::GetIntervalMask(int32_t which) const {
    std::string_view name;
    if (which == 0) {
        name = "TIMESTAMPADD";
    } else if (which == 1) {
        name = "TIMESTAMPDIFF";
    } else {
        return 0;
    }
    const ScalarFunction* row = query::syntax::FindDuckDbScalarFunction(name);
    // Without a supported row for the function itself no interval is claimed, so the interval
    // masks cannot contradict the function mask.
    if (row == nullptr || !row->supported) return 0;
    return ComputeIntervalMask(query::syntax::DuckDbIntervalNames());
}

uint32_t DuckDbInfoValues::GetSql92Predicates() const {
    return SQL_SP_EXISTS | SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE | SQL_SP_IN | SQL_SP_BETWEEN |
           SQL_SP_COMPARISON | SQL_SP_QUANTIFIED_COMPARISON;
}

// The source type must be reported by the engine, and the targets are those that are both
// convertible here and castable from it. If convert_mask_ held only the INTEGER, VARCHAR and DATE
// bits, SQL_TYPE_DATE would give VARCHAR and DATE, because a date has no cast to a number.
uint32_t DuckDbInfoValues::GetConvertMask(int16_t sql_type) const {
    if (std::find(supported_types_.begin(), supported_types_.end(), sql_type) == supported_types_.end()) return 0;
    return convert_mask_ & DuckDbCastTargets(sql_type);
}

// Initialization of the local static runs once even if several threads make the first call
// together; later calls return the same object.
const DuckDbInfoValues& DuckDbEngineInfoValues() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& values = *new const DuckDbInfoValues(query::syntax::kDuckDbDialect.ReservedWords(),
                                                            query::syntax::kDuckDbTypeVocabulary);
    return values;
}

// The returned reference stays valid for the whole process for both engines. A kind outside the
// two cases ends in an exception with SQLSTATE HY000.
const InfoValues& EngineInfoValues(const EngineProfile& engine) {
    switch (engine.kind) {
        case EngineKind::kTrino: return kTrinoInfoValues;
        case EngineKind::kDuckDb: return DuckDbEngineInfoValues();
    }
    ThrowSqlException("Unhandled engine version in info values.", "HY000");
}

bool AnswerEngineInfo(uint16_t info_type, const InfoValues& values, InfoAnswer& answer) {
    const EngineInfoType* entry = nullptr;
    for (const EngineInfoType& candidate : kEngineInfoTypes) {
        if (candidate.info_type == info_type) entry = &candidate;
    }
    if (entry == nullptr) return false;
    // Written only once the type is known to be in the table, which keeps the caller's answer
    // intact when the function returns false.
    answer.info_type = info_type;
    // The getter's return type decides which alternative the variant holds: a string for the
    // version, keywords and special characters, and uint32_t for the masks.
    switch (entry->operation) {
        case Operation::DbmsVersion: answer.value = values.GetDbmsVersion(); break;
        case Operation::Keywords: answer.value = values.GetKeywords(); break;
        case Operation::SpecialCharacters: answer.value = values.GetSpecialCharacters(); break;
        case Operation::FunctionMask:
            answer.value = values.GetFunctionMask(static_cast<FunctionCategory>(entry->argument));
            break;
        case Operation::IntervalMask: answer.value = values.GetIntervalMask(entry->argument); break;
        case Operation::Predicates: answer.value = values.GetSql92Predicates(); break;
        case Operation::ConvertMask: answer.value = values.GetConvertMask(static_cast<int16_t>(entry->argument)); break;
    }
    return true;
}

}  // namespace lumara::catalog
