#include "src/lib/transports/result_object_client.h"

#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/stream/preallocated_stream_buf.h"
#include "src/lib/service_clients/strova_client.h"
#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/service_clients/strova_sdk_object_api.h"

#include <istream>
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

// The wait watches the call: it may end it, and every byte of the reply that arrives, of its head or its body,
// tells it so.
StrovaCallWatch WatchedBy(ResultObjectWait& wait) {
    return {[&wait](const Zuro::Http::HttpRequest*) { return wait.MayGoOn(); },
            [&wait](const Zuro::Http::HttpRequest*) { wait.NoteBytesArrived(); }};
}

class StrovaResultObjectClient : public IResultObjectClient {
public:
    explicit StrovaResultObjectClient(std::unique_ptr<IStrovaObjectApi> api) : client_(std::move(api)) {}

    uint64_t FetchLength(const StrovaObjectLocation& location, ResultObjectWait& wait) override {
        const int64_t length = client_.FetchStrovaFileLength({location.bucket, location.key, 0, 0}, WatchedBy(wait));
        wait.NoteBytesArrived();
        return static_cast<uint64_t>(length);
    }

    ResultObjectRange FetchRange(const StrovaObjectLocation& location, char* destination, uint64_t capacity,
                                 ResultObjectWait& wait) override {
        // Every attempt of the request writes from the start of the block again.
        const StrovaBlockReply reply = client_.FetchStrovaResultBlock(
            {location.bucket, location.key, location.offset, location.range_length},
            [destination, capacity]() -> std::iostream* {
                // The reply's stream owner releases it through the SDK's allocator.
                return Zuro::New<BlockStream>("StrovaResultObjectClient", destination, capacity);
            },
            WatchedBy(wait));
        return {reply.received, reply.content_length > 0 ? static_cast<uint64_t>(reply.content_length) : 0};
    }

private:
    StrovaClient client_;
};

}  // namespace

ResultObjectClientFactory MakeResultObjectClientFactory(
    const ConnectionSettings& settings, std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials) {
    auto make_api = MakeStrovaObjectApiMaker(settings, std::move(credentials));
    return [make_api]() -> std::unique_ptr<IResultObjectClient> {
        return std::make_unique<StrovaResultObjectClient>(make_api());
    };
}
