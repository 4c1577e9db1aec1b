/*
 * Lays out the state of an HTTP/2 connection and of its streams, and the calls that each side
 * makes on the other. Both records keep one part without a lock, for the channel thread, and one
 * part behind a mutex, for what other threads hand over or read. Decoder events reach a stream
 * through functions that answer with a result, which tells whether the frame was acceptable. In
 * the sending direction a stream writes one DATA frame per call and reports a status, from which
 * the connection can tell whether to ask it again.
 */
#pragma once

// The records that the HTTP/2 connection and its streams share; only their two source files see them.

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/hash_table.h"
#include "runtime/common/linked_list.h"
#include "runtime/common/mutex.h"
#include "runtime/http/h2_connection.h"
#include "runtime/http/h2_decoder.h"
#include "runtime/http/h2_frames.h"
#include "runtime/http/statistics.h"
#include "runtime/io/channel.h"

struct zuro_cache;


// The states of the stream life cycle in the HTTP/2 standard. IDLE is 0, so a zeroed record starts
// there; COUNT is not a state but the number of them.
enum zuro_h2_stream_state {
    ZURO_H2_STREAM_STATE_IDLE,
    ZURO_H2_STREAM_STATE_RESERVED_LOCAL,
    ZURO_H2_STREAM_STATE_RESERVED_REMOTE,
    ZURO_H2_STREAM_STATE_OPEN,
    ZURO_H2_STREAM_STATE_HALF_CLOSED_LOCAL,
    ZURO_H2_STREAM_STATE_HALF_CLOSED_REMOTE,
    ZURO_H2_STREAM_STATE_CLOSED,
    ZURO_H2_STREAM_STATE_COUNT,
};

enum zuro_h2_stream_api_state {
    ZURO_H2_STREAM_API_STATE_INIT,
    ZURO_H2_STREAM_API_STATE_ACTIVE,
    ZURO_H2_STREAM_API_STATE_COMPLETE,
};

// No reason has the value 0, so a zero result of a lookup cannot be mistaken for one.
enum zuro_h2_closed_stream_reason {
    ZURO_H2_STREAM_CLOSED_WHEN_BOTH_SIDES_END_STREAM = 1,
    ZURO_H2_STREAM_CLOSED_WHEN_RST_STREAM_RECEIVED = 2,
    ZURO_H2_STREAM_CLOSED_WHEN_RST_STREAM_SENT = 3,
};

// What a stream reports when it starts on the channel thread.
enum zuro_h2_stream_body_state {
    ZURO_H2_STREAM_BODY_STATE_NONE = 0,
    ZURO_H2_STREAM_BODY_STATE_WAITING_WRITES = 1,
    ZURO_H2_STREAM_BODY_STATE_ONGOING = 2,
};

// What a stream reports after writing one DATA frame.
enum zuro_h2_data_encode_status {
    ZURO_H2_DATA_ENCODE_COMPLETE = 0,
    ZURO_H2_DATA_ENCODE_ONGOING = 1,
    ZURO_H2_DATA_ENCODE_ONGOING_BODY_STREAM_STALLED = 2,
    ZURO_H2_DATA_ENCODE_ONGOING_WAITING_FOR_WRITES = 3,
    // A window is at or below ZURO_H2_MIN_WINDOW_FOR_DATA, which is 0; a window of a single byte
    // does not count as stalled.
    ZURO_H2_DATA_ENCODE_ONGOING_WINDOW_STALLED = 4,
};

// A SETTINGS acknowledgement has no payload and does not say which frame it answers.
// Acknowledgements come in the order of sending, so these records must keep that order too, and
// the values have to stay here until the answer arrives.
struct zuro_h2_pending_settings {
    struct zuro_http2_setting* settings_array;
    size_t num_settings;
    struct zuro_linked_list_node node;
    void* user_data;
    zuro_http2_on_change_settings_complete_fn* on_completed;
};

struct zuro_h2_pending_ping {
    // The acknowledgement of a PING returns the same 8 bytes, which ties it to its record.
    uint8_t opaque_data[8];
    uint64_t started_time;
    struct zuro_linked_list_node node;
    void* user_data;
    zuro_http2_on_ping_complete_fn* on_completed;
};

struct zuro_h2_pending_goaway {
    bool allow_more_streams;
    uint32_t http2_error;
    // A cursor is a view and not a buffer, so the bytes must stay in place until the GOAWAY frame
    // has been built. The frame leaves out debug data longer than ZURO_H2_GOAWAY_DEBUG_DATA_MAX.
    struct zuro_byte_cursor debug_data;
    struct zuro_linked_list_node node;
};

// One piece of a body, with a completion callback of its own. The pieces must leave in list order,
// and end_stream marks the one that finishes the body.
struct zuro_h2_stream_data_write {
    struct zuro_linked_list_node node;
    struct zuro_input_stream* data_stream;
    zuro_http_stream_write_complete_fn* on_complete;
    void* user_data;
    bool end_stream;
};

struct zuro_h2_connection {
    // First member, so a pointer to the base and a pointer to the connection have the same
    // address.
    struct zuro_http_connection base;
    zuro_http2_on_goaway_received_fn* on_goaway_received;
    zuro_http2_on_remote_settings_change_fn* on_remote_settings_change;
    // The tasks are part of the record, so the connection's memory must not be freed while one of
    // them is still scheduled.
    struct zuro_channel_task cross_thread_work_task;
    struct zuro_channel_task outgoing_frames_task;
    struct zuro_channel_task initial_settings_timeout_task;
    uint64_t initial_settings_timeout_ms;
    bool conn_manual_window_management;
    uint32_t conn_window_size_threshold_to_send_update;
    uint32_t stream_window_size_threshold_to_send_update;
    // ":scheme" of every request: the connection's own, "https" over TLS and "http" without.
    const char* scheme;

    // State of the channel thread. No lock guards it, so code on other threads has to go through
    // synced_data.
    struct {
        struct zuro_h2_decoder* decoder;
        struct zuro_h2_frame_encoder encoder;
        bool is_reading_stopped;
        bool is_writing_stopped;
        bool is_outgoing_frames_task_active;
        bool initial_settings_acknowledged;
        // Indexed by setting id: 7 entries for ids 1 to 6, with index 0 unused. The peer's values
        // limit what this side sends, and this side's values limit what the peer may send.
        uint32_t settings_peer[ZURO_HTTP2_SETTINGS_END_RANGE];
        uint32_t settings_self[ZURO_HTTP2_SETTINGS_END_RANGE];
        struct zuro_linked_list pending_settings_queue;
        struct zuro_linked_list pending_ping_queue;
        uint32_t latest_peer_initiated_stream_id;
        struct zuro_hash_table active_streams_map;
        struct zuro_linked_list outgoing_streams_list;
        struct zuro_linked_list stalled_window_streams_list;
        struct zuro_linked_list waiting_streams_list;
        struct zuro_linked_list outgoing_frames_queue;
        // Frames for a stream can still be on their way when it closes. What is remembered here
        // about closed ids lets such a late frame be told from one that breaks the protocol.
        struct zuro_cache* closed_streams;
        // Unsigned, unlike a stream's window: a change of the initial window size does not touch
        // the connection's window, so it cannot fall below 0.
        uint32_t window_size_peer;
        uint32_t window_size_self;
        // 64 bits wide, because credits can add up to more than a window may hold. With a window
        // of 2147483000 and 1000 pending, 2147483647 - 2147483000 = 647 can be granted.
        uint64_t pending_window_update_size_self;
        // The peer has not processed streams of this side with a higher id, so their requests can
        // be tried again on another connection.
        uint32_t goaway_received_last_stream_id;
        uint32_t goaway_sent_last_stream_id;
        // The encoder accepts no other frame until a partly written one is finished, so this frame
        // has to be offered again first with the next message.
        struct zuro_h2_frame* current_outgoing_frame;
        // The last high-priority frame of the queue, or null: the run of them starts at the front (after the
        // frame in progress) and new ones join its end.
        struct zuro_h2_frame* last_high_priority_frame;
        // PING and SETTINGS acknowledgements in the queue, not yet encoded.
        size_t queued_ack_count;
        struct zuro_h2_pending_settings* init_pending_settings;
        int channel_shutdown_error_code;
        bool channel_shutdown_immediately;
        // Closing the channel at once could drop a GOAWAY that is still queued, and the peer would
        // not learn which streams were handled.
        bool channel_shutdown_waiting_for_goaway_to_be_written;
        struct zuro_crt_statistics_http2_channel stats;
        uint64_t outgoing_timestamp_ns;
        uint64_t incoming_timestamp_ns;
    } thread_data;

    // Shared between threads: the fields below are to be read and written with the lock held.
    struct {
        struct zuro_mutex lock;
        struct zuro_linked_list pending_stream_list;
        struct zuro_linked_list pending_frame_list;
        struct zuro_linked_list pending_settings_list;
        struct zuro_linked_list pending_ping_list;
        struct zuro_linked_list pending_goaway_list;
        // The connection has a single such task, and it must not be scheduled again while it
        // waits. The flag, kept under the lock, tells a thread that adds work whether it still has
        // to schedule it.
        bool is_cross_thread_work_task_scheduled;
        uint64_t window_update_size;
        bool is_open;
        int new_stream_error_code;
        uint32_t goaway_sent_last_stream_id;
        uint32_t goaway_sent_http2_error_code;
        uint32_t goaway_received_last_stream_id;
        uint32_t goaway_received_http2_error_code;
        // Copies of the settings in thread_data, so that other threads can read them under the
        // lock.
        uint32_t settings_peer[ZURO_HTTP2_SETTINGS_END_RANGE];
        uint32_t settings_self[ZURO_HTTP2_SETTINGS_END_RANGE];
    } synced_data;
};

struct zuro_h2_stream {
    struct zuro_http_stream base;
    // A stream has one node for the connection's lists, so it can be in one of them at a time and
    // must leave a list before it joins the next.
    struct zuro_linked_list_node node;
    struct zuro_channel_task cross_thread_work_task;
    struct zuro_channel_task first_byte_timeout_task;
    // Channel thread only: the task waits in the event loop (holding a reference on the stream).
    bool first_byte_timeout_scheduled;
    uint32_t window_size_threshold_to_send_update;
    void (*on_peer_end_stream)(struct zuro_http_stream* stream, void* user_data);

    struct {
        enum zuro_h2_stream_state state;
        // Signed, because the peer may lower the initial window size while data is in flight. With
        // 60000 of 65535 bytes sent, 5535 remain; a new initial size of 10000 changes the window
        // by -55535, to -50000. No DATA may go out until updates bring it above 0.
        int32_t window_size_peer;
        int32_t window_size_self;
        uint64_t pending_window_update_size;
        struct zuro_http_message* outgoing_message;
        struct zuro_linked_list outgoing_writes;
        bool received_main_headers;
        // A flag of its own, since a content length of 0 is a valid value. The DATA bytes received
        // must add up to the announced length by the end of the stream.
        bool content_length_received;
        int64_t incoming_content_length;
        uint64_t incoming_data_length;
        bool waiting_for_writes;
        bool window_stalled;
        bool is_complete;
    } thread_data;

    // Guards synced_data below; unlike the connection's lock it lies outside the block it
    // protects.
    struct zuro_mutex lock;
    struct {
        bool is_cross_thread_work_task_scheduled;
        uint64_t window_update_size;
        struct zuro_h2_result reset_error;
        bool reset_called;
        bool manual_write_ended;
        enum zuro_h2_stream_api_state api_state;
        // Writes queued under the lock gather here, apart from outgoing_writes, which the channel
        // thread uses without it.
        struct zuro_linked_list pending_write_list;
    } synced_data;

    bool manual_write;
    // Wider than the 32-bit codes of the protocol. As 0 is itself a code (NO_ERROR), this leaves
    // room for a value that means no code.
    int64_t sent_reset_error_code;
    int64_t received_reset_error_code;
};

const char* zuro_h2_stream_state_to_str(enum zuro_h2_stream_state state);

// The format is joined to the prefix by the preprocessor, so it must be a string literal, and at
// least one argument has to follow it.
#define H2_CONNECTION_LOGF(level, connection, format, ...)                                                          \
    ZURO_LOGF_##level(ZURO_LS_HTTP_CONNECTION, "id=%p: " format, (void*)(connection), __VA_ARGS__)
// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it is.
#define H2_CONNECTION_LOG(level, connection, text) H2_CONNECTION_LOGF(level, connection, "%s", text)
// Reads the state from thread_data without a lock, so it is for the channel thread. The stream
// argument is evaluated three times and must have no side effects.
#define H2_STREAM_LOGF(level, stream, format, ...)                                                                  \
    ZURO_LOGF_##level(ZURO_LS_HTTP_STREAM, "id=%u connection=%p state=%s: " format, (stream)->base.id,             \
                      (void*)(stream)->base.owning_connection, zuro_h2_stream_state_to_str((stream)->thread_data.state), \
                      __VA_ARGS__)
#define H2_STREAM_LOG(level, stream, text) H2_STREAM_LOGF(level, stream, "%s", text)

/* The connection's services for its streams (channel thread only). */
void zuro_h2_connection_enqueue_outgoing_frame(struct zuro_h2_connection* connection, struct zuro_h2_frame* frame);
void zuro_h2_connection_try_write_outgoing_frames(struct zuro_h2_connection* connection);
void zuro_h2_connection_stream_complete(struct zuro_h2_connection* connection, struct zuro_h2_stream* stream,
                                        int error_code);
int zuro_h2_connection_close_stream(struct zuro_h2_connection* connection, struct zuro_h2_stream* stream,
                                    enum zuro_h2_closed_stream_reason reason, int error_code);
// Takes an id and not a stream, so it also serves ids for which no stream record exists.
int zuro_h2_connection_send_rst_for_stream_id(struct zuro_h2_connection* connection, uint32_t stream_id,
                                              uint32_t http2_error);
void zuro_h2_connection_shutdown_due_to_write_error(struct zuro_h2_connection* connection, int error_code);
// The smaller of the pending credit and what the window can still take.
uint32_t zuro_h2_window_update_delta(uint64_t pending, int64_t window);
int zuro_h2_stream_activate(struct zuro_http_stream* stream);

/* The streams' side, for the connection (channel thread only). */
struct zuro_h2_stream* zuro_h2_stream_new_request(struct zuro_h2_connection* connection,
                                                  const struct zuro_http_make_request_options* options);
int zuro_h2_stream_on_activated(struct zuro_h2_stream* stream, enum zuro_h2_stream_body_state* out_body_state);
int zuro_h2_stream_encode_data_frame(struct zuro_h2_stream* stream, struct zuro_h2_frame_encoder* encoder,
                                     struct zuro_byte_buf* output, enum zuro_h2_data_encode_status* out_status);
void zuro_h2_stream_complete(struct zuro_h2_stream* stream, int error_code);
// The change is signed for the case of a lowered initial window size; self selects which of the
// two windows it applies to.
struct zuro_h2_result zuro_h2_stream_window_size_change(struct zuro_h2_stream* stream, int32_t size_changed, bool self);
struct zuro_h2_result zuro_h2_stream_on_decoder_headers_begin(struct zuro_h2_stream* stream);
struct zuro_h2_result zuro_h2_stream_on_decoder_headers_i(struct zuro_h2_stream* stream,
                                                          const struct zuro_http_header* header,
                                                          enum zuro_http_header_name name_enum,
                                                          enum zuro_http_header_block block_type);
struct zuro_h2_result zuro_h2_stream_on_decoder_headers_end(struct zuro_h2_stream* stream, bool malformed,
                                                            enum zuro_http_header_block block_type);
struct zuro_h2_result zuro_h2_stream_on_decoder_push_promise(struct zuro_h2_stream* stream, uint32_t promised_stream_id);
// Padding counts against the flow-control windows but is not part of the body, which is why its
// size is given separately.
struct zuro_h2_result zuro_h2_stream_on_decoder_data_begin(struct zuro_h2_stream* stream, uint32_t payload_len,
                                                           uint32_t total_padding_bytes, bool end_stream);
struct zuro_h2_result zuro_h2_stream_on_decoder_data_i(struct zuro_h2_stream* stream, struct zuro_byte_cursor data);
struct zuro_h2_result zuro_h2_stream_on_decoder_end_stream(struct zuro_h2_stream* stream);
struct zuro_h2_result zuro_h2_stream_on_decoder_rst_stream(struct zuro_h2_stream* stream, uint32_t h2_error_code);
struct zuro_h2_result zuro_h2_stream_on_decoder_window_update(struct zuro_h2_stream* stream,
                                                              uint32_t window_size_increment, bool* window_resume);
