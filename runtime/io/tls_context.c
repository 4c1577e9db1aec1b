// The platform-neutral TLS front-end: context and connection options, contexts over the system's TLS
// library, client TLS on a channel and the ALPN handler.

#include <string.h>

#include "compat/tls/tls_session.h"
#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/io/channel.h"
#include "runtime/io/io.h"
#include "runtime/io/pem.h"
#include "runtime/io/tls.h"
#include "runtime/io/tls_context_impl.h"

#define MAX_ALPN_NAMES 4
#define ALPN_BUFFER_SIZE 128

void zuro_tls_ctx_options_init_default_client(struct zuro_tls_ctx_options* options, struct zuro_allocator* allocator) {
    memset(options, 0, sizeof(*options));
    options->allocator = allocator;
    options->minimum_tls_version = ZURO_IO_TLS_VER_SYS_DEFAULTS;
    options->cipher_pref = ZURO_IO_TLS_CIPHER_PREF_SYSTEM_DEFAULT;
    options->max_fragment_size = g_zuro_channel_max_fragment_size;
    options->verify_peer = true;
}

void zuro_tls_ctx_options_clean_up(struct zuro_tls_ctx_options* options) {
    if (options->ca_file.allocator != NULL) zuro_byte_buf_clean_up(&options->ca_file);
    zuro_string_destroy(options->ca_path);
    zuro_string_destroy(options->alpn_list);
    if (options->certificate.allocator != NULL) zuro_byte_buf_clean_up(&options->certificate);
    if (options->private_key.allocator != NULL) zuro_byte_buf_clean_up_secure(&options->private_key);
    memset(options, 0, sizeof(*options));
}

void zuro_tls_ctx_options_set_verify_peer(struct zuro_tls_ctx_options* options, bool verify_peer) {
    options->verify_peer = verify_peer;
}

void zuro_tls_ctx_options_set_minimum_tls_version(struct zuro_tls_ctx_options* options,
                                                  enum zuro_tls_versions minimum_tls_version) {
    options->minimum_tls_version = minimum_tls_version;
}

int zuro_tls_ctx_options_set_alpn_list(struct zuro_tls_ctx_options* options, const char* alpn_list) {
    struct zuro_string* copy = zuro_string_new_from_c_str(options->allocator, alpn_list);
    if (copy == NULL) return ZURO_OP_ERR;
    zuro_string_destroy(options->alpn_list);
    options->alpn_list = copy;
    return ZURO_OP_SUCCESS;
}

int zuro_tls_ctx_options_override_default_trust_store(struct zuro_tls_ctx_options* options,
                                                      const struct zuro_byte_cursor* ca_file) {
    if (options->ca_file.allocator != NULL) zuro_byte_buf_clean_up(&options->ca_file);
    return zuro_byte_buf_init_copy_from_cursor(&options->ca_file, options->allocator, *ca_file);
}

int zuro_tls_ctx_options_override_default_trust_store_from_path(struct zuro_tls_ctx_options* options,
                                                                const char* ca_path, const char* ca_file) {
    if (ca_path != NULL) {
        struct zuro_string* copy = zuro_string_new_from_c_str(options->allocator, ca_path);
        if (copy == NULL) return ZURO_OP_ERR;
        zuro_string_destroy(options->ca_path);
        options->ca_path = copy;
    }
    if (ca_file != NULL) {
        if (options->ca_file.allocator != NULL) zuro_byte_buf_clean_up(&options->ca_file);
        if (zuro_byte_buf_init_from_file(&options->ca_file, options->allocator, ca_file)) return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_tls_ctx_options_init_client_mtls(struct zuro_tls_ctx_options* options, struct zuro_allocator* allocator,
                                          const struct zuro_byte_cursor* certificate,
                                          const struct zuro_byte_cursor* private_key) {
    zuro_tls_ctx_options_init_default_client(options, allocator);
    if (zuro_byte_buf_init_copy_from_cursor(&options->certificate, allocator, *certificate) ||
        zuro_byte_buf_init_copy_from_cursor(&options->private_key, allocator, *private_key)) {
        zuro_tls_ctx_options_clean_up(options);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

static void s_tls_ctx_destroy(void* object) {
    struct zuro_tls_ctx* ctx = object;
    struct zuro_tls_ctx_impl* impl = ctx->impl;
    compat_tls_context_free(impl->system_context);
    zuro_string_destroy(impl->alpn_list);
    zuro_mem_release(ctx->alloc, impl);
    zuro_mem_release(ctx->alloc, ctx);
}

static int s_map_context_error(enum compat_tls_context_error error) {
    switch (error) {
        case COMPAT_TLS_CONTEXT_BAD_CA:
        case COMPAT_TLS_CONTEXT_BAD_CERTIFICATE:
        case COMPAT_TLS_CONTEXT_BAD_KEY:
            return ZURO_IO_FILE_VALIDATION_FAILURE;
        case COMPAT_TLS_CONTEXT_UNSUPPORTED_VERSION:
            return ZURO_IO_TLS_VERSION_UNSUPPORTED;
        default:
            return ZURO_IO_TLS_CTX_ERROR;
    }
}

struct zuro_tls_ctx* zuro_tls_client_ctx_new(struct zuro_allocator* alloc, const struct zuro_tls_ctx_options* options) {
    if (options->cipher_pref != ZURO_IO_TLS_CIPHER_PREF_SYSTEM_DEFAULT) {
        zuro_raise_error(ZURO_IO_TLS_CIPHER_PREF_UNSUPPORTED);
        return NULL;
    }
    struct compat_tls_context_config config = {
        .verify_peer = options->verify_peer,
        .minimum_tls_version =
            options->minimum_tls_version == ZURO_IO_TLS_VER_SYS_DEFAULTS ? 0 : (int)options->minimum_tls_version,
        .ca_pem = options->ca_file.allocator != NULL ? options->ca_file.buffer : NULL,
        .ca_pem_length = options->ca_file.len,
        .ca_directory = options->ca_path != NULL ? zuro_string_c_str(options->ca_path) : NULL,
        .certificate_pem = options->certificate.allocator != NULL ? options->certificate.buffer : NULL,
        .certificate_pem_length = options->certificate.len,
        .private_key_pem = options->private_key.allocator != NULL ? options->private_key.buffer : NULL,
        .private_key_pem_length = options->private_key.len,
    };
    if (options->ca_file.allocator != NULL) {
        // A trust store must hold certificates; anything else is a configuration mistake worth naming.
        struct zuro_array_list objects;
        if (zuro_pem_objects_init_from_file_contents(&objects, alloc, zuro_byte_cursor_from_buf(&options->ca_file))) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: no certificates found, error %s",
                            zuro_error_name(zuro_last_error()));
            zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
            return NULL;
        }
        size_t certificates = 0;
        for (size_t i = 0; i < zuro_array_list_length(&objects); ++i) {
            struct zuro_pem_object* object = NULL;
            zuro_array_list_get_at_ptr(&objects, (void**)&object, i);
            if (object->type == ZURO_PEM_TYPE_X509 || object->type == ZURO_PEM_TYPE_X509_OLD ||
                object->type == ZURO_PEM_TYPE_X509_TRUSTED) {
                ++certificates;
            }
        }
        zuro_pem_objects_clean_up(&objects);
        if (certificates == 0) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: no certificates found, error %s", "no certificate block");
            zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
            return NULL;
        }
        ZURO_LOGF_INFO(ZURO_LS_IO_PKI, "static: loading %zu certificates in cert chain for use as a CA", certificates);
    }
    if (options->minimum_tls_version == ZURO_IO_SSLv3) {
        zuro_raise_error(ZURO_IO_TLS_VERSION_UNSUPPORTED);
        return NULL;
    }
    enum compat_tls_context_error error = COMPAT_TLS_CONTEXT_OK;
    struct compat_tls_context* system_context = compat_tls_context_new(&config, &error);
    if (system_context == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to create the TLS context (%d)", (int)error);
        zuro_raise_error(s_map_context_error(error));
        return NULL;
    }
    struct zuro_tls_ctx* ctx = zuro_mem_calloc(alloc, 1, sizeof(*ctx));
    ctx->alloc = alloc;
    struct zuro_tls_ctx_impl* impl = zuro_mem_calloc(alloc, 1, sizeof(*impl));
    impl->system_context = system_context;
    if (options->alpn_list != NULL) impl->alpn_list = zuro_string_new_from_string(alloc, options->alpn_list);
    ctx->impl = impl;
    zuro_ref_count_init(&ctx->ref_count, ctx, s_tls_ctx_destroy);
    return ctx;
}

struct zuro_tls_ctx* zuro_tls_ctx_acquire(struct zuro_tls_ctx* ctx) {
    if (ctx != NULL) zuro_ref_count_acquire(&ctx->ref_count);
    return ctx;
}

void zuro_tls_ctx_release(struct zuro_tls_ctx* ctx) {
    if (ctx != NULL) zuro_ref_count_release(&ctx->ref_count);
}

void zuro_tls_connection_options_init_from_ctx(struct zuro_tls_connection_options* conn_options,
                                               struct zuro_tls_ctx* ctx) {
    memset(conn_options, 0, sizeof(*conn_options));
    conn_options->ctx = zuro_tls_ctx_acquire(ctx);
    conn_options->timeout_ms = ZURO_TLS_DEFAULT_HANDSHAKE_TIMEOUT_MS;
}

int zuro_tls_connection_options_copy(struct zuro_tls_connection_options* to,
                                     const struct zuro_tls_connection_options* from) {
    *to = *from;
    to->alpn_list = NULL;
    to->server_name = NULL;
    to->ctx = zuro_tls_ctx_acquire(from->ctx);
    if (from->alpn_list != NULL) to->alpn_list = zuro_string_new_from_string(from->alpn_list->allocator, from->alpn_list);
    if (from->server_name != NULL) {
        to->server_name = zuro_string_new_from_string(from->server_name->allocator, from->server_name);
    }
    if ((from->alpn_list != NULL && to->alpn_list == NULL) || (from->server_name != NULL && to->server_name == NULL)) {
        zuro_tls_connection_options_clean_up(to);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

void zuro_tls_connection_options_clean_up(struct zuro_tls_connection_options* connection_options) {
    zuro_tls_ctx_release(connection_options->ctx);
    zuro_string_destroy(connection_options->alpn_list);
    zuro_string_destroy(connection_options->server_name);
    memset(connection_options, 0, sizeof(*connection_options));
}

void zuro_tls_connection_options_set_callbacks(struct zuro_tls_connection_options* conn_options,
                                               zuro_tls_on_negotiation_result_fn* on_negotiation_result,
                                               zuro_tls_on_data_read_fn* on_data_read, zuro_tls_on_error_fn* on_error,
                                               void* user_data) {
    conn_options->on_negotiation_result = on_negotiation_result;
    conn_options->on_data_read = on_data_read;
    conn_options->on_error = on_error;
    conn_options->user_data = user_data;
}

int zuro_tls_connection_options_set_server_name(struct zuro_tls_connection_options* conn_options,
                                                struct zuro_allocator* allocator,
                                                const struct zuro_byte_cursor* server_name) {
    // Names this long cannot be a host name (255 is the DNS limit); refuse them before any handshake.
    if (server_name->len > ZURO_TLS_MAX_SERVER_NAME_LENGTH) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: server name of %zu bytes refused; at most %d are allowed",
                        server_name->len, ZURO_TLS_MAX_SERVER_NAME_LENGTH);
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_string* copy = zuro_string_new_from_cursor(allocator, server_name);
    if (copy == NULL) return ZURO_OP_ERR;
    zuro_string_destroy(conn_options->server_name);
    conn_options->server_name = copy;
    return ZURO_OP_SUCCESS;
}

int zuro_tls_connection_options_set_alpn_list(struct zuro_tls_connection_options* conn_options,
                                              struct zuro_allocator* allocator, const char* alpn_list) {
    struct zuro_string* copy = zuro_string_new_from_c_str(allocator, alpn_list);
    if (copy == NULL) return ZURO_OP_ERR;
    zuro_string_destroy(conn_options->alpn_list);
    conn_options->alpn_list = copy;
    return ZURO_OP_SUCCESS;
}

int zuro_tls_alpn_list_to_wire(const char* alpn_list, uint8_t* out, size_t capacity, size_t* out_length) {
    *out_length = 0;
    struct zuro_byte_cursor list = zuro_byte_cursor_from_c_str(alpn_list);
    struct zuro_byte_cursor name;
    memset(&name, 0, sizeof(name));
    size_t count = 0;
    size_t length = 0;
    size_t limit = capacity < ALPN_BUFFER_SIZE ? capacity : ALPN_BUFFER_SIZE;
    while (zuro_byte_cursor_next_split(&list, ';', &name)) {
        if (name.len == 0) continue;
        if (++count > MAX_ALPN_NAMES || name.len > 255 || length + 1 + name.len > limit) {
            *out_length = 0;
            return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
        }
        out[length++] = (uint8_t)name.len;
        memcpy(out + length, name.ptr, name.len);
        length += name.len;
    }
    *out_length = length;
    return ZURO_OP_SUCCESS;
}

int zuro_channel_setup_client_tls(struct zuro_channel_slot* right_of_slot,
                                  struct zuro_tls_connection_options* tls_options) {
    ZURO_FATAL_ASSERT(right_of_slot != NULL);
    struct zuro_channel* channel = right_of_slot->channel;
    struct zuro_channel_slot* tls_slot = zuro_channel_slot_new(channel);
    struct zuro_channel_handler* handler = zuro_tls_client_handler_new(right_of_slot->alloc, tls_options, tls_slot);
    if (handler == NULL) {
        zuro_mem_release(tls_slot->alloc, tls_slot);
        return ZURO_OP_ERR;
    }
    zuro_channel_slot_insert_right(right_of_slot, tls_slot);
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: Setting up client TLS with handler %p on slot %p", (void*)channel,
                    (void*)handler, (void*)tls_slot);
    if (zuro_channel_slot_set_handler(tls_slot, handler)) return ZURO_OP_ERR;
    return zuro_tls_client_handler_start_negotiation(handler);
}

struct alpn_handler {
    struct zuro_channel_handler handler;
    zuro_tls_on_protocol_negotiated* on_protocol_negotiated;
    void* user_data;
};

static int s_alpn_process_read_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                       struct zuro_io_message* message) {
    if (message->message_tag != ZURO_TLS_NEGOTIATED_PROTOCOL_MESSAGE) {
        return zuro_raise_error(ZURO_IO_MISSING_ALPN_MESSAGE);
    }
    struct alpn_handler* alpn = handler->impl;
    struct zuro_tls_negotiated_protocol_message* protocol_message = (void*)message->message_data.buffer;
    struct zuro_channel_slot* new_slot = zuro_channel_slot_new(slot->channel);
    struct zuro_channel_handler* new_handler =
        alpn->on_protocol_negotiated(new_slot, &protocol_message->protocol, alpn->user_data);
    if (new_handler == NULL) {
        zuro_mem_release(new_slot->alloc, new_slot);
        return zuro_raise_error(ZURO_IO_UNHANDLED_ALPN_PROTOCOL_MESSAGE);
    }
    zuro_channel_slot_replace(slot, new_slot);
    zuro_channel_slot_set_handler(new_slot, new_handler);
    zuro_mem_release(message->allocator, message);
    return ZURO_OP_SUCCESS;
}

static int s_alpn_shutdown(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                           enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    (void)handler;
    return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
}

static size_t s_alpn_initial_window_size(struct zuro_channel_handler* handler) {
    (void)handler;
    return sizeof(struct zuro_tls_negotiated_protocol_message);
}

static size_t s_alpn_message_overhead(struct zuro_channel_handler* handler) {
    (void)handler;
    return 0;
}

static void s_alpn_destroy(struct zuro_channel_handler* handler) {
    zuro_mem_release(handler->alloc, handler->impl);
}

static const struct zuro_channel_handler_vtable s_alpn_vtable = {
    .process_read_message = s_alpn_process_read_message,
    .shutdown = s_alpn_shutdown,
    .initial_window_size = s_alpn_initial_window_size,
    .message_overhead = s_alpn_message_overhead,
    .destroy = s_alpn_destroy,
};

struct zuro_channel_handler* zuro_tls_alpn_handler_new(struct zuro_allocator* allocator,
                                                       zuro_tls_on_protocol_negotiated on_protocol_negotiated,
                                                       void* user_data) {
    struct alpn_handler* alpn = zuro_mem_calloc(allocator, 1, sizeof(*alpn));
    alpn->handler.vtable = &s_alpn_vtable;
    alpn->handler.alloc = allocator;
    alpn->handler.impl = alpn;
    alpn->on_protocol_negotiated = on_protocol_negotiated;
    alpn->user_data = user_data;
    return &alpn->handler;
}

void zuro_tls_init_static_state(struct zuro_allocator* alloc) {
    (void)alloc;
    ZURO_LOGF_INFO(ZURO_LS_IO_TLS, "static: Initializing TLS using OpenSSL.");
}

void zuro_tls_clean_up_static_state(void) {}

bool zuro_tls_is_alpn_available(void) {
    return true;
}

const char* zuro_tls_get_version_name(enum zuro_tls_versions version) {
    switch (version) {
        case ZURO_IO_SSLv3:
            return "SSLv3";
        case ZURO_IO_TLSv1:
            return "TLS1.0";
        case ZURO_IO_TLSv1_1:
            return "TLS1.1";
        case ZURO_IO_TLSv1_2:
            return "TLS1.2";
        case ZURO_IO_TLSv1_3:
            return "TLS1.3";
        case ZURO_IO_TLS_VER_SYS_DEFAULTS:
            return "system defaults";
        default:
            return "unrecognized";
    }
}

bool zuro_error_code_is_tls(int error_code) {
    switch (error_code) {
        case ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE:
        case ZURO_IO_TLS_ERROR_NOT_NEGOTIATED:
        case ZURO_IO_TLS_ERROR_WRITE_FAILURE:
        case ZURO_IO_TLS_ERROR_ALERT_RECEIVED:
        case ZURO_IO_TLS_CTX_ERROR:
        case ZURO_IO_TLS_VERSION_UNSUPPORTED:
        case ZURO_IO_TLS_CIPHER_PREF_UNSUPPORTED:
        case ZURO_IO_TLS_NEGOTIATION_TIMEOUT:
        case ZURO_IO_TLS_ALERT_NOT_GRACEFUL:
        case ZURO_IO_TLS_DIGEST_ALGORITHM_UNSUPPORTED:
        case ZURO_IO_TLS_SIGNATURE_ALGORITHM_UNSUPPORTED:
        case ZURO_IO_TLS_ERROR_READ_FAILURE:
            return true;
        default:
            return error_code >= ZURO_IO_TLS_UNKNOWN_ROOT_CERTIFICATE && error_code <= ZURO_IO_TLS_HOST_NAME_MISMATCH;
    }
}
