/*
 * Takes statement text and cursor names from the application, turns them into UTF-8 and hands them
 * to the statement or connection behind the handle. Narrow and wide callers share one template per
 * operation, and overloads of ToUtf8 carry the difference in encoding. The work runs in a lambda
 * given to Driver::call, so the object behind the handle is found before an argument is looked at.
 * For a query the order is fixed: check the raw pointer and length, convert, refuse blank text,
 * and only then execute or prepare.
 */
#include <algorithm>

#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/odbc_api.h"

namespace {

// Names the text in the message when the conversion refuses it; cursor names pass a subject of
// their own.
constexpr std::string_view kStatementText = "The statement text";

// The application's text in UTF-8. Narrow text is taken as it is (the statement checks that it is UTF-8
// where it takes it); wide text must be UTF-16, or `subject` is refused with 22021.
std::string ToUtf8(const SQLCHAR* text, SQLINTEGER length, std::string_view /*subject*/) {
    // The subject is unused because narrow text is not refused here; the parameter lets the
    // templates call both overloads in the same way.
    return SqlCharToString(text, length);
}
std::string ToUtf8(const char16_t* text, SQLINTEGER length, std::string_view subject) {
    if (text == nullptr) return {};
    // SQL_NTS is itself negative, so it has to be tested before the check for zero or less; the
    // other way round, terminated text would become empty.
    if (length == SQL_NTS) return Utf16TextToUtf8(text, subject);
    if (length <= 0) return {};
    // The length counts UTF-16 units and not characters or bytes: a character outside the basic
    // plane takes two of them and becomes four bytes of UTF-8.
    return Utf16TextToUtf8({text, static_cast<std::size_t>(length)}, subject);
}

// Text handed in by the application: a null pointer or a negative length other than SQL_NTS would
// otherwise read as an empty statement (or beyond the buffer) and run.
template <typename Char, typename Length>
void CheckTextArgument(const Char* text, Length length) {
    if (text == nullptr) ThrowSqlException("Invalid use of null pointer.", "HY009");
    // Zero passes, as does SQL_NTS (-3), while -1 is refused. An empty query is caught later by
    // RequireStatementText.
    if (length < 0 && length != SQL_NTS) ThrowSqlException("Invalid string or buffer length.", "HY090");
}

// An empty (or blank) text would go to the service as a query and come back as its refusal, after a
// round trip and a query id; it is refused here before anything is sent.
void RequireStatementText(const std::string& query) {
    // all_of is true for an empty range, so empty and blank text take the same path. A query
    // holding only a comment is not blank and goes on.
    const bool blank = std::all_of(query.begin(), query.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
    if (blank) ThrowSqlException("Invalid string or buffer length: the statement text is empty.", "HY090");
}

template <typename Char>
SQLRETURN ExecDirect(SQLHSTMT handle, const Char* text, SQLINTEGER text_length) {
    return Driver::call(
        handle,
        [&](Statement& statement) -> SQLRETURN {
            // Must come before ToUtf8, which turns null wide text and bad lengths into an empty
            // string; the caller would then get HY090 for a null pointer instead of HY009.
            CheckTextArgument(text, text_length);
            std::string query = ToUtf8(text, text_length, kStatementText);
            RequireStatementText(query);
            LOG_INFO("operator ()", "Executing query directly");
            // The text is moved into the call, so `query` must not be read after this line.
            const SQLRETURN result = statement.ExecuteQuery(std::move(query));
            std::string query_id;
            {
                // The id is copied under the statement's lock, and the inner scope releases the
                // lock before the log line is written.
                std::lock_guard<Statement::StatementMutex> lock(statement.GetLock());
                query_id = statement.GetQueryContext().query_execution_id;
            }
            LOG_INFO("operator ()", "Query executed successfully, Query ID:", query_id);
            return result;
        },
        true);
}

template <typename Char>
SQLRETURN Prepare(SQLHSTMT handle, const Char* text, SQLINTEGER text_length) {
    return Driver::call(
        handle,
        [&](Statement& statement) -> SQLRETURN {
            CheckTextArgument(text, text_length);
            // Wide text that is not valid UTF-16 stops here, before PrepareQuery is reached, so
            // the statement is not touched by it.
            const std::string query = ToUtf8(text, text_length, kStatementText);
            RequireStatementText(query);
            LOG_INFO("operator ()", "Preparing SQL statement, Handle:", statement.GetHandle());
            return statement.PrepareQuery(query, false);
        },
        true);
}

template <typename Char>
SQLRETURN SetCursorName(SQLHSTMT handle, const Char* name, SQLSMALLINT name_length) {
    return Driver::call(
        handle,
        [&](Statement& statement) -> SQLRETURN {
            CheckTextArgument(name, name_length);
            // The conversion finishes before SetCursorName is entered, so a refused name leaves
            // the old one in place. There is no blank check: a name of length 0 reaches the
            // statement, which decides on it.
            statement.SetCursorName(ToUtf8(name, name_length, "The cursor name"));
            return SQL_SUCCESS;
        },
        true);
}

template <typename Char>
SQLRETURN NativeSql(SQLHDBC handle, const Char* in_text, SQLINTEGER in_length, Char* out_text, SQLINTEGER buffer_length,
                    SQLINTEGER* out_length) {
    return Driver::call(
        handle,
        [&](Connection& connection) -> SQLRETURN {
            const std::string input = ToUtf8(in_text, in_length, kStatementText);
            std::string output;
            connection.GetNativeSql(output, input);
            // The encoding of the output follows from the caller's character type, so input and
            // output cannot differ.
            constexpr bool wide = std::is_same_v<Char, char16_t>;
            return WriteStringOutput<SQLINTEGER>{out_text, buffer_length, out_length, 1, wide}(output);
        },
        true);
}

}  // namespace

namespace lumara::odbc_api {

SQLRETURN DriverExecDirect(SQLHSTMT statement, const SQLCHAR* text, SQLINTEGER text_length) {
    return ExecDirect(statement, text, text_length);
}

SQLRETURN DriverExecDirect(SQLHSTMT statement, const char16_t* text, SQLINTEGER text_length) {
    return ExecDirect(statement, text, text_length);
}

SQLRETURN DriverPrepare(SQLHSTMT statement, const SQLCHAR* text, SQLINTEGER text_length) {
    return Prepare(statement, text, text_length);
}

SQLRETURN DriverPrepare(SQLHSTMT statement, const char16_t* text, SQLINTEGER text_length) {
    return Prepare(statement, text, text_length);
}

SQLRETURN DriverExecute(SQLHSTMT statement) {
    return Driver::call(
        statement,
        [](Statement& object) -> SQLRETURN {
            LOG_INFO("operator ()", "Executing prepared statement, Handle:", object.GetHandle());
            return object.ExecutePrepared();
        },
        true);
}

SQLRETURN DriverGetRowCount(SQLHSTMT statement, SQLLEN* row_count) {
    return Driver::call(
        statement,
        [&](Statement& object) -> SQLRETURN {
            const SQLRETURN result = object.GetRowCount(row_count);
            // The count is read only after a plain SQL_SUCCESS and through a pointer that is not
            // null; the test guards the log line and does not change the result.
            if (result == SQL_SUCCESS && row_count != nullptr) {
                LOG_DEBUG("operator ()", lumara::log_part::Concat("Affected row count: ", *row_count));
            }
            return result;
        },
        true);
}

SQLRETURN DriverSetCursorName(SQLHSTMT statement, const SQLCHAR* name, SQLSMALLINT name_length) {
    return SetCursorName(statement, name, name_length);
}

SQLRETURN DriverSetCursorName(SQLHSTMT statement, const char16_t* name, SQLSMALLINT name_length) {
    return SetCursorName(statement, name, name_length);
}

SQLRETURN DriverGetCursorName(SQLHSTMT statement, SQLPOINTER buffer, SQLSMALLINT buffer_length,
                              SQLSMALLINT* name_length, bool wide) {
    return Driver::call(
        statement,
        [&](Statement& object) -> SQLRETURN {
            // What the writer returns becomes the result of the whole call, so its verdict on the
            // buffer reaches the application.
            return WriteStringOutput<SQLSMALLINT>{buffer, buffer_length, name_length, 1, wide}(object.GetCursorName());
        },
        true);
}

SQLRETURN DriverNativeSql(SQLHDBC connection, const SQLCHAR* in_text, SQLINTEGER in_length, SQLCHAR* out_text,
                          SQLINTEGER buffer_length, SQLINTEGER* out_length) {
    return NativeSql(connection, in_text, in_length, out_text, buffer_length, out_length);
}

SQLRETURN DriverNativeSql(SQLHDBC connection, const char16_t* in_text, SQLINTEGER in_length, char16_t* out_text,
                          SQLINTEGER buffer_length, SQLINTEGER* out_length) {
    return NativeSql(connection, in_text, in_length, out_text, buffer_length, out_length);
}

}  // namespace lumara::odbc_api
