/*
 * Prepares a connected statement for tests that drive a result fetcher directly. SetUp finds the
 * row descriptor and fixes the engine, Columns builds column descriptions for that engine, and
 * FetchAll reads the fetcher's rows back as text.
 */
#include "src/lib/testing/fetcher_fixture.h"

#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/testing/handle_objects.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <sqlext.h>

namespace testing_support {

void FetcherTest::SetUp() {
    SQLHDESC handle = SQL_NULL_HANDLE;
    // A fatal failure here keeps the test body from running with a null ird.
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_ROW_DESC, &handle, 0, nullptr));
    ird = &ObjectOf<Descriptor>(handle);
    // Engine and Columns depend on this resolved engine, so it is set before any test code runs.
    Settings().SetResolvedEngine(EngineKind::kTrino);
    query.query_execution_id = "query-1";
    query.substatement_type = "SELECT";
}

ConnectionSettings& FetcherTest::Settings() {
    return ObjectOf<Connection>(handles.connection).GetSettings();
}

const EngineProfile& FetcherTest::Engine() {
    return Settings().GetResolvedEngine();
}

std::vector<ColumnInfo> FetcherTest::Columns(const std::vector<std::string>& type_texts) {
    std::vector<ColumnInfo> columns;
    for (std::size_t index = 0; index < type_texts.size(); ++index) {
        // Names count from 1: index 0 becomes c1.
        columns.push_back(DescribeColumnFromTypeText(GetTypeVocabulary(Engine()), "c" + std::to_string(index + 1),
                                                     type_texts[index]));
    }
    return columns;
}

FetcherTest::Rows FetcherTest::FetchAll(ResultSetFetcherBase& fetcher) {
    Rows rows;
    // Any result other than SQL_SUCCESS ends the loop, and the rows gathered so far are returned.
    while (fetcher.FetchNextRow() == SQL_SUCCESS) {
        auto& row = rows.emplace_back();
        for (std::size_t column = 0; column < fetcher.ColumnCount(); ++column) {
            // Room for 255 characters and the terminator; cells in tests should stay within that.
            char buffer[256] = {};
            SQLLEN indicator = 0;
            ConversionTarget target;
            target.c_type = SQL_C_CHAR;
            target.data = buffer;
            target.buffer_length = sizeof buffer;
            target.length_indicator = &indicator;
            // Needs the column's target before GetData converts into it.
            fetcher.GetConversionOptions(target, column);
            fetcher.GetData(column, target);
            row.push_back(indicator == SQL_NULL_DATA ? std::nullopt : std::optional<std::string>(buffer));
        }
    }
    return rows;
}

}  // namespace testing_support
