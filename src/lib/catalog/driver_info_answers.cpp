/*
 * Answers SQLGetInfo requests by writing a typed value into the request. Constant answers sit in
 * tables, one for each C type an answer can have, and AnswerFixedInfo searches them and adds the
 * few answers read from the connection settings or the SQL dialect. An info type it does not know
 * goes to AnswerFromEngine, which asks the values of the resolved engine. What neither step
 * answers ends in an SqlException, and IsNotImplementedInfoType picks its SQLSTATE. Both steps
 * leave the value untouched when they return false, so the next step or the caller still finds it
 * as it was.
 */
#include "src/lib/catalog/driver_info_answers.h"

#include "src/lib/catalog/info_answer.h"
#include "src/lib/catalog/info_values.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/driver_constants.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/syntax/sql_dialect.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace {

// Info types of the ODBC 3.8 driver-manager era that unixODBC's headers may not name.
constexpr uint16_t kCursorSensitivity = 10001;
// The answers to these numbers differ in type, so the constants are spread over several tables:
// 10000 and 10002 to 10004 are text, 10005 is 16 bits wide, and 10001 and 10021 to 10025 are 32
// bits wide.
constexpr uint16_t kDescribeParameter = 10002;
constexpr uint16_t kCatalogName = 10003;
constexpr uint16_t kCollationSeq = 10004;
constexpr uint16_t kMaxIdentifierLen = 10005;
constexpr uint16_t kAsyncMode = 10021;
constexpr uint16_t kMaxAsyncConcurrentStatements = 10022;
constexpr uint16_t kAsyncDbcFunctions = 10023;
constexpr uint16_t kDriverAwarePoolingSupported = 10024;
constexpr uint16_t kAsyncNotification = 10025;
constexpr uint16_t kXopenCliYear = 10000;

// One row of an answer table. Value decides the type the application receives, so moving a row to
// a table with another Value changes the answer even when the number stays the same.
template <typename Value>
struct FixedAnswer {
    // The search key. FindAnswer stops at the first match, so a second row with the same info type
    // would have no effect.
    uint16_t info_type;
    Value value;
};

// Answers that do not depend on the engine behind the work group. The sets do not overlap. Each info type sits
// in the set of the type ODBC gives its answer: the application's variable has exactly that width.
constexpr std::array<FixedAnswer<uint32_t>, 70> kUnsigned32Answers{{
    {SQL_BOOKMARK_PERSISTENCE, 0},
    {SQL_MAX_INDEX_SIZE, 0},
    {SQL_MAX_ROW_SIZE, 0},
    {SQL_MAX_STATEMENT_LEN, 0},
    {SQL_MAX_CHAR_LITERAL_LEN, 0},
    {SQL_ALTER_DOMAIN, 0},
    {SQL_BATCH_ROW_COUNT, 0},
    {SQL_BATCH_SUPPORT, 0},
    {SQL_CREATE_ASSERTION, 0},
    {SQL_CREATE_CHARACTER_SET, 0},
    {SQL_CREATE_COLLATION, 0},
    {SQL_CREATE_DOMAIN, 0},
    {SQL_CREATE_TRANSLATION, 0},
    {SQL_CREATE_VIEW, 0},
    {SQL_DROP_ASSERTION, 0},
    {SQL_DROP_CHARACTER_SET, 0},
    {SQL_DROP_COLLATION, 0},
    {SQL_DROP_DOMAIN, 0},
    {SQL_DROP_TRANSLATION, 0},
    {SQL_DROP_VIEW, 0},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0},
    // The one cursor there is: SQLFetchScroll moves to the next row, SQLSetPos positions inside the rowset
    // without locking, and its rows are read only.
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY},
    {SQL_INDEX_KEYWORDS, 0},
    {SQL_INFO_SCHEMA_VIEWS, 0},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, 0},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, 0},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, 0},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, 0},
    {SQL_DDL_INDEX, 0},
    {kCursorSensitivity, 0},
    {kAsyncMode, 0},
    {kMaxAsyncConcurrentStatements, 0},
    {kAsyncDbcFunctions, 0},
    {kDriverAwarePoolingSupported, 0},
    {kAsyncNotification, 0},
    {SQL_DEFAULT_TXN_ISOLATION, 1},
    {SQL_SCROLL_OPTIONS, 1},
    {SQL_TXN_ISOLATION_OPTION, 1},
    {SQL_SQL_CONFORMANCE, 1},
    {SQL_CREATE_SCHEMA, 1},
    {SQL_CREATE_TABLE, 1},
    {SQL_DROP_TABLE, 1},
    {SQL_ODBC_INTERFACE_CONFORMANCE, 1},
    {SQL_STANDARD_CLI_CONFORMANCE, 2},
    {SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH},
    {SQL_UNION, 3},
    {SQL_PARAM_ARRAY_SELECTS, SQL_PAS_NO_SELECT},
    {SQL_SCHEMA_USAGE, 5},
    {SQL_CATALOG_USAGE, 5},
    {SQL_DATETIME_LITERALS, 5},
    {SQL_SQL92_STRING_FUNCTIONS, 6},
    {SQL_DROP_SCHEMA, 7},
    {SQL_SQL92_DATETIME_FUNCTIONS, 7},
    {SQL_INSERT_STATEMENT, 7},
    {SQL_GETDATA_EXTENSIONS, 15},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 15},
    {SQL_SQL92_VALUE_EXPRESSIONS, 15},
    {SQL_SQL92_GRANT, 16},
    {SQL_SQL92_REVOKE, 16},
    {SQL_SUBQUERIES, 31},
    {SQL_ALTER_TABLE, 64},
    {SQL_OJ_CAPABILITIES, 127},
    {SQL_AGGREGATE_FUNCTIONS, 127},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 346},
    {SQL_MAX_BINARY_LITERAL_LEN, 32767},
}};

// The array size must equal the number of rows, here and in the other tables. Too many rows do not
// compile, but too few leave zeroed rows that match info type 0, which is
// SQL_MAX_DRIVER_CONNECTIONS. In the 32-bit table, which is searched first, such a row would
// answer it with the wrong width. For the SQL_MAX_ types, ODBC reads a zero as no limit or an
// unknown one.
constexpr std::array<FixedAnswer<uint16_t>, 30> kUnsigned16Answers{{
    {SQL_MAX_DRIVER_CONNECTIONS, 0},   {SQL_MAX_CONCURRENT_ACTIVITIES, 0},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, 0}, {SQL_CONCAT_NULL_BEHAVIOR, 0},
    {SQL_MAX_COLUMN_NAME_LEN, 0},      {SQL_MAX_CURSOR_NAME_LEN, 0},
    {SQL_MAX_PROCEDURE_NAME_LEN, 0},   {SQL_MAX_CATALOG_NAME_LEN, 0},
    {SQL_MAX_TABLE_NAME_LEN, 0},       {SQL_TXN_CAPABLE, 0},
    {SQL_NON_NULLABLE_COLUMNS, 0},     {SQL_FILE_USAGE, 0},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, 0},  {SQL_MAX_COLUMNS_IN_INDEX, 0},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, 0},  {SQL_MAX_COLUMNS_IN_SELECT, 0},
    {SQL_MAX_COLUMNS_IN_TABLE, 0},     {SQL_MAX_TABLES_IN_SELECT, 0},
    {SQL_MAX_USER_NAME_LEN, 0},        {SQL_ACTIVE_ENVIRONMENTS, 0},
    {SQL_CURSOR_COMMIT_BEHAVIOR, 1},   {SQL_CURSOR_ROLLBACK_BEHAVIOR, 1},
    {SQL_CATALOG_LOCATION, 1},         {SQL_GROUP_BY, 2},
    {SQL_CORRELATION_NAME, SQL_CN_ANY},
    // Both engines find a name, quoted or not, whatever its case, and keep it as it was written.
    {SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_MIXED},
    {SQL_IDENTIFIER_CASE, SQL_IC_MIXED},
    {SQL_NULL_COLLATION, 4},
    {kMaxIdentifierLen, 255},
    {SQL_MAX_SCHEMA_NAME_LEN, 256},
}};

// Never destroyed: a call still under way as the process exits reads them.
const std::string& kDriverVersion = *new const std::string("4.0.0.0");
// The year is a text answer, not a number, so it needs a string that the text table can point at.
const std::string& kXopenCliYearText = *new const std::string("1995");

// Text answers whose value is constant; the ones read from the settings or the engine are answered below. Built
// on first use: the driver's fixed texts it points at are built with their own unit.
const std::array<FixedAnswer<const std::string*>, 32>& ConstantTextAnswers() {
    // The rows hold addresses, and the address of a reference such as kDriverVersion is that of
    // the string it is bound to, so the references must be bound before this table is built. The
    // array itself holds plain numbers and pointers and has no destructor to run at exit.
    static const std::array<FixedAnswer<const std::string*>, 32> answers{{
        {SQL_DRIVER_NAME, &kDriverName},
        {SQL_DRIVER_VER, &kDriverVersion},
        {SQL_ODBC_VER, &kOdbcVersionFull},
        {SQL_DRIVER_ODBC_VER, &kOdbcVersionShort},
        {SQL_SERVER_NAME, &kDbmsName},
        {SQL_DBMS_NAME, &kDbmsName},
        {SQL_SEARCH_PATTERN_ESCAPE, &kSearchPatternEscape},
        {SQL_SCHEMA_TERM, &kSchemaTerm},
        {SQL_PROCEDURE_TERM, &kEmptyText},
        {SQL_USER_NAME, &kEmptyText},
        {SQL_CATALOG_NAME_SEPARATOR, &kCatalogNameSeparator},
        {SQL_CATALOG_TERM, &kCatalogTerm},
        {SQL_TABLE_TERM, &kTableTerm},
        {kXopenCliYear, &kXopenCliYearText},
        {kCollationSeq, &kCollationName},
        {SQL_ACCESSIBLE_TABLES, &kYes},
        {SQL_ACCESSIBLE_PROCEDURES, &kYes},
        {SQL_EXPRESSIONS_IN_ORDERBY, &kYes},
        {SQL_OUTER_JOINS, &kYes},
        {SQL_COLUMN_ALIAS, &kYes},
        {SQL_ORDER_BY_COLUMNS_IN_SELECT, &kYes},
        {SQL_LIKE_ESCAPE_CLAUSE, &kYes},
        {kCatalogName, &kYes},
        // Both engines take CREATE TABLE and INSERT.
        {SQL_DATA_SOURCE_READ_ONLY, &kNo},
        {SQL_ROW_UPDATES, &kNo},
        {SQL_PROCEDURES, &kNo},
        {SQL_MULT_RESULT_SETS, &kNo},
        {SQL_MULTIPLE_ACTIVE_TXN, &kNo},
        {SQL_INTEGRITY, &kNo},
        {SQL_MAX_ROW_SIZE_INCLUDES_LONG, &kNo},
        {SQL_NEED_LONG_DATA_LEN, &kNo},
        {kDescribeParameter, &kNo},
    }};
    return answers;
}

// Kept apart from kUnsigned32Answers because these must arrive as SQLINTEGER: the width is the
// same, but the signedness is part of the answer.
constexpr std::array<FixedAnswer<int32_t>, 6> kSigned32Answers{{
    // SQLSetPos moves the current row inside a fetched rowset (SQLGetData reads it); nothing else.
    {SQL_POS_OPERATIONS, SQL_POS_POSITION},
    {SQL_FETCH_DIRECTION, 1},
    {SQL_SCROLL_CONCURRENCY, 1},
    {SQL_LOCK_TYPES, 2},
    {SQL_POSITIONED_STATEMENTS, 0},
    {SQL_STATIC_SENSITIVITY, 3},
}};

// The 16-bit counterpart, delivered as SQLSMALLINT.
constexpr std::array<FixedAnswer<int16_t>, 2> kSigned16Answers{{
    {SQL_ODBC_API_CONFORMANCE, 2},
    {SQL_ODBC_SQL_CONFORMANCE, 1},
}};

// Info types from here on are driver-defined: this driver defines none, so they name a feature it does
// not offer rather than an info type that does not exist.
constexpr uint16_t kDriverDefinedInfoTypesFirst = 16384;
// Both ends belong to the range: 16384 and 32767 give HYC00, while 32768 gives HY096.
constexpr uint16_t kDriverDefinedInfoTypesLast = 32767;

// Searches a table from front to back and returns a pointer to the row, or null when no row
// matches. The pointer leads into the array passed in, so that array must outlive it; the tables
// here have static storage, and a temporary array would leave the pointer dangling.
template <typename Value, size_t Count>
const FixedAnswer<Value>* FindAnswer(const std::array<FixedAnswer<Value>, Count>& answers, uint16_t info_type) {
    const auto found = std::find_if(answers.begin(), answers.end(), [info_type](const FixedAnswer<Value>& answer) {
        return answer.info_type == info_type;
    });
    // The end iterator must not be dereferenced, hence the check before the iterator is turned
    // into a pointer.
    return found == answers.end() ? nullptr : &*found;
}

// Tries the tables and the special cases in turn and returns true at the first hit. The branches
// share no info type, so their order does not change an answer, but the branch taken decides the
// type that is stored.
bool AnswerFixedInfo(uint16_t info_type, const ConnectionSettings& settings, InfoValue& value) {
    if (const auto* answer = FindAnswer(kUnsigned32Answers, info_type)) {
        // Names the ODBC type outright because it selects what the value holds: SQL_SUBQUERIES
        // arrives as the SQLUINTEGER 31. The braces refuse a narrowing conversion at compile time.
        value = SQLUINTEGER{answer->value};
    } else if (const auto* answer16 = FindAnswer(kUnsigned16Answers, info_type)) {
        value = SQLUSMALLINT{answer16->value};
    } else if (const auto* text = FindAnswer(ConstantTextAnswers(), info_type)) {
        // The row holds a pointer, so the string behind it is handed over and not the address.
        value = *text->value;
    } else if (info_type == SQL_DATA_SOURCE_NAME) {
        // Without a DSN in the settings the answer is an empty text, not a refusal.
        value = settings.GetAsString("DSN");
    } else if (info_type == SQL_DATABASE_NAME) {
        value = settings.GetAsString("Catalog");
    } else if (info_type == SQL_IDENTIFIER_QUOTE_CHAR) {
        // The quote character belongs to the engine's dialect, so this branch needs the resolved
        // engine, unlike the table lookups. The dialect gives a single char, which becomes a text
        // of length one; for DuckDB that is the double quote.
        value = std::string(1, GetSqlDialect(settings.GetResolvedEngine()).IdentifierQuoteChar());
    } else if (const auto* signed32 = FindAnswer(kSigned32Answers, info_type)) {
        value = SQLINTEGER{signed32->value};
    } else if (const auto* signed16 = FindAnswer(kSigned16Answers, info_type)) {
        // The condition concerns the trace line alone; both rows of the table are answered in the
        // same way below.
        if (info_type == SQL_ODBC_SQL_CONFORMANCE) {
            LOG_TRACE("PassDriverAndDataSourceSmallintInfoToUser", "Answering info type", info_type, "with",
                      signed16->value);
        }
        value = SQLSMALLINT{signed16->value};
    } else {
        return false;
    }
    return true;
}

// Asks the values of the resolved engine. When no engine has been resolved, a request for
// SQL_DBMS_VER leaves with HY000 instead of falling through to HY096.
bool AnswerFromEngine(uint16_t info_type, const ConnectionSettings& settings, InfoValue& value) {
    lumara::catalog::InfoAnswer answer;
    // The engine fills a local answer first, so a false result or an exception cannot leave a
    // half-written value in the request.
    if (!lumara::catalog::AnswerEngineInfo(info_type, lumara::catalog::EngineInfoValues(settings.GetResolvedEngine()),
                                           answer)) {
        return false;
    }
    // The engine's answer is a variant, so the alternative it holds is unpacked and moved over
    // with its own type, which keeps its width and signedness. An alternative that InfoValue could
    // not take would fail to compile.
    std::visit([&value](auto&& held) { value = std::forward<decltype(held)>(held); }, std::move(answer.value));
    return true;
}

// Consulted after both answer steps have failed, so it does not hide an answer that exists. It
// accepts the listed info types and the whole driver-defined range: 20000 passes by range, whereas
// 9999 is outside it and unlisted.
bool IsNotImplementedInfoType(uint16_t info_type) {
    return InfoTypesNotImplemented.contains(info_type) ||
           (info_type >= kDriverDefinedInfoTypesFirst && info_type <= kDriverDefinedInfoTypesLast);
}

}  // namespace

// SQL_SUCCESS is the one code returned; failures leave as exceptions. Fixed answers come first so
// that constant ones work before an engine is resolved: with fresh settings SQL_DRIVER_ODBC_VER is
// answered.
SQLRETURN PassDriverAndDataSourceInfoToUser(InfoRequest& request, const ConnectionSettings& settings) {
    LOG_DEBUG("PassDriverAndDataSourceInfoToUser",
              "Processing driver/data source info request for type:", request.info_type);
    if (AnswerFixedInfo(request.info_type, settings, request.value)) return SQL_SUCCESS;
    if (AnswerFromEngine(request.info_type, settings, request.value)) return SQL_SUCCESS;
    if (IsNotImplementedInfoType(request.info_type)) ThrowSqlException("Optional feature not implemented", "HYC00");
    // Left over are info types that are neither answered, listed nor driver-defined, such as 9999
    // and 32768.
    ThrowSqlException("Information type out of range", "HY096");
}
