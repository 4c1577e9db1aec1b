/*
 * Puts in-memory results on a statement handle, so that tests can fetch and describe them through
 * the exported ODBC functions. SetUp has to run before the other members, because it stores the
 * handle they use and resolves the engine that the installed fetchers are built with. A test then
 * installs a result, sets descriptor fields, calls the functions under test and reads back the
 * diagnostics.
 */
#include "src/lib/testing/statement_result_fixture.h"

#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/handle_objects.h"

#include <sqlext.h>

#include <memory>

namespace testing_support {

namespace {

// Asks the statement for its descriptor on each call, so a descriptor attached in the meantime is
// the one written. A failed ASSERT_EQ returns from this helper only: the failure is recorded, but
// the calling code goes on.
void SetDescriptorField(SQLHSTMT statement, SQLINTEGER descriptor_attribute, SQLSMALLINT record, SQLSMALLINT field,
                        SQLPOINTER value) {
    SQLHDESC descriptor = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, descriptor_attribute, &descriptor, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(descriptor, record, field, value, 0));
}

}  // namespace

void StatementResultTest::SetUp() {
    statement = handles.statement;
    Settings().SetResolvedEngine(EngineKind::kTrino);
}

ConnectionSettings& StatementResultTest::Settings() {
    return ObjectOf<Connection>(handles.connection).GetSettings();
}

Statement& StatementResultTest::GetStatement() {
    return ObjectOf<Statement>(statement);
}

InMemoryResultFetcher& StatementResultTest::Install(const std::vector<ColumnInfo>& columns,
                                                    std::vector<InMemoryResultFetcher::Row> rows) {
    Statement& target = GetStatement();
    auto fetcher =
        std::make_unique<InMemoryResultFetcher>(nullptr, target.GetDescriptor(Descriptor::Kind::kImplementationRow),
                                                Settings().GetResolvedEngine(), columns, std::move(rows));
    // Taken before the move, which leaves `fetcher` null; the object itself stays where it is, and
    // the statement owns it from then on.
    InMemoryResultFetcher& installed = *fetcher;
    target.InstallResultFetcher(std::move(fetcher));
    return installed;
}

void StatementResultTest::InstallUpdateCount(int64_t affected_rows) {
    Statement& target = GetStatement();
    target.InstallResultFetcher(
        InMemoryResultFetcher::ForUpdateCount(nullptr, target.GetDescriptor(Descriptor::Kind::kImplementationRow),
                                              Settings().GetResolvedEngine(), affected_rows));
}

void StatementResultTest::SetArdField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value) {
    SetDescriptorField(statement, SQL_ATTR_APP_ROW_DESC, record, field, value);
}

// Passes record 0, so this serves header fields such as SQL_DESC_ROWS_PROCESSED_PTR, for which
// SQLSetDescField ignores the record number.
void StatementResultTest::SetIrdField(SQLSMALLINT field, SQLPOINTER value) {
    SetDescriptorField(statement, SQL_ATTR_IMP_ROW_DESC, 0, field, value);
}

std::vector<DiagnosticText> StatementResultTest::Diagnostics() {
    return ReadDiagnostics(SQL_HANDLE_STMT, statement);
}

// Two records give "<2 records>", which can equal no five-character SQLSTATE, so an unexpected
// extra record fails the comparison and shows in its message.
std::string StatementResultTest::OnlyState() {
    const std::vector<DiagnosticText> records = Diagnostics();
    if (records.empty()) return "";
    if (records.size() > 1) return "<" + std::to_string(records.size()) + " records>";
    return records.front().sql_state;
}

ColumnInfo TrinoColumn(const std::string& name, const std::string& type_text, int32_t precision, int32_t scale) {
    return DescribeColumnFromTypeText(lumara::query::syntax::kTrinoTypeVocabulary, name, type_text, precision, scale);
}

}  // namespace testing_support
