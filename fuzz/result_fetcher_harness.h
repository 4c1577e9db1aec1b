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

#include <algorithm>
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

// Every C type a cell can be read as: texts, binary, each integer width signed and unsigned, floating, bit,
// numeric, date, time, timestamp, GUID and every interval form.
inline constexpr std::array<SQLSMALLINT, 32> kEveryCType = {
    SQL_C_CHAR,
    SQL_C_WCHAR,
    SQL_C_BINARY,
    SQL_C_STINYINT,
    SQL_C_UTINYINT,
    SQL_C_SSHORT,
    SQL_C_USHORT,
    SQL_C_SLONG,
    SQL_C_ULONG,
    SQL_C_SBIGINT,
    SQL_C_UBIGINT,
    SQL_C_FLOAT,
    SQL_C_DOUBLE,
    SQL_C_BIT,
    SQL_C_NUMERIC,
    SQL_C_TYPE_DATE,
    SQL_C_TYPE_TIME,
    SQL_C_TYPE_TIMESTAMP,
    SQL_C_GUID,
    SQL_C_INTERVAL_YEAR,
    SQL_C_INTERVAL_MONTH,
    SQL_C_INTERVAL_DAY,
    SQL_C_INTERVAL_HOUR,
    SQL_C_INTERVAL_MINUTE,
    SQL_C_INTERVAL_SECOND,
    SQL_C_INTERVAL_YEAR_TO_MONTH,
    SQL_C_INTERVAL_DAY_TO_HOUR,
    SQL_C_INTERVAL_DAY_TO_MINUTE,
    SQL_C_INTERVAL_DAY_TO_SECOND,
    SQL_C_INTERVAL_HOUR_TO_MINUTE,
    SQL_C_INTERVAL_HOUR_TO_SECOND,
    SQL_C_INTERVAL_MINUTE_TO_SECOND,
};

// Reads one cell as `c_type` into a buffer of `buffer_length` bytes; a refused conversion is an answer.
template <typename Reader>
void ReadCellAs(Reader& reader, std::size_t column, SQLSMALLINT sql_type, SQLSMALLINT c_type, SQLLEN buffer_length) {
    alignas(8) std::array<char, 512> buffer{};
    SQLLEN indicator = 0;
    ConversionTarget target;
    target.c_type = c_type;
    target.sql_type = sql_type;
    target.data = buffer.data();
    target.buffer_length = std::min<SQLLEN>(buffer_length, static_cast<SQLLEN>(buffer.size()));
    target.length_indicator = &indicator;
    try {
        reader.GetConversionOptions(target, column);
        reader.GetData(column, target);
    } catch (const std::exception&) {
    }
}

// Every cell of the current row read as every C type, and the texts and binary once more into a buffer too
// short for most values (the truncation paths), with the column's described SQL type as the source type.
template <typename Reader>
void ReadRowCells(Reader& reader, std::size_t columns, const std::vector<ResultColumn>& described) {
    for (std::size_t column = 0; column < columns; ++column) {
        const SQLSMALLINT sql_type = column < described.size() ? described[column].concise_type : 0;
        for (const SQLSMALLINT c_type : kEveryCType) ReadCellAs(reader, column, sql_type, c_type, 512);
        for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY}) {
            ReadCellAs(reader, column, sql_type, c_type, 5);
        }
    }
}

// Every row of the fetcher (at most `max_rows`), every cell read as every C type.
inline void ReadEveryCell(ResultSetFetcherBase& fetcher, const ColumnSink& sink, std::size_t max_rows = 100000) {
    for (std::size_t row = 0; row < max_rows; ++row) {
        try {
            if (fetcher.FetchNextRow() != SQL_SUCCESS) return;
        } catch (const std::exception&) {
            return;
        }
        ReadRowCells(fetcher, fetcher.ColumnCount(), sink.Columns());
    }
}

}  // namespace fuzz_support
