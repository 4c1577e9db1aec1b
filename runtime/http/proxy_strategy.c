/*
 * Decides what a request to an HTTP proxy carries for authentication, and whether a refused
 * CONNECT is worth another try. A strategy is a reference-counted record that is not changed once
 * built; it creates negotiators, which hold the progress of one exchange. Forwarding negotiators
 * edit the request in place and return a result, while tunnelling ones answer each transform with
 * exactly one call, to on_error or on_continue, and then take in the proxy's response. A sequence
 * gives each new CONNECT to its next member and shows responses to all members. Negotiator state
 * has no lock, so calls on one negotiator must not overlap.
 */
#include "runtime/http/proxy_strategy.h"

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/http/http.h"
#include "runtime/http/proxy.h"

// Progress of a tunnelling negotiator through its one CONNECT.
enum connect_state {
    // Must stay zero: negotiators come from calloc and rely on starting in this state without
    // setting it.
    CONNECT_READY = 0,
    CONNECT_SENT = 1,
    CONNECT_SUCCEEDED = 2,
    CONNECT_FAILED = 3,
};

// Takes a status only while a CONNECT is outstanding, so a negotiator that has sent nothing, or
// already has its answer, keeps its state. Just 200 opens the tunnel: from CONNECT_SENT, 200 gives
// CONNECT_SUCCEEDED, while 407 and even 204 give CONNECT_FAILED.
static void s_on_status(int* state, int status_code) {
    if (*state == CONNECT_SENT) *state = status_code == 200 ? CONNECT_SUCCEEDED : CONNECT_FAILED;
}

// The value is credential material in a buffer that both callers wipe as soon as this returns.
static int s_add_proxy_authorization(struct zuro_http_message* request, struct zuro_byte_cursor value) {
    struct zuro_http_header header = {.name = zuro_byte_cursor_from_c_str("Proxy-Authorization"), .value = value};
    return zuro_http_message_add_header(request, header);
}

/* Strategy and negotiator records: each kind embeds its public record and frees itself at zero. */

struct plain_strategy {
    // The allocator comes first in these records, so a pointer to base is not a pointer to the
    // record. Code that is handed the public part gets back to the whole through base.impl, which
    // each constructor must set.
    struct zuro_allocator* allocator;
    struct zuro_http_proxy_strategy base;
};

static void s_plain_strategy_destroy(void* object) {
    struct plain_strategy* strategy = object;
    zuro_mem_release(strategy->allocator, strategy);
}

// Serves the two identity kinds, which have no data of their own beyond the vtable and the
// connection type. The caller owns the reference that the new record starts with.
static struct zuro_http_proxy_strategy* s_plain_strategy_new(struct zuro_allocator* allocator, int connection_type,
                                                              const struct zuro_http_proxy_strategy_vtable* vtable) {
    if (allocator == NULL) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct plain_strategy* strategy = zuro_mem_calloc(allocator, 1, sizeof(*strategy));
    if (strategy == NULL) return NULL;
    strategy->allocator = allocator;
    strategy->base.vtable = vtable;
    strategy->base.impl = strategy;
    strategy->base.proxy_connection_type = connection_type;
    // The count carries the outer record, not base, because the destroy function has to free the
    // whole allocation.
    zuro_ref_count_init(&strategy->base.ref_count, strategy, s_plain_strategy_destroy);
    return &strategy->base;
}

// A negotiator whose whole state is the CONNECT progress; it may hold its strategy.
struct stateful_negotiator {
    struct zuro_allocator* allocator;
    // A counted reference, or null for the identity kinds, whose transforms never look at their
    // strategy.
    struct zuro_http_proxy_strategy* strategy;
    // Holds an enum connect_state value.
    int state;
    // Only the NTLM kinds keep the proxy's last challenge.
    struct zuro_string* challenge_token;
    struct zuro_http_proxy_negotiator base;
};

// Runs when the last reference goes. Giving up the strategy here may in turn destroy it, if its
// creator has already released its own reference.
static void s_stateful_negotiator_destroy(void* object) {
    struct stateful_negotiator* negotiator = object;
    zuro_string_destroy_secure(negotiator->challenge_token);
    zuro_http_proxy_strategy_release(negotiator->strategy);
    zuro_mem_release(negotiator->allocator, negotiator);
}

// The allocator may differ from the strategy's, so the negotiator remembers its own for the final
// release. A null strategy is accepted, since acquire and release both let null pass.
static struct zuro_http_proxy_negotiator* s_stateful_negotiator_new(
    struct zuro_allocator* allocator, struct zuro_http_proxy_strategy* strategy,
    const struct zuro_http_proxy_negotiator_vtable* vtable) {
    struct stateful_negotiator* negotiator = zuro_mem_calloc(allocator, 1, sizeof(*negotiator));
    if (negotiator == NULL) return NULL;
    negotiator->allocator = allocator;
    // Keeps credentials, token callbacks and prefix reachable for as long as the negotiator lives,
    // even if the caller drops the strategy right after creating the negotiator.
    negotiator->strategy = zuro_http_proxy_strategy_acquire(strategy);
    negotiator->base.impl = negotiator;
    negotiator->base.vtable = vtable;
    zuro_ref_count_init(&negotiator->base.ref_count, negotiator, s_stateful_negotiator_destroy);
    return &negotiator->base;
}

// Reports success even for a refusing status. The refusal is kept in the state and shows when
// another CONNECT is asked of this negotiator.
static int s_stateful_on_status(struct zuro_http_proxy_negotiator* negotiator, int status_code) {
    struct stateful_negotiator* self = negotiator->impl;
    s_on_status(&self->state, status_code);
    return ZURO_OP_SUCCESS;
}

// Gives the token kinds a body callback that does nothing; inside a sequence this has the same
// effect as a null entry, which the fan-out skips.
static int s_ignore_body(struct zuro_http_proxy_negotiator* negotiator, const struct zuro_byte_cursor* data) {
    (void)negotiator;
    (void)data;
    return ZURO_OP_SUCCESS;
}

static int s_ignore_headers(struct zuro_http_proxy_negotiator* negotiator, enum zuro_http_header_block block,
                            const struct zuro_http_header* headers, size_t count) {
    (void)negotiator;
    (void)block;
    (void)headers;
    (void)count;
    return ZURO_OP_SUCCESS;
}

// The identity and Basic kinds send one CONNECT: a second one could not carry anything new.
static bool s_begin_only_connect(struct stateful_negotiator* self, struct zuro_http_message* request,
                                 zuro_http_proxy_negotiation_terminate_fn* on_error, void* user_data) {
    // One error covers both a CONNECT that was refused and a second call while the first is still
    // open. The token kinds tell these two apart in s_token_step_may_start.
    if (self->state != CONNECT_READY) {
        on_error(request, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED, user_data);
        return false;
    }
    // This step is what lets s_on_status accept the proxy's answer; in CONNECT_READY the status
    // would be ignored.
    self->state = CONNECT_SENT;
    return true;
}

/* Identity */

static int s_forward_identity_transform(struct zuro_http_proxy_negotiator* negotiator,
                                        struct zuro_http_message* request) {
    (void)negotiator;
    (void)request;
    return ZURO_OP_SUCCESS;
}

// Entries not named here are null. With no on_status the state never leaves CONNECT_READY, so one
// negotiator can serve any number of forwarded requests.
static const struct zuro_http_proxy_negotiator_vtable s_forward_identity_negotiator_vtable = {
    .forward_request_transform = s_forward_identity_transform,
};

static struct zuro_http_proxy_negotiator* s_forward_identity_create(struct zuro_http_proxy_strategy* strategy,
                                                                    struct zuro_allocator* allocator) {
    (void)strategy;
    return s_stateful_negotiator_new(allocator, NULL, &s_forward_identity_negotiator_vtable);
}

static const struct zuro_http_proxy_strategy_vtable s_forward_identity_vtable = {s_forward_identity_create};

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_forward_identity(struct zuro_allocator* allocator) {
    return s_plain_strategy_new(allocator, ZURO_HTTP_PROXY_TYPE_FORWARD, &s_forward_identity_vtable);
}

static void s_tunnel_identity_transform(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request,
                                        zuro_http_proxy_negotiation_terminate_fn* on_error,
                                        zuro_http_proxy_negotiation_http_request_forward_fn* on_continue,
                                        void* user_data) {
    // When the helper returns false it has already called on_error, so nothing more may be called
    // here.
    if (s_begin_only_connect(negotiator->impl, request, on_error, user_data)) on_continue(request, user_data);
}

// With no get_retry_directive, zuro_http_proxy_negotiator_get_retry_directive answers
// ZURO_HPNRD_STOP: the same bare CONNECT would not fare better a second time.
static const struct zuro_http_proxy_negotiator_vtable s_tunnel_identity_negotiator_vtable = {
    .connect_request_transform = s_tunnel_identity_transform,
    .on_status = s_stateful_on_status,
};

static struct zuro_http_proxy_negotiator* s_tunnel_identity_create(struct zuro_http_proxy_strategy* strategy,
                                                                   struct zuro_allocator* allocator) {
    (void)strategy;
    // The identity kinds hold no reference on their strategy.
    return s_stateful_negotiator_new(allocator, NULL, &s_tunnel_identity_negotiator_vtable);
}

static const struct zuro_http_proxy_strategy_vtable s_tunnel_identity_vtable = {s_tunnel_identity_create};

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunnel_identity(struct zuro_allocator* allocator) {
    return s_plain_strategy_new(allocator, ZURO_HTTP_PROXY_TYPE_TUNNEL, &s_tunnel_identity_vtable);
}

/* Basic */

struct basic_strategy {
    struct zuro_allocator* allocator;
    // Both strings are owned copies, wiped when the strategy is destroyed, so the options' cursors
    // need to be valid only during construction.
    struct zuro_string* user_name;
    struct zuro_string* password;
    struct zuro_http_proxy_strategy base;
};

// Builds the header value afresh for each request instead of caching it, so the encoded
// credentials exist here only between the two buffer calls. For forward and tunnel alike, the
// strategy must be a Basic one, because impl is read as basic_strategy.
static int s_add_basic_header(struct zuro_http_proxy_strategy* strategy, struct zuro_http_message* request) {
    struct basic_strategy* basic = strategy->impl;
    struct zuro_byte_buf value;
    if (zuro_http_proxy_basic_authorization(&value, basic->allocator, zuro_byte_cursor_from_string(basic->user_name),
                                            zuro_byte_cursor_from_string(basic->password))) {
        return ZURO_OP_ERR;
    }
    int result = s_add_proxy_authorization(request, zuro_byte_cursor_from_buf(&value));
    // Runs whether or not the header was added, since the buffer holds the user name and password
    // in a form that is trivially decoded.
    zuro_byte_buf_clean_up_secure(&value);
    return result;
}

// Does not touch the state: a forwarding proxy sees each request separately, so each one passed
// here gets its own header.
static int s_basic_forward_transform(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request) {
    struct stateful_negotiator* self = negotiator->impl;
    return s_add_basic_header(self->strategy, request);
}

static void s_basic_tunnel_transform(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request,
                                     zuro_http_proxy_negotiation_terminate_fn* on_error,
                                     zuro_http_proxy_negotiation_http_request_forward_fn* on_continue,
                                     void* user_data) {
    struct stateful_negotiator* self = negotiator->impl;
    // The state moves to CONNECT_SENT before the header is built. If building it fails, this
    // negotiator is used up all the same and a later call is refused; another attempt needs a new
    // negotiator or the next member of a sequence.
    if (!s_begin_only_connect(self, request, on_error, user_data)) return;
    if (s_add_basic_header(self->strategy, request)) {
        on_error(request, zuro_last_error_or_unknown(), user_data);
        return;
    }
    on_continue(request, user_data);
}

static const struct zuro_http_proxy_negotiator_vtable s_basic_forward_negotiator_vtable = {
    .forward_request_transform = s_basic_forward_transform,
};

// Leaves get_retry_directive null, which means stop when used alone. As the next member of a
// sequence it leads to a new connection instead, see s_sequence_retry_directive.
static const struct zuro_http_proxy_negotiator_vtable s_basic_tunnel_negotiator_vtable = {
    .connect_request_transform = s_basic_tunnel_transform,
    .on_status = s_stateful_on_status,
};

static struct zuro_http_proxy_negotiator* s_basic_create(struct zuro_http_proxy_strategy* strategy,
                                                         struct zuro_allocator* allocator) {
    // Testing for FORWARD alone is enough, because the constructor admits only FORWARD and TUNNEL.
    // Passing the strategy makes the negotiator hold a reference, which both Basic transforms need
    // to reach the credentials.
    return s_stateful_negotiator_new(allocator, strategy,
                                     strategy->proxy_connection_type == ZURO_HTTP_PROXY_TYPE_FORWARD
                                         ? &s_basic_forward_negotiator_vtable
                                         : &s_basic_tunnel_negotiator_vtable);
}

static const struct zuro_http_proxy_strategy_vtable s_basic_vtable = {s_basic_create};

static void s_basic_strategy_destroy(void* object) {
    struct basic_strategy* strategy = object;
    zuro_string_destroy_secure(strategy->user_name);
    zuro_string_destroy_secure(strategy->password);
    zuro_mem_release(strategy->allocator, strategy);
}

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_basic_auth(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_basic_auth_options* options) {
    // ZURO_HTTP_PROXY_TYPE_AUTO is refused: the choice must be settled before a strategy is made,
    // as it picks the negotiator's vtable. AUTO is 0, so options that were zeroed and never given
    // a type fail here too.
    if (allocator == NULL || options == NULL ||
        (options->proxy_connection_type != ZURO_HTTP_PROXY_TYPE_FORWARD &&
         options->proxy_connection_type != ZURO_HTTP_PROXY_TYPE_TUNNEL)) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct basic_strategy* strategy = zuro_mem_calloc(allocator, 1, sizeof(*strategy));
    if (strategy == NULL) return NULL;
    strategy->allocator = allocator;
    strategy->base.vtable = &s_basic_vtable;
    strategy->base.impl = strategy;
    strategy->base.proxy_connection_type = options->proxy_connection_type;
    // Set up before the strings are copied, so that a failed copy can be undone with a plain
    // release. The record came from calloc, so the destroy function finds each field either null
    // or a finished string.
    zuro_ref_count_init(&strategy->base.ref_count, strategy, s_basic_strategy_destroy);
    strategy->user_name = zuro_string_new_from_cursor(allocator, &options->user_name);
    strategy->password = zuro_string_new_from_cursor(allocator, &options->password);
    if (strategy->user_name == NULL || strategy->password == NULL) {
        zuro_http_proxy_strategy_release(&strategy->base);
        return NULL;
    }
    return &strategy->base;
}

/* Token kinds: "Negotiate", NTLM credential and NTLM. The tokens come from the caller's callbacks. */

struct token_strategy {
    struct zuro_allocator* allocator;
    // Returns a token that this code then owns and wipes, or reports a failure through its error
    // argument. It has to produce the token before it returns; there is no way to deliver one
    // later.
    zuro_http_proxy_negotiation_get_token_sync_fn* get_token;
    // Called only by s_challenge_transform. It is null for Negotiate and may be null for the NTLM
    // credential kind, whose transform uses get_token.
    zuro_http_proxy_negotiation_get_challenge_token_sync_fn* get_challenge_token;
    // Borrowed: never freed here, and handed to the callbacks unchanged. It must stay valid while
    // the strategy or a negotiator made from it can still be used.
    void* user_data;
    // A string literal given by the constructors, so it is never freed. It ends in the space that
    // separates the scheme from the token.
    const char* prefix;
    struct zuro_http_proxy_strategy base;
};

static void s_token_strategy_destroy(void* object) {
    struct token_strategy* strategy = object;
    zuro_mem_release(strategy->allocator, strategy);
}

// Adds "<prefix><token>" and continues, or reports why not; the token is wiped in every case.
static void s_finish_token_step(struct stateful_negotiator* self, struct zuro_http_message* request,
                                struct zuro_string* token, int error_code,
                                zuro_http_proxy_negotiation_terminate_fn* on_error,
                                zuro_http_proxy_negotiation_http_request_forward_fn* on_continue, void* user_data) {
    struct token_strategy* strategy = self->strategy->impl;
    // An error code wins over a token: if the callback gives both, the token is wiped unused. No
    // token and no error code becomes ZURO_ERROR_UNKNOWN, so on_error never receives 0 from this
    // branch.
    if (token == NULL || error_code != 0) {
        zuro_string_destroy_secure(token);
        on_error(request, error_code != 0 ? error_code : ZURO_ERROR_UNKNOWN, user_data);
        return;
    }
    struct zuro_byte_buf value;
    struct zuro_byte_cursor prefix = zuro_byte_cursor_from_c_str(strategy->prefix);
    struct zuro_byte_cursor token_cursor = zuro_byte_cursor_from_string(token);
    // Sized so that the two appends fill it exactly: the prefix "NTLM " is 5 bytes, so a token of
    // 12 bytes needs 17.
    int result = zuro_byte_buf_init(&value, strategy->allocator, prefix.len + token_cursor.len);
    if (result == ZURO_OP_SUCCESS) {
        zuro_byte_buf_append(&value, &prefix);
        zuro_byte_buf_append(&value, &token_cursor);
        result = s_add_proxy_authorization(request, zuro_byte_cursor_from_buf(&value));
        zuro_byte_buf_clean_up_secure(&value);
    }
    // Wiped before either continuation runs, as those are the caller's code and may go on to do
    // much more work.
    zuro_string_destroy_secure(token);
    if (result) {
        on_error(request, zuro_last_error_or_unknown(), user_data);
        return;
    }
    on_continue(request, user_data);
}

// Shared start of the token steps: one CONNECT per negotiator, refused ones end the negotiation.
static bool s_token_step_may_start(struct stateful_negotiator* self, struct zuro_http_message* request,
                                   zuro_http_proxy_negotiation_terminate_fn* on_error, void* user_data) {
    // A refusal by the proxy is reported as a failed CONNECT, whereas a call in CONNECT_SENT or
    // CONNECT_SUCCEEDED breaks the order of calls and gives ZURO_ERROR_INVALID_STATE.
    if (self->state == CONNECT_FAILED) {
        on_error(request, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED, user_data);
        return false;
    }
    if (self->state != CONNECT_READY) {
        on_error(request, ZURO_ERROR_INVALID_STATE, user_data);
        return false;
    }
    return true;
}

static void s_token_transform(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request,
                              zuro_http_proxy_negotiation_terminate_fn* on_error,
                              zuro_http_proxy_negotiation_http_request_forward_fn* on_continue, void* user_data) {
    struct stateful_negotiator* self = negotiator->impl;
    if (!s_token_step_may_start(self, request, on_error, user_data)) return;
    struct token_strategy* strategy = self->strategy->impl;
    // Set before the callback runs. A nested call from inside get_token is then refused, and a
    // callback that fails has still spent this negotiator's one attempt.
    self->state = CONNECT_SENT;
    int error_code = 0;
    struct zuro_string* token = strategy->get_token(strategy->user_data, &error_code);
    s_finish_token_step(self, request, token, error_code, on_error, on_continue, user_data);
}

// Second half of the NTLM exchange. It works only after s_capture_challenge has stored the proxy's
// challenge from the response to an earlier CONNECT, which is why this kind normally follows the
// NTLM credential kind in a sequence.
static void s_challenge_transform(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request,
                                  zuro_http_proxy_negotiation_terminate_fn* on_error,
                                  zuro_http_proxy_negotiation_http_request_forward_fn* on_continue, void* user_data) {
    struct stateful_negotiator* self = negotiator->impl;
    // Checked before the state is touched, so a call that comes too early leaves the negotiator in
    // CONNECT_READY, still able to pick up a challenge.
    if (self->challenge_token == NULL) {
        on_error(request, ZURO_ERROR_HTTP_PROXY_STRATEGY_NTLM_CHALLENGE_TOKEN_MISSING, user_data);
        return;
    }
    if (!s_token_step_may_start(self, request, on_error, user_data)) return;
    struct token_strategy* strategy = self->strategy->impl;
    self->state = CONNECT_SENT;
    int error_code = 0;
    // Points into the stored challenge, which stays owned by the negotiator; the callback may read
    // it only while the call lasts.
    struct zuro_byte_cursor challenge = zuro_byte_cursor_from_string(self->challenge_token);
    struct zuro_string* token = strategy->get_challenge_token(strategy->user_data, &challenge, &error_code);
    s_finish_token_step(self, request, token, error_code, on_error, on_continue, user_data);
}

static int s_capture_challenge(struct zuro_http_proxy_negotiator* negotiator, enum zuro_http_header_block block,
                               const struct zuro_http_header* headers, size_t count) {
    struct stateful_negotiator* self = negotiator->impl;
    // Only a negotiator that has not sent its own CONNECT yet is waiting for a challenge.
    if (self->state != CONNECT_READY || block != ZURO_HTTP_HEADER_BLOCK_MAIN) return ZURO_OP_SUCCESS;
    // Reads just the first matching header of the block and keeps its value whole, scheme
    // included: "Proxy-Authenticate: NTLM abc" stores "NTLM abc", and that is what
    // get_challenge_token receives.
    for (size_t i = 0; i < count; ++i) {
        if (!zuro_byte_cursor_eq_c_str_ignore_case(&headers[i].name, "Proxy-Authenticate")) continue;
        struct zuro_string* challenge = zuro_string_new_from_cursor(self->allocator, &headers[i].value);
        // The old challenge goes only once the new copy exists. If the copy fails, the earlier
        // challenge stays; if there was none, the gap shows later as the missing-token error from
        // s_challenge_transform.
        if (challenge != NULL) {
            zuro_string_destroy_secure(self->challenge_token);
            self->challenge_token = challenge;
        }
        break;
    }
    return ZURO_OP_SUCCESS;
}

// NTLM authenticates a connection, not a single request. The answer to a challenge is valid only
// on the connection that carried it, so the next CONNECT must not go out on a new one.
static enum zuro_http_proxy_negotiation_retry_directive s_retry_on_current_connection(
    struct zuro_http_proxy_negotiator* negotiator) {
    (void)negotiator;
    return ZURO_HPNRD_CURRENT_CONNECTION;
}

static const struct zuro_http_proxy_negotiator_vtable s_negotiate_negotiator_vtable = {
    .connect_request_transform = s_token_transform,
    .on_incoming_headers = s_ignore_headers,
    .on_status = s_stateful_on_status,
    .on_incoming_body = s_ignore_body,
};

static const struct zuro_http_proxy_negotiator_vtable s_ntlm_credential_negotiator_vtable = {
    .connect_request_transform = s_token_transform,
    .on_incoming_headers = s_capture_challenge,
    .on_status = s_stateful_on_status,
    .on_incoming_body = s_ignore_body,
};

// The one leaf kind with a retry directive. A sequence asks for it before the step runs, to learn
// which connection the step needs.
static const struct zuro_http_proxy_negotiator_vtable s_ntlm_negotiator_vtable = {
    .connect_request_transform = s_challenge_transform,
    .on_incoming_headers = s_capture_challenge,
    .on_status = s_stateful_on_status,
    .on_incoming_body = s_ignore_body,
    .get_retry_directive = s_retry_on_current_connection,
};

static struct zuro_http_proxy_negotiator* s_negotiate_create(struct zuro_http_proxy_strategy* strategy,
                                                             struct zuro_allocator* allocator) {
    return s_stateful_negotiator_new(allocator, strategy, &s_negotiate_negotiator_vtable);
}

static struct zuro_http_proxy_negotiator* s_ntlm_credential_create(struct zuro_http_proxy_strategy* strategy,
                                                                   struct zuro_allocator* allocator) {
    return s_stateful_negotiator_new(allocator, strategy, &s_ntlm_credential_negotiator_vtable);
}

static struct zuro_http_proxy_negotiator* s_ntlm_create(struct zuro_http_proxy_strategy* strategy,
                                                        struct zuro_allocator* allocator) {
    return s_stateful_negotiator_new(allocator, strategy, &s_ntlm_negotiator_vtable);
}

static const struct zuro_http_proxy_strategy_vtable s_negotiate_vtable = {s_negotiate_create};
static const struct zuro_http_proxy_strategy_vtable s_ntlm_credential_vtable = {s_ntlm_credential_create};
static const struct zuro_http_proxy_strategy_vtable s_ntlm_vtable = {s_ntlm_create};

// Common constructor of the token kinds. It checks nothing itself: each public constructor first
// makes sure that the callback its own transform will call is there. The type is always TUNNEL, as
// tokens are only ever put on a CONNECT.
static struct zuro_http_proxy_strategy* s_token_strategy_new(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_vtable* vtable, const char* prefix,
    zuro_http_proxy_negotiation_get_token_sync_fn* get_token,
    zuro_http_proxy_negotiation_get_challenge_token_sync_fn* get_challenge_token, void* user_data) {
    struct token_strategy* strategy = zuro_mem_calloc(allocator, 1, sizeof(*strategy));
    if (strategy == NULL) return NULL;
    strategy->allocator = allocator;
    strategy->get_token = get_token;
    strategy->get_challenge_token = get_challenge_token;
    strategy->user_data = user_data;
    strategy->prefix = prefix;
    strategy->base.vtable = vtable;
    strategy->base.impl = strategy;
    strategy->base.proxy_connection_type = ZURO_HTTP_PROXY_TYPE_TUNNEL;
    zuro_ref_count_init(&strategy->base.ref_count, strategy, s_token_strategy_destroy);
    return &strategy->base;
}

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_negotiate(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_tunneling_negotiate_options* options) {
    // get_token is the only callback this kind uses, so without it no CONNECT could be prepared.
    if (allocator == NULL || options == NULL || options->get_token == NULL) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    return s_token_strategy_new(allocator, &s_negotiate_vtable, "Negotiate ", options->get_token, NULL,
                                options->get_token_user_data);
}

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_ntlm_credential(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_tunneling_ntlm_options* options) {
    if (allocator == NULL || options == NULL || options->get_token == NULL) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    return s_token_strategy_new(allocator, &s_ntlm_credential_vtable, "NTLM ", options->get_token,
                                options->get_challenge_token, options->get_challenge_token_user_data);
}

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_ntlm(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_tunneling_ntlm_options* options) {
    // Requires get_challenge_token where the credential kind requires get_token, because
    // s_challenge_transform calls nothing else. get_token may be null here.
    if (allocator == NULL || options == NULL || options->get_challenge_token == NULL) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    return s_token_strategy_new(allocator, &s_ntlm_vtable, "NTLM ", options->get_token, options->get_challenge_token,
                                options->get_challenge_token_user_data);
}

/* Sequence */

struct sequence_strategy {
    struct zuro_allocator* allocator;
    // An owned array with one counted reference per entry. Only the first count entries are
    // filled, and the destroy function relies on that.
    struct zuro_http_proxy_strategy** strategies;
    size_t count;
    struct zuro_http_proxy_strategy base;
};

struct sequence_negotiator {
    struct zuro_allocator* allocator;
    // Kept in the order of the strategies: entry i was made by strategy i. Used entries stay until
    // the whole sequence is destroyed.
    struct zuro_http_proxy_negotiator** negotiators;
    size_t count;
    // The next negotiator to use.
    size_t current_index;
    // The continuations of the CONNECT being prepared.
    zuro_http_proxy_negotiation_terminate_fn* original_on_error;
    zuro_http_proxy_negotiation_http_request_forward_fn* original_on_continue;
    // Overwritten by each transform, so a sequence can prepare only one CONNECT at a time.
    void* original_user_data;
    struct zuro_http_proxy_negotiator base;
};

static void s_sequence_negotiator_destroy(void* object) {
    struct sequence_negotiator* negotiator = object;
    for (size_t i = 0; i < negotiator->count; ++i) zuro_http_proxy_negotiator_release(negotiator->negotiators[i]);
    zuro_mem_release(negotiator->allocator, negotiator->negotiators);
    zuro_mem_release(negotiator->allocator, negotiator);
}

// Passes the call on with the caller's own user_data; the member was given the sequence as its
// user_data so that this function could find it.
static void s_sequence_on_continue(struct zuro_http_message* request, void* user_data) {
    struct sequence_negotiator* self = user_data;
    self->original_on_continue(request, self->original_user_data);
}

static void s_sequence_on_error(struct zuro_http_message* request, int error_code, void* user_data) {
    struct sequence_negotiator* self = user_data;
    // The member's own error code appears only in this log line, because the caller gets one of
    // two general codes. With two members, a failure of the first finds current_index 1, below 2,
    // and is retryable; a failure of the second finds 2 and is final.
    ZURO_LOGF_WARN(ZURO_LS_HTTP_PROXY_NEGOTIATION, "(id=%p) Proxy negotiation step failed with error %d",
                   (void*)&self->base, error_code);
    // While strategies remain, the failure of one step is worth another attempt.
    self->original_on_error(request,
                            self->current_index < self->count ? ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED_RETRYABLE
                                                              : ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED,
                            self->original_user_data);
}

static void s_sequence_transform(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request,
                                 zuro_http_proxy_negotiation_terminate_fn* on_error,
                                 zuro_http_proxy_negotiation_http_request_forward_fn* on_continue, void* user_data) {
    struct sequence_negotiator* self = negotiator->impl;
    self->original_on_error = on_error;
    self->original_on_continue = on_continue;
    self->original_user_data = user_data;
    // All members are used up, so the failure is final and goes straight to the caller.
    if (self->current_index >= self->count) {
        on_error(request, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED, user_data);
        return;
    }
    // The index must move on before the call: the member may fail inside it, and
    // s_sequence_on_error then reads the index to see whether any members remain.
    struct zuro_http_proxy_negotiator* current = self->negotiators[self->current_index++];
    current->vtable->connect_request_transform(current, request, s_sequence_on_error, s_sequence_on_continue, self);
}

// Goes to all members, not just the one whose CONNECT was answered, because an NTLM step that has
// not run yet has to collect its challenge from the response to the step before it. Each member
// decides by its own state whether the headers concern it, and the members' results are not passed
// on.
static int s_sequence_on_headers(struct zuro_http_proxy_negotiator* negotiator, enum zuro_http_header_block block,
                                 const struct zuro_http_header* headers, size_t count) {
    struct sequence_negotiator* self = negotiator->impl;
    for (size_t i = 0; i < self->count; ++i) {
        struct zuro_http_proxy_negotiator* each = self->negotiators[i];
        if (each->vtable->on_incoming_headers != NULL) each->vtable->on_incoming_headers(each, block, headers, count);
    }
    return ZURO_OP_SUCCESS;
}

static int s_sequence_on_status(struct zuro_http_proxy_negotiator* negotiator, int status_code) {
    struct sequence_negotiator* self = negotiator->impl;
    // Members that have not had their turn are in CONNECT_READY and ignore the status, so the
    // refusal of one step does not count against the next.
    for (size_t i = 0; i < self->count; ++i) {
        struct zuro_http_proxy_negotiator* each = self->negotiators[i];
        if (each->vtable->on_status != NULL) each->vtable->on_status(each, status_code);
    }
    return ZURO_OP_SUCCESS;
}

static int s_sequence_on_body(struct zuro_http_proxy_negotiator* negotiator, const struct zuro_byte_cursor* data) {
    struct sequence_negotiator* self = negotiator->impl;
    for (size_t i = 0; i < self->count; ++i) {
        struct zuro_http_proxy_negotiator* each = self->negotiators[i];
        if (each->vtable->on_incoming_body != NULL) each->vtable->on_incoming_body(each, data);
    }
    return ZURO_OP_SUCCESS;
}

// Asks the step about to run, not the one that just failed. With NTLM credential then NTLM, index
// 1 answers "current connection" and the exchange continues in place. With Negotiate then Basic,
// Basic has no directive and yields stop, which here means only that it does not need the old
// connection, so a new one is used.
static enum zuro_http_proxy_negotiation_retry_directive s_sequence_retry_directive(
    struct zuro_http_proxy_negotiator* negotiator) {
    struct sequence_negotiator* self = negotiator->impl;
    if (self->current_index >= self->count) return ZURO_HPNRD_STOP;
    struct zuro_http_proxy_negotiator* next = self->negotiators[self->current_index];
    return zuro_http_proxy_negotiator_get_retry_directive(next) == ZURO_HPNRD_CURRENT_CONNECTION
               ? ZURO_HPNRD_CURRENT_CONNECTION
               : ZURO_HPNRD_NEW_CONNECTION;
}

static const struct zuro_http_proxy_negotiator_vtable s_sequence_negotiator_vtable = {
    .connect_request_transform = s_sequence_transform,
    .on_incoming_headers = s_sequence_on_headers,
    .on_status = s_sequence_on_status,
    .on_incoming_body = s_sequence_on_body,
    .get_retry_directive = s_sequence_retry_directive,
};

// Reads the strategy only during this call and keeps no reference to it. The members that need
// their own strategies take references themselves.
static struct zuro_http_proxy_negotiator* s_sequence_create(struct zuro_http_proxy_strategy* strategy,
                                                            struct zuro_allocator* allocator) {
    struct sequence_strategy* sequence = strategy->impl;
    struct sequence_negotiator* negotiator = zuro_mem_calloc(allocator, 1, sizeof(*negotiator));
    if (negotiator == NULL) return NULL;
    negotiator->allocator = allocator;
    negotiator->base.impl = negotiator;
    negotiator->base.vtable = &s_sequence_negotiator_vtable;
    // Set up while count is still 0, so each failure below can end in a release that frees exactly
    // what exists by then.
    zuro_ref_count_init(&negotiator->base.ref_count, negotiator, s_sequence_negotiator_destroy);
    negotiator->negotiators = zuro_mem_calloc(allocator, sequence->count, sizeof(*negotiator->negotiators));
    if (negotiator->negotiators == NULL) {
        zuro_http_proxy_negotiator_release(&negotiator->base);
        return NULL;
    }
    for (size_t i = 0; i < sequence->count; ++i) {
        struct zuro_http_proxy_negotiator* each =
            zuro_http_proxy_strategy_create_negotiator(sequence->strategies[i], allocator);
        if (each == NULL) {
            zuro_http_proxy_negotiator_release(&negotiator->base);
            return NULL;
        }
        // The count grows only after a success. If the third of three members cannot be created,
        // count is 2 and the release frees the first two.
        negotiator->negotiators[negotiator->count++] = each;
    }
    return &negotiator->base;
}

static const struct zuro_http_proxy_strategy_vtable s_sequence_vtable = {s_sequence_create};

static void s_sequence_strategy_destroy(void* object) {
    struct sequence_strategy* strategy = object;
    for (size_t i = 0; i < strategy->count; ++i) zuro_http_proxy_strategy_release(strategy->strategies[i]);
    zuro_mem_release(strategy->allocator, strategy->strategies);
    zuro_mem_release(strategy->allocator, strategy);
}

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_sequence(
    struct zuro_allocator* allocator, struct zuro_http_proxy_strategy* const* strategies, size_t count) {
    if (allocator == NULL || strategies == NULL || count == 0) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    // The whole list is checked before anything is allocated or acquired, so a bad entry leaves
    // nothing to undo. The type check also matters at run time: forwarding negotiators have no
    // connect_request_transform, and s_sequence_transform calls that entry without testing it. A
    // sequence is itself a tunnelling strategy and so passes.
    for (size_t i = 0; i < count; ++i) {
        // Each step prepares one CONNECT: only tunnelling strategies can take part.
        if (strategies[i] == NULL || strategies[i]->proxy_connection_type != ZURO_HTTP_PROXY_TYPE_TUNNEL) {
            zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            return NULL;
        }
    }
    struct sequence_strategy* strategy = zuro_mem_calloc(allocator, 1, sizeof(*strategy));
    if (strategy == NULL) return NULL;
    strategy->allocator = allocator;
    strategy->base.vtable = &s_sequence_vtable;
    strategy->base.impl = strategy;
    strategy->base.proxy_connection_type = ZURO_HTTP_PROXY_TYPE_TUNNEL;
    zuro_ref_count_init(&strategy->base.ref_count, strategy, s_sequence_strategy_destroy);
    strategy->strategies = zuro_mem_calloc(allocator, count, sizeof(*strategy->strategies));
    if (strategy->strategies == NULL) {
        zuro_http_proxy_strategy_release(&strategy->base);
        return NULL;
    }
    // Takes a reference of its own on each strategy and copies the pointers, so the caller may
    // drop both its array and its references afterwards. A strategy listed twice is acquired twice
    // and released twice.
    for (size_t i = 0; i < count; ++i) strategy->strategies[strategy->count++] = zuro_http_proxy_strategy_acquire(strategies[i]);
    return &strategy->base;
}

/* Reference counting and dispatch */

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_acquire(struct zuro_http_proxy_strategy* strategy) {
    // Null passes through unchanged, which s_stateful_negotiator_new relies on when it is given no
    // strategy.
    if (strategy != NULL) zuro_ref_count_acquire(&strategy->ref_count);
    return strategy;
}

void zuro_http_proxy_strategy_release(struct zuro_http_proxy_strategy* strategy) {
    if (strategy != NULL) zuro_ref_count_release(&strategy->ref_count);
}

struct zuro_http_proxy_negotiator* zuro_http_proxy_strategy_create_negotiator(struct zuro_http_proxy_strategy* strategy,
                                                                              struct zuro_allocator* allocator) {
    if (strategy == NULL || allocator == NULL) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    // The new negotiator belongs to the caller, who gives it up with
    // zuro_http_proxy_negotiator_release. A null result means that the kind's create function
    // failed.
    return strategy->vtable->create_negotiator(strategy, allocator);
}

struct zuro_http_proxy_negotiator* zuro_http_proxy_negotiator_acquire(struct zuro_http_proxy_negotiator* negotiator) {
    if (negotiator != NULL) zuro_ref_count_acquire(&negotiator->ref_count);
    return negotiator;
}

void zuro_http_proxy_negotiator_release(struct zuro_http_proxy_negotiator* negotiator) {
    if (negotiator != NULL) zuro_ref_count_release(&negotiator->ref_count);
}

enum zuro_http_proxy_negotiation_retry_directive zuro_http_proxy_negotiator_get_retry_directive(
    struct zuro_http_proxy_negotiator* negotiator) {
    // A kind without the callback wants no retry of its own, so null entries in the vtables above
    // mean stop.
    if (negotiator == NULL || negotiator->vtable->get_retry_directive == NULL) return ZURO_HPNRD_STOP;
    return negotiator->vtable->get_retry_directive(negotiator);
}
