#pragma once

// The connection's query execution service: starts a statement's query execution and follows it to its
// end. One per connection, handed to every statement of it.
class IQueryService {
public:
    virtual ~IQueryService() = default;
};
