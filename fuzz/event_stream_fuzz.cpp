// Fuzz target for the event-stream message decoder (preludes, headers, payloads and their checksums), fed in
// pieces whose size the first input byte chooses; after a failure the decoder is reset and fed the rest, as
// a reader that starts again would.
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/event_stream/event_stream.h"
#include "fuzz/input_pieces.h"

#include <cstddef>
#include <cstdint>

namespace {

void OnPrelude(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude*, void*) {}
void OnHeader(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude*,
              const zuro_event_stream_header*, void*) {}
void OnPayload(zuro_event_stream_streaming_decoder*, zuro_byte_cursor, bool, void*) {}
void OnComplete(zuro_event_stream_streaming_decoder*, uint32_t, void*) {}
void OnError(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude*, int, const char*,
             void*) {}

const bool kLibraryStarted = [] {
    zuro_event_stream_library_init(zuro_default_allocator());
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0];  // 0: the whole input at once
    zuro_event_stream_streaming_decoder_options options{OnPrelude, OnHeader, OnPayload, OnComplete, OnError,
                                                        nullptr};
    zuro_event_stream_streaming_decoder decoder;
    zuro_event_stream_streaming_decoder_init(&decoder, zuro_default_allocator(), &options);
    FeedInPieces(data + 1, size - 1, piece, [&decoder](const uint8_t* bytes, size_t length) {
        const zuro_byte_buf block = zuro_byte_buf_from_array(bytes, length);
        if (zuro_event_stream_streaming_decoder_pump(&decoder, &block) != 0) {
            zuro_event_stream_streaming_decoder_reset(&decoder);
        }
        return true;
    });
    zuro_event_stream_streaming_decoder_clean_up(&decoder);
    return 0;
}
