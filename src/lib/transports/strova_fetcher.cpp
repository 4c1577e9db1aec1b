/*
 * Delivers a query's rows from the CSV object that holds them in storage. The constructor parses
 * the location, takes the columns or an update count from the first page and, when there are rows
 * to read, opens the object and steps over its header. After that a successful MoveToNextLine
 * leaves one record in record_ and cells_, and ProccessCurrentLine copies it into the columns
 * before the next call overwrites both. Records are taken straight from the block in memory where
 * possible and through the stream otherwise; both routes advance the same input, so they can
 * alternate from row to row.
 */
#include "src/lib/transports/strova_fetcher.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_type.h"
#include "src/lib/query/request_stop.h"
#include "src/lib/service_clients/service_client_configuration.h"
#include "src/lib/transports/arrow_ipc/stream_read_timeout.h"
#include "src/lib/transports/strova_input_stream.h"

#include <algorithm>

namespace {

constexpr const char* kFunction = "StrovaFetcher";
constexpr std::string_view kScheme = "strova://";

}  // namespace

// std::stoll stops at the first character that is not part of the number, so "64MB" reads as 64
// and is raised to the minimum, while "20971520" lies in the range and is returned as it is.
int64_t StrovaResultBlockSize(const ConnectionSettings& settings) {
    const int64_t configured = std::stoll(settings.GetAsString("StrovaResultBlockSize"));
    return std::clamp(configured, kMinStrovaBlockSize, kMaxStrovaBlockSize);
}

StrovaObjectLocation ParseStrovaLocation(const std::string& output_location) {
    if (output_location.empty()) ThrowSqlException("Couldn't fetch the result from empty location", "HY000");
    const std::string_view text(output_location);
    const bool has_scheme =
        text.size() > kScheme.size() && CaseInsensitiveEquals(text.substr(0, kScheme.size()), kScheme);
    const std::size_t bucket_end = has_scheme ? text.find('/', kScheme.size()) : std::string_view::npos;
    // The three conditions refuse a missing scheme or slash, an empty bucket and an empty key, in
    // that order. The npos test has to come first, because the other two do arithmetic on a real
    // position.
    if (bucket_end == std::string_view::npos || bucket_end == kScheme.size() || bucket_end + 1 == text.size()) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "Couldn't parse Strova location");
        ThrowSqlException("Couldn't parse Strova location '" + output_location +
                              "': a result location has the form strova://<bucket>/<key>",
                          "HY000");
    }
    StrovaObjectLocation location;
    location.bucket = std::string(text.substr(kScheme.size(), bucket_end - kScheme.size()));
    location.key = std::string(text.substr(bucket_end + 1));
    location.metadata_key = location.key + ".metadata";
    return location;
}

// The location is parsed before the kind of statement is looked at, so a statement that merely
// reports an update count also needs a well-formed one. If anything here throws, no fetcher
// exists.
StrovaFetcher::StrovaFetcher(QueryContext& query, ResultColumnSink& ird, const EngineProfile& engine,
                             const ConnectionSettings& settings, ResultPageDescription first_page,
                             ResultObjectClientFactory make_client, std::unique_ptr<std::streambuf> input)
    : BlockResultFetcher(&query, ird, engine), start_time_(std::chrono::steady_clock::now()) {
    LOG_NOTHROW(Logger::INFO, kFunction,
                lumara::log_part::Concat("Initializing result fetcher: Strova fetcher for Query ID: ",
                                         query.query_execution_id));
    // The exception for an empty location does not name the query, so this warning ties the
    // failure to its ID before the parse below throws.
    if (query.output_location.empty()) {
        LOG_NOTHROW(Logger::WARN, kFunction,
                    lumara::log_part::Concat("Empty Strova result location provided - cannot fetch results for Query ID: ",
                                             query.query_execution_id));
    }
    location_ = ParseStrovaLocation(query.output_location);
    LOG_NOTHROW(Logger::TRACE, kFunction,
                lumara::log_part::Concat("Strova location: strova://", location_.bucket, "/", location_.key,
                                         ", Metadata file: ", location_.metadata_key));
    // The clamped size is positive, so the conversion to unsigned cannot wrap.
    location_.range_length = static_cast<uint64_t>(StrovaResultBlockSize(settings));
    LOG_NOTHROW(
        Logger::INFO, kFunction,
        lumara::log_part::Concat("Strova fetcher initialized - Block size: ", location_.range_length, " bytes"));
    // The page that described the result is not continued: the object holds the rows.
    query.next_token.clear();

    // This branch leaves object_stream_ null, and MoveToNextLine then reports the end of the rows
    // at once.
    if (IsRowCountOnlyStatement(query)) {
        SetUpdateCount(first_page.update_count);
        LOG_NOTHROW(Logger::INFO, kFunction,
                    lumara::log_part::Concat("Query executed successfully and got ", first_page.update_count, " rows"));
    } else {
        // The columns must be set before OpenObject, which sizes cells_ by ColumnCount().
        SetColumns(first_page.columns, false);
        MarkCursorOpen();
        if (!query.metadata_only) OpenObject(settings, std::move(make_client), std::move(input));
    }
    LOG_NOTHROW(Logger::INFO, kFunction,
                lumara::log_part::Concat("Strova result fetcher initialization completed successfully for Query ID: ",
                                         query.query_execution_id));
}

StrovaFetcher::~StrovaFetcher() {
    // The stream reads through the buffer: it goes first.
    object_stream_.reset();
}

void StrovaFetcher::OpenObject(const ConnectionSettings& settings, ResultObjectClientFactory make_client,
                               std::unique_ptr<std::streambuf> input) {
    LOG_NOTHROW(Logger::DEBUG, kFunction, "Setting up Strova streaming connection for large result set");
    if (input == nullptr) {
        // The statement's cancel and query time-out end each wait for the object's bytes, and so does a transfer
        // that sends nothing for RequestTimeout, retries included; the application's own pace between reads is
        // never timed.
        const bool odbc2 = settings.GetOdbcVersion() == 2;
        // The wait limit's callback captures this raw pointer, so the query context has to live as
        // long as the stream that uses the limit.
        const QueryContext* const query = GetQuery();
        // Applications on ODBC 2 get the older SQLSTATEs: a time-out is S1T00 instead of HYT00, a
        // cancel S1008 instead of HY008.
        ObjectWaitLimit wait_limit{lumara::stream::QueryTimeoutLimit(query->query_timeout),
                                   odbc2 ? "S1T00" : "HYT00",
                                   [query] { return lumara::query::WaitOrigin(*query); },
                                   std::chrono::milliseconds(RequestTimeoutMilliseconds(settings)),
                                   query->cancel_flag,
                                   odbc2 ? "S1008" : "HY008"};
        input = std::make_unique<StrovaInputStream>(location_, std::move(make_client),
                                                    settings.GetAsBool("UseMultipleStrovaThreads"), nullptr,
                                                    std::move(wait_limit));
    }
    input_ = std::move(input);
    // The view stays null when the caller passed another kind of buffer, such as a string buffer.
    // Reading in place is then off, and so is the check for a premature end.
    input_view_ = dynamic_cast<StrovaInputStream*>(input_.get());
    object_stream_ = std::make_unique<std::istream>(input_.get());
    // A failure inside the input stream reaches the reader as the very exception it raised.
    object_stream_->exceptions(std::ios::badbit);
    cells_.assign(ColumnCount(), CsvCell{});
    const QueryContext& query = *GetQuery();
    LOG_NOTHROW(Logger::DEBUG, kFunction,
                lumara::log_part::Concat("Strova streaming connection established successfully for Query ID: ",
                                         query.query_execution_id));
    has_header_row_ = HasCsvHeaderRow(query, GetCapabilities());
    if (has_header_row_) {
        LOG_NOTHROW(Logger::DEBUG, kFunction, "Skipping column header row from Strova fetcher stream");
        // A failed read has two causes, and the check for a broken transfer comes first so that a
        // cut object is not reported as an empty one.
        if (!ReadNextLine()) {
            ThrowIfEndedPrematurely();
            // A CSV result always starts with its header line, even when it holds no row.
            ThrowSqlException("The result object strova://" + location_.bucket + "/" + location_.key +
                                  " is empty: it lacks the header line every CSV result starts with (Query ID:" +
                                  query.query_execution_id + ")",
                              "HY000");
        }
        // The names are parsed into a scratch vector and dropped. Parsing is still needed: a
        // quoted name may contain a line feed, and its remaining lines must be consumed before the
        // first row.
        std::vector<CsvCell> header(cells_.size());
        ParseCurrentLine(header);
    }
}

bool StrovaFetcher::MoveToNextLine() {
    if (object_stream_ == nullptr) return false;
    // After a failure in the stream the same exception is raised again, before the broken stream
    // is touched, so a repeated fetch cannot mistake it for the end of the rows.
    if (pending_read_error_) std::rethrow_exception(pending_read_error_);
    // When this fails it has consumed nothing, so the loop below starts at the same record.
    if (ReadPlainRecordInBlock()) {
        ++row_count_;
        return true;
    }
    try {
        for (;;) {
            if (!ReadNextLine()) {
                ThrowIfEndedPrematurely();
                LOG_NOTHROW(
                    Logger::DEBUG, kFunction,
                    lumara::log_part::Concat("Reached end of Strova data stream - Total rows processed: ", row_count_));
                return false;
            }
            if (ParseCurrentLine(cells_)) {
                ++row_count_;
                return true;
            }
            // An empty line of a tab-delimited result holds no row; the rows after it are still read.
        }
    } catch (...) {
        // A bad stream marks a failure inside the input. Parse errors leave the stream usable and
        // are not stored here.
        if (object_stream_->bad()) pending_read_error_ = std::current_exception();
        throw;
    }
}

bool StrovaFetcher::ReadPlainRecordInBlock() {
    if (input_view_ == nullptr) return false;
    const std::string_view unread = input_view_->UnreadInBlock();
    const std::size_t length = ReadPlainCsvRecordInPlace(unread, cells_);
    if (length == std::string_view::npos) return false;
    record_ = unread.substr(0, length);
    record_in_block_ = true;
    // The extra byte is the line feed: the record "1","x" with its quotes is 7 bytes long, and 8
    // are consumed.
    input_view_->Consume(length + 1);
    return true;
}

bool StrovaFetcher::ReadNextLine() {
    record_in_block_ = input_view_ != nullptr && input_view_->TakeLineInBlock(record_);
    if (record_in_block_) return true;
    // getline also delivers a last line that lacks its line feed, so that row is not lost.
    if (!std::getline(*object_stream_, current_line_)) return false;
    record_ = current_line_;
    return true;
}

// Returns true with the cells filled, false for a line without a row, and throws for anything
// else. With a header row the outcome is a record or an exception.
bool StrovaFetcher::ParseCurrentLine(std::vector<CsvCell>& cells) {
    if (record_in_block_) {
        const CsvLineResult result = ParseCsvLineInPlace(record_, cells);
        if (result == CsvLineResult::kRecord) return true;
        // A line such as "multi with its quote still open has to be copied out of the block,
        // because reading on may replace the bytes that record_ points to.
        if (result == CsvLineResult::kRunsOverLineEnd) {
            // The record goes on in the following lines, which are read through the stream.
            current_line_.assign(record_);
            record_in_block_ = false;
        }
    }
    if (!record_in_block_) {
        const bool parsed = ParseCsvLine(*object_stream_, current_line_, cells);
        // Appending further lines can move the string's storage, so the view is taken anew even if
        // the parse failed.
        record_ = current_line_;
        if (parsed) return true;
    }
    // A cut transfer also leaves the stream failed, so it must be ruled out before the record is
    // blamed. A last line without line feed sets just the end-of-file bit, which fail() ignores.
    ThrowIfEndedPrematurely();
    if (object_stream_->fail()) {
        ThrowSqlException("Unterminated quoted record at the end of the result object", "HY000");
    }
    // Without a header row a line is tried as CSV first, then as tab-delimited text.
    if (!has_header_row_) return ParseTabDelimitedFormatResponse(record_, cells);
    ThrowSqlException("Malformed record in the result object", "HY000");
}

void StrovaFetcher::ThrowIfEndedPrematurely() {
    // Nothing is thrown while the stream is good or once the input has reached the object's real
    // end; a stream that stopped earlier was cut off.
    if (input_view_ == nullptr || object_stream_->good() || input_view_->EndReached()) return;
    throw StrovaObjectReadError(location_, "the result stream ended prematurely (" + input_view_->DescribeProgress() +
                                               ", " + std::to_string(row_count_) +
                                               " rows processed); increase RequestTimeout and retry the query");
}

void StrovaFetcher::ProccessCurrentLine() {
    std::vector<Column>& columns = Columns();
    // Cells are resolved against record_, so this must run before the next read. has_value
    // separates NULL from empty text: the line ,"" gives a NULL and then an empty string.
    for (std::size_t index = 0; index < columns.size() && index < cells_.size(); ++index) {
        columns[index].SetValueFromText(cells_[index].Text(record_), cells_[index].has_value);
    }
}

void StrovaFetcher::FinishFetching() {
    // The time runs from construction, so it includes the application's own pauses between
    // fetches.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time_).count();
    LOG_NOTHROW(Logger::INFO, kFunction,
                lumara::log_part::Concat("Strova streaming completed - Total rows processed: ", row_count_,
                                         ", Total time: ", elapsed, " ms"));
}
