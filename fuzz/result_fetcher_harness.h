#pragma once

// Drives one of the driver's result fetchers over fuzz input as a statement would: the fetcher describes its
// columns into a stand-in descriptor, then every row is fetched and every cell read as text and as the
// column's own type. Failures the fetcher reports (SqlException, the runtime errors of malformed rows) are
// answers; only a crash, a sanitizer report or a hang is a finding.
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/query_context.h"
#include "src/lib/transports/result_column.h"
#include "src/lib/transports/result_service.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz_support {

// The statement's implementation row descriptor, reduced to what a fetcher writes into it.
class ColumnSink final : public ResultColumnSink {
public:
    explicit ColumnSink(const EngineProfile& engine) : engine_(engine) {}

    ResultColumnSettings GetResultColumnSettings() const override { return {&engine_, false, 255, 65535, 255}; }
    void SetResultColumns(const std::vector<ResultColumn>& columns) override { columns_ = columns; }
    void ClearResultColumns() override { columns_.clear(); }
    void SetStatementPrepared(bool) override {}

    const std::vector<ResultColumn>& Columns() const { return columns_; }

private:
    const EngineProfile& engine_;
    std::vector<ResultColumn> columns_;
};

// A result service that answers the first request with the fuzz input and refuses every later one (a refused
// request throws, as the service's refusal does).
class OneAnswerResults : public IResultService {
public:
    ResultPageOutcome FetchResultBlock(QueryContext&, uint64_t) override { Refuse(); }
    ResultPageOutcome FetchResultBlock(QueryContext&) override { Refuse(); }
    void FetchResultPageText(QueryContext&, std::string&) override { Refuse(); }
    ResultStreamResponse OpenResultBlockStream(QueryContext&) override { Refuse(); }
    int32_t GetConfiguredPageSize() const override { return 1000; }

protected:
    [[noreturn]] static void Refuse() { throw std::runtime_error("no further answer"); }
    // Whether the one answer went out; the next request is refused.
    bool TakeTurn() {
        if (answered_) return false;
        answered_ = true;
        return true;
    }

private:
    bool answered_ = false;
};

// The statement kinds whose answers differ in form: a query with a header row, a utility statement whose rows
// may come as tab-separated text, and a statement that answers only its update count.
inline void ChooseStatementKind(uint8_t control, QueryContext& query) {
    switch (control % 3) {
        case 0:
            query.statement_type = ServiceStatementType::kDml;
            query.substatement_type = "SELECT";
            query.statement_kind = "SELECT";
            break;
        case 1:
            query.statement_type = ServiceStatementType::kUtility;
            query.substatement_type = "SHOW_TABLES";
            query.statement_kind = "SHOW";
            break;
        default:
            query.statement_type = ServiceStatementType::kDml;
            query.substatement_type = "INSERT";
            query.statement_kind = "INSERT";
            break;
    }
}

// Every row of the fetcher (at most `max_rows`), every cell read as text, wide text, an integer, a double and
// a timestamp, with the column's described SQL type as the source type.
inline void ReadEveryCell(ResultSetFetcherBase& fetcher, const ColumnSink& sink, std::size_t max_rows = 100000) {
    constexpr std::array<SQLSMALLINT, 5> kTargets = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SBIGINT, SQL_C_DOUBLE,
                                                     SQL_C_TYPE_TIMESTAMP};
    alignas(8) std::array<char, 512> buffer{};
    for (std::size_t row = 0; row < max_rows; ++row) {
        try {
            if (fetcher.FetchNextRow() != SQL_SUCCESS) return;
        } catch (const std::exception&) {
            return;
        }
        for (std::size_t column = 0; column < fetcher.ColumnCount(); ++column) {
            const SQLSMALLINT sql_type = column < sink.Columns().size() ? sink.Columns()[column].concise_type : 0;
            for (const SQLSMALLINT c_type : kTargets) {
                SQLLEN indicator = 0;
                ConversionTarget target;
                target.c_type = c_type;
                target.sql_type = sql_type;
                target.data = buffer.data();
                target.buffer_length = static_cast<SQLLEN>(buffer.size());
                target.length_indicator = &indicator;
                try {
                    fetcher.GetConversionOptions(target, column);
                    fetcher.GetData(column, target);
                } catch (const std::exception&) {
                }
            }
        }
    }
}

}  // namespace fuzz_support
