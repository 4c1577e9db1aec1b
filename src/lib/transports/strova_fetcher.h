#pragma once

#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/transports/block_result_fetcher.h"
#include "src/lib/transports/csv_parser.h"
#include "src/lib/transports/result_object_client.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

class ConnectionSettings;
class StrovaInputStream;

// What one page of the paged results operation says of an execution's result: its columns, or for a statement
// without result set the rows it changed.
struct ResultPageDescription {
    std::vector<ColumnInfo> columns;
    int64_t update_count = 0;
};

// Block sizes of result-object reads: the configured size is clamped to this range.
inline constexpr int64_t kMinStrovaBlockSize = 10485760;
inline constexpr int64_t kMaxStrovaBlockSize = 2146435072;

// The StrovaResultBlockSize setting clamped to that range. A text without a leading number is an invalid-argument
// error, a number beyond 64 bits an out-of-range error.
int64_t StrovaResultBlockSize(const ConnectionSettings& settings);

// The bucket and key of an output location "strova://<bucket>/<key>", the key possibly holding further "/".
// HY000 for an empty location ("Couldn't fetch the result from empty location") and for any other form
// ("Couldn't parse Strova location ..."), so that no object outside the location is ever read.
StrovaObjectLocation ParseStrovaLocation(const std::string& output_location);

// Reads an execution's result from the CSV object the service wrote to object storage. The columns (or the update
// count) come from the paged results operation; the rows from the object, read in large ranged blocks. The whole
// object is one block for the row loop; reading it in blocks happens inside the input stream.
class StrovaFetcher : public BlockResultFetcher {
public:
    // Opens the object at the record's output location through clients from `make_client`, or reads `input`
    // instead when one is given. A statement without result set and a describe-only record open nothing.
    StrovaFetcher(QueryContext& query, ResultColumnSink& ird, const EngineProfile& engine,
                  const ConnectionSettings& settings, ResultPageDescription first_page,
                  ResultObjectClientFactory make_client, std::unique_ptr<std::streambuf> input = nullptr);
    ~StrovaFetcher() override;

    void FinishFetching() override;

protected:
    bool MoveToNextLine() override;
    void GetNextResultBlock() override {}
    void ProccessCurrentLine() override;
    bool HasMoreBlocks() override { return false; }

private:
    void OpenObject(const ConnectionSettings& settings, ResultObjectClientFactory make_client,
                    std::unique_ptr<std::streambuf> input);
    // Reads the next record into the cells when it is a plain one (see ReadPlainCsvRecordInPlace) lying whole in
    // the block in memory; false, with nothing read, otherwise.
    bool ReadPlainRecordInBlock();
    // Reads the next physical line into `record_`; false at the end of the object.
    bool ReadNextLine();
    bool ParseCurrentLine(std::vector<CsvCell>& cells);
    void ThrowIfEndedPrematurely();

    StrovaObjectLocation location_;
    std::unique_ptr<std::streambuf> input_;
    std::unique_ptr<std::istream> object_stream_;
    StrovaInputStream* input_view_ = nullptr;
    std::exception_ptr pending_read_error_;
    std::string current_line_;
    // The current record: a view of the line where it lies in the object's block in memory, or `current_line_`
    // when the line was read through the stream (it crossed a block's end, or the record spans lines).
    std::string_view record_;
    bool record_in_block_ = false;
    std::vector<CsvCell> cells_;
    bool has_header_row_ = false;
    std::chrono::steady_clock::time_point start_time_;
};
