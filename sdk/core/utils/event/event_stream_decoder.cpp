/*
 * Connects the C callbacks of the runtime's streaming decoder to an EventStreamHandler. Pump feeds
 * bytes in, and the callbacks fill the handler's current message with lengths, headers and
 * payload, then hand it over on completion or record a failure. A message may be spread over
 * several pumps, since its parts gather in the handler. Callers learn of a failure from operator
 * bool, as Pump returns nothing.
 */
#include "sdk/core/utils/event/event_stream_decoder.h"

#include "runtime/event_stream/event_stream.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/utils/event/event_stream_handler.h"

#include <string>

namespace Zuro::Utils::Event {
namespace {

// userData is the address of the decoder's m_handler, not the handler itself, hence the double
// pointer. The result is null while no handler is set, and each callback then drops what it was
// given.
EventStreamHandler* HandlerOf(void* userData) {
    return *static_cast<EventStreamHandler**>(userData);
}

void OnPrelude(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude* prelude, void* userData) {
    if (EventStreamHandler* handler = HandlerOf(userData)) {
        handler->GetMessage().SetLengths(prelude->total_len, prelude->headers_len);
    }
}

void OnHeader(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude*,
              const zuro_event_stream_header* header, void* userData) {
    EventStreamHandler* handler = HandlerOf(userData);
    if (handler == nullptr) return;
    // The name comes as pointer and length, so the length is passed on instead of relying on a
    // terminator.
    const std::string name(reinterpret_cast<const char*>(header->name.ptr), header->name.len);
    // The first of two headers with the same name wins, because InsertEventHeader does not
    // overwrite.
    handler->GetMessage().InsertEventHeader(
        name, EventHeaderValue::FromWire(static_cast<EventHeaderValue::EventHeaderType>(header->type),
                                         header->value.ptr, header->value.len));
}

void OnPayloadSegment(zuro_event_stream_streaming_decoder*, zuro_byte_cursor segment, bool, void* userData) {
    if (EventStreamHandler* handler = HandlerOf(userData)) {
        // Segments are appended in the order they arrive; the flag for the last one is ignored
        // because OnComplete ends the message.
        handler->GetMessage().AppendEventPayload(segment.ptr, segment.len);
    }
}

void OnComplete(zuro_event_stream_streaming_decoder*, uint32_t, void* userData) {
    if (EventStreamHandler* handler = HandlerOf(userData)) handler->CompleteMessage();
}

void OnError(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude*, int errorCode,
             const char* message, void* userData) {
    if (EventStreamHandler* handler = HandlerOf(userData)) handler->SetFailure(errorCode, message);
}

}  // namespace

EventStreamDecoder::EventStreamDecoder(EventStreamHandler* handler)
    : m_handler(handler), m_decoder(std::make_unique<zuro_event_stream_streaming_decoder>()) {
    zuro_event_stream_streaming_decoder_options options{};
    options.on_prelude = OnPrelude;
    options.on_header = OnHeader;
    options.on_payload_segment = OnPayloadSegment;
    options.on_complete = OnComplete;
    // This callback is what turns operator bool false, through SetFailure.
    options.on_error = OnError;
    // The callbacks find the handler through this object, so a handler swapped in later is reached too.
    options.user_data = &m_handler;
    zuro_event_stream_streaming_decoder_init(m_decoder.get(), Memory::GetRuntimeAllocator(), &options);
}

EventStreamDecoder::~EventStreamDecoder() {
    // The runtime's own clean-up has to run before the unique_ptr frees the struct it works on.
    zuro_event_stream_streaming_decoder_clean_up(m_decoder.get());
}

void EventStreamDecoder::Pump(const ByteBuffer& data, std::size_t length) {
    // A length beyond the buffer is cut to the buffer, so the runtime never reads past its end.
    if (length > data.GetLength()) length = data.GetLength();
    const zuro_byte_buf bytes = zuro_byte_buf_from_array(data.GetUnderlyingData(), length);
    zuro_event_stream_streaming_decoder_pump(m_decoder.get(), &bytes);
}

void EventStreamDecoder::Reset() {
    if (m_handler != nullptr) m_handler->Reset();
    zuro_event_stream_streaming_decoder_reset(m_decoder.get());
}

// Only the pointer changes: neither the new handler nor the runtime decoder is reset, so a swap in
// mid-message sends the rest of that message to the new handler.
void EventStreamDecoder::ResetEventStreamHandler(EventStreamHandler* handler) {
    m_handler = handler;
}

EventStreamDecoder::operator bool() const {
    return m_handler != nullptr && !m_handler->IsFailure();
}

}  // namespace Zuro::Utils::Event
