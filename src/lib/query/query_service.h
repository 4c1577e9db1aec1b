#pragma once

struct QueryContext;

// The connection's query execution service: starts a statement's query execution and follows it to its
// end. One per connection, handed to every statement of it.
class IQueryService {
public:
    virtual ~IQueryService() = default;

    // Starts the record's query text with its execution parameters (leaving the text as it is: the statement
    // keeps it for the next execution) and waits for its end on the calling thread, within the record's query timeout and watching its cancel flag. Writes the execution id and
    // the result facts into the record and clears its result-page token. Throws SqlException: "42000" or
    // "HY000" for a refused start or a failed execution, "HYT00" ("S1T00" for an ODBC 2 application)
    // "Timeout expired" when the timeout passes, and "HY008" ("S1008") "Operation canceled" after asking
    // the service to stop an execution whose cancel flag was raised.
    virtual void ExecuteQuery(QueryContext& query) = 0;
};
