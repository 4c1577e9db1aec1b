#pragma once

#include "src/lib/service_clients/byte_source.h"

#include <cstdint>
#include <memory>
#include <string>

struct QueryContext;

namespace Zuro::Utils {
template <typename R, typename E>
class Outcome;
}
namespace Zuro::Client {
template <typename ERROR_TYPE>
class ZUROError;
enum class CoreErrors;
}  // namespace Zuro::Client
namespace Zuro::Lumara::Model {
class GetQueryResultsResult;
}

// One page of GetQueryResults as the query service answered it.
using ResultPageOutcome =
    Zuro::Utils::Outcome<Zuro::Lumara::Model::GetQueryResultsResult, Zuro::Client::ZUROError<Zuro::Client::CoreErrors>>;

// One response of the results stream while its body arrives.
struct ResultStreamResponse {
    // The update count the response's head announced.
    int64_t update_count = 0;
    // Reads wait for the body's bytes; a failed read is a body that broke off, or one a cancel ended.
    std::shared_ptr<lumara::IByteSource> body;
    // What a read ended by the statement's cancel answers: "HY008" ("S1008" for an ODBC 2 application).
    std::string cancelled_state = "HY008";
    // What a wait for a line that outlived the statement's query time-out answers: "HYT00" ("S1T00" for an
    // ODBC 2 application).
    std::string timed_out_state = "HYT00";
};

// The connection's access to the rows of a finished query execution, page by page or as a stream. One per
// connection, handed to the result fetchers. The record's result page token is the continuation: each call sends it
// and replaces it with what the service answered.
class IResultService {
public:
    virtual ~IResultService() = default;

    // The next page of at most `max_rows` rows (adjusted to 1..1000). Throws SqlException HY000 for a refused page;
    // the record's token is cleared before the request is sent.
    virtual ResultPageOutcome FetchResultBlock(QueryContext& query, uint64_t max_rows) = 0;
    // The same with RowsToFetchPerBlock rows.
    virtual ResultPageOutcome FetchResultBlock(QueryContext& query) = 0;
    // The next page of RowsToFetchPerBlock rows (adjusted as above) as the reply's JSON text, written into
    // `body`, whose storage the caller keeps from page to page. The record's token is sent and cleared; the
    // caller, which reads the page, stores the page's NextToken. Throws SqlException HY000 for a refused page.
    virtual void FetchResultPageText(QueryContext& query, std::string& body) = 0;
    // The next response of the results stream, of RowsToFetchPerBlock rows (adjusted to 1..10000000), opened as
    // soon as its head arrived: its body (a metadata line, data lines, then possibly a continuation line) is read
    // from the answer while it arrives. Sends the record's token and clears it: the continuation comes from the
    // body. Throws SqlException HY000 when refused.
    virtual ResultStreamResponse OpenResultBlockStream(QueryContext& query) = 0;
    // RowsToFetchPerBlock as configured.
    virtual int32_t GetConfiguredPageSize() const = 0;
};
