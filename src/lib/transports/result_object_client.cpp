#include "src/lib/transports/result_object_client.h"

#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/stream/preallocated_stream_buf.h"
#include "src/lib/service_clients/strova_client.h"
#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/service_clients/strova_sdk_object_api.h"

#include <iostream>
#include <utility>

namespace {

// A response body written straight into the reader's block; a body longer than the block fails the stream
// instead of writing past it.
class BlockStream : public std::iostream {
public:
    BlockStream(char* destination, uint64_t capacity)
        : std::iostream(nullptr), buffer_(reinterpret_cast<unsigned char*>(destination), capacity) {
        rdbuf(&buffer_);
    }

private:
    Zuro::Utils::Stream::PreallocatedStreamBuf buffer_;
};

class StrovaResultObjectClient : public IResultObjectClient {
public:
    explicit StrovaResultObjectClient(std::unique_ptr<IStrovaObjectApi> api) : client_(std::move(api)) {}

    uint64_t FetchLength(const StrovaObjectLocation& location) override {
        return static_cast<uint64_t>(client_.FetchStrovaFileLength({location.bucket, location.key, 0, 0}));
    }

    ResultObjectRange FetchRange(const StrovaObjectLocation& location, char* destination, uint64_t capacity) override {
        // Every attempt of the request writes from the start of the block again.
        const StrovaBlockReply reply = client_.FetchStrovaResultBlock(
            {location.bucket, location.key, location.offset, location.range_length},
            [destination, capacity]() -> std::iostream* {
                // The reply's stream owner releases it through the SDK's allocator.
                return Zuro::New<BlockStream>("StrovaResultObjectClient", destination, capacity);
            });
        return {reply.received, reply.content_length > 0 ? static_cast<uint64_t>(reply.content_length) : 0};
    }

private:
    StrovaClient client_;
};

}  // namespace

ResultObjectClientFactory MakeResultObjectClientFactory(
    const ConnectionSettings& settings, std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials,
    std::chrono::milliseconds wait_limit) {
    auto make_api = MakeStrovaObjectApiMaker(settings, std::move(credentials), wait_limit);
    return [make_api]() -> std::unique_ptr<IResultObjectClient> {
        return std::make_unique<StrovaResultObjectClient>(make_api());
    };
}
