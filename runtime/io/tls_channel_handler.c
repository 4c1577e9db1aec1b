// The TLS channel handler of clients and servers: handshake with SNI and ALPN, peer verification (servers:
// of client certificates when the context asks for them), encryption of written messages and decryption of
// read ones within the downstream read window, and the orderly TLS close. A server's handshake starts with
// the client's first bytes.
// Upstream read window is credited only for ciphertext whose plaintext has been delivered, so a stalled
// consumer holds the socket back instead of filling memory.

#include <string.h>

#include "compat/tls/tls_session.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/io/channel.h"
#include "runtime/io/io.h"
#include "runtime/io/statistics.h"
#include "runtime/io/tls.h"
#include "runtime/io/tls_context_impl.h"

// Room for one TLS record's header, MAC and padding on top of its payload.
#define TLS_RECORD_OVERHEAD 256
// Window granted while the handshake runs: the server's flight (certificate chain included) must fit.
#define TLS_HANDSHAKE_WINDOW (16384 + TLS_RECORD_OVERHEAD)

// State of one connection's handler, allocated zeroed by s_handler_new and freed by s_destroy. The
// zeroing matters: flags start false, and a byte buffer whose allocator is still NULL counts as
// never filled.
struct tls_handler {
    // Embedded, and its impl points back at this struct, so releasing the struct also ends the
    // handler pointer the channel holds.
    struct zuro_channel_handler handler;
    struct zuro_channel_slot* slot;
    // A counted reference, taken only once nothing in s_handler_new can fail any more.
    struct zuro_tls_ctx* ctx;
    // Turns ciphertext into plaintext and back in memory only. Bytes enter by feed and write and
    // leave by read and take_output; the channel does all the socket work.
    struct compat_tls_session* session;
    // The negotiated ALPN protocol, with a terminating zero stored just past len. It stays empty
    // when no protocol was agreed.
    struct zuro_byte_buf protocol;
    struct zuro_byte_buf server_name;
    // Called from s_end_handshake, with 0 for success or the error that ended the handshake. May
    // be NULL.
    zuro_tls_on_negotiation_result_fn* on_negotiation_result;
    // Sees each decrypted message just before it goes downstream. May be NULL.
    zuro_tls_on_data_read_fn* on_data_read;
    zuro_tls_on_error_fn* on_error;
    void* user_data;
    bool is_server;
    // A server that requires and verifies client certificates.
    bool mutual_tls;
    bool advertise_alpn_message;
    // Limits both the handshake and, during a delayed read shutdown, the time without any window
    // from the consumer. 0 means no limit for either.
    uint32_t timeout_ms;
    struct zuro_channel_task timeout_task;
    struct zuro_channel_task negotiation_task;
    // Its handshake_status is more than a statistic: the time-out task and s_shutdown act on the
    // handshake only while it says ONGOING.
    struct zuro_crt_statistics_tls stats;
    // Gates application data: until it is set, writes are refused and window increments are
    // ignored.
    bool negotiation_finished;
    // Once set, later incoming bytes are fed to the session but no longer drive the handshake.
    bool negotiation_failed;
    // The peer ended its data in an orderly way, so a socket closing afterwards is not reported as
    // an abort.
    bool close_notify_received;
    // Final for the read side: incoming messages are dropped and no more plaintext is delivered.
    bool read_shut_down;
    // The read side was asked to shut down while plaintext still waited for the downstream window: it
    // finishes once that is delivered, with the error and flag it was asked with.
    bool read_shutdown_delayed;
    int delayed_read_shutdown_error;
    struct zuro_channel_task delayed_read_shutdown_task;
    // A consumer that gives no window back for the connection's time-out is not waited for any longer.
    uint64_t delayed_read_last_progress_ns;
    struct zuro_channel_task delayed_read_stall_task;
    // Ciphertext fed to the session whose plaintext is not yet delivered downstream.
    size_t uncredited_bytes;
    // The offered or accepted protocols in wire form. A list that does not fit makes s_handler_new
    // fail.
    uint8_t alpn_wire[128];
    size_t alpn_wire_length;
};

// Moves all the ciphertext the session holds into write messages, cut to the channel's largest
// fragment. With 40000 bytes pending and a largest fragment of 16384, the pieces would be 16384,
// 16384 and 7232 bytes, and only the third would carry on_completion. Callers that send handshake
// or close bytes pass NULL, as nobody waits for those.
static int s_flush_output(struct tls_handler* tls, zuro_channel_on_message_write_completed_fn* on_completion,
                          void* user_data) {
    size_t pending = compat_tls_session_pending_output(tls->session);
    while (pending > 0) {
        struct zuro_io_message* message = zuro_channel_acquire_message_from_pool(
            tls->slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA,
            pending < g_zuro_channel_max_fragment_size ? pending : g_zuro_channel_max_fragment_size);
        message->message_data.len =
            compat_tls_session_take_output(tls->session, message->message_data.buffer, message->message_data.capacity);
        pending = compat_tls_session_pending_output(tls->session);
        if (pending == 0) {
            // The caller's completion rides on the last piece of its bytes.
            message->on_completion = on_completion;
            message->user_data = user_data;
        }
        // A sent message belongs to the channel; one it refused is still ours and must be released
        // here. The same holds for the messages sent downstream.
        if (zuro_channel_slot_send_message(tls->slot, message, ZURO_CHANNEL_DIR_WRITE)) {
            zuro_mem_release(message->allocator, message);
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

// A server whose certificate no trusted authority signed gets a code of its own on the client: the user's
// remedy (trusting its authority) differs from that of every other failed negotiation.
static int s_map_failure(struct tls_handler* tls) {
    switch (compat_tls_session_failure(tls->session)) {
        case COMPAT_TLS_FAILURE_ALERT_RECEIVED:
            return ZURO_IO_TLS_ALERT_NOT_GRACEFUL;
        case COMPAT_TLS_FAILURE_UNTRUSTED_CERTIFICATE:
            return tls->is_server ? ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE : ZURO_IO_TLS_UNKNOWN_ROOT_CERTIFICATE;
        default:
            return ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE;
    }
}

// Records the outcome and tells the user. Moving the status away from ONGOING is what turns a
// later s_timeout_task into a no-op and keeps s_shutdown from reporting the same handshake a
// second time.
static void s_end_handshake(struct tls_handler* tls, int error_code) {
    uint64_t now = 0;
    zuro_channel_current_clock_time(tls->slot->channel, &now);
    tls->stats.handshake_end_ns = now;
    tls->stats.handshake_status =
        error_code == 0 ? ZURO_TLS_NEGOTIATION_STATUS_SUCCESS : ZURO_TLS_NEGOTIATION_STATUS_FAILURE;
    if (error_code != 0) tls->negotiation_failed = true;
    if (tls->on_negotiation_result != NULL) {
        tls->on_negotiation_result(&tls->handler, tls->slot, error_code, tls->user_data);
    }
}

// Runs once the session reports the handshake done: stores the protocol, announces it downstream
// if asked to, then reports success to the user.
static int s_on_handshake_complete(struct tls_handler* tls) {
    // Set before anything is announced, because the downstream handler or the user's callback may
    // write at once, and s_process_write_message refuses writes while this is false.
    tls->negotiation_finished = true;
    const uint8_t* protocol = NULL;
    size_t protocol_length = 0;
    if (tls->is_server && tls->alpn_wire_length > 0) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: ALPN is configured. Checking for negotiated protocol", (void*)tls);
    }
    compat_tls_session_alpn(tls->session, &protocol, &protocol_length);
    if (protocol_length > 0) {
        // One byte more than the name, for the terminator. For "h2" the capacity asked for is 3,
        // len becomes 2 and buffer[2] is the zero, so the buffer can also be read as a C string.
        zuro_byte_buf_init(&tls->protocol, tls->handler.alloc, protocol_length + 1);
        struct zuro_byte_cursor cursor = zuro_byte_cursor_from_array(protocol, protocol_length);
        zuro_byte_buf_append(&tls->protocol, &cursor);
        tls->protocol.buffer[protocol_length] = '\0';
        ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS,
                        tls->is_server ? "id=%p: negotiated protocol %.*s" : "id=%p: Negotiated protocol %.*s",
                        (void*)tls, (int)protocol_length, (const char*)protocol);
    } else if (tls->alpn_wire_length > 0) {
        ZURO_LOGF_INFO(ZURO_LS_IO_TLS,
                       tls->is_server ? "id=%p: ALPN - no protocol was negotiated during TLS handshake"
                                      : "id=%p: ALPN - no negotiated protocol was returned by remote endpoint",
                       (void*)tls);
    }
    const struct zuro_tls_ctx_impl* ctx_impl = tls->ctx->impl;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: Negotiated TLS version %s (locally configured minimum %s)", (void*)tls,
                    zuro_tls_get_version_name((enum zuro_tls_versions)compat_tls_session_version(tls->session)),
                    zuro_tls_get_version_name((enum zuro_tls_versions)ctx_impl->minimum_tls_version));
    ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: TLS handshake completed successfully.", (void*)tls);

    // Goes out before the user's callback and before any plaintext, so the handler to the right
    // knows the protocol before the first byte it has to parse.
    if (tls->advertise_alpn_message && tls->slot->adj_right != NULL) {
        struct zuro_io_message* message = zuro_channel_acquire_message_from_pool(
            tls->slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, sizeof(struct zuro_tls_negotiated_protocol_message));
        message->message_tag = ZURO_TLS_NEGOTIATED_PROTOCOL_MESSAGE;
        // The struct is copied into the message, but the name's bytes are not: its buffer pointer
        // still refers to the handler's own memory, which the receiver must not free.
        struct zuro_tls_negotiated_protocol_message protocol_message = {.protocol = tls->protocol};
        memcpy(message->message_data.buffer, &protocol_message, sizeof(protocol_message));
        message->message_data.len = sizeof(protocol_message);
        if (zuro_channel_slot_send_message(tls->slot, message, ZURO_CHANNEL_DIR_READ)) {
            zuro_mem_release(message->allocator, message);
            return ZURO_OP_ERR;
        }
    }
    s_end_handshake(tls, 0);
    return ZURO_OP_SUCCESS;
}

// Takes the handshake as far as the bytes fed so far allow. It is called once to produce the
// client's opening bytes and then again for each message read until the handshake ends.
static int s_drive_handshake(struct tls_handler* tls) {
    enum compat_tls_result result = compat_tls_session_handshake(tls->session);
    // Flushed before the result is looked at, because a step can leave output in every case: the
    // next flight, the last message of a successful handshake, or the alert that tells the peer
    // why it failed.
    if (s_flush_output(tls, NULL, NULL)) return ZURO_OP_ERR;
    if (result == COMPAT_TLS_WANT_INPUT) return ZURO_OP_SUCCESS;
    if (result == COMPAT_TLS_OK) return s_on_handshake_complete(tls);
    int error = s_map_failure(tls);
    ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "id=%p: TLS handshake failed: %s", (void*)tls,
                    compat_tls_session_failure_text(tls->session));
    // The user hears of the failure here; the raised error then makes the caller shut the channel
    // down. By then the status is no longer ONGOING, so s_shutdown does not report it again.
    s_end_handshake(tls, error);
    return zuro_raise_error(error);
}

// Decrypts what the downstream window admits; credits the upstream window once everything fed so far
// has been delivered.
static int s_deliver_plaintext(struct tls_handler* tls) {
    struct zuro_channel_slot* slot = tls->slot;
    if (tls->read_shut_down) return ZURO_OP_SUCCESS;
    ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: Processing incoming messages. Downstream window is %zu", (void*)tls,
                    zuro_channel_slot_downstream_read_window(slot));
    // The flag is tested on every round, since the code that runs in on_data_read or in the
    // downstream handler may end the read side in between.
    while (!tls->read_shut_down) {
        size_t window = zuro_channel_slot_downstream_read_window(slot);
        // Stops with plaintext possibly still in the session and uncredited_bytes untouched.
        // s_increment_read_window resumes from here when the consumer opens its window.
        if (slot->adj_right == NULL || window == 0) return ZURO_OP_SUCCESS;
        // Never asks for more plaintext than the consumer admits: with a window of 100 bytes the
        // message is requested for 100, and the rest of the record stays in the session for a
        // later round.
        size_t want = window < g_zuro_channel_max_fragment_size ? window : g_zuro_channel_max_fragment_size;
        ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: Requested message size is %zu", (void*)tls, want);
        struct zuro_io_message* message =
            zuro_channel_acquire_message_from_pool(slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, want);
        size_t read = 0;
        enum compat_tls_result result =
            compat_tls_session_read(tls->session, message->message_data.buffer, message->message_data.capacity, &read);
        if (result != COMPAT_TLS_OK) {
            zuro_mem_release(message->allocator, message);
            if (result == COMPAT_TLS_WANT_INPUT) {
                // The session has used up all it can, so the whole count is credited, including
                // the bytes of a record that is only partly here. Holding those back could leave
                // too little window for the rest of that record to arrive. The count is cleared
                // before the window grows, so that a nested call cannot credit the same bytes
                // twice.
                size_t credit = tls->uncredited_bytes;
                tls->uncredited_bytes = 0;
                if (credit > 0) zuro_channel_slot_increment_read_window(slot, credit);
                // A session that must answer (key updates, tickets) has output now.
                return s_flush_output(tls, NULL, NULL);
            }
            if (result == COMPAT_TLS_CLOSED) {
                ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: peer sent close_notify", (void*)tls);
                // Set before the shutdown starts, because s_shutdown and s_complete_read_shutdown
                // both read it: there is nothing left to wait for, and the end of the socket is no
                // abort.
                tls->close_notify_received = true;
                // A client's close_notify ends only its sending side (a half-close since TLS 1.3): the answers
                // it waits for still go out, as after its FIN over plain TCP, so the server's consumer is told
                // that the peer ended cleanly, not that the connection closed. A server's close_notify ends the
                // exchange.
                zuro_channel_shutdown(slot->channel, tls->is_server ? ZURO_IO_TLS_CLOSED_GRACEFUL : ZURO_ERROR_SUCCESS);
                return ZURO_OP_SUCCESS;
            }
            ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "id=%p: Error decrypting message: %s", (void*)tls,
                            compat_tls_session_failure_text(tls->session));
            return zuro_raise_error(ZURO_IO_TLS_ERROR_READ_FAILURE);
        }
        message->message_data.len = read;
        ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: Decrypted message with length %zu.", (void*)tls, read);
        if (tls->on_data_read != NULL) tls->on_data_read(&tls->handler, slot, &message->message_data, tls->user_data);
        if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_READ)) {
            zuro_mem_release(message->allocator, message);
            return ZURO_OP_ERR;
        }
        ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: Downstream window is %zu", (void*)tls,
                        zuro_channel_slot_downstream_read_window(slot));
    }
    return ZURO_OP_SUCCESS;
}

// Feeds one message of ciphertext and then either drives the handshake or delivers plaintext. It
// takes ownership of the message in every case.
static int s_process_read_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                  struct zuro_io_message* message) {
    (void)slot;
    struct tls_handler* tls = handler->impl;
    if (tls->read_shut_down) {
        zuro_mem_release(message->allocator, message);
        return ZURO_OP_SUCCESS;
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: processing incoming message of size %zu", (void*)tls,
                    message->message_data.len);
    compat_tls_session_feed(tls->session, message->message_data.buffer, message->message_data.len);
    // The length is needed for the window accounting below, so it is saved before the message is
    // released.
    size_t fed = message->message_data.len;
    zuro_mem_release(message->allocator, message);
    int result;
    if (!tls->negotiation_finished) {
        // After a failed handshake the bytes are dropped and not credited, so the peer is not
        // invited to send more while the channel shuts down.
        if (tls->negotiation_failed) return ZURO_OP_SUCCESS;
        result = s_drive_handshake(tls);
        // Handshake bytes never reach the consumer: they are credited back at once. Records that came behind
        // the handshake's last message are application data like any later ones: they count as undelivered
        // (so the end of the peer's sending side does not drop them) until the consumer has taken them.
        size_t behind = 0;
        if (result == ZURO_OP_SUCCESS && tls->negotiation_finished) {
            // If the last handshake message came in a read of 1000 bytes with 300 bytes of records
            // behind it, 700 are credited now and 300 count as undelivered. The unread input may
            // also hold bytes of earlier reads, which were credited already; the cap at fed keeps
            // the subtraction below from wrapping around.
            behind = compat_tls_session_unread_input(tls->session);
            if (behind > fed) behind = fed;
        }
        zuro_channel_slot_increment_read_window(tls->slot, fed - behind);
        if (result == ZURO_OP_SUCCESS && tls->negotiation_finished) {
            // Nothing was counted during the handshake, so this assignment starts the count. It
            // has to precede the delivery, which credits and clears it.
            tls->uncredited_bytes = behind;
            result = s_deliver_plaintext(tls);
        }
    } else {
        tls->uncredited_bytes += fed;
        result = s_deliver_plaintext(tls);
    }
    // The failure becomes a channel shutdown and the return value stays success: the message is
    // already released, and an error would tell the sender that it still owns it.
    if (result) zuro_channel_shutdown(tls->slot->channel, zuro_last_error_or_unknown());
    return ZURO_OP_SUCCESS;
}

// Encrypts one message and sends the result towards the socket. On an error the message is not
// released, since a sender whose message is refused keeps it.
static int s_process_write_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                   struct zuro_io_message* message) {
    (void)slot;
    struct tls_handler* tls = handler->impl;
    if (!tls->negotiation_finished) return zuro_raise_error(ZURO_IO_TLS_ERROR_NOT_NEGOTIATED);
    ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: processing outgoing message of size %zu", (void*)tls,
                    message->message_data.len);
    if (compat_tls_session_write(tls->session, message->message_data.buffer, message->message_data.len) !=
        COMPAT_TLS_OK) {
        return zuro_raise_error(ZURO_IO_TLS_ERROR_WRITE_FAILURE);
    }
    // The plaintext message's completion moves to the last piece of ciphertext, so the writer is
    // told when its encrypted bytes are written, not when they were merely encrypted.
    if (s_flush_output(tls, message->on_completion, message->user_data)) return ZURO_OP_ERR;
    zuro_mem_release(message->allocator, message);
    return ZURO_OP_SUCCESS;
}

// The single way in which the read side ends, whether at once, after the delayed delivery or after
// a stall. The flag is set before the channel is told, so that nothing is delivered downstream
// after the read side has reported its end.
static int s_complete_read_shutdown(struct tls_handler* tls, int error_code, bool free_scarce_resources_immediately) {
    tls->read_shut_down = true;
    // The peer's bytes ended without close_notify: what came last may have been cut off by an attacker.
    if (error_code == ZURO_IO_SOCKET_CLOSED && tls->negotiation_finished && !tls->close_notify_received) {
        error_code = ZURO_IO_TLS_CLOSED_ABORT;
    }
    return zuro_channel_slot_on_handler_shutdown_complete(tls->slot, ZURO_CHANNEL_DIR_READ, error_code,
                                                          free_scarce_resources_immediately);
}

// Delivers what the window admits; once nothing fed is left undelivered (or the peer's close_notify was
// reached, or decryption failed), the delayed read shutdown completes.
static void s_continue_delayed_read_shutdown(struct tls_handler* tls) {
    int error_code = tls->delayed_read_shutdown_error;
    if (s_deliver_plaintext(tls)) {
        error_code = zuro_last_error_or_unknown();
    } else if (tls->uncredited_bytes > 0 && !tls->close_notify_received) {
        return;
    }
    // Cleared before completing, because the tasks below and s_increment_read_window test it;
    // otherwise one of them could complete the same shutdown again.
    tls->read_shutdown_delayed = false;
    s_complete_read_shutdown(tls, error_code, false);
}

// Ends the wait for a consumer that has stopped reading. It does not run at fixed intervals but
// sleeps until the earliest moment at which the limit could have passed.
static void s_delayed_read_stall_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct tls_handler* tls = arg;
    if (!tls->read_shutdown_delayed || status != ZURO_TASK_STATUS_RUN_READY) return;
    uint64_t now = 0;
    zuro_channel_current_clock_time(tls->slot->channel, &now);
    uint64_t limit_ns = (uint64_t)tls->timeout_ms * 1000000ULL;
    // Progress since the task was scheduled moves the deadline. With a limit of 3 s and the last
    // increment at 10 s, a run at 12 s finds only 2 s gone and schedules itself for 13 s.
    if (now - tls->delayed_read_last_progress_ns < limit_ns) {
        zuro_channel_schedule_task_future(tls->slot->channel, &tls->delayed_read_stall_task,
                                          tls->delayed_read_last_progress_ns + limit_ns);
        return;
    }
    ZURO_LOGF_WARN(ZURO_LS_IO_TLS,
                   "id=%p: the consumer took no data for %u ms during shutdown; the data it did not take is dropped.",
                   (void*)tls, tls->timeout_ms);
    tls->read_shutdown_delayed = false;
    s_complete_read_shutdown(tls, tls->delayed_read_shutdown_error, false);
}

// First attempt at delivery after s_shutdown has returned. If the task is cancelled instead of
// run, the channel is being torn down, so the shutdown completes without waiting and with scarce
// resources freed at once.
static void s_delayed_read_shutdown_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct tls_handler* tls = arg;
    if (!tls->read_shutdown_delayed) return;
    if (status != ZURO_TASK_STATUS_RUN_READY) {
        tls->read_shutdown_delayed = false;
        s_complete_read_shutdown(tls, tls->delayed_read_shutdown_error, true);
        return;
    }
    s_continue_delayed_read_shutdown(tls);
}

// Called when the consumer has made room. The size serves only the log: s_deliver_plaintext reads
// the slot's current window itself, so several increments need no adding up here.
static int s_increment_read_window(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, size_t size) {
    struct tls_handler* tls = handler->impl;
    if (tls->read_shut_down) return ZURO_OP_SUCCESS;
    ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: Increment read window message received %zu", (void*)tls, size);
    if (!tls->negotiation_finished) return ZURO_OP_SUCCESS;
    if (tls->read_shutdown_delayed) {
        // Any increment counts as progress, however small, and postpones the end of the wait in
        // s_delayed_read_stall_task.
        zuro_channel_current_clock_time(slot->channel, &tls->delayed_read_last_progress_ns);
        s_continue_delayed_read_shutdown(tls);
        return ZURO_OP_SUCCESS;
    }
    if (s_deliver_plaintext(tls)) zuro_channel_shutdown(tls->slot->channel, zuro_last_error_or_unknown());
    return ZURO_OP_SUCCESS;
}

// Ends one direction. Reading may be put off until held-back plaintext is delivered; writing sends
// close_notify first where that still makes sense.
static int s_shutdown(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                      enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    struct tls_handler* tls = handler->impl;
    if (dir == ZURO_CHANNEL_DIR_READ) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: shutting down read direction with error %d.", (void*)tls, error_code);
        // The channel is closing in the middle of a handshake, for instance by s_timeout_task or a
        // lost socket. The user still gets a result here, and never a 0, which would read as
        // success.
        if (!tls->negotiation_finished && tls->stats.handshake_status == ZURO_TLS_NEGOTIATION_STATUS_ONGOING) {
            s_end_handshake(tls, error_code != 0 ? error_code : ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE);
        }
        // The end of the connection often arrives right behind the last bytes of an answer that the consumer's
        // window still holds back: those bytes are delivered before the read side ends, unless the consumer
        // stops giving window back for the connection's time-out.
        if (!free_scarce_resources_immediately && tls->negotiation_finished && !tls->close_notify_received &&
            tls->uncredited_bytes > 0 && slot->adj_right != NULL) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS,
                            "id=%p: TLS handler still have pending data to be delivered during shutdown. Wait until "
                            "downstream reads the data.",
                            (void*)tls);
            if (zuro_channel_slot_downstream_read_window(slot) == 0) {
                ZURO_LOGF_WARN(ZURO_LS_IO_TLS,
                               "id=%p: TLS shutdown delayed. Pending data cannot be processed until the flow-control "
                               "window opens.  Your application may hang if the read window never opens",
                               (void*)tls);
            }
            // Returning without completing leaves the channel waiting for this direction, so from
            // here on one of the delayed paths has to call s_complete_read_shutdown.
            tls->read_shutdown_delayed = true;
            tls->delayed_read_shutdown_error = error_code;
            zuro_channel_task_init(&tls->delayed_read_shutdown_task, s_delayed_read_shutdown_task, tls,
                                   "secure_channel_handler_read_on_delay_shutdown");
            zuro_channel_schedule_task_now(slot->channel, &tls->delayed_read_shutdown_task);
            // Without a time-out there is no stall task, and the wait lasts until the consumer
            // opens its window or the channel cancels the task.
            if (tls->timeout_ms > 0) {
                zuro_channel_current_clock_time(slot->channel, &tls->delayed_read_last_progress_ns);
                zuro_channel_task_init(&tls->delayed_read_stall_task, s_delayed_read_stall_task, tls,
                                       "tls_delayed_read_shutdown_stall");
                zuro_channel_schedule_task_future(slot->channel, &tls->delayed_read_stall_task,
                                                  tls->delayed_read_last_progress_ns +
                                                      (uint64_t)tls->timeout_ms * 1000000ULL);
            }
            return ZURO_OP_SUCCESS;
        }
        return s_complete_read_shutdown(tls, error_code, free_scarce_resources_immediately);
    }
    // close_notify needs finished keys and a socket that still takes bytes, so it is skipped when
    // the handshake never finished, the socket is already closed or the caller wants no delay.
    if (!free_scarce_resources_immediately && tls->negotiation_finished && error_code != ZURO_IO_SOCKET_CLOSED) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: Shutting down the write direction", (void*)tls);
        compat_tls_session_close(tls->session);
        // The result is ignored on purpose of finishing: the direction must be reported as shut
        // down below whether or not the close_notify could be sent.
        s_flush_output(tls, NULL, NULL);
    }
    return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
}

// The slot starts with 16384 + 256 = 16640 bytes of window. After that the window grows only by
// the credits given for bytes received.
static size_t s_initial_window_size(struct zuro_channel_handler* handler) {
    (void)handler;
    return TLS_HANDSHAKE_WINDOW;
}

// A fixed allowance per message, whatever version or cipher the handshake settles on.
static size_t s_message_overhead(struct zuro_channel_handler* handler) {
    (void)handler;
    return TLS_RECORD_OVERHEAD;
}

// The session was made from the context's system_context, so it is freed before the reference to
// the context is given up.
static void s_destroy(struct zuro_channel_handler* handler) {
    struct tls_handler* tls = handler->impl;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: destroying handler", (void*)tls);
    compat_tls_session_free(tls->session);
    zuro_tls_ctx_release(tls->ctx);
    if (tls->protocol.allocator != NULL) zuro_byte_buf_clean_up(&tls->protocol);
    if (tls->server_name.allocator != NULL) zuro_byte_buf_clean_up(&tls->server_name);
    zuro_mem_release(handler->alloc, tls);
}

// Does nothing, so the record of the handshake survives a reset and can be gathered again.
static void s_reset_statistics(struct zuro_channel_handler* handler) {
    (void)handler;
}

static void s_gather_statistics(struct zuro_channel_handler* handler, struct zuro_array_list* stats_list) {
    struct tls_handler* tls = handler->impl;
    // The entry points at the handler's live record rather than a snapshot, so it must not be used
    // once the handler is destroyed.
    void* record = &tls->stats;
    zuro_array_list_push_back(stats_list, &record);
}

static const struct zuro_channel_handler_vtable s_vtable = {
    .process_read_message = s_process_read_message,
    .process_write_message = s_process_write_message,
    .increment_read_window = s_increment_read_window,
    .shutdown = s_shutdown,
    .initial_window_size = s_initial_window_size,
    .message_overhead = s_message_overhead,
    .destroy = s_destroy,
    .reset_statistics = s_reset_statistics,
    .gather_statistics = s_gather_statistics,
};

static void s_mark_handshake_started(struct tls_handler* tls);

// Builds the handler for either side. On failure it returns NULL with everything it had allocated
// released. A client handler stays idle until zuro_tls_client_handler_start_negotiation is called.
static struct zuro_channel_handler* s_handler_new(struct zuro_allocator* allocator,
                                                  struct zuro_tls_connection_options* options,
                                                  struct zuro_channel_slot* slot, bool is_server) {
    struct zuro_tls_ctx_impl* ctx_impl = options->ctx->impl;
    // The role is fixed when the context is created, so a client context cannot serve a server
    // handler or the reverse.
    if (ctx_impl->is_server != is_server) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: a %s handler needs a %s context", is_server ? "server" : "client",
                        is_server ? "server" : "client");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct tls_handler* tls = zuro_mem_calloc(allocator, 1, sizeof(*tls));
    tls->handler.vtable = &s_vtable;
    tls->handler.alloc = allocator;
    tls->handler.impl = tls;
    tls->slot = slot;
    tls->on_negotiation_result = options->on_negotiation_result;
    tls->on_data_read = options->on_data_read;
    tls->on_error = options->on_error;
    tls->user_data = options->user_data;
    tls->is_server = is_server;
    tls->mutual_tls = is_server && ctx_impl->verify_peer;
    tls->advertise_alpn_message = options->advertise_alpn_message;
    tls->timeout_ms = options->timeout_ms;
    zuro_crt_statistics_tls_init(&tls->stats);

    // A list given for the connection replaces the context's list; the two are not merged.
    const struct zuro_string* alpn = options->alpn_list != NULL ? options->alpn_list : ctx_impl->alpn_list;
    if (alpn != NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, is_server ? "id=%p: Setting ALPN to %s" : "id=%p: Setting ALPN data as %s",
                        (void*)tls, zuro_string_c_str(alpn));
        if (zuro_tls_alpn_list_to_wire(zuro_string_c_str(alpn), tls->alpn_wire, sizeof(tls->alpn_wire),
                                       &tls->alpn_wire_length)) {
            zuro_mem_release(allocator, tls);
            return NULL;
        }
    }
    const char* server_name = NULL;
    if (options->server_name != NULL) {
        // A name that is too long fails here, before it is copied, so only the handler itself has
        // to be released.
        if (options->server_name->len > ZURO_TLS_MAX_SERVER_NAME_LENGTH) {
            zuro_mem_release(allocator, tls);
            zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            return NULL;
        }
        struct zuro_byte_cursor name = zuro_byte_cursor_from_string(options->server_name);
        zuro_byte_buf_init_copy_from_cursor(&tls->server_name, allocator, name);
        server_name = zuro_string_c_str(options->server_name);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: Setting SNI to %s", (void*)tls, server_name);
    }
    // Only the client session takes the server name, as it is the client that sends SNI. The name
    // is NULL when the options have none.
    tls->session = is_server ? compat_tls_session_new_server(ctx_impl->system_context, tls->alpn_wire,
                                                             tls->alpn_wire_length)
                             : compat_tls_session_new_client(ctx_impl->system_context, server_name, tls->alpn_wire,
                                                             tls->alpn_wire_length);
    if (tls->session == NULL) {
        if (tls->server_name.allocator != NULL) zuro_byte_buf_clean_up(&tls->server_name);
        zuro_mem_release(allocator, tls);
        zuro_raise_error(ZURO_IO_TLS_CTX_ERROR);
        return NULL;
    }
    // Taken after the last step that can fail, which is why no error path above releases the
    // context.
    tls->ctx = zuro_tls_ctx_acquire(options->ctx);
    if (is_server) {
        // The server's handshake clock runs from now: a client that connects and never sends a byte is
        // held no longer than one that stops in the middle of its ClientHello.
        ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: server starting negotiation", (void*)tls);
        if (tls->mutual_tls) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS,
                            "id=%p: server configured to use mutual tls, expecting a certificate from client.",
                            (void*)tls);
        }
        s_mark_handshake_started(tls);
    }
    return &tls->handler;
}

struct zuro_channel_handler* zuro_tls_client_handler_new(struct zuro_allocator* allocator,
                                                         struct zuro_tls_connection_options* options,
                                                         struct zuro_channel_slot* slot) {
    return s_handler_new(allocator, options, slot, false);
}

struct zuro_channel_handler* zuro_tls_server_handler_new(struct zuro_allocator* allocator,
                                                         struct zuro_tls_connection_options* options,
                                                         struct zuro_channel_slot* slot) {
    return s_handler_new(allocator, options, slot, true);
}

// Shuts the channel down if the handshake is still running; the user's callback then comes from
// s_shutdown with the time-out error. A handshake that ended earlier leaves the task nothing to
// do, so it is never cancelled explicitly.
static void s_timeout_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct tls_handler* tls = arg;
    if (status != ZURO_TASK_STATUS_RUN_READY) return;
    if (tls->stats.handshake_status == ZURO_TLS_NEGOTIATION_STATUS_ONGOING) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "id=%p: TLS negotiation timed out", (void*)tls);
        zuro_channel_shutdown(tls->slot->channel, ZURO_IO_TLS_NEGOTIATION_TIMEOUT);
    }
}

// The handshake's clock: its start time, and the time-out task when the connection has a time-out.
static void s_mark_handshake_started(struct tls_handler* tls) {
    uint64_t now = 0;
    zuro_channel_current_clock_time(tls->slot->channel, &now);
    tls->stats.handshake_start_ns = now;
    tls->stats.handshake_status = ZURO_TLS_NEGOTIATION_STATUS_ONGOING;
    if (tls->timeout_ms > 0) {
        zuro_channel_task_init(&tls->timeout_task, s_timeout_task, tls, "tls_timeout");
        // The clock counts nanoseconds in 64 bits: a time-out of 5000 ms adds 5,000,000,000, which
        // 32 bits could not hold.
        zuro_channel_schedule_task_future(tls->slot->channel, &tls->timeout_task,
                                          now + (uint64_t)tls->timeout_ms * 1000000ULL);
    }
}

static void s_start_negotiation(struct tls_handler* tls) {
    ZURO_LOGF_TRACE(ZURO_LS_IO_TLS, "id=%p: client starting negotiation", (void*)tls);
    s_mark_handshake_started(tls);
    // With no input yet, this first step yields the client's opening message and normally ends
    // wanting input; the rest runs from s_process_read_message.
    if (s_drive_handshake(tls)) zuro_channel_shutdown(tls->slot->channel, zuro_last_error_or_unknown());
}

static void s_negotiation_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    if (status == ZURO_TASK_STATUS_RUN_READY) s_start_negotiation(arg);
}

// Returns success even if the handshake fails at once, since failures reach the user through
// on_negotiation_result and the channel's shutdown.
int zuro_tls_client_handler_start_negotiation(struct zuro_channel_handler* handler) {
    struct tls_handler* tls = handler->impl;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "id=%p: Kicking off TLS negotiation", (void*)tls);
    if (zuro_channel_thread_is_callers_thread(tls->slot->channel)) {
        s_start_negotiation(tls);
        return ZURO_OP_SUCCESS;
    }
    // The session and the slot are used on the channel's thread, so a call from another thread
    // only schedules the start.
    zuro_channel_task_init(&tls->negotiation_task, s_negotiation_task, tls, "tls_start_negotiation");
    zuro_channel_schedule_task_now(tls->slot->channel, &tls->negotiation_task);
    return ZURO_OP_SUCCESS;
}

// Recognises the handler by the address of its vtable, which every handler made here shares. After
// a true result, impl may be read as a tls_handler.
bool zuro_channel_handler_is_tls(const struct zuro_channel_handler* handler) {
    return handler != NULL && handler->vtable == &s_vtable;
}

// The result borrows the handler's buffer: callers must not clean it up or keep it beyond the
// handler's life. It is empty before the handshake finishes or when no protocol was agreed.
struct zuro_byte_buf zuro_tls_handler_protocol(struct zuro_channel_handler* handler) {
    struct tls_handler* tls = handler->impl;
    struct zuro_byte_buf protocol = tls->protocol;
    // Relies on the zero that s_on_handshake_complete stores behind the name. The length is
    // adjusted only in the returned copy.
    if (protocol.len > 0) protocol.len = strlen((const char*)protocol.buffer);
    return protocol;
}

// Also borrowed from the handler. It is the name given in the connection options, not one received
// from the peer.
struct zuro_byte_buf zuro_tls_handler_server_name(struct zuro_channel_handler* handler) {
    struct tls_handler* tls = handler->impl;
    return tls->server_name;
}
