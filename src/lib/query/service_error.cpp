#include "src/lib/query/service_error.h"

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"
#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

void AppendField(std::string& text, std::string_view label, const std::string& value) {
    if (value.empty()) return;
    if (text.back() != ' ') text += ", ";
    text.append(label).append(value);
}

bool HoldsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [text](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

}  // namespace

std::string ServiceErrorText(std::string_view client, const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error) {
    std::string text = "[VelarinLumara][";
    text.append(client).append("]: ");
    AppendField(text, "ExceptionName: ", error.GetExceptionName());
    AppendField(text, "ErrorType: ", std::to_string(static_cast<int>(error.GetErrorType())));
    AppendField(text, "ExceptionMessage: ", error.GetMessage());
    return text;
}

std::string ServiceFailureState(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                const std::string& refused_state) {
    return error.GetErrorType() == Zuro::Client::CoreErrors::NETWORK_CONNECTION ? "08S01" : refused_state;
}

std::string StatementErrorState(std::string_view message) {
    // The first line says what failed; the lines after it may quote the statement, whose words prove nothing.
    std::string first_line(message.substr(0, message.find('\n')));
    std::transform(first_line.begin(), first_line.end(), first_line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // DuckDB: 'Referenced column "x" not found in FROM clause!', 'Table "t" does not have a column named "x"';
    // Trino: "Column 'x' cannot be resolved".
    if (first_line.find("column") != std::string::npos &&
        HoldsAny(first_line, {"not found", "does not have a column", "cannot be resolved", "does not exist"})) {
        return "42S22";
    }
    // DuckDB: "Table with name t does not exist!" (views too); Trino: "Table 'c.s.t' does not exist".
    if (HoldsAny(first_line, {"table with name", "view with name", "table '", "view '"}) &&
        first_line.find("does not exist") != std::string::npos) {
        return "42S02";
    }
    return "42000";
}

void ThrowOnFailureResponse(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                            const std::string& sql_state) {
    ThrowSqlException(ServiceErrorText("LumaraClientError", error), ServiceFailureState(error, sql_state));
}
