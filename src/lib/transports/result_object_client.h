#pragma once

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

// One wait for a result object's bytes (its length, or one block with every attempt), shared by the requests
// that serve it, possibly on several threads: whether they may go on waiting, and the bytes arriving, which
// tell a transfer that moves from one that stalled.
class ResultObjectWait {
public:
    virtual ~ResultObjectWait() = default;
    // Asked before every attempt and at every network wait of the requests: false ends them at once.
    virtual bool MayGoOn() const noexcept = 0;
    // Bytes of a reply arrived, of its head or its body.
    virtual void NoteBytesArrived() noexcept = 0;
};

// The reads a result object needs from object storage: its length, then ranges of it. Failed requests throw
// StrovaObjectReadError carrying the service's error type, HTTP status and retryable flag.
class IResultObjectClient {
public:
    virtual ~IResultObjectClient() = default;

    // The object's length (HeadObject of the location's bucket and key).
    virtual uint64_t FetchLength(const StrovaObjectLocation& location, ResultObjectWait& wait) = 0;

    // Writes the bytes `offset` through `offset + range_length` of the object straight into `destination`, which
    // holds `capacity` bytes; never writes past it. A retried request inside the client writes from the start again.
    virtual ResultObjectRange FetchRange(const StrovaObjectLocation& location, char* destination, uint64_t capacity,
                                         ResultObjectWait& wait) = 0;
};

// Makes a fresh client (after a failed read, and one per parallel part).
using ResultObjectClientFactory = std::function<std::unique_ptr<IResultObjectClient>()>;

// Clients of the connection's object storage for result objects, made from its settings and credentials.
ResultObjectClientFactory MakeResultObjectClientFactory(
    const ConnectionSettings& settings, std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials);
