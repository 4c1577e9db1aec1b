#pragma once

#include "sdk/core/utils/array.h"

#include <cstddef>
#include <memory>

struct zuro_event_stream_streaming_decoder;

namespace Zuro::Utils::Event {

class EventStreamHandler;

// Feeds the bytes of an event-stream body to the runtime's streaming decoder and hands what it decodes to
// the handler (not owned).
class EventStreamDecoder {
public:
    explicit EventStreamDecoder(EventStreamHandler* handler);
    ~EventStreamDecoder();
    EventStreamDecoder(const EventStreamDecoder&) = delete;
    EventStreamDecoder& operator=(const EventStreamDecoder&) = delete;

    // Decodes the first `length` bytes of the buffer.
    void Pump(const ByteBuffer& data, std::size_t length);
    void Pump(const ByteBuffer& data) { Pump(data, data.GetLength()); }

    // Ready for a new body: the handler is reset, and so is the runtime decoder, which would otherwise refuse
    // every byte of a retried response after a failure in the previous one.
    void Reset();
    void ResetEventStreamHandler(EventStreamHandler* handler);

    // False once decoding has failed (or without a handler).
    explicit operator bool() const;

private:
    EventStreamHandler* m_handler;
    std::unique_ptr<zuro_event_stream_streaming_decoder> m_decoder;
};

}  // namespace Zuro::Utils::Event
