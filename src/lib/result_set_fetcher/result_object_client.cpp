#include "src/lib/result_set_fetcher/result_object_client.h"

#include "src/lib/sql_exception.h"

// This build carries no object-storage client: reading a result object is refused with a diagnostic that names
// the transports that do work.
ResultObjectClientFactory MakeResultObjectClientFactory(const ConnectionSettings&,
                                                        std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider>) {
    return []() -> std::unique_ptr<IResultObjectClient> {
        ThrowSqlException(
            "Reading query results from object storage is not available in this build of the driver; set "
            "ResultFetcher=GetQueryResults or ResultFetcher=GetQueryResultsStream",
            "HYC00");
    };
}
