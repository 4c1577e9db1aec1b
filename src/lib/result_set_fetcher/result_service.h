#pragma once

// The connection's access to the rows of a finished query execution, page by page or as a stream. One per
// connection, handed to the result fetchers.
class IResultService {
public:
    virtual ~IResultService() = default;
};
