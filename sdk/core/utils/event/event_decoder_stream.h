#pragma once

#include "sdk/core/utils/event/event_stream_buf.h"

#include <cstddef>
#include <istream>

namespace Zuro::Utils::Event {

// The response body of an event-stream operation: everything written into it reaches the decoder.
class EventDecoderStream : public std::iostream {
public:
    EventDecoderStream(EventStreamDecoder& decoder, std::size_t bufferLength)
        : std::iostream(nullptr), m_eventStreamBuf(decoder, bufferLength) {
        rdbuf(&m_eventStreamBuf);
    }

private:
    EventStreamBuf m_eventStreamBuf;
};

}  // namespace Zuro::Utils::Event
