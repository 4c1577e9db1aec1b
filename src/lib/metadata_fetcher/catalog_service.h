#pragma once

// The connection's catalog listing service behind the catalog functions. One per connection.
class ICatalogService {
public:
    virtual ~ICatalogService() = default;
};
