#pragma once

#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class ConnectionSettings;

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

// One result object in object storage and one block of it: the bytes `start` through `start + size`
// inclusive (a block of N bytes has size N - 1).
struct StrovaBlockLocation {
    std::string bucket;
    std::string key;
    uint64_t start = 0;
    uint64_t size = 0;
};

// What a failed object-storage call reported.
struct StrovaServiceError {
    int32_t error_type = 0;
    std::string exception_name;
    std::string message;
    // -1 when no response arrived.
    int32_t response_code = -1;
    // 0 not retryable, 1 retryable, 2 throttling.
    int32_t retryable_kind = 0;
};

// What a ranged read delivered: the Content-Length the object storage announced and the bytes written.
struct StrovaBlockReply {
    int64_t content_length = 0;
    uint64_t received = 0;
};

// What watches one object-storage call while it waits. `keep_waiting` is asked before every attempt and at
// every network wait: false ends the call at once (it then fails without a reply). `bytes_arrived` is told of
// the reply's bytes as they arrive, its head's as well as its body's: a head that comes a few bytes at a time
// is a reply on its way, not a silent one. Either may be empty.
struct StrovaCallWatch {
    Zuro::Http::ContinueRequestHandler keep_waiting;
    Zuro::Http::ResponseBytesArrivedEventHandler bytes_arrived;
};

// The two object-storage calls the wrapper makes; the SDK's object-storage client stands behind it.
class IStrovaObjectApi {
public:
    virtual ~IStrovaObjectApi() = default;
    // The object's length (HeadObject), or the call's error.
    virtual std::variant<int64_t, StrovaServiceError> HeadObject(const std::string& bucket, const std::string& key,
                                                                 const StrovaCallWatch& watch) = 0;
    // A ranged GetObject whose body is written into the stream the factory makes, or the call's error.
    virtual std::variant<StrovaBlockReply, StrovaServiceError> GetObject(
        const std::string& bucket, const std::string& key, const std::string& range,
        const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory, const StrovaCallWatch& watch) = 0;
};

// Reads a result object for the object-storage transport. Every failed call becomes a
// StrovaObjectReadError carrying the service's error type, HTTP status and retryability, so the fetcher
// above can decide whether to read a block again; the wrapper itself never retries. Safe for the
// fetcher's parallel part reads: it keeps no state between calls.
class StrovaClient {
public:
    explicit StrovaClient(std::unique_ptr<IStrovaObjectApi> api);
    ~StrovaClient();

    int64_t FetchStrovaFileLength(const StrovaBlockLocation& location, const StrovaCallWatch& watch = {}) const;
    // Writes the block's bytes into the stream the factory makes.
    StrovaBlockReply FetchStrovaResultBlock(const StrovaBlockLocation& location,
                                            const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory,
                                            const StrovaCallWatch& watch = {}) const;

private:
    std::unique_ptr<IStrovaObjectApi> api_;
};

// The configuration of the object-storage client: the shared service-client configuration with
// StrovaEndpointOverride as its endpoint.
Zuro::Client::ClientConfiguration BuildStrovaConfiguration(const ConnectionSettings& settings);

// "bytes=<start>-<start + size>".
std::string StrovaRangeText(const StrovaBlockLocation& location);

// Logs the failure and throws StrovaObjectReadError "Cannot read the result object strova://<bucket>/<key>
// (<operation>, HTTP <status>): <exception>: <message>" with HY000, or for a call without a reply
// "... (<operation>, no reply): <message>" with 08S01.
[[noreturn]] void ThrowReadError(const StrovaBlockLocation& location, const char* operation,
                                 const StrovaServiceError& error);
