#pragma once

namespace Zuro::Client {

// The paging hook of a generated client, over the client itself. None of the operations the driver calls
// pages through the client (callers carry the continuation token themselves), so a service's base adds
// neither state nor operations; it keeps the client's base order and its room for paginators.
template <typename ClientT>
class PaginationBase {
protected:
    PaginationBase() = default;
    ~PaginationBase() = default;
};

}  // namespace Zuro::Client
