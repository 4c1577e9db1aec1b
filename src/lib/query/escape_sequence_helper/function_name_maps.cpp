/*
 * Holds the tables that turn ODBC function names, interval keywords and SQL type names into the
 * engine's words, with throwing lookups for functions and types. Each table is built on the first
 * call of its accessor and never changed afterwards, so threads can read it without a lock.
 * References and views into the tables stay valid until the process ends. Keys compare without
 * regard to case.
 */
#include "src/lib/query/escape_sequence_helper/function_name_maps.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace lumara::query::syntax {

// Some values are not a complete translation. COT yields "1/TAN", which works only as text placed
// before the argument list, giving 1/TAN(x). DAYNAME and MONTHNAME both yield DATE_FORMAT, so the
// name alone no longer tells them apart and the caller has to supply the format.
const NameMap& FunctionNameMap() {
    // TRUNCATE keeps its own name: the engine's ROUND would round the value rather than cut it.
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& map = *new const NameMap{
        {"ATAN2", "ATAN2"},
        {"COT", "1/TAN"},
        {"LOG", "LN"},
        {"MOD", "MOD"},
        {"POWER", "POWER"},
        {"RAND", "RANDOM"},
        {"CONCAT", "CONCAT"},
        {"TRUNCATE", "TRUNCATE"},
        {"CURRENT_DATE", "CURRENT_DATE"},
        {"CURDATE", "CURRENT_DATE"},
        {"CURTIME", "CURRENT_TIME"},
        {"CURRENT_TIME", "CURRENT_TIME"},
        {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
        {"DAYNAME", "DATE_FORMAT"},
        {"DAYOFMONTH", "DAY_OF_MONTH"},
        {"DAYOFWEEK", "DAY_OF_WEEK"},
        {"DAYOFYEAR", "DAY_OF_YEAR"},
        {"MONTHNAME", "DATE_FORMAT"},
        {"TIMESTAMPADD", "DATE_ADD"},
        {"TIMESTAMPDIFF", "DATE_DIFF"},
        {"EXTRACT", "EXTRACT"},
        {"CONVERT", "CAST"},
        {"CHAR", "CHR"},
        {"CHAR_LENGTH", "LENGTH"},
        {"CHARACTER_LENGTH", "LENGTH"},
        {"LCASE", "LOWER"},
        {"LENGTH", "LENGTH"},
        {"UCASE", "UPPER"},
        {"LOCATE", "STRPOS"},
        {"SUBSTRING", "SUBSTR"},
    };
    return map;
}

// The single quotes belong to the values, so a unit can go into the SQL as a string literal;
// adding quotes again would break it.
const NameMap& IntervalNameMap() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& map = *new const NameMap{
        {"SQL_TSI_FRAC_SECOND", "'millisecond'"},
        {"SQL_TSI_SECOND", "'second'"},
        {"SQL_TSI_MINUTE", "'minute'"},
        {"SQL_TSI_HOUR", "'hour'"},
        {"SQL_TSI_DAY", "'day'"},
        {"SQL_TSI_WEEK", "'week'"},
        {"SQL_TSI_MONTH", "'month'"},
        {"SQL_TSI_QUARTER", "'quarter'"},
        {"SQL_TSI_YEAR", "'year'"},
    };
    return map;
}

// Several ODBC names share one engine type, for example SQL_CHAR and SQL_WCHAR both give char, so
// the map can't be reversed. The values carry no length, precision or scale.
const NameMap& SqlTypeNameMap() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& map = *new const NameMap{
        {"SQL_BIT", "boolean"},
        {"SQL_SMALLINT", "smallint"},
        {"SQL_TINYINT", "tinyint"},
        {"SQL_INTEGER", "integer"},
        {"SQL_BIGINT", "bigint"},
        {"SQL_FLOAT", "double"},
        {"SQL_DOUBLE", "double"},
        {"SQL_REAL", "real"},
        {"SQL_DECIMAL", "decimal"},
        {"SQL_NUMERIC", "decimal"},
        {"SQL_TYPE_DATE", "date"},
        {"SQL_DATE", "date"},
        {"SQL_TYPE_TIMESTAMP", "timestamp"},
        {"SQL_TIMESTAMP", "timestamp"},
        {"SQL_TIME", "time"},
        {"SQL_CHAR", "char"},
        {"SQL_WCHAR", "char"},
        {"SQL_VARCHAR", "varchar"},
        {"SQL_WVARCHAR", "varchar"},
        {"SQL_LONGVARCHAR", "varchar"},
        {"SQL_WLONGVARCHAR", "varchar"},
        {"SQL_BINARY", "varbinary"},
        {"SQL_VARBINARY", "varbinary"},
        {"SQL_LONGVARBINARY", "varbinary"},
    };
    return map;
}

const std::string& MapFunctionName(std::string_view name) {
    const NameMap& map = FunctionNameMap();
    // Searching with a string_view, without building a std::string, needs CaseInsensitiveLess to
    // stay a transparent comparator. A name such as "lcase" finds LCASE and yields LOWER.
    auto found = map.find(name);
    if (found == map.end()) {
        throw SqlException("Couldn't find function for: " + std::string(name), "HY000", SQL_ERROR, 0);
    }
    return found->second;
}

const std::string& OdbcToLumaraType(std::string_view name) {
    const NameMap& map = SqlTypeNameMap();
    auto found = map.find(name);
    if (found == map.end()) {
        // The exception text doesn't contain the name, so this trace entry is where the rejected
        // type can be seen.
        LOG_NOTHROW(Logger::TRACE, "OdbcToLumaraType", "Unknown ODBC type:", name);
        // This call must not return, because the code after the block dereferences found, which is
        // end() here.
        ThrowSqlException("Invalid SQL data type", "HY004");
    }
    return found->second;
}

const std::vector<std::string_view>& IntervalNames() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& names = *new const std::vector<std::string_view>([] {
        std::vector<std::string_view> keys;
        // The loop has to bind by reference. A copied pair would die at the end of each pass and
        // leave its view dangling, while views of the map's own keys last as long as the map. The
        // order is sorted, so SQL_TSI_DAY comes before SQL_TSI_FRAC_SECOND.
        for (const auto& [key, unit] : IntervalNameMap()) keys.emplace_back(key);
        return keys;
    }());
    return names;
}

}  // namespace lumara::query::syntax
