/*
 * Implements reference-counted header lists and HTTP messages, the entry points that create and
 * drive streams, and the translation of an HTTP/1 message into an HTTP/2 one. A message owns one
 * header list, and the message-level header calls forward to it. Stream calls check their
 * arguments or the stream's state where needed, then dispatch through the vtable of the connection
 * or the stream. A client stream holds a reference on its connection from the request until the
 * last stream reference goes. Failures are reported by raising an error code and returning an
 * error value or NULL.
 */
#include "runtime/http/request_response.h"

#include <stdio.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/common/uri.h"
#include "runtime/http/connection.h"
#include "runtime/http/http_string_rules.h"
#include "runtime/io/stream.h"

// One struct serves both requests and responses, told apart by is_request. The accessors for
// method and path refuse a response, and those for status refuse a request, so the unused fields
// keep their initial values.
struct zuro_http_message {
    struct zuro_allocator* allocator;
    struct zuro_http_headers* headers;
    // The message drops its reference to this stream when its own last reference goes.
    struct zuro_input_stream* body_stream;
    int64_t refcount;  // atomic
    enum zuro_http_version http_version;
    bool is_request;
    // NULL until set, and NULL again after being set to an empty value. The getter reports both as
    // data not available.
    struct zuro_string* method;
    struct zuro_string* path;
    // Holds -1 until a status is set. The setter accepts 0 to 999, so -1 can't be mistaken for a
    // real status.
    int status;
};

// Returns a list holding one reference that belongs to the caller. The array starts with room for
// 16 records. If setting up the array fails, the struct is released and NULL comes back.
struct zuro_http_headers* zuro_http_headers_new(struct zuro_allocator* allocator) {
    struct zuro_http_headers* headers = zuro_mem_calloc(allocator, 1, sizeof(*headers));
    headers->alloc = allocator;
    if (zuro_array_list_init_dynamic(&headers->array_list, allocator, 16, sizeof(struct zuro_http_header))) {
        zuro_mem_release(allocator, headers);
        return NULL;
    }
    __atomic_store_n(&headers->refcount, 1, __ATOMIC_RELEASE);
    return headers;
}

void zuro_http_headers_acquire(struct zuro_http_headers* headers) {
    __atomic_fetch_add(&headers->refcount, 1, __ATOMIC_ACQ_REL);
}

// Accepts NULL. Only the caller that brings the count to zero goes on to free the records, the
// array and the struct.
void zuro_http_headers_release(struct zuro_http_headers* headers) {
    if (headers == NULL || __atomic_sub_fetch(&headers->refcount, 1, __ATOMIC_ACQ_REL) != 0) return;
    for (size_t i = 0; i < zuro_array_list_length(&headers->array_list); ++i) {
        struct zuro_http_header* header = NULL;
        zuro_array_list_get_at_ptr(&headers->array_list, (void**)&header, i);
        // Name and value share one allocation that starts at name.ptr (see s_store_header), so
        // this single release frees both. Releasing value.ptr as well would hand the allocator a
        // pointer into the middle of a block.
        zuro_mem_release(headers->alloc, (void*)header->name.ptr);
    }
    zuro_array_list_clean_up(&headers->array_list);
    zuro_mem_release(headers->alloc, headers);
}

// Every header enters a list through here. It copies name and trimmed value into one block, so the
// caller's memory need not outlive the call. For example, name "Host" with value " a.com " gives a
// 9-byte block: the name at offset 0 with length 4, the value at offset 4 with length 5. An empty
// name is refused, while an empty value is allowed.
static int s_store_header(struct zuro_http_headers* headers, const struct zuro_http_header* header, bool front) {
    if (header->name.len == 0) return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_NAME);
    struct zuro_byte_cursor value = zuro_http_trim_whitespace(header->value);
    size_t total = header->name.len + value.len;
    // An unsigned sum that wraps is smaller than either operand, so this one comparison catches
    // overflow before a block that is too short could be allocated.
    if (total < header->name.len) return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    uint8_t* block = zuro_mem_acquire(headers->alloc, total);
    memcpy(block, header->name.ptr, header->name.len);
    // An empty value may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (value.len > 0) memcpy(block + header->name.len, value.ptr, value.len);
    struct zuro_http_header stored = {
        .name = zuro_byte_cursor_from_array(block, header->name.len),
        .value = zuro_byte_cursor_from_array(block + header->name.len, value.len),
        .compression = header->compression,
    };
    // The list takes over the block only once the push succeeds. On failure the block still
    // belongs to this function and has to be released here.
    if (zuro_array_list_push_back(&headers->array_list, &stored)) {
        zuro_mem_release(headers->alloc, block);
        return ZURO_OP_ERR;
    }
    if (front) {
        // Move the new record from the back to the front, keeping the order of the rest.
        for (size_t i = zuro_array_list_length(&headers->array_list) - 1; i > 0; --i) {
            // With [a, b, new], the swaps go 2 with 1, then 1 with 0, giving [a, new, b] and then
            // [new, a, b]. The cost grows with the length of the list.
            zuro_array_list_swap(&headers->array_list, i, i - 1);
        }
    }
    return ZURO_OP_SUCCESS;
}

// Appends without looking for an existing header of the same name, so repeated names are kept as
// separate records. Pseudo-headers (such as ":method") have to come before regular ones in HTTP/2,
// which is why this may insert at the front instead.
int zuro_http_headers_add_header(struct zuro_http_headers* headers, const struct zuro_http_header* header) {
    bool front = false;
    size_t count = zuro_array_list_length(&headers->array_list);
    if (zuro_http_is_pseudo_header_name(header->name) && count > 0) {
        struct zuro_http_header* last = NULL;
        zuro_array_list_get_at_ptr(&headers->array_list, (void**)&last, count - 1);
        // Looking at the last record is enough: if it is a pseudo-header, no regular header
        // precedes it as long as the ordering rule holds, and a plain append keeps the order in
        // which pseudo-headers were added. If it is regular, the new one goes to the front: adding
        // ":path" to [accept] gives [:path, accept].
        front = !zuro_http_is_pseudo_header_name(last->name);
    }
    return s_store_header(headers, header, front);
}

int zuro_http_headers_add(struct zuro_http_headers* headers, struct zuro_byte_cursor name,
                          struct zuro_byte_cursor value) {
    // Fields left out of the initializer are zero, so the compression setting is whatever its zero
    // value means.
    struct zuro_http_header header = {.name = name, .value = value};
    return zuro_http_headers_add_header(headers, &header);
}

// Replaces every header of this name with a single one. The new record is stored first and the old
// ones erased afterwards, so a failed store leaves the previous values in place.
int zuro_http_headers_set(struct zuro_http_headers* headers, struct zuro_byte_cursor name,
                          struct zuro_byte_cursor value) {
    size_t before = zuro_array_list_length(&headers->array_list);
    bool front = zuro_http_is_pseudo_header_name(name);
    struct zuro_http_header header = {.name = name, .value = value};
    if (s_store_header(headers, &header, front)) return ZURO_OP_ERR;
    // Marks where the old records begin. A front insert puts the new one at index 0 and shifts the
    // old ones to 1 through before; otherwise the old ones stay at 0 through before - 1 and the
    // new one sits at index before. With before = 3, the loop visits 3, 2, 1 in the first case and
    // 2, 1, 0 in the second, so the new record is skipped either way.
    size_t first = front ? 1 : 0;
    for (size_t i = first + before; i > first; --i) {
        struct zuro_http_header* existing = NULL;
        zuro_array_list_get_at_ptr(&headers->array_list, (void**)&existing, i - 1);
        // Erasing moves later records down by one. Walking from high to low means the records that
        // move have already been checked, so none is missed.
        if (zuro_byte_cursor_eq_ignore_case(&existing->name, &name)) zuro_http_headers_erase_index(headers, i - 1);
    }
    return ZURO_OP_SUCCESS;
}

// Returns the first match in list order, ignoring case. The cursor points into the list's own
// storage, so it is good only until that header is erased or the list is freed. On a miss
// out_value is left untouched.
int zuro_http_headers_get(const struct zuro_http_headers* headers, struct zuro_byte_cursor name,
                          struct zuro_byte_cursor* out_value) {
    for (size_t i = 0; i < zuro_array_list_length(&headers->array_list); ++i) {
        struct zuro_http_header* header = NULL;
        zuro_array_list_get_at_ptr(&headers->array_list, (void**)&header, i);
        if (zuro_byte_cursor_eq_ignore_case(&header->name, &name)) {
            *out_value = header->value;
            return ZURO_OP_SUCCESS;
        }
    }
    return zuro_raise_error(ZURO_ERROR_HTTP_HEADER_NOT_FOUND);
}

bool zuro_http_headers_has(const struct zuro_http_headers* headers, struct zuro_byte_cursor name) {
    struct zuro_byte_cursor unused;
    if (zuro_http_headers_get(headers, name, &unused)) {
        // A miss is an ordinary answer here, so the error raised by the lookup is cleared rather
        // than left for a later reader of the last error.
        zuro_reset_error();
        return false;
    }
    return true;
}

size_t zuro_http_headers_count(const struct zuro_http_headers* headers) {
    return zuro_array_list_length(&headers->array_list);
}

// Copies the record, not the text: the name and value cursors in out_header still point into the
// list's storage.
int zuro_http_headers_get_index(const struct zuro_http_headers* headers, size_t index,
                                struct zuro_http_header* out_header) {
    return zuro_array_list_get_at(&headers->array_list, out_header, index);
}

int zuro_http_headers_erase_index(struct zuro_http_headers* headers, size_t index) {
    size_t count = zuro_array_list_length(&headers->array_list);
    if (index >= count) return zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
    struct zuro_http_header* header = NULL;
    zuro_array_list_get_at_ptr(&headers->array_list, (void**)&header, index);
    zuro_mem_release(headers->alloc, (void*)header->name.ptr);
    // Swaps the emptied record step by step to the end, where it can be popped. Swapping it
    // directly with the last record would be quicker but would change the order of the remaining
    // headers.
    for (size_t i = index; i + 1 < count; ++i) zuro_array_list_swap(&headers->array_list, i, i + 1);
    zuro_array_list_pop_back(&headers->array_list);
    return ZURO_OP_SUCCESS;
}

// Removes all headers of this name, walking backwards so that an erase doesn't shift records still
// to be checked. It fails with header not found only if nothing matched.
int zuro_http_headers_erase(struct zuro_http_headers* headers, struct zuro_byte_cursor name) {
    bool erased = false;
    for (size_t i = zuro_array_list_length(&headers->array_list); i > 0; --i) {
        struct zuro_http_header* header = NULL;
        zuro_array_list_get_at_ptr(&headers->array_list, (void**)&header, i - 1);
        if (zuro_byte_cursor_eq_ignore_case(&header->name, &name)) {
            zuro_http_headers_erase_index(headers, i - 1);
            erased = true;
        }
    }
    return erased ? ZURO_OP_SUCCESS : zuro_raise_error(ZURO_ERROR_HTTP_HEADER_NOT_FOUND);
}

// Shared constructor for requests and responses. The zeroed allocation leaves method, path and
// body_stream NULL; status needs an explicit -1 because 0 counts as a set value. The caller owns
// the one reference.
static struct zuro_http_message* s_message_new(struct zuro_allocator* allocator, bool is_request) {
    struct zuro_http_message* message = zuro_mem_calloc(allocator, 1, sizeof(*message));
    message->allocator = allocator;
    message->headers = zuro_http_headers_new(allocator);
    if (message->headers == NULL) {
        zuro_mem_release(allocator, message);
        return NULL;
    }
    __atomic_store_n(&message->refcount, 1, __ATOMIC_RELEASE);
    message->http_version = ZURO_HTTP_VERSION_1_1;
    message->is_request = is_request;
    message->status = -1;
    return message;
}

struct zuro_http_message* zuro_http_message_new_request(struct zuro_allocator* allocator) {
    return s_message_new(allocator, true);
}

struct zuro_http_message* zuro_http_message_new_response(struct zuro_allocator* allocator) {
    return s_message_new(allocator, false);
}

// Passes NULL through, and returns its argument so that a caller can acquire and assign in one
// expression.
struct zuro_http_message* zuro_http_message_acquire(struct zuro_http_message* message) {
    if (message != NULL) __atomic_fetch_add(&message->refcount, 1, __ATOMIC_ACQ_REL);
    return message;
}

// Returns NULL in every case, even when other references remain, so a caller can write message =
// release(message) and not keep a stale pointer.
struct zuro_http_message* zuro_http_message_release(struct zuro_http_message* message) {
    if (message == NULL || __atomic_sub_fetch(&message->refcount, 1, __ATOMIC_ACQ_REL) != 0) return NULL;
    zuro_string_destroy(message->method);
    // Paths can carry pre-signed credentials in their query.
    zuro_string_destroy_secure(message->path);
    zuro_http_headers_release(message->headers);
    zuro_input_stream_release(message->body_stream);
    zuro_mem_release(message->allocator, message);
    return NULL;
}

// Drops just one reference, so the message lives on if someone else still holds it.
void zuro_http_message_destroy(struct zuro_http_message* message) {
    zuro_http_message_release(message);
}

bool zuro_http_message_is_request(const struct zuro_http_message* message) {
    return message->is_request;
}

enum zuro_http_version zuro_http_message_get_protocol_version(const struct zuro_http_message* message) {
    return message->http_version;
}

// Hands out the message's own list without adding a reference. A caller that keeps it beyond the
// life of the message must acquire it.
struct zuro_http_headers* zuro_http_message_get_headers(const struct zuro_http_message* message) {
    return message->headers;
}

int zuro_http_message_add_header(struct zuro_http_message* message, struct zuro_http_header header) {
    return zuro_http_headers_add_header(message->headers, &header);
}

int zuro_http_message_add_header_array(struct zuro_http_message* message, const struct zuro_http_header* headers,
                                       size_t num_headers) {
    size_t before = zuro_http_headers_count(message->headers);
    for (size_t i = 0; i < num_headers; ++i) {
        if (zuro_http_headers_add_header(message->headers, &headers[i])) {
            // Remembers the code of the failed add before any further list calls, so that this is
            // the error reported at the end.
            int error = zuro_last_error();
            while (zuro_http_headers_count(message->headers) > before) {
                zuro_http_headers_erase_index(message->headers, zuro_http_headers_count(message->headers) - 1);
            }
            return zuro_raise_error(error);
        }
    }
    return ZURO_OP_SUCCESS;
}

size_t zuro_http_message_get_header_count(const struct zuro_http_message* message) {
    return zuro_http_headers_count(message->headers);
}

int zuro_http_message_get_header(const struct zuro_http_message* message, struct zuro_http_header* out_header,
                                 size_t index) {
    return zuro_http_headers_get_index(message->headers, index, out_header);
}

// Common getter for method and path. The output is zeroed first, so on failure the caller sees an
// empty cursor and not leftover data. On success the cursor points into the message's string and
// goes stale when that string is replaced.
static int s_get_string(const struct zuro_http_message* message, const struct zuro_string* value,
                        struct zuro_byte_cursor* out) {
    memset(out, 0, sizeof(*out));
    if (!message->is_request || value == NULL) return zuro_raise_error(ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE);
    *out = zuro_byte_cursor_from_string(value);
    return ZURO_OP_SUCCESS;
}

static int s_set_string(struct zuro_http_message* message, struct zuro_string** slot, struct zuro_byte_cursor value) {
    if (!message->is_request) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    // The copy is made before the old string is destroyed. A failed allocation therefore keeps the
    // old value, and the new value may even be a slice of the string it replaces. An empty value
    // skips the copy and resets the slot to NULL.
    struct zuro_string* copy = NULL;
    if (value.len > 0) {
        copy = zuro_string_new_from_cursor(message->allocator, &value);
        if (copy == NULL) return ZURO_OP_ERR;
    }
    zuro_string_destroy_secure(*slot);
    *slot = copy;
    return ZURO_OP_SUCCESS;
}

int zuro_http_message_get_request_method(const struct zuro_http_message* message,
                                         struct zuro_byte_cursor* out_method) {
    return s_get_string(message, message->method, out_method);
}

int zuro_http_message_set_request_method(struct zuro_http_message* message, struct zuro_byte_cursor method) {
    return s_set_string(message, &message->method, method);
}

int zuro_http_message_get_request_path(const struct zuro_http_message* message, struct zuro_byte_cursor* out_path) {
    return s_get_string(message, message->path, out_path);
}

int zuro_http_message_set_request_path(struct zuro_http_message* message, struct zuro_byte_cursor path) {
    return s_set_string(message, &message->path, path);
}

// The output is set to -1 before any check, so it holds a defined value on failure too.
int zuro_http_message_get_response_status(const struct zuro_http_message* message, int* out_status_code) {
    *out_status_code = -1;
    if (message->is_request || message->status == -1) return zuro_raise_error(ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE);
    *out_status_code = message->status;
    return ZURO_OP_SUCCESS;
}

int zuro_http_message_set_response_status(struct zuro_http_message* message, int status_code) {
    if (message->is_request) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    if (status_code < 0 || status_code > 999) return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_STATUS_CODE);
    message->status = status_code;
    return ZURO_OP_SUCCESS;
}

struct zuro_input_stream* zuro_http_message_get_body_stream(const struct zuro_http_message* message) {
    return message->body_stream;
}

void zuro_http_message_set_body_stream(struct zuro_http_message* message, struct zuro_input_stream* body_stream) {
    zuro_input_stream_release(message->body_stream);
    message->body_stream = zuro_input_stream_acquire(body_stream);
}

// Fills in the fields common to client streams from the request options. It stores the connection
// pointer without taking a reference; zuro_http_connection_make_request does that before it
// reaches the vtable. The stream begins with one reference.
void zuro_http_stream_init_base(struct zuro_http_stream* stream, const struct zuro_http_stream_vtable* vtable,
                                struct zuro_allocator* allocator, struct zuro_http_connection* connection,
                                const struct zuro_http_make_request_options* options) {
    stream->vtable = vtable;
    stream->alloc = allocator;
    stream->owning_connection = connection;
    stream->user_data = options->user_data;
    stream->on_incoming_headers = options->on_response_headers;
    stream->on_incoming_header_block_done = options->on_response_header_block_done;
    stream->on_incoming_body = options->on_response_body;
    stream->on_metrics = options->on_metrics;
    stream->on_complete = options->on_complete;
    stream->on_destroy = options->on_destroy;
    __atomic_store_n(&stream->refcount, 1, __ATOMIC_RELEASE);
    struct zuro_byte_cursor method;
    if (zuro_http_message_get_request_method(options->request, &method) == ZURO_OP_SUCCESS) {
        stream->request_method = zuro_http_str_to_method(method);
    }
    // For timestamps and durations -1 means not measured, which keeps them distinct from a real
    // zero.
    stream->metrics.send_start_timestamp_ns = -1;
    stream->metrics.send_end_timestamp_ns = -1;
    stream->metrics.sending_duration_ns = -1;
    stream->metrics.receive_start_timestamp_ns = -1;
    stream->metrics.receive_end_timestamp_ns = -1;
    stream->metrics.receiving_duration_ns = -1;
    // Marks that no status has arrived; zuro_http_stream_get_incoming_response_status tests for
    // exactly this value.
    stream->response_status = -1;
    stream->response_first_byte_timeout_ms = options->response_first_byte_timeout_ms;
}

// Checks the options, then lets the connection's vtable build the stream. A self_size of 0 is
// refused, which catches an options struct that was zeroed but never initialized.
struct zuro_http_stream* zuro_http_connection_make_request(struct zuro_http_connection* client_connection,
                                                          const struct zuro_http_make_request_options* options) {
    if (options == NULL || options->self_size == 0 || options->request == NULL ||
        !zuro_http_message_is_request(options->request)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Cannot create client request, options are invalid.",
                        (void*)client_connection);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    // Taken before the vtable call so the stream has a connection reference from the moment it
    // exists. If no stream results, the reference is given back at once; otherwise
    // zuro_http_stream_release drops it after the stream is destroyed.
    zuro_http_connection_acquire(client_connection);
    struct zuro_http_stream* stream = client_connection->vtable->make_request(client_connection, options);
    if (stream == NULL) zuro_http_connection_release(client_connection);
    return stream;
}

// Called without a NULL check, as are update_window, cancel and destroy, so every stream vtable
// has to provide these four. The write operations further down are optional.
int zuro_http_stream_activate(struct zuro_http_stream* stream) {
    return stream->vtable->activate(stream);
}

void zuro_http_stream_update_window(struct zuro_http_stream* stream, size_t increment_size) {
    stream->vtable->update_window(stream, increment_size);
}

void zuro_http_stream_cancel(struct zuro_http_stream* stream, int error_code) {
    stream->vtable->cancel(stream, error_code);
}

struct zuro_http_stream* zuro_http_stream_new_server_request_handler(
    const struct zuro_http_request_handler_options* options) {
    if (options == NULL || options->self_size == 0 || options->server_connection == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Cannot create request handler stream, options are invalid.");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct zuro_http_connection* connection = options->server_connection;
    // A connection type that can't serve incoming requests leaves this entry NULL, which is
    // reported as invalid state rather than as a bad argument.
    if (connection->vtable->new_server_request_handler_stream == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: This connection serves no request handler streams.",
                        (void*)connection);
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        return NULL;
    }
    return connection->vtable->new_server_request_handler_stream(options);
}

int zuro_http_stream_send_response(struct zuro_http_stream* stream, struct zuro_http_message* response) {
    if (response == NULL || zuro_http_message_is_request(response)) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    struct zuro_http_connection* connection = stream->owning_connection;
    // The response can be sent only if the connection type supports it and the stream has
    // server_data. A stream without it is turned away with an invalid state error.
    if (connection->vtable->stream_send_response == NULL || stream->server_data == NULL) {
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    return connection->vtable->stream_send_response(stream, response);
}

// Reads the method or the target of a request received by a server stream. The two failures
// differ: invalid state means the stream has no server_data at all, while data not available means
// the text is still empty. The returned cursor refers to the stream's data and is not a copy.
static int s_incoming_request_text(const struct zuro_http_stream* stream, bool method,
                                   struct zuro_byte_cursor* out_text) {
    memset(out_text, 0, sizeof(*out_text));
    if (stream->server_data == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    struct zuro_byte_cursor text =
        method ? stream->server_data->request_method_str : stream->server_data->request_path;
    if (text.len == 0) return zuro_raise_error(ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE);
    *out_text = text;
    return ZURO_OP_SUCCESS;
}

int zuro_http_stream_get_incoming_request_method(const struct zuro_http_stream* stream,
                                                 struct zuro_byte_cursor* out_method) {
    return s_incoming_request_text(stream, true, out_method);
}

int zuro_http_stream_get_incoming_request_uri(const struct zuro_http_stream* stream, struct zuro_byte_cursor* out_uri) {
    return s_incoming_request_text(stream, false, out_uri);
}

// Shared failure path for the chunk and trailer calls, used when the stream's vtable leaves the
// matching entry NULL.
static int s_http1_only(const struct zuro_http_stream* stream) {
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: HTTP/1 stream only function invoked on other stream, ignoring call.",
                    (const void*)stream);
    return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
}

int zuro_http1_stream_write_chunk(struct zuro_http_stream* stream, const struct zuro_http1_chunk_options* options) {
    if (stream->vtable->http1_write_chunk == NULL) return s_http1_only(stream);
    return stream->vtable->http1_write_chunk(stream, options);
}

int zuro_http1_stream_add_trailer(struct zuro_http_stream* stream, const struct zuro_http_headers* trailing_headers) {
    if (stream->vtable->http1_add_trailer == NULL) return s_http1_only(stream);
    return stream->vtable->http1_add_trailer(stream, trailing_headers);
}

int zuro_http_stream_write_data(struct zuro_http_stream* stream, const struct zuro_http_stream_write_data_options* options) {
    if (stream->vtable->write_data == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    return stream->vtable->write_data(stream, options);
}

struct zuro_http_connection* zuro_http_stream_get_connection(const struct zuro_http_stream* stream) {
    return stream->owning_connection;
}

// Leaves out_status unchanged on failure, unlike the message-level status getter, which writes -1.
int zuro_http_stream_get_incoming_response_status(const struct zuro_http_stream* stream, int* out_status) {
    if (stream->response_status == -1) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Status code not yet received.", (void*)stream);
        return zuro_raise_error(ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE);
    }
    *out_status = stream->response_status;
    return ZURO_OP_SUCCESS;
}

// Accepts NULL. When the last reference goes, teardown runs in a fixed order: the stream itself,
// then the user's on_destroy callback, then the connection reference.
void zuro_http_stream_release(struct zuro_http_stream* stream) {
    if (stream == NULL) return;
    int64_t remaining = __atomic_sub_fetch(&stream->refcount, 1, __ATOMIC_ACQ_REL);
    if (remaining != 0) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Stream refcount released, %zu remaining.", (void*)stream,
                        (size_t)remaining);
        return;
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Final stream refcount released.", (void*)stream);
    // These three are copied out first because the stream must not be read once its vtable destroy
    // has run.
    void* user_data = stream->user_data;
    zuro_http_on_stream_destroy_fn* on_destroy = stream->on_destroy;
    struct zuro_http_connection* connection = stream->owning_connection;
    stream->vtable->destroy(stream);
    if (on_destroy != NULL) on_destroy(user_data);
    // Released last, so the connection is still held by this reference while the stream is torn
    // down and the callback runs.
    zuro_http_connection_release(connection);
}

static int s_add_converted(struct zuro_http_message* target, const char* name, struct zuro_byte_cursor value) {
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_GENERAL, "Added header to new HTTP/2 header - \"%s\": \"%.*s\" ", name,
                    (int)value.len, (const char*)value.ptr);
    return zuro_http_headers_add(target->headers, zuro_byte_cursor_from_c_str(name), value);
}

// An absolute request target (as a forwarding proxy wants it) becomes its path and query.
static struct zuro_byte_cursor s_origin_form(struct zuro_allocator* allocator, struct zuro_byte_cursor path,
                                             struct zuro_uri* uri, bool* uri_parsed) {
    *uri_parsed = false;
    // The length is tested first because an empty path has no first byte to read. Targets starting
    // with "/" or "*" are already in the wanted form and skip the parser.
    if (path.len == 0 || path.ptr[0] == '/' || path.ptr[0] == '*') return path;
    if (zuro_uri_init_parse(uri, allocator, &path)) {
        // A target that doesn't parse as a URI is passed on unchanged, so the parser's error must
        // not linger.
        zuro_reset_error();
        return path;
    }
    *uri_parsed = true;
    if (zuro_uri_scheme(uri)->len == 0) return path;
    const struct zuro_byte_cursor* path_and_query = zuro_uri_path_and_query(uri);
    return path_and_query->len > 0 ? *path_and_query : zuro_byte_cursor_from_c_str("/");
}

// Builds a new message and leaves the source unchanged. Pseudo-headers are derived first from the
// request line or status, then the regular headers follow with lowercased names, as HTTP/2
// requires. The caller owns the result; on failure NULL is returned and the partly built message
// is released.
struct zuro_http_message* zuro_http2_message_new_from_http1(struct zuro_allocator* allocator,
                                                            const struct zuro_http_message* source, const char* scheme) {
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_GENERAL, "Creating HTTP/2 message from HTTP/1 message id: %p", (const void*)source);
    struct zuro_http_message* target = s_message_new(allocator, source->is_request);
    if (target == NULL) return NULL;
    target->http_version = ZURO_HTTP_VERSION_2;
    struct zuro_byte_buf lower_name;
    zuro_byte_buf_init(&lower_name, allocator, 256);
    struct zuro_uri uri;
    // Must be false before the first jump to the error label, since the cleanup there reads it to
    // decide whether uri was ever filled in.
    bool uri_parsed = false;
    if (source->is_request) {
        struct zuro_byte_cursor method;
        if (zuro_http_message_get_request_method(source, &method)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_GENERAL,
                            "Failed to create HTTP/2 message from HTTP/1 message, ip: %p, due to no method found.",
                            (const void*)source);
            zuro_raise_error(ZURO_ERROR_HTTP_INVALID_METHOD);
            goto error;
        }
        // The method is stored twice, as the ":method" header and in the message's own field, so
        // the ordinary request getter works on the HTTP/2 message as well. The path is treated the
        // same way below.
        if (s_add_converted(target, ":method", method) || s_set_string(target, &target->method, method) ||
            s_add_converted(target, ":scheme", zuro_byte_cursor_from_c_str(scheme))) {
            goto error;
        }
        struct zuro_byte_cursor host;
        // HTTP/2 carries the host in ":authority". A request without a Host header is still
        // converted, just without that pseudo-header.
        if (zuro_http_headers_get(source->headers, zuro_byte_cursor_from_c_str("host"), &host) == ZURO_OP_SUCCESS &&
            s_add_converted(target, ":authority", host)) {
            goto error;
        }
        struct zuro_byte_cursor path;
        if (zuro_http_message_get_request_path(source, &path)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_GENERAL,
                            "Failed to create HTTP/2 message from HTTP/1 message, ip: %p, due to no path found.",
                            (const void*)source);
            zuro_raise_error(ZURO_ERROR_HTTP_INVALID_PATH);
            goto error;
        }
        path = s_origin_form(allocator, path, &uri, &uri_parsed);
        if (s_add_converted(target, ":path", path) || s_set_string(target, &target->path, path)) goto error;
    } else {
        int status = -1;
        if (zuro_http_message_get_response_status(source, &status)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_GENERAL,
                            "Failed to create HTTP/2 response message from HTTP/1 response message, ip: %p, due to no "
                            "status found.",
                            (const void*)source);
            zuro_raise_error(ZURO_ERROR_HTTP_INVALID_STATUS_CODE);
            goto error;
        }
        // ":status" is exactly three digits: anything else is no status to translate.
        if (status < 0 || status > 999) {
            zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            goto error;
        }
        char digits[4];
        // Pads to three digits, so 7 becomes "007" and 200 stays "200". The remainder keeps the
        // number below 1000, so three digits and the terminator fit the 4-byte buffer.
        snprintf(digits, sizeof(digits), "%03u", (unsigned)status % 1000u);
        if (zuro_http_headers_set(target->headers, zuro_byte_cursor_from_c_str(":status"),
                                  zuro_byte_cursor_from_c_str(digits))) {
            goto error;
        }
        target->status = status;
    }
    size_t count = zuro_http_headers_count(source->headers);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_headers_get_index(source->headers, i, &header);
        // One buffer is reused for every name: resetting the length keeps its memory, and the
        // append grows it for names longer than 256 bytes. This works because adding the header
        // copies the name before the next pass overwrites it.
        lower_name.len = 0;
        if (zuro_byte_buf_append_dynamic(&lower_name, &header.name)) goto error;
        for (size_t c = 0; c < lower_name.len; ++c) {
            uint8_t ch = lower_name.buffer[c];
            // Only ASCII capitals are changed, without regard to locale: 'H' is 72, and 72 - 65 +
            // 97 = 104, which is 'h'.
            if (ch >= 'A' && ch <= 'Z') lower_name.buffer[c] = (uint8_t)(ch - 'A' + 'a');
        }
        struct zuro_byte_cursor name = zuro_byte_cursor_from_buf(&lower_name);
        switch (zuro_http_lowercase_str_to_header_name(name)) {
            // These headers describe a single HTTP/1 connection and have no place in HTTP/2,
            // except Host, which a request has already passed on as ":authority". The match relies
            // on the name having been lowercased above.
            case ZURO_HTTP_HEADER_CONNECTION:
            case ZURO_HTTP_HEADER_TRANSFER_ENCODING:
            case ZURO_HTTP_HEADER_HOST:
            case ZURO_HTTP_HEADER_UPGRADE:
            case ZURO_HTTP_HEADER_KEEP_ALIVE:
            case ZURO_HTTP_HEADER_PROXY_CONNECTION:
                ZURO_LOGF_TRACE(ZURO_LS_HTTP_GENERAL, "Skip connection-specific headers - \"%.*s\" ", (int)name.len,
                                (const char*)name.ptr);
                continue;
            default:
                break;
        }
        struct zuro_http_header copy = {.name = name, .value = header.value};
        if (zuro_http_headers_add_header(target->headers, &copy)) goto error;
    }
    // Takes a separate reference, so the body stays available to the new message even if the
    // source is released first. The content itself is not duplicated.
    target->body_stream = zuro_input_stream_acquire(source->body_stream);
    if (uri_parsed) zuro_uri_clean_up(&uri);
    zuro_byte_buf_clean_up(&lower_name);
    return target;
error:
    // Every failure after the buffer is set up ends here. The target already owns whatever headers
    // and strings were added, so one release frees them all.
    if (uri_parsed) zuro_uri_clean_up(&uri);
    zuro_byte_buf_clean_up(&lower_name);
    zuro_http_message_release(target);
    return NULL;
}
