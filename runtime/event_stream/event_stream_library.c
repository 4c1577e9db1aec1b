/*
 * Adds the event stream errors to the common library's error registry and takes them out again,
 * guarded by one process-wide flag. Start-up brings up the common library before registering the
 * table, and shut-down undoes both steps in reverse order.
 */
#include "runtime/common/common.h"
#include "runtime/event_stream/event_stream.h"

#include <stdbool.h>

#define ZURO_DEFINE_EVENT_STREAM_ERROR(code, text) ZURO_DEFINE_ERROR_INFO(code, text, "libzuro-c-event-stream")

// Entries follow the order of enum zuro_event_stream_errors from its first code on; keep the two
// in step when a code is added.
static const struct zuro_error_info s_errors[] = {
    ZURO_DEFINE_EVENT_STREAM_ERROR(ZURO_ERROR_EVENT_STREAM_MESSAGE_FIELD_SIZE_EXCEEDED,
                                   "A message or its header block is larger than an event stream allows."),
    ZURO_DEFINE_EVENT_STREAM_ERROR(ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN,
                                   "The header block does not fit the message or ends inside a header."),
    ZURO_DEFINE_EVENT_STREAM_ERROR(ZURO_ERROR_EVENT_STREAM_MESSAGE_UNKNOWN_HEADER_TYPE,
                                   "A header has a value type that event streams do not define."),
    ZURO_DEFINE_EVENT_STREAM_ERROR(ZURO_ERROR_EVENT_STREAM_PRELUDE_CHECKSUM_FAILURE,
                                   "The checksum of a message prelude does not match its bytes."),
    ZURO_DEFINE_EVENT_STREAM_ERROR(ZURO_ERROR_EVENT_STREAM_MESSAGE_CHECKSUM_FAILURE,
                                   "The checksum of a message does not match its bytes."),
    ZURO_DEFINE_EVENT_STREAM_ERROR(ZURO_ERROR_EVENT_STREAM_DECODER_FAILED,
                                   "The decoder failed earlier and takes no more bytes until it is reset."),
};

static const struct zuro_error_info_list s_error_list = {
    .error_list = s_errors,
    .count = sizeof(s_errors) / sizeof(s_errors[0]),
};

// Written only by the process's start-up and shut-down paths.
static bool s_initialized;

void zuro_event_stream_library_init(struct zuro_allocator* allocator) {
    // The flag is no counter: after two inits one clean-up undoes everything, and a repeated init
    // ignores its allocator.
    if (s_initialized) return;
    zuro_common_library_init(allocator);
    zuro_register_error_info(&s_error_list);
    s_initialized = true;
}

void zuro_event_stream_library_clean_up(void) {
    if (!s_initialized) return;
    s_initialized = false;
    // Unregistered while the common library, which was handed the list, is still up.
    zuro_unregister_error_info(&s_error_list);
    zuro_common_library_clean_up();
}
