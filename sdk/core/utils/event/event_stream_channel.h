#pragma once

#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/event/event_decoder_stream.h"
#include "sdk/core/utils/event/event_stream_decoder.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <cstddef>
#include <istream>
#include <memory>

namespace Zuro::Utils::Event {

// The handler of an event-stream request with the decoder that feeds it. A reply body is written into a
// stream the channel makes, and every such stream starts the handler afresh: a retried reply is decoded from
// a clean state. Held by shared pointer: the stream factory keeps it alive as long as a request or a reply uses it.
template <typename Handler>
class EventStreamChannel : public std::enable_shared_from_this<EventStreamChannel<Handler>> {
public:
    // Not 8192: the stream's put area holds one byte less than its buffer.
    static constexpr std::size_t kBodyBufferLength = 8096;

    EventStreamChannel() = default;
    EventStreamChannel(const EventStreamChannel&) = delete;
    EventStreamChannel& operator=(const EventStreamChannel&) = delete;

    Handler& GetHandler() { return m_handler; }
    void SetHandler(const Handler& handler) { m_handler = handler; }

    // The streams are made as every reply body is, so that the reply releases them the same way.
    Stream::ResponseStreamFactory MakeResponseStreamFactory(const char* allocationTag) {
        return [channel = this->shared_from_this(), allocationTag]() -> std::iostream* {
            channel->m_decoder.Reset();
            return Zuro::New<EventDecoderStream>(allocationTag, channel->m_decoder, kBodyBufferLength);
        };
    }

private:
    Handler m_handler;
    EventStreamDecoder m_decoder{&m_handler};
};

}  // namespace Zuro::Utils::Event
