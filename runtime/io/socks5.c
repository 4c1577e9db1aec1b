#include "runtime/io/socks5.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/io/io.h"
#include "runtime/io/l4_proxy.h"

#define SOCKS_VERSION 5
#define AUTH_VERSION 1
#define METHOD_NO_AUTHENTICATION 0x00
#define METHOD_USERNAME_PASSWORD 0x02
#define METHOD_NONE_ACCEPTABLE 0xFF
#define COMMAND_CONNECT 0x01
#define ADDRESS_IPV4 0x01
#define ADDRESS_DOMAIN_NAME 0x03
#define ADDRESS_IPV6 0x04
#define MAX_FIELD_LENGTH 255

struct socks5_config {
    struct zuro_byte_buf username;
    struct zuro_byte_buf password;
};

enum socks5_phase {
    SOCKS5_GREETING,
    SOCKS5_METHOD_REPLY,
    SOCKS5_AUTH_REPLY,
    SOCKS5_CONNECT_REPLY,
};

// One negotiation. Replies may arrive in pieces: they are gathered until complete.
struct socks5_negotiation {
    struct zuro_allocator* allocator;
    struct socks5_config* config;
    struct zuro_string* target_host;
    uint32_t target_port;
    enum socks5_phase phase;
    uint8_t reply[4 + 1 + MAX_FIELD_LENGTH + 2];
    size_t reply_length;
};

static int s_fail(struct zuro_l4_proxy_step* step, int error) {
    ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKS5, "static: SOCKS5 negotiation failed, error %d (%s)", error, zuro_error_name(error));
    step->state = ZURO_L4_PROXY_FAILED;
    step->error_code = error;
    return zuro_raise_error(error);
}

static void s_write_connect_request(struct socks5_negotiation* negotiation, struct zuro_byte_buf* out) {
    struct zuro_byte_cursor host = zuro_byte_cursor_from_string(negotiation->target_host);
    zuro_byte_buf_write_u8(out, SOCKS_VERSION);
    zuro_byte_buf_write_u8(out, COMMAND_CONNECT);
    zuro_byte_buf_write_u8(out, 0);
    // The proxy resolves the name: the client need not know the target's address.
    zuro_byte_buf_write_u8(out, ADDRESS_DOMAIN_NAME);
    zuro_byte_buf_write_u8(out, (uint8_t)host.len);
    zuro_byte_buf_write_from_whole_cursor(out, host);
    zuro_byte_buf_write_be16(out, (uint16_t)negotiation->target_port);
    negotiation->phase = SOCKS5_CONNECT_REPLY;
}

// Bytes the reply of the current phase needs in all, as far as the bytes gathered tell (0: not known yet).
static size_t s_reply_length(const struct socks5_negotiation* negotiation) {
    if (negotiation->phase != SOCKS5_CONNECT_REPLY) return 2;
    if (negotiation->reply_length < 5) return 5;
    switch (negotiation->reply[3]) {
        case ADDRESS_IPV4:
            return 4 + 4 + 2;
        case ADDRESS_IPV6:
            return 4 + 16 + 2;
        case ADDRESS_DOMAIN_NAME:
            return 4 + 1 + negotiation->reply[4] + 2;
        default:
            return 0;
    }
}

static int s_process(struct zuro_l4_proxy_handler* handler, struct zuro_l4_proxy_step* step) {
    struct socks5_negotiation* negotiation = handler->impl;
    struct socks5_config* config = negotiation->config;
    if (negotiation->phase == SOCKS5_GREETING) {
        bool with_password = config->username.len > 0;
        zuro_byte_buf_write_u8(step->output, SOCKS_VERSION);
        zuro_byte_buf_write_u8(step->output, with_password ? 2 : 1);
        zuro_byte_buf_write_u8(step->output, METHOD_NO_AUTHENTICATION);
        if (with_password) zuro_byte_buf_write_u8(step->output, METHOD_USERNAME_PASSWORD);
        negotiation->phase = SOCKS5_METHOD_REPLY;
        return ZURO_OP_SUCCESS;
    }
    if (step->input == NULL) return ZURO_OP_SUCCESS;
    // Take only what the reply needs: anything after it would be data the proxy must not send yet.
    for (;;) {
        size_t wanted = s_reply_length(negotiation);
        if (wanted == 0) return s_fail(step, ZURO_IO_SOCKS5_PROTOCOL_FAILURE);
        if (negotiation->reply_length >= wanted) break;
        if (step->input->len == 0) return ZURO_OP_SUCCESS;
        negotiation->reply[negotiation->reply_length++] = *step->input->ptr;
        zuro_byte_cursor_advance(step->input, 1);
    }
    const uint8_t* reply = negotiation->reply;
    negotiation->reply_length = 0;
    switch (negotiation->phase) {
        case SOCKS5_METHOD_REPLY:
            if (reply[0] != SOCKS_VERSION) return s_fail(step, ZURO_IO_SOCKS5_PROTOCOL_VERSION_MISMATCH);
            if (reply[1] == METHOD_NONE_ACCEPTABLE) return s_fail(step, ZURO_IO_SOCKS5_NO_ACCEPTABLE_METHODS);
            if (reply[1] == METHOD_USERNAME_PASSWORD && config->username.len > 0) {
                zuro_byte_buf_write_u8(step->output, AUTH_VERSION);
                zuro_byte_buf_write_u8(step->output, (uint8_t)config->username.len);
                zuro_byte_buf_write_from_whole_cursor(step->output, zuro_byte_cursor_from_buf(&config->username));
                zuro_byte_buf_write_u8(step->output, (uint8_t)config->password.len);
                zuro_byte_buf_write_from_whole_cursor(step->output, zuro_byte_cursor_from_buf(&config->password));
                negotiation->phase = SOCKS5_AUTH_REPLY;
                return ZURO_OP_SUCCESS;
            }
            if (reply[1] != METHOD_NO_AUTHENTICATION) return s_fail(step, ZURO_IO_SOCKS5_UNEXPECTED_METHOD_ID);
            s_write_connect_request(negotiation, step->output);
            return ZURO_OP_SUCCESS;
        case SOCKS5_AUTH_REPLY:
            if (reply[0] != AUTH_VERSION) return s_fail(step, ZURO_IO_SOCKS5_SUBNEGOTIATION_VERSION_MISMATCH);
            if (reply[1] != 0) return s_fail(step, ZURO_IO_SOCKS5_SUBNEGOTIATION_REJECTED);
            s_write_connect_request(negotiation, step->output);
            return ZURO_OP_SUCCESS;
        case SOCKS5_CONNECT_REPLY:
            if (reply[0] != SOCKS_VERSION) return s_fail(step, ZURO_IO_SOCKS5_PROTOCOL_VERSION_MISMATCH);
            if (reply[1] != 0) {
                ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKS5, "static: SOCKS5 proxy refused the connection, reply %d", reply[1]);
                return s_fail(step, ZURO_IO_SOCKS5_CONNECT_REQUEST_FAILED);
            }
            step->state = ZURO_L4_PROXY_SUCCEEDED;
            return ZURO_OP_SUCCESS;
        default:
            return s_fail(step, ZURO_IO_SOCKS5_INTERNAL_FAILURE);
    }
}

static void s_destroy(struct zuro_l4_proxy_handler* handler) {
    struct socks5_negotiation* negotiation = handler->impl;
    zuro_string_destroy(negotiation->target_host);
    zuro_mem_release(negotiation->allocator, negotiation);
}

static const struct zuro_l4_proxy_protocol_vtable s_socks5_vtable = {
    .process = s_process,
    .destroy = s_destroy,
};

static struct zuro_l4_proxy_handler* s_new_handler(struct zuro_l4_proxy_options* options,
                                                   const struct zuro_l4_proxy_handler_factory_args* args) {
    if (args->host.len == 0 || args->host.len > MAX_FIELD_LENGTH || args->port > UINT16_MAX) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKS5, "static: SOCKS5 cannot carry a target host of %zu bytes or port %u",
                        args->host.len, args->port);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct socks5_negotiation* negotiation = zuro_mem_calloc(options->allocator, 1, sizeof(*negotiation));
    if (negotiation == NULL) return NULL;
    negotiation->allocator = options->allocator;
    negotiation->config = options->impl;
    negotiation->target_port = args->port;
    negotiation->target_host = zuro_string_new_from_cursor(options->allocator, &args->host);
    struct zuro_l4_proxy_handler* handler =
        negotiation->target_host == NULL
            ? NULL
            : zuro_l4_proxy_handler_new(options->allocator, &s_socks5_vtable, negotiation, options, args);
    if (handler == NULL) {
        zuro_string_destroy(negotiation->target_host);
        zuro_mem_release(options->allocator, negotiation);
    }
    return handler;
}

static void s_destroy_config(struct zuro_l4_proxy_options* options) {
    struct socks5_config* config = options->impl;
    zuro_byte_buf_clean_up_secure(&config->username);
    zuro_byte_buf_clean_up_secure(&config->password);
    zuro_mem_release(options->allocator, config);
}

struct zuro_l4_proxy_options* zuro_socks5_proxy_options_new(struct zuro_allocator* allocator,
                                                            struct zuro_byte_cursor host, uint32_t port,
                                                            uint32_t negotiation_timeout_ms,
                                                            struct zuro_byte_cursor username,
                                                            struct zuro_byte_cursor password) {
    if (username.len > MAX_FIELD_LENGTH || password.len > MAX_FIELD_LENGTH || host.len == 0) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct socks5_config* config = zuro_mem_calloc(allocator, 1, sizeof(*config));
    if (config == NULL) return NULL;
    if (zuro_byte_buf_init_copy_from_cursor(&config->username, allocator, username) ||
        zuro_byte_buf_init_copy_from_cursor(&config->password, allocator, password)) {
        zuro_byte_buf_clean_up_secure(&config->username);
        zuro_mem_release(allocator, config);
        return NULL;
    }
    struct zuro_l4_proxy_options* options = zuro_l4_proxy_options_new(allocator, s_new_handler, host, port,
                                                                      negotiation_timeout_ms, config, s_destroy_config);
    if (options == NULL) {
        zuro_byte_buf_clean_up_secure(&config->username);
        zuro_byte_buf_clean_up_secure(&config->password);
        zuro_mem_release(allocator, config);
    }
    return options;
}
