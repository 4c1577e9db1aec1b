/*
 * Exercises statement attributes, descriptor installation and cursor names through the public ODBC
 * calls, looking at the return code, the SQLSTATE and what can be read back afterwards. A
 * parameterized table covers single attribute sets, and separate tests cover defaults, the link
 * between attributes and descriptors, and the rules for installing one. The last fixture builds a
 * statement on a scripted query service, which lets the tests count the requests that reading an
 * attribute causes. Each test makes its own handles, so no attribute value carries over to
 * another.
 */
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/testing/scripted_query_service.h"
#include "src/lib/transports/column_info.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// Integer attributes travel in the pointer argument of SQLSetStmtAttr; this is the inverse of the
// conversion the driver makes.
SQLPOINTER StatementValue(SQLULEN number) {
    return reinterpret_cast<SQLPOINTER>(number);
}

// An empty string stands for no diagnostic record, which lets the table compare clean successes
// and failures in the same way. Call it right after the call under test, because the next ODBC
// call on the handle replaces its diagnostics.
std::string FirstStatementState(SQLSMALLINT handle_type, SQLHANDLE handle) {
    const auto records = ReadDiagnostics(handle_type, handle);
    return records.empty() ? std::string() : records.front().sql_state;
}

SQLULEN ReadStatementAttribute(SQLHSTMT statement, SQLINTEGER attribute) {
    // The starting value is none of the values the tests expect, so a call that succeeds without
    // writing anything shows up as a mismatch.
    SQLULEN value = 0xDEAD;
    EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, attribute, &value, 0, nullptr)) << attribute;
    return value;
}

SQLHDESC ReadDescriptorHandle(SQLHSTMT statement, SQLINTEGER attribute) {
    SQLHDESC handle = SQL_NULL_HANDLE;
    // Also expects success, so this helper fits only reads that must work. For
    // SQL_ATTR_IMP_ROW_DESC on a prepared statement the read may itself send a metadata request.
    EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, attribute, &handle, 0, nullptr)) << attribute;
    return handle;
}

// An explicit descriptor of the connection, allocated as SQLAllocHandle does but without its connected check;
// the connection keeps it until it is freed.
SQLHDESC AllocateExplicitDescriptor(SQLHDBC connection) {
    const std::shared_ptr<Descriptor> descriptor =
        (*HandleRegistry::Instance().GetConnection(connection))->AllocateDescriptorInternal();
    // Without this mark SetDescriptor would take the descriptor for an implicit one and refuse it
    // with HY017.
    descriptor->MarkUserAllocated();
    return descriptor->GetHandle();
}

// Gives access to state that the ODBC calls do not show, such as the kind. The reference must not
// be used after the descriptor is freed.
Descriptor& DescriptorObject(SQLHDESC handle) {
    return **HandleRegistry::Instance().GetDescriptor(handle);
}

// One call of SQLSetStmtAttr and its expected outcome. The label becomes part of the test name, so
// it must be unique and made of letters, digits and underscores.
struct SetCase {
    const char* label;
    SQLINTEGER attribute;
    SQLULEN value;
    SQLRETURN result;
    // Empty when the call must leave no diagnostic record.
    const char* sql_state;
    // What SQLGetStmtAttr reads afterwards; no read when the attribute has no stored value.
    std::optional<SQLULEN> reads;
};

class StatementAttributeSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(StatementAttributeSets, StoresRefusesOrSubstitutes) {
    const SetCase& test = GetParam();
    // A new statement for each case means that a refused set must read back as the default, which
    // is how the table shows that refusals store nothing.
    OdbcHandles handles;
    const SQLRETURN result = SQLSetStmtAttr(handles.statement, test.attribute, StatementValue(test.value), 0);
    EXPECT_EQ(test.result, result);
    // Checked before the read below, since that read is another call on the same handle and would
    // replace the diagnostics.
    EXPECT_EQ(test.sql_state, FirstStatementState(SQL_HANDLE_STMT, handles.statement));
    if (test.reads) {
        EXPECT_EQ(*test.reads, ReadStatementAttribute(handles.statement, test.attribute));
    }
}

// The cases follow the possible outcomes: stored as given, replaced with 01S02, refused as
// unsupported with HYC00, refused as an unknown value with HY024, or refused by identifier. For
// rowset sizes, 2^32 + 7 loses its high bits and reads 7 without a warning, 65536 is the largest
// size kept unchanged, and 100000 comes down to 65536 with 01S02. A case without a final read is
// one where the attribute has no stored integer to compare.
INSTANTIATE_TEST_SUITE_P(
    Table, StatementAttributeSets,
    ::testing::Values(
        SetCase{"concurrency_forced_read_only", SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02",
                SQL_CONCUR_READ_ONLY},
        SetCase{"cursor_type_forced_forward_only", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS_WITH_INFO,
                "01S02", SQL_CURSOR_FORWARD_ONLY},
        SetCase{"cursor_type_forward_only_kept", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "",
                SQL_CURSOR_FORWARD_ONLY},
        SetCase{"cursor_type_unknown_refused", SQL_ATTR_CURSOR_TYPE, 9, SQL_ERROR, "HY024", SQL_CURSOR_FORWARD_ONLY},
        SetCase{"async_forced_off", SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_SUCCESS_WITH_INFO, "01S02",
                SQL_ASYNC_ENABLE_OFF},
        SetCase{"async_unknown_refused", SQL_ATTR_ASYNC_ENABLE, 2, SQL_ERROR, "HY024", SQL_ASYNC_ENABLE_OFF},
        SetCase{"insensitive_cursor_stored", SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_SUCCESS, "",
                SQL_INSENSITIVE},
        SetCase{"sensitive_cursor_unsupported", SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, SQL_ERROR, "HYC00",
                SQL_UNSPECIFIED},
        SetCase{"scrollable_unsupported", SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_ERROR, "HYC00",
                SQL_NONSCROLLABLE},
        SetCase{"bookmarks_unsupported", SQL_ATTR_USE_BOOKMARKS, SQL_UB_ON, SQL_ERROR, "HYC00", SQL_UB_OFF},
        SetCase{"bookmarks_unknown_refused", SQL_ATTR_USE_BOOKMARKS, 5, SQL_ERROR, "HY024", SQL_UB_OFF},
        SetCase{"metadata_id_stored", SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS, "", SQL_TRUE},
        SetCase{"metadata_id_not_boolean", SQL_ATTR_METADATA_ID, 2, SQL_ERROR, "HY024", SQL_FALSE},
        SetCase{"auto_ipd_stored", SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, SQL_SUCCESS, "", SQL_TRUE},
        SetCase{"max_rows_unchecked", SQL_ATTR_MAX_ROWS, 123456789012, SQL_SUCCESS, "", 123456789012},
        SetCase{"query_timeout_unchecked", SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS, "", 30},
        SetCase{"retrieve_data_forced_on", SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS_WITH_INFO, "01S02",
                SQL_RD_ON},
        SetCase{"retrieve_data_on_kept", SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON, SQL_SUCCESS, "", SQL_RD_ON},
        SetCase{"retrieve_data_unknown_refused", SQL_ATTR_RETRIEVE_DATA, 2, SQL_ERROR, "HY024", SQL_RD_ON},
        SetCase{"max_length_forced_unlimited", SQL_ATTR_MAX_LENGTH, 100, SQL_SUCCESS_WITH_INFO, "01S02", 0},
        SetCase{"max_length_unlimited_kept", SQL_ATTR_MAX_LENGTH, 0, SQL_SUCCESS, "", 0},
        SetCase{"rowset_size_keeps_low_32_bits", SQL_ROWSET_SIZE, (SQLULEN{1} << 32) + 7, SQL_SUCCESS, "", 7},
        SetCase{"rowset_size_capped", SQL_ROWSET_SIZE, 100000, SQL_SUCCESS_WITH_INFO, "01S02", 65536},
        SetCase{"row_array_size_capped", SQL_ATTR_ROW_ARRAY_SIZE, SQLULEN{1} << 40, SQL_SUCCESS_WITH_INFO, "01S02",
                65536},
        SetCase{"row_array_size_at_least_one", SQL_ATTR_ROW_ARRAY_SIZE, 0, SQL_SUCCESS_WITH_INFO, "01S02", 1},
        SetCase{"row_array_size_largest_kept", SQL_ATTR_ROW_ARRAY_SIZE, 65536, SQL_SUCCESS, "", 65536},
        SetCase{"keyset_size_unsupported", SQL_ATTR_KEYSET_SIZE, 10, SQL_ERROR, "HYC00", std::nullopt},
        SetCase{"simulate_cursor_unsupported", SQL_ATTR_SIMULATE_CURSOR, 0, SQL_ERROR, "HYC00", std::nullopt},
        SetCase{"row_number_read_only", SQL_ATTR_ROW_NUMBER, 3, SQL_ERROR, "HY092", std::nullopt},
        SetCase{"bookmark_read_only", SQL_GET_BOOKMARK, 0, SQL_ERROR, "HY092", std::nullopt},
        SetCase{"async_event_refused", SQL_ATTR_ASYNC_STMT_EVENT, 0, SQL_ERROR, "S1118", std::nullopt},
        SetCase{"implementation_row_descriptor_fixed", SQL_ATTR_IMP_ROW_DESC, 0, SQL_ERROR, "HY017", std::nullopt},
        SetCase{"implementation_parameter_descriptor_fixed", SQL_ATTR_IMP_PARAM_DESC, 0, SQL_ERROR, "HY017",
                std::nullopt},
        SetCase{"driver_specific_id", 20000, 0, SQL_ERROR, "HYC00", std::nullopt},
        SetCase{"unknown_id", 40000, 0, SQL_ERROR, "HY092", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Fixes the message format: the text of the state, then the attribute's name and its number. An
// identifier without a known name is shown as UNKNOWN. One record per call also shows that the
// first call's warning does not linger into the second.
TEST(StatementAttributes, RefusalsNameTheAttribute) {
    OdbcHandles handles;
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLSetStmtAttr(handles.statement, SQL_ATTR_CURSOR_TYPE, StatementValue(SQL_CURSOR_KEYSET_DRIVEN), 0));
    auto records = ReadDiagnostics(SQL_HANDLE_STMT, handles.statement);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Option value changed: SQL_ATTR_CURSOR_TYPE (6)", records[0].message);
    ASSERT_EQ(SQL_ERROR, SQLSetStmtAttr(handles.statement, 40000, StatementValue(0), 0));
    records = ReadDiagnostics(SQL_HANDLE_STMT, handles.statement);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Invalid attribute/option identifier: UNKNOWN (40000)", records[0].message);
}

// The last three entries of the list come from the descriptors, not from the statement's own map,
// so this also checks the defaults of a new descriptor's header.
TEST(StatementAttributes, DefaultsOfANewStatement) {
    OdbcHandles handles;
    const std::vector<std::pair<SQLINTEGER, SQLULEN>> defaults = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ROWSET_SIZE, 1},
        {SQL_ATTR_METADATA_ID, SQL_FALSE},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON},
        {SQL_ATTR_NOSCAN, SQL_NOSCAN_OFF},
        {SQL_ATTR_MAX_ROWS, 0},
        {SQL_ATTR_MAX_LENGTH, 0},
        {SQL_ATTR_ENABLE_AUTO_IPD, SQL_FALSE},
        {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
        {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF},
        {SQL_ATTR_ROW_ARRAY_SIZE, 1},
        {SQL_ATTR_PARAMSET_SIZE, 1},
        {SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN},
    };
    for (const auto& [attribute, value] : defaults)
        EXPECT_EQ(value, ReadStatementAttribute(handles.statement, attribute));
    SQLULEN value = 0;
    // Setting this attribute fails with HYC00, but reading it fails with HY092, because no value
    // for it was ever stored.
    EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(handles.statement, SQL_ATTR_KEYSET_SIZE, &value, 0, nullptr));
    EXPECT_EQ("HY092", FirstStatementState(SQL_HANDLE_STMT, handles.statement));
    // The identifier is valid here, so the failure is about state: a new statement has no open
    // cursor and no current row.
    EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(handles.statement, SQL_ATTR_ROW_NUMBER, &value, 0, nullptr));
    EXPECT_EQ("24000", FirstStatementState(SQL_HANDLE_STMT, handles.statement));
}

// Array, binding and status attributes are fields of the descriptor in force.
TEST(StatementAttributes, DescriptorBackedAttributesFollowTheDescriptorInForce) {
    OdbcHandles handles;
    // The implicit row descriptor's handle is kept, so that its fields can still be read once
    // another descriptor has taken its place.
    const SQLHDESC ard = ReadDescriptorHandle(handles.statement, SQL_ATTR_APP_ROW_DESC);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_ROW_ARRAY_SIZE, StatementValue(10), 0));
    EXPECT_EQ(10u, ReadStatementAttribute(handles.statement, SQL_ATTR_ROW_ARRAY_SIZE));
    SQLULEN array_size = 0;
    // Reading the same number through the descriptor shows that there is one stored size and not
    // two copies that could drift apart.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &array_size, 0, nullptr));
    EXPECT_EQ(10u, array_size);

    // The driver keeps this field in 32 bits and answers it in the width of SQLULEN; the helper's
    // whole variable must hold 48, with no leftover upper bits.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_ROW_BIND_TYPE, StatementValue(48), 0));
    EXPECT_EQ(48u, ReadStatementAttribute(handles.statement, SQL_ATTR_ROW_BIND_TYPE));

    SQLUSMALLINT statuses[4] = {};
    SQLULEN fetched = 0;
    // The status and processed pointers belong to the implementation descriptors, unlike the sizes
    // and binding types above, so they are looked up in the IRD and IPD below.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_ROW_STATUS_PTR, statuses, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_PARAMS_PROCESSED_PTR, &fetched, 0));
    // The attribute is a pointer, read here into an integer of the same width and compared by its
    // bits.
    EXPECT_EQ(reinterpret_cast<SQLULEN>(statuses), ReadStatementAttribute(handles.statement, SQL_ATTR_ROW_STATUS_PTR));
    SQLPOINTER pointer = nullptr;
    const SQLHDESC ird = ReadDescriptorHandle(handles.statement, SQL_ATTR_IMP_ROW_DESC);
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, &pointer, 0, nullptr));
    EXPECT_EQ(statuses, pointer);
    const SQLHDESC ipd = ReadDescriptorHandle(handles.statement, SQL_ATTR_IMP_PARAM_DESC);
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ipd, 0, SQL_DESC_ROWS_PROCESSED_PTR, &pointer, 0, nullptr));
    EXPECT_EQ(&fetched, pointer);

    const SQLHDESC user = AllocateExplicitDescriptor(handles.connection);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_APP_ROW_DESC, user, 0));
    // The statement reads 1 again although 10 was set before, because the size now comes from the
    // newly installed descriptor.
    EXPECT_EQ(1u, ReadStatementAttribute(handles.statement, SQL_ATTR_ROW_ARRAY_SIZE));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_ROW_ARRAY_SIZE, StatementValue(3), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(user, 0, SQL_DESC_ARRAY_SIZE, &array_size, 0, nullptr));
    EXPECT_EQ(3u, array_size);
    // The 3 went to the explicit descriptor alone; the implicit one, no longer in force, still has
    // its 10.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &array_size, 0, nullptr));
    EXPECT_EQ(10u, array_size);
}

// Short forms for reading and installing descriptors on one statement, so the tests below read as
// sequences of installs and checks.
class ApplicationDescriptorInstall : public ::testing::Test {
protected:
    SQLHDESC Handle(SQLINTEGER attribute) { return ReadDescriptorHandle(handles.statement, attribute); }
    SQLRETURN Install(SQLINTEGER attribute, SQLHANDLE descriptor) {
        return SQLSetStmtAttr(handles.statement, attribute, descriptor, 0);
    }
    // Belongs directly after the failed Install, as Handle and Install are calls on the same
    // statement and replace its diagnostics.
    std::string State() { return FirstStatementState(SQL_HANDLE_STMT, handles.statement); }

    OdbcHandles handles;
};

TEST_F(ApplicationDescriptorInstall, ExplicitDescriptorTakesTheRoleAndFreeingItRestoresTheImplicitOne) {
    const SQLHDESC implicit_ard = Handle(SQL_ATTR_APP_ROW_DESC);
    const SQLHDESC user = AllocateExplicitDescriptor(handles.connection);
    ASSERT_EQ(SQL_SUCCESS, Install(SQL_ATTR_APP_ROW_DESC, user));
    EXPECT_EQ(user, Handle(SQL_ATTR_APP_ROW_DESC));
    // Installing configures the descriptor for its role, so its kind changes from explicit to
    // application row.
    EXPECT_EQ(Descriptor::Kind::kApplicationRow, DescriptorObject(user).GetKind());

    // The same descriptor may serve as the parameter descriptor as well.
    ASSERT_EQ(SQL_SUCCESS, Install(SQL_ATTR_APP_PARAM_DESC, user));
    EXPECT_EQ(user, Handle(SQL_ATTR_APP_PARAM_DESC));
    // Taking the second role must not end the first; the two roles are tracked separately.
    EXPECT_EQ(user, Handle(SQL_ATTR_APP_ROW_DESC));

    // One free has to release both roles, since the descriptor serves as row and parameter
    // descriptor at this point.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DESC, user));
    EXPECT_EQ(implicit_ard, Handle(SQL_ATTR_APP_ROW_DESC));
    // Each role goes back to its own implicit descriptor, so the parameter role must not end up
    // with the row one.
    EXPECT_NE(implicit_ard, Handle(SQL_ATTR_APP_PARAM_DESC));
}

// Tries one way of removal per role: the implicit handle for rows, null for parameters. The same
// explicit descriptor is used again after its removal, which shows that removing it does not free
// it.
TEST_F(ApplicationDescriptorInstall, NullOrTheOwnImplicitDescriptorRemovesTheExplicitOne) {
    const SQLHDESC implicit_ard = Handle(SQL_ATTR_APP_ROW_DESC);
    const SQLHDESC implicit_apd = Handle(SQL_ATTR_APP_PARAM_DESC);
    const SQLHDESC user = AllocateExplicitDescriptor(handles.connection);
    ASSERT_EQ(SQL_SUCCESS, Install(SQL_ATTR_APP_ROW_DESC, user));
    // The implicit descriptor is normally refused as automatically allocated. It is accepted here
    // because it is this statement's own and goes back to the role it was made for.
    ASSERT_EQ(SQL_SUCCESS, Install(SQL_ATTR_APP_ROW_DESC, implicit_ard));
    EXPECT_EQ(implicit_ard, Handle(SQL_ATTR_APP_ROW_DESC));
    ASSERT_EQ(SQL_SUCCESS, Install(SQL_ATTR_APP_PARAM_DESC, user));
    ASSERT_EQ(SQL_SUCCESS, Install(SQL_ATTR_APP_PARAM_DESC, SQL_NULL_HANDLE));
    EXPECT_EQ(implicit_apd, Handle(SQL_ATTR_APP_PARAM_DESC));
}

TEST_F(ApplicationDescriptorInstall, RefusesDescriptorsItMayNotRewrite) {
    const SQLHDESC ird = Handle(SQL_ATTR_IMP_ROW_DESC);
    const SQLHDESC implicit_apd = Handle(SQL_ATTR_APP_PARAM_DESC);
    EXPECT_EQ(SQL_ERROR, Install(SQL_ATTR_APP_ROW_DESC, ird));
    EXPECT_EQ("HY017", State());
    // The statement's own implicit descriptor is refused as well when it is offered for the other
    // role.
    EXPECT_EQ(SQL_ERROR, Install(SQL_ATTR_APP_ROW_DESC, implicit_apd));
    EXPECT_EQ("HY017", State());
    // A valid handle of the wrong type: it names no descriptor, so the answer is HY024 and not
    // HY017.
    EXPECT_EQ(SQL_ERROR, Install(SQL_ATTR_APP_PARAM_DESC, handles.connection));
    EXPECT_EQ("HY024", State());

    // Another statement's implicit descriptor stays that statement's.
    SQLHSTMT other = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &other));
    const SQLHDESC others_ard = ReadDescriptorHandle(other, SQL_ATTR_APP_ROW_DESC);
    EXPECT_EQ(SQL_ERROR, Install(SQL_ATTR_APP_ROW_DESC, others_ard));
    EXPECT_EQ("HY017", State());
    const SQLHDESC others_ird = ReadDescriptorHandle(other, SQL_ATTR_IMP_ROW_DESC);
    // Tried in the parameter role this time, so that both roles are seen to refuse another
    // statement's descriptor.
    EXPECT_EQ(SQL_ERROR, Install(SQL_ATTR_APP_PARAM_DESC, others_ird));
    EXPECT_EQ("HY017", State());
    // The refusal comes before the descriptor would be configured, so its kind must be untouched.
    EXPECT_EQ(Descriptor::Kind::kImplementationRow, DescriptorObject(others_ird).GetKind());

    // So does a descriptor of another connection.
    OdbcHandles elsewhere;
    const SQLHDESC foreign = AllocateExplicitDescriptor(elsewhere.connection);
    // This descriptor is user allocated and passes that check; only its owning connection is
    // wrong, hence HY024.
    EXPECT_EQ(SQL_ERROR, Install(SQL_ATTR_APP_ROW_DESC, foreign));
    EXPECT_EQ("HY024", State());
    // Still the kind it had when allocated, which shows that the refused install did not configure
    // it for a role.
    EXPECT_EQ(Descriptor::Kind::kExplicit, DescriptorObject(foreign).GetKind());
    // The role itself must be unchanged too, not just the offered descriptor.
    EXPECT_NE(foreign, Handle(SQL_ATTR_APP_ROW_DESC));
}

TEST(CursorNames, EveryStatementStartsWithTheSameNameAndKeepsItsOwn) {
    OdbcHandles handles;
    SQLHSTMT other = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &other));
    // The string is built from the returned length and not from the terminator, so a wrong length
    // would show up in the comparisons.
    auto name_of = [](SQLHSTMT statement) {
        SQLCHAR name[32] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetCursorName(statement, name, sizeof name, &length));
        return std::string(reinterpret_cast<char*>(name), length);
    };
    EXPECT_EQ("LCURSOR", name_of(handles.statement));
    EXPECT_EQ("LCURSOR", name_of(other));
    ASSERT_EQ(SQL_SUCCESS, SQLSetCursorName(handles.statement, (SQLCHAR*)"C1", SQL_NTS));
    EXPECT_EQ("C1", name_of(handles.statement));
    EXPECT_EQ("LCURSOR", name_of(other));

    // Four bytes hold three characters and the terminator, so LCURSOR is cut to LCU with 01004,
    // while the length still reports all 7 characters for a caller that wants to retry with a
    // larger buffer.
    SQLCHAR short_buffer[4] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetCursorName(other, short_buffer, sizeof short_buffer, &length));
    EXPECT_EQ("01004", FirstStatementState(SQL_HANDLE_STMT, other));
    EXPECT_STREQ("LCU", reinterpret_cast<char*>(short_buffer));
    EXPECT_EQ(7, length);
}

// A statement whose query service is scripted, reached through its handle.
class ScriptedStatementAttributes : public ::testing::Test {
protected:
    void SetUp() override {
        Connection& connection = **HandleRegistry::Instance().GetConnection(handles.connection);
        // The engine is set by hand before the statement is created, so nothing has to be resolved
        // over a real connection.
        connection.GetSettings().SetResolvedEngine(EngineKind::kTrino);
        // Built directly and not by SQLAllocHandle, because the scripted service has to be passed
        // in. The statement still has a handle, so the tests can use the ordinary ODBC functions
        // on it.
        statement = std::make_unique<Statement>(connection, nullptr, &service, &service);
    }
    // The statement goes first, while the service it points to and its connection still exist.
    void TearDown() override { statement.reset(); }

    SQLHSTMT handle() const { return statement->GetHandle(); }

    // The smallest useful result: one integer column and one row. The description test relies on
    // the single column for its count of 1.
    static testing_support::ScriptedExecution OneColumn() {
        testing_support::ScriptedExecution execution;
        execution.columns = {
            DescribeColumnFromTypeText(lumara::query::syntax::kTrinoTypeVocabulary, "n", "integer", 10)};
        execution.rows = {{"1"}};
        return execution;
    }

    OdbcHandles handles;
    testing_support::ScriptedQueryService service;
    // Declared last so that it would also be destroyed before the service and the handles if it
    // were still set.
    std::unique_ptr<Statement> statement;
};

TEST_F(ScriptedStatementAttributes, ImplementationRowDescriptorOfAPreparedStatementIsDescribedFirst) {
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(handle(), (SQLCHAR*)"SELECT n FROM t", SQL_NTS));
    // Scripted after SQLPrepare, since preparing sends nothing; the first request comes from
    // reading the descriptor handle below.
    service.Script(OneColumn());
    const SQLHDESC ird = ReadDescriptorHandle(handle(), SQL_ATTR_IMP_ROW_DESC);
    ASSERT_EQ(1u, service.Received().size());
    // Only the columns are asked for, so reading an attribute does not run the query for its rows.
    EXPECT_TRUE(service.Received()[0].metadata_only);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(1, count);
    ReadDescriptorHandle(handle(), SQL_ATTR_IMP_ROW_DESC);
    // The second read of the handle finds the result already described and sends no further
    // request, so the count stays at 1.
    EXPECT_EQ(1u, service.Received().size());
}

TEST_F(ScriptedStatementAttributes, FailedDescribingIsReportedByTheFirstDescriptorRead) {
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(handle(), (SQLCHAR*)"SELECT n FROM t", SQL_NTS));
    testing_support::ScriptedExecution failing;
    failing.failure = std::make_exception_ptr(SqlException("Table not found", "42S02", SQL_ERROR, 0));
    // Two failures are needed, one for each attempt: the first is used up by reading the handle,
    // the second by reading the descriptor field.
    service.Script(failing);
    service.Script(failing);
    const SQLHDESC ird = ReadDescriptorHandle(handle(), SQL_ATTR_IMP_ROW_DESC);
    // The handle read succeeded and left no trace of the failed attempt on the statement.
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_STMT, handle()).empty());
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    // Two requests show that the failure was not remembered: the descriptor read tried again and
    // reported its own error.
    EXPECT_EQ(2u, service.Received().size());
}

TEST_F(ScriptedStatementAttributes, RowNumberNeedsAFetchedRow) {
    service.Script(OneColumn());
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(handle(), (SQLCHAR*)"SELECT n FROM t", SQL_NTS));
    SQLULEN row = 0;
    // Execution opens a result but places the cursor on no row, so the state is 24000 until
    // something is fetched.
    EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(handle(), SQL_ATTR_ROW_NUMBER, &row, 0, nullptr));
    EXPECT_EQ("24000", FirstStatementState(SQL_HANDLE_STMT, handle()));
}

}  // namespace
