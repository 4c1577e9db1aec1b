#include "src/lib/query/syntax/duckdb_scalar_functions.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace lumara::query::syntax {
namespace {

// The rewrites see the arguments already reordered by their row's argument order.

void RewriteAtan2(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    out += "ATAN2(" + args[1] + ", " + args[2] + ")";
}

// Arguments string, start, length, replacement, reordered to string, start, replacement, string, start,
// length. DuckDB has no OVERLAY function, so the kept head and tail are joined around the replacement.
void RewriteInsert(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 7);
    out += "CONCAT(SUBSTRING(" + args[1] + ", 1, (" + args[2] + ") - 1), " + args[3] + ", SUBSTRING(" + args[4] +
           ", (" + args[5] + ") + (" + args[6] + ")))";
}

void RewriteLength(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "LENGTH(RTRIM(" + args[1] + "))";
}

void RewriteLocate(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    out += "STRPOS(" + args[1] + ", " + args[2] + ")";
}

// DuckDB binds both branches of a CASE whatever the value's type, so each branch must be castable from any
// type: a BLOB goes through its escaped text and back; anything else counts the bytes of its text.
void RewriteOctetLength(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += EvaluateOnce(args[1],
                        "OCTET_LENGTH(CASE WHEN TYPEOF(__odbc_arg) = 'BLOB' THEN CAST(CAST(__odbc_arg AS VARCHAR) AS "
                        "BLOB) ELSE ENCODE(CAST(__odbc_arg AS VARCHAR)) END)");
}

void RewriteSpace(std::string& out, ArgumentList& args) {
    out += "REPEAT(' ', " + args[1] + ")";
}

void RewriteCurrentDate(std::string& out, ArgumentList&) {
    out += "CURRENT_DATE";
}

void ExpectAtMostOneArgument(const ArgumentList& args) {
    if (args.size() <= 2) return;
    DumpArgsOnThrow(args);
    ThrowArgumentCountError(args[0], 0, 1, args.size() - 1);
}

void RewriteCurrentTime(std::string& out, ArgumentList& args) {
    ExpectAtMostOneArgument(args);
    out += "CURRENT_TIME::TIME";
}

void RewriteCurrentTimestamp(std::string& out, ArgumentList& args) {
    ExpectAtMostOneArgument(args);
    out += args[0] == "NOW" ? "NOW()::TIMESTAMP" : "CURRENT_TIMESTAMP::TIMESTAMP";
}

// A TIME value, or a text that only holds a time of day, is placed on the current date; anything else is
// taken as a TIMESTAMP.
std::string TimeTypedValue(std::string_view text) {
    return EvaluateOnce(text,
                        "CASE WHEN TYPEOF(__odbc_arg) = 'TIME' THEN CURRENT_DATE + CAST(__odbc_arg AS TIME) WHEN "
                        "TYPEOF(__odbc_arg) = 'VARCHAR' THEN COALESCE(TRY_CAST(__odbc_arg AS TIMESTAMP), CURRENT_DATE "
                        "+ CAST(__odbc_arg AS TIME)) ELSE CAST(__odbc_arg AS TIMESTAMP) END");
}

void RewriteDayOfWeek(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "(DAYOFWEEK(" + TimeTypedValue(args[1]) + ") + 1)";
}

// DuckDB's date-part functions choose no overload for a text argument; ODBC allows a date or time in
// character form, so the argument is typed first.
void RewriteDatePart(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += args[0] + "(" + TimeTypedValue(args[1]) + ")";
}

void RewriteWeek(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "WEEKOFYEAR(" + TimeTypedValue(args[1]) + ")";
}

void RewriteExtract(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "EXTRACT(" + args[1] + ")";
}

// Arguments interval, count, timestamp, reordered to timestamp, interval, count.
void RewriteTimestampAdd(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 4);
    const std::string& unit = MapDuckDbTimeToken(args[0], args[2]);
    std::string timestamp = TimeTypedValue(args[1]);
    if (IsFracSecondToken(args[2])) {
        out += "DATE_ADD(" + timestamp + ", INTERVAL ((" + args[3] + ")//1000) MICROSECOND)";
    } else {
        out += "DATE_ADD(" + timestamp + ", INTERVAL (" + args[3] + ") " + unit + ")";
    }
}

void RewriteTimestampDiff(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 4);
    const std::string& unit = MapDuckDbTimeToken(args[0], args[1]);
    std::string start = TimeTypedValue(args[2]);
    std::string end = TimeTypedValue(args[3]);
    if (IsFracSecondToken(args[1])) {
        out += "(DATE_DIFF('microsecond', " + start + ", " + end + ") * 1000)";
        return;
    }
    std::string lower = unit;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out += "DATE_DIFF('" + lower + "', " + start + ", " + end + ")";
}

std::vector<std::string_view> KeysOf(const NameMap& map) {
    std::vector<std::string_view> keys;
    keys.reserve(map.size());
    for (const auto& [key, value] : map) keys.emplace_back(key);
    return keys;
}

}  // namespace

const std::vector<ScalarFunction>& DuckDbScalarFunctions() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const std::vector<ScalarFunction>{
#include "src/lib/query/syntax/generated/duckdb_scalar_function_rows.inc"
    };
    return table;
}

const ScalarFunction* FindDuckDbScalarFunction(std::string_view name) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& index = *new const ScalarFunctionIndex(BuildScalarFunctionIndex(DuckDbScalarFunctions()));
    return FindScalarFunction(index, name);
}

void RewriteDuckDbCall(const ScalarFunction& row, std::string& output, ArgumentList& arguments) {
    ArgumentList reordered;
    ArgumentList* list = &arguments;
    if (!row.argument_order.empty()) {
        reordered.reserve(row.argument_order.size() + 1);
        reordered.push_back(arguments[0]);
        for (uint64_t position : row.argument_order) {
            reordered.push_back(position < arguments.size() ? arguments[position] : std::string());
        }
        list = &reordered;
    }
    if (row.rewrite != nullptr) {
        row.rewrite(output, *list);
        return;
    }
    output += row.target_name.empty() ? std::string_view((*list)[0]) : row.target_name;
    output += '(';
    for (size_t index = 1; index < list->size(); ++index) {
        if (index > 1) output += ',';
        output += (*list)[index];
    }
    output += ')';
}

void RewriteConvertAsCast(std::string& output, ArgumentList& arguments) {
    ExpectArgumentCount(arguments, 3);
    std::string& type_text = arguments[2];
    RemoveWhitespace(type_text);
    size_t paren = type_text.find('(');
    std::string base = type_text.substr(0, paren);
    const NameMap& types = DuckDbSqlTypeNameMap();
    auto found = types.find(base);
    if (found == types.end()) {
        if (Logger::Instance().IsEnabled()) {
            LOG_NOTHROW(Logger::TRACE, "RewriteConvertAsCast", "Unknown ODBC type in CONVERT:", base);
        }
        throw SqlException("Unsupported ODBC SQL type '" + base + "' in `{fn CONVERT(...)}`.", "HY000", SQL_ERROR, 0);
    }
    std::string type = found->second;
    if (CaseInsensitiveEquals(type, "decimal") && paren != std::string::npos) type += type_text.substr(paren);
    output += "CAST(" + arguments[1] + " AS " + type + ")";
}

std::string EvaluateOnce(std::string_view x, std::string_view body) {
    std::string text = "LIST_TRANSFORM([";
    text += x;
    text += "], LAMBDA __odbc_arg: ";
    text += body;
    text += ")[1]";
    return text;
}

const std::string& MapDuckDbTimeToken(std::string_view function_name, std::string& token) {
    RemoveWhitespace(token);
    const NameMap& units = DuckDbIntervalUnitMap();
    auto found = units.find(token);
    if (found == units.end()) {
        throw SqlException(
            "Unsupported ODBC time token '" + token + "' in `{fn " + std::string(function_name) + "(...)}`.", "HY000",
            SQL_ERROR, 0);
    }
    return found->second;
}

bool IsFracSecondToken(std::string_view token) {
    return CaseInsensitiveEquals(token, "SQL_TSI_FRAC_SECOND");
}

const NameMap& DuckDbSqlTypeNameMap() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& map = *new const NameMap{
        {"SQL_BIT", "boolean"},         {"SQL_TINYINT", "tinyint"},  {"SQL_SMALLINT", "smallint"},
        {"SQL_INTEGER", "int"},         {"SQL_BIGINT", "bigint"},    {"SQL_FLOAT", "double"},
        {"SQL_REAL", "float"},          {"SQL_DOUBLE", "double"},    {"SQL_DECIMAL", "decimal"},
        {"SQL_TYPE_DATE", "date"},      {"SQL_DATE", "date"},        {"SQL_TYPE_TIMESTAMP", "timestamp"},
        {"SQL_TIMESTAMP", "timestamp"}, {"SQL_TYPE_TIME", "time"},   {"SQL_TIME", "time"},
        {"SQL_CHAR", "string"},         {"SQL_WCHAR", "string"},     {"SQL_VARCHAR", "string"},
        {"SQL_WVARCHAR", "string"},     {"SQL_VARBINARY", "binary"},
    };
    return map;
}

const NameMap& DuckDbIntervalUnitMap() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& map = *new const NameMap{
        {"SQL_TSI_FRAC_SECOND", "MICROSECOND"},
        {"SQL_TSI_SECOND", "SECOND"},
        {"SQL_TSI_MINUTE", "MINUTE"},
        {"SQL_TSI_HOUR", "HOUR"},
        {"SQL_TSI_DAY", "DAY"},
        {"SQL_TSI_WEEK", "WEEK"},
        {"SQL_TSI_MONTH", "MONTH"},
        {"SQL_TSI_QUARTER", "QUARTER"},
        {"SQL_TSI_YEAR", "YEAR"},
    };
    return map;
}

const std::vector<std::string_view>& DuckDbConvertTypeNames() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& names = *new const std::vector<std::string_view>(KeysOf(DuckDbSqlTypeNameMap()));
    return names;
}

const std::vector<std::string_view>& DuckDbIntervalNames() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& names = *new const std::vector<std::string_view>(KeysOf(DuckDbIntervalUnitMap()));
    return names;
}

}  // namespace lumara::query::syntax
