#include "src/lib/query/syntax/trino_scalar_functions.h"

#include "src/lib/core/ascii_classes.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/escape_sequence_helper/function_name_maps.h"
#include "src/lib/query/syntax/sql_scanner.h"

#include <algorithm>

namespace lumara::query::syntax {
namespace {

// Argument lists hold the upper-cased name first, then the translated argument texts.
std::string CastToDate(const std::string& text) {
    return "CAST(" + text + " AS DATE)";
}

void RewriteCall(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += args[0] + "(" + args[1] + ")";
}

void RewriteMappedCall(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += MapFunctionName(args[0]) + "(" + args[1] + ")";
}

void RewriteMappedPair(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    out += MapFunctionName(args[0]) + "(" + args[1] + "," + args[2] + ")";
}

// ODBC's ATAN2 takes x before y; the engine's takes y before x.
void RewriteSwappedPair(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    out += MapFunctionName(args[0]) + "(" + args[2] + "," + args[1] + ")";
}

void RewriteNameOnly(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += args[0];
}

void RewriteMappedName(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += MapFunctionName(args[0]);
}

void RewriteMappedDatePart(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += MapFunctionName(args[0]) + "(" + CastToDate(args[1]) + ")";
}

void RewriteDateFormatName(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    bool month = !args[0].empty() && (args[0][0] == 'M' || args[0][0] == 'm');
    out += "DATE_FORMAT(" + CastToDate(args[1]) + ", " + (month ? "'%M'" : "'%a'") + ")";
}

void RewritePi(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "PI(" + args[1] + ")";
}

void RewriteRound(std::string& out, ArgumentList& args) {
    out += "ROUND(" + args[1];
    if (args.size() > 2) out += ", " + args[2];
    out += ")";
}

void RewriteInsert(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 5);
    out += "CONCAT(SUBSTR(" + args[1] + ",1 , " + args[2] + " - 1), " + args[4] + ", SUBSTR(" + args[1] + ", " +
           args[2] + " + " + args[3] + "))";
}

void RewriteLeft(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    out += "SUBSTR(" + args[1] + ", 1, + " + args[2] + ")";
}

void RewriteLength(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "LENGTH(RTRIM(" + args[1] + "))";
}

void RewriteLocate(std::string& out, ArgumentList& args) {
    if (args.size() < 3) ThrowArgumentCountError(args[0], 2, 3, args.size() - 1);
    if (args.size() == 3) {
        out += "STRPOS(" + args[2] + ", " + args[1] + ")";
        return;
    }
    out += "TRANSFORM(ARRAY[STRPOS(SUBSTR(" + args[2] + ", " + args[3] + "), " + args[1] +
           ")], __odbc_pos -> IF(__odbc_pos = 0, 0, __odbc_pos + " + args[3] + " - 1))[1]";
}

void RewriteOctetLength(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "LENGTH(CAST(" + args[1] + " AS VARBINARY))";
}

void RewriteRepeat(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    out += "array_join(repeat(" + args[1] + ", " + args[2] + "), '', '')";
}

void RewriteReplace(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 4);
    out += "REPLACE(" + args[1] + ", " + args[2] + ", " + args[3] + ")";
}

// The head of the reversed text, reversed back: a count beyond the text's length gives the whole text, as
// ODBC's RIGHT does (a negative start beyond the length gives an empty text), and each argument is still
// written once, so a parameter marker among them is bound once.
void RewriteRight(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    out += "REVERSE(SUBSTR(REVERSE(" + args[1] + "), 1, " + args[2] + "))";
}

void RewriteSpace(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += "RPAD('', " + args[1] + ", ' ')";
}

void RewriteSubstring(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 4);
    out += "SUBSTR(" + args[1] + ", " + args[2] + ", " + args[3] + ")";
}

void RewriteDayOfWeek(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    out += " CASE DAY_OF_WEEK(" + args[1] + ") WHEN 7 THEN 1 ELSE DAY_OF_WEEK(" + args[1] + ") + 1 END";
}

bool HoldsParameterMarker(std::string_view text) {
    std::vector<SqlToken> tokens = Tokenize(text, SyntaxFlags{});
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const SqlToken& token) { return token.kind == SqlTokenKind::ParameterMarker; });
}

// The seconds of EXTRACT gain their fraction. The source is needed twice; when it holds a parameter
// marker it is evaluated once through a lambda, since a marker written twice would be bound only once.
bool IsWordCharacter(char c) {
    return IsAsciiAlnum(c) || c == '_';
}

// The position of the keyword FROM after the field word of an EXTRACT argument ("SECOND FROM ts"), whatever
// its case; npos when the argument is not of that form.
size_t ExtractFromPosition(std::string_view argument, std::string_view& field) {
    size_t at = 0;
    while (at < argument.size() && IsAsciiSpace(argument[at])) ++at;
    const size_t field_start = at;
    while (at < argument.size() && IsWordCharacter(argument[at])) ++at;
    field = argument.substr(field_start, at - field_start);
    while (at < argument.size() && IsAsciiSpace(argument[at])) ++at;
    if (field.empty() || argument.size() - at < 4 || !CaseInsensitiveEquals(argument.substr(at, 4), "FROM")) {
        return std::string_view::npos;
    }
    if (at + 4 < argument.size() && IsWordCharacter(argument[at + 4])) return std::string_view::npos;
    return at;
}

void RewriteExtract(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 2);
    const std::string& argument = args[1];
    std::string_view field;
    const size_t from = ExtractFromPosition(argument, field);
    if (from == std::string_view::npos || !CaseInsensitiveEquals(field, "SECOND")) {
        out += args[0] + "(" + argument + ")";
        return;
    }
    std::string source = argument.substr(from + 4);
    if (!HoldsParameterMarker(source)) {
        out += args[0] + "(" + argument + ") + CAST(DATE_FORMAT(" + source + ", '%f') AS DOUBLE) / 1000000.0";
        return;
    }
    out += "TRANSFORM(ARRAY[" + source + "], __odbc_ts -> " + args[0] + "(" + argument.substr(0, from) +
           "FROM __odbc_ts) + CAST(DATE_FORMAT(__odbc_ts, '%f') AS DOUBLE) / 1000000.0)[1]";
}

void RewriteTimestampArithmetic(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 4);
    bool add = args[0].size() > 9 && (args[0][9] == 'A' || args[0][9] == 'a');
    RemoveWhitespace(args[1]);
    const NameMap& units = IntervalNameMap();
    auto unit = units.find(args[1]);
    if (unit == units.end()) throw SqlException("Couldn't find date for: " + args[1], "HY000", SQL_ERROR, 0);
    // ODBC counts fractional seconds in billionths; the engine's unit for them is the millisecond.
    bool billionths = CaseInsensitiveEquals(args[1], "SQL_TSI_FRAC_SECOND");
    if (add) {
        std::string count = billionths ? "(" + args[2] + ") / 1000000" : args[2];
        out += "DATE_ADD(" + unit->second + ", " + count + ", " + args[3] + ")";
    } else if (billionths) {
        out += "(DATE_DIFF(" + unit->second + ", " + args[2] + ", " + args[3] + ") * 1000000)";
    } else {
        out += "DATE_DIFF(" + unit->second + ", " + args[2] + ", " + args[3] + ")";
    }
}

void RewriteIfNull(std::string& out, ArgumentList& args) {
    out += "COALESCE(" + args[1] + "," + args[2] + ")";
}

void RewriteConvert(std::string& out, ArgumentList& args) {
    ExpectArgumentCount(args, 3);
    RemoveWhitespace(args[2]);
    size_t paren = args[2].find('(');
    std::string base = args[2].substr(0, paren);
    std::string suffix = paren == std::string::npos ? std::string() : args[2].substr(paren);
    std::string type = OdbcToLumaraType(base);
    RemoveWhitespace(type);
    if (CaseInsensitiveEquals(type, "char") || CaseInsensitiveEquals(type, "varchar")) {
        if (!suffix.empty()) {
            type += suffix;
        } else {
            type += type[0] == 'c' || type[0] == 'C' ? "(1)" : "(65535)";
        }
    } else if (CaseInsensitiveEquals(type, "decimal")) {
        type += suffix;
    }
    out += "CAST(" + args[1] + " AS " + type + ")";
}

}  // namespace

const std::vector<ScalarFunction>& TrinoScalarFunctions() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const std::vector<ScalarFunction>{
#include "src/lib/query/syntax/generated/trino_scalar_function_rows.inc"
    };
    return table;
}

const ScalarFunction* FindTrinoScalarFunction(std::string_view name) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& index = *new const ScalarFunctionIndex(BuildScalarFunctionIndex(TrinoScalarFunctions()));
    return FindScalarFunction(index, name);
}

}  // namespace lumara::query::syntax
