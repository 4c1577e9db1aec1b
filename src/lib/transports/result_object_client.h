#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class ConnectionSettings;
struct StrovaObjectLocation;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}

// What one ranged read of a result object delivered.
struct ResultObjectRange {
    // Bytes written into the destination.
    uint64_t received = 0;
    // The Content-Length the object storage announced for the reply.
    uint64_t content_length = 0;
};

// The reads a result object needs from object storage: its length, then ranges of it. Failed requests throw
// StrovaObjectReadError carrying the service's error type, HTTP status and retryable flag.
class IResultObjectClient {
public:
    virtual ~IResultObjectClient() = default;

    // The object's length (HeadObject of the location's bucket and key).
    virtual uint64_t FetchLength(const StrovaObjectLocation& location) = 0;

    // Writes the bytes `offset` through `offset + range_length` of the object straight into `destination`, which
    // holds `capacity` bytes; never writes past it. A retried request inside the client writes from the start again.
    virtual ResultObjectRange FetchRange(const StrovaObjectLocation& location, char* destination,
                                         uint64_t capacity) = 0;
};

// Makes a fresh client (after a failed read, and one per parallel part).
using ResultObjectClientFactory = std::function<std::unique_ptr<IResultObjectClient>()>;

// Clients of the connection's object storage for result objects, made from its settings and credentials. A
// positive `wait_limit` (the statement's query time-out) bounds each request, its attempts included.
ResultObjectClientFactory MakeResultObjectClientFactory(
    const ConnectionSettings& settings, std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials,
    std::chrono::milliseconds wait_limit = std::chrono::milliseconds::zero());
