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
#include "runtime/io/system_cert_path.h"
#include "runtime/io/tls.h"
#include "runtime/io/tls_context_impl.h"

// Non-empty names allowed in one ALPN list. zuro_tls_alpn_list_to_wire refuses a list with a fifth
// name as a whole instead of cutting it short.
#define MAX_ALPN_NAMES 4
// Caps the wire form even when the caller's buffer is larger. The cap includes the length byte
// before each name, so a lone name can have at most 127 bytes.
#define ALPN_BUFFER_SIZE 128

// Overwrites the whole record without releasing anything, so options that already hold strings or
// buffers must go through zuro_tls_ctx_options_clean_up first. The zeroing also gives each buffer
// a NULL allocator, which the rest of this code reads as "not set".
void zuro_tls_ctx_options_init_default_client(struct zuro_tls_ctx_options* options, struct zuro_allocator* allocator) {
    memset(options, 0, sizeof(*options));
    options->allocator = allocator;
    options->minimum_tls_version = ZURO_IO_TLS_VER_SYS_DEFAULTS;
    options->cipher_pref = ZURO_IO_TLS_CIPHER_PREF_SYSTEM_DEFAULT;
    // The global is read once, here; changing it later does not reach options that are already
    // initialized.
    options->max_fragment_size = g_zuro_channel_max_fragment_size;
    options->verify_peer = true;
}

// A buffer is cleaned up only if its allocator is set, since a zeroed buffer was never filled. The
// private key goes through the secure variant, unlike the certificate and CA texts, which are not
// secret.
void zuro_tls_ctx_options_clean_up(struct zuro_tls_ctx_options* options) {
    if (options->ca_file.allocator != NULL) zuro_byte_buf_clean_up(&options->ca_file);
    zuro_string_destroy(options->ca_path);
    zuro_string_destroy(options->alpn_list);
    if (options->certificate.allocator != NULL) zuro_byte_buf_clean_up(&options->certificate);
    if (options->private_key.allocator != NULL) zuro_byte_buf_clean_up_secure(&options->private_key);
    // Clears the freed pointers, so a second clean-up finds no buffer to free. The allocator is
    // cleared too, so the options need an init function before their setters can be used again.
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
    // The copy is made before the old list is destroyed, so a failed copy leaves the earlier
    // setting in place. The list is stored as written; its names are not checked here.
    struct zuro_string* copy = zuro_string_new_from_c_str(options->allocator, alpn_list);
    if (copy == NULL) return ZURO_OP_ERR;
    zuro_string_destroy(options->alpn_list);
    options->alpn_list = copy;
    return ZURO_OP_SUCCESS;
}

int zuro_tls_ctx_options_override_default_trust_store(struct zuro_tls_ctx_options* options,
                                                      const struct zuro_byte_cursor* ca_file) {
    // The old text has to go first because the init call below overwrites the buffer record. For
    // that reason the ca_file cursor must not point into the text these options already hold.
    if (options->ca_file.allocator != NULL) zuro_byte_buf_clean_up(&options->ca_file);
    return zuro_byte_buf_init_copy_from_cursor(&options->ca_file, options->allocator, *ca_file);
}

// Either argument may be NULL, which leaves that setting as it was. The two are applied in turn:
// when the file cannot be read, a directory given in the same call stays set.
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

// Starts from the client defaults, so peer verification is on and whatever the options held before
// is overwritten, not freed. After a failure the options are zeroed again and own nothing, even if
// the certificate had already been copied.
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

int zuro_tls_ctx_options_init_default_server(struct zuro_tls_ctx_options* options, struct zuro_allocator* allocator,
                                            const struct zuro_byte_cursor* certificate,
                                            const struct zuro_byte_cursor* private_key) {
    // Reuses the client function for the copying and its clean-up on failure; only the
    // verification default differs between the two roles.
    if (zuro_tls_ctx_options_init_client_mtls(options, allocator, certificate, private_key)) return ZURO_OP_ERR;
    // A server asks its clients for certificates only when told to.
    options->verify_peer = false;
    return ZURO_OP_SUCCESS;
}

// Takes file paths where zuro_tls_ctx_options_init_default_server takes texts, with the same
// outcome: verification off, and zeroed options if either file cannot be read. To verify clients,
// call zuro_tls_ctx_options_set_verify_peer after this, not before, since the init resets it.
int zuro_tls_ctx_options_init_default_server_from_path(struct zuro_tls_ctx_options* options,
                                                      struct zuro_allocator* allocator, const char* certificate_path,
                                                      const char* private_key_path) {
    zuro_tls_ctx_options_init_default_client(options, allocator);
    options->verify_peer = false;
    if (zuro_byte_buf_init_from_file(&options->certificate, allocator, certificate_path) ||
        zuro_byte_buf_init_from_file(&options->private_key, allocator, private_key_path)) {
        zuro_tls_ctx_options_clean_up(options);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Runs when the last reference is released. The members of impl go before impl, and ctx goes last
// because its alloc field is still needed to release both records.
static void s_tls_ctx_destroy(void* object) {
    struct zuro_tls_ctx* ctx = object;
    struct zuro_tls_ctx_impl* impl = ctx->impl;
    compat_tls_context_free(impl->system_context);
    zuro_string_destroy(impl->alpn_list);
    zuro_mem_release(ctx->alloc, impl);
    zuro_mem_release(ctx->alloc, ctx);
}

// A UTF-8 mark decides at once: the bytes after it are not examined, so malformed UTF-8 behind a
// mark passes here. Without a mark, zero bytes and an empty text pass, since only bytes of 0x80
// and above are refused.
bool zuro_tls_text_is_ascii_or_utf8(const uint8_t* text, size_t length) {
    if (length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) return true;
    // The little-endian UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, hence the
    // longer marks are looked at first. Either one gives the same answer.
    if (length >= 4 && ((text[0] == 0xFF && text[1] == 0xFE && text[2] == 0x00 && text[3] == 0x00) ||
                        (text[0] == 0x00 && text[1] == 0x00 && text[2] == 0xFE && text[3] == 0xFF))) {
        return false;
    }
    if (length >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF))) return false;
    // For example, "caf" followed by C3 A9 is valid UTF-8 but has no mark, so it fails at index 3,
    // where 0xC3 is found.
    for (size_t i = 0; i < length; ++i) {
        if (text[i] >= 0x80) return false;
    }
    return true;
}

// The text without a leading UTF-8 byte-order mark, which the PEM reader would take for part of a line.
static struct zuro_byte_cursor s_without_utf8_bom(const struct zuro_byte_buf* text) {
    struct zuro_byte_cursor cursor = zuro_byte_cursor_from_buf(text);
    if (cursor.len >= 3 && cursor.ptr[0] == 0xEF && cursor.ptr[1] == 0xBB && cursor.ptr[2] == 0xBF) {
        // Only the cursor moves; the buffer is left unchanged. A marked text of 30 bytes is seen
        // as the 27 bytes after the mark, and the cursor is valid only as long as the buffer is.
        zuro_byte_cursor_advance(&cursor, 3);
    }
    return cursor;
}

// A trust store must hold certificates; anything else is a configuration mistake worth naming.
static int s_check_custom_ca(struct zuro_allocator* alloc, const struct zuro_tls_ctx_options* options) {
    struct zuro_array_list objects;
    // The parse serves as a check only. Its objects are thrown away below, and the TLS library is
    // later handed the CA text itself through config.ca_pem.
    if (zuro_pem_objects_init_from_file_contents(&objects, alloc, zuro_byte_cursor_from_buf(&options->ca_file))) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: no certificates found, error %s", zuro_error_name(zuro_last_error()));
        return zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
    }
    size_t certificates = 0;
    for (size_t i = 0; i < zuro_array_list_length(&objects); ++i) {
        struct zuro_pem_object* object = NULL;
        zuro_array_list_get_at_ptr(&objects, (void**)&object, i);
        // Blocks of other types, such as keys or CRLs, may stand beside the certificates but are
        // not counted, so a file holding nothing else is refused.
        if (object->type == ZURO_PEM_TYPE_X509 || object->type == ZURO_PEM_TYPE_X509_OLD ||
            object->type == ZURO_PEM_TYPE_X509_TRUSTED) {
            ++certificates;
        }
    }
    // Cleaned up before the count is judged, so that the refusal and the success below both leave
    // nothing allocated.
    zuro_pem_objects_clean_up(&objects);
    if (certificates == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: no certificates found, error %s", "no certificate block");
        return zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
    }
    ZURO_LOGF_INFO(ZURO_LS_IO_PKI, "static: loading %zu certificates in cert chain for use as a CA", certificates);
    return ZURO_OP_SUCCESS;
}

// How the peer's chain is validated, as the platform security package's credential flags: a custom CA means
// validation against it alone; clients otherwise validate against the system's store and check revocation
// unless told not to, or validate nothing when peer verification is off. Servers ask nothing more.
static uint32_t s_credential_flags(const struct zuro_tls_ctx_options* options, bool is_client, bool custom_ca) {
    // For a server this line settles everything but the two flags added at the end: 0x400018 with
    // a custom CA, 0x400010 without one.
    uint32_t flags = custom_ca ? ZURO_TLS_CRED_MANUAL_VALIDATION : 0;
    if (is_client) {
        if (options->verify_peer) {
            // A plain assignment is enough because flags is still 0 without a custom CA. A client
            // on system trust that checks revocation ends with 0x20 | 0x200 | 0x1000 | 0x10 |
            // 0x400000 = 0x401230; with a custom CA, 0x8 takes the place of 0x20 and the result is
            // 0x401218.
            if (!custom_ca) flags = ZURO_TLS_CRED_AUTO_VALIDATION;
            if (!options->no_revocation_check) {
                flags |= ZURO_TLS_CRED_REVOCATION_CHECK_CHAIN | ZURO_TLS_CRED_IGNORE_REVOCATION_OFFLINE;
            }
        } else {
            ZURO_LOGF_WARN(ZURO_LS_IO_TLS,
                           "static: x.509 validation has been disabled. If this is not running in a test environment, "
                           "this is likely a security vulnerability.");
            // Replaces the flags instead of adding to them. With the two flags from the return
            // below, the result is 0x40181C; it lacks the 0x200 bit, so s_tls_ctx_new asks for no
            // revocation check.
            flags = ZURO_TLS_CRED_MANUAL_VALIDATION | ZURO_TLS_CRED_NO_SERVERNAME_CHECK |
                    ZURO_TLS_CRED_IGNORE_NO_REVOCATION_CHECK | ZURO_TLS_CRED_IGNORE_REVOCATION_OFFLINE;
        }
    }
    return flags | ZURO_TLS_CRED_NO_DEFAULT_CREDS | ZURO_TLS_CRED_USE_STRONG_CRYPTO;
}

// The context's own certificate and key: both must be ASCII or UTF-8 text.
static int s_check_certificate_and_key(const struct zuro_tls_ctx_options* options) {
    ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "static: certificate and key have been set, setting them up now.");
    if (!zuro_tls_text_is_ascii_or_utf8(options->certificate.buffer, options->certificate.len)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to import certificate, must be ASCII/UTF-8 encoded");
        return zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
    }
    if (!zuro_tls_text_is_ascii_or_utf8(options->private_key.buffer, options->private_key.len)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to import private key, must be ASCII/UTF-8 encoded");
        return zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
    }
    return ZURO_OP_SUCCESS;
}

// Builds a context for either role. The checks run from cheap option tests to the library's own
// loading, and the first failure decides the error that is raised; callers get NULL and read the
// reason from zuro_last_error. Reordering the checks changes which error is reported for options
// with several faults.
static struct zuro_tls_ctx* s_tls_ctx_new(struct zuro_allocator* alloc, const struct zuro_tls_ctx_options* options,
                                          bool is_client) {
    if (options->cipher_pref != ZURO_IO_TLS_CIPHER_PREF_SYSTEM_DEFAULT) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: TLS Cipher Preference is not supported: %d.", (int)options->cipher_pref);
        zuro_raise_error(ZURO_IO_TLS_CIPHER_PREF_UNSUPPORTED);
        return NULL;
    }
    // Without peer verification nothing is checked against a CA: a CA file given all the same is not read.
    bool custom_ca = options->verify_peer && options->ca_file.allocator != NULL;
    if (custom_ca) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "static: loading custom CA file.");
        if (s_check_custom_ca(alloc, options)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to import custom CA with error %d", zuro_last_error());
            return NULL;
        }
    }
    // Computed before the remaining checks, so the warning about disabled validation can be logged
    // even for a context that is then refused.
    uint32_t credential_flags = s_credential_flags(options, is_client, custom_ca);
    // This version is turned away here. The others go to compat_tls_context_new, which can answer
    // COMPAT_TLS_CONTEXT_UNSUPPORTED_VERSION, and both routes raise the same error.
    if (options->minimum_tls_version == ZURO_IO_SSLv3) {
        zuro_raise_error(ZURO_IO_TLS_VERSION_UNSUPPORTED);
        return NULL;
    }

    // Both halves are needed: a certificate without its key, or the reverse, does not count as
    // having one.
    bool has_certificate = options->certificate.allocator != NULL && options->private_key.allocator != NULL;
    if (options->system_certificate_path != NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "static: assuming certificate is in a system store, loading now.");
        if (zuro_load_cert_from_system_cert_store(options->system_certificate_path)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to load %s", options->system_certificate_path);
            return NULL;
        }
    } else if (has_certificate && s_check_certificate_and_key(options)) {
        return NULL;
    }
    // A client may go without a certificate, but a server may not. Testing this here gives the
    // plain message below instead of a failure from the library.
    if (!is_client && !has_certificate) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: a server context needs a certificate and its private key.");
        zuro_raise_error(ZURO_IO_TLS_CTX_ERROR);
        return NULL;
    }

    // These stay empty when no text was given, so the library receives a NULL pointer and length
    // 0. Otherwise they point into the buffers of options, which must stay unchanged until
    // compat_tls_context_new returns.
    struct zuro_byte_cursor certificate = {0};
    struct zuro_byte_cursor private_key = {0};
    if (options->certificate.allocator != NULL) certificate = s_without_utf8_bom(&options->certificate);
    if (options->private_key.allocator != NULL) private_key = s_without_utf8_bom(&options->private_key);
    // Translates the options for the library. The system default version becomes 0. A client's
    // revocation setting is read from its flags, while a server's comes from the options, because
    // s_credential_flags never sets the revocation bit for servers: a verifying server has
    // 0x400018, and 0x400018 & 0x200 is 0.
    struct compat_tls_context_config config = {
        .is_server = !is_client,
        .verify_peer = options->verify_peer,
        // Servers check the CRLs given with their CA too: a revoked client certificate must not pass.
        .check_revocation = is_client ? (credential_flags & ZURO_TLS_CRED_REVOCATION_CHECK_CHAIN) != 0
                                      : options->verify_peer && !options->no_revocation_check,
        .minimum_tls_version =
            options->minimum_tls_version == ZURO_IO_TLS_VER_SYS_DEFAULTS ? 0 : (int)options->minimum_tls_version,
        .ca_pem = custom_ca ? options->ca_file.buffer : NULL,
        .ca_pem_length = custom_ca ? options->ca_file.len : 0,
        .ca_directory = options->ca_path != NULL ? zuro_string_c_str(options->ca_path) : NULL,
        .certificate_pem = certificate.ptr,
        .certificate_pem_length = certificate.len,
        .private_key_pem = private_key.ptr,
        .private_key_pem_length = private_key.len,
    };
    enum compat_tls_context_error error = COMPAT_TLS_CONTEXT_OK;
    struct compat_tls_context* system_context = compat_tls_context_new(&config, &error);
    // Maps the library's reasons to the runtime's error codes. A bad CA, certificate or key all
    // become ZURO_IO_FILE_VALIDATION_FAILURE, so only the log tells them apart.
    if (system_context == NULL) {
        switch (error) {
            case COMPAT_TLS_CONTEXT_BAD_CA:
                ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to import custom CA with error %d", (int)error);
                zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
                break;
            case COMPAT_TLS_CONTEXT_BAD_CERTIFICATE:
            case COMPAT_TLS_CONTEXT_BAD_KEY:
                ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to import certificate and private key with error %d.",
                                (int)error);
                zuro_raise_error(ZURO_IO_FILE_VALIDATION_FAILURE);
                break;
            case COMPAT_TLS_CONTEXT_UNSUPPORTED_VERSION:
                ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: minimum TLS version %s is not supported",
                                zuro_tls_get_version_name(options->minimum_tls_version));
                zuro_raise_error(ZURO_IO_TLS_VERSION_UNSUPPORTED);
                break;
            default:
                ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "static: failed to create the TLS context (%d)", (int)error);
                zuro_raise_error(ZURO_IO_TLS_CTX_ERROR);
                break;
        }
        return NULL;
    }
    // Only reports what the library ended up doing. Asking for revocation checks without supplying
    // a CRL is no error, so a client on system trust with default settings takes the second
    // branch.
    if (config.check_revocation) {
        if (compat_tls_context_checks_revocation(system_context)) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS, "static: the peer's chain is checked against the CRLs of the CA file.");
        } else {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_TLS,
                            "static: no CRL was given with the CA file: revocation is not checked (nothing is fetched).");
        }
    }
    // The last refusal lies above, so nothing below needs a path that frees system_context. From
    // here it belongs to impl, and s_tls_ctx_destroy frees it.
    struct zuro_tls_ctx* ctx = zuro_mem_calloc(alloc, 1, sizeof(*ctx));
    ctx->alloc = alloc;
    struct zuro_tls_ctx_impl* impl = zuro_mem_calloc(alloc, 1, sizeof(*impl));
    impl->system_context = system_context;
    impl->is_server = !is_client;
    // Keeps the configured enum value, including the system default, and not the 0 that was passed
    // to the library for it.
    impl->minimum_tls_version = (int)options->minimum_tls_version;
    impl->verify_peer = options->verify_peer;
    impl->credential_flags = credential_flags;
    if (options->alpn_list != NULL) impl->alpn_list = zuro_string_new_from_string(alloc, options->alpn_list);
    ctx->impl = impl;
    // Ties the lifetime of the record to its count: ctx is the object handed to s_tls_ctx_destroy,
    // so callers must use zuro_tls_ctx_release and not free it directly.
    zuro_ref_count_init(&ctx->ref_count, ctx, s_tls_ctx_destroy);
    return ctx;
}

struct zuro_tls_ctx* zuro_tls_client_ctx_new(struct zuro_allocator* alloc, const struct zuro_tls_ctx_options* options) {
    return s_tls_ctx_new(alloc, options, true);
}

struct zuro_tls_ctx* zuro_tls_server_ctx_new(struct zuro_allocator* alloc, const struct zuro_tls_ctx_options* options) {
    return s_tls_ctx_new(alloc, options, false);
}

// NULL is passed through, so callers can copy an optional context without testing it. Each acquire
// of a real context must be matched by one zuro_tls_ctx_release.
struct zuro_tls_ctx* zuro_tls_ctx_acquire(struct zuro_tls_ctx* ctx) {
    if (ctx != NULL) zuro_ref_count_acquire(&ctx->ref_count);
    return ctx;
}

void zuro_tls_ctx_release(struct zuro_tls_ctx* ctx) {
    if (ctx != NULL) zuro_ref_count_release(&ctx->ref_count);
}

// The options take a reference of their own, so the caller may release its context right
// afterwards. That reference is given back by zuro_tls_connection_options_clean_up, without which
// the context is never destroyed.
void zuro_tls_connection_options_init_from_ctx(struct zuro_tls_connection_options* conn_options,
                                               struct zuro_tls_ctx* ctx) {
    memset(conn_options, 0, sizeof(*conn_options));
    conn_options->ctx = zuro_tls_ctx_acquire(ctx);
    conn_options->timeout_ms = ZURO_TLS_DEFAULT_HANDSHAKE_TIMEOUT_MS;
}

// The target's old contents are overwritten without being released, so it must be new or cleaned
// up. Callbacks and user_data are copied as plain pointers and end up shared by both records,
// while the strings are duplicated with the allocators they came from.
int zuro_tls_connection_options_copy(struct zuro_tls_connection_options* to,
                                     const struct zuro_tls_connection_options* from) {
    *to = *from;
    // The struct assignment left both records pointing at the same strings. Clearing the target's
    // pointers ensures that a clean-up after a failed copy does not destroy the strings of the
    // source.
    to->alpn_list = NULL;
    to->server_name = NULL;
    // The assignment copied the pointer but counted no reference. Without this acquire, cleaning
    // up both records would release the context once too often.
    to->ctx = zuro_tls_ctx_acquire(from->ctx);
    if (from->alpn_list != NULL) to->alpn_list = zuro_string_new_from_string(from->alpn_list->allocator, from->alpn_list);
    if (from->server_name != NULL) {
        to->server_name = zuro_string_new_from_string(from->server_name->allocator, from->server_name);
    }
    // A missing string is a failure only where the source had one. Cleaning up the target also
    // returns the reference acquired above.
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

// Sets all four together, so a NULL argument clears what an earlier call set. user_data is handed
// back to the callbacks and never freed here; its owner must keep it alive as long as they can
// run.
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
    // Copied before the old name is destroyed, so neither an over-long name nor a failed copy
    // disturbs the name set earlier.
    struct zuro_string* copy = zuro_string_new_from_cursor(allocator, server_name);
    if (copy == NULL) return ZURO_OP_ERR;
    zuro_string_destroy(conn_options->server_name);
    conn_options->server_name = copy;
    return ZURO_OP_SUCCESS;
}

// Unlike the context options, connection options store no allocator, which is why the caller
// passes one. The new string remembers it, and zuro_tls_connection_options_copy uses it again.
int zuro_tls_connection_options_set_alpn_list(struct zuro_tls_connection_options* conn_options,
                                              struct zuro_allocator* allocator, const char* alpn_list) {
    struct zuro_string* copy = zuro_string_new_from_c_str(allocator, alpn_list);
    if (copy == NULL) return ZURO_OP_ERR;
    zuro_string_destroy(conn_options->alpn_list);
    conn_options->alpn_list = copy;
    return ZURO_OP_SUCCESS;
}

// Turns a list separated by semicolons into the ALPN wire form, where each name follows one byte
// giving its length. "h2;http/1.1" becomes 2, "h2", 8, "http/1.1", which is 12 bytes. An empty
// list succeeds with length 0; after a failure the length is 0 too, though out may already hold
// some names.
int zuro_tls_alpn_list_to_wire(const char* alpn_list, uint8_t* out, size_t capacity, size_t* out_length) {
    *out_length = 0;
    struct zuro_byte_cursor list = zuro_byte_cursor_from_c_str(alpn_list);
    struct zuro_byte_cursor name;
    memset(&name, 0, sizeof(name));
    size_t count = 0;
    size_t length = 0;
    size_t limit = capacity < ALPN_BUFFER_SIZE ? capacity : ALPN_BUFFER_SIZE;
    while (zuro_byte_cursor_next_split(&list, ';', &name)) {
        // Skipped before counting, so doubled or trailing semicolons use up none of the allowed
        // names.
        if (name.len == 0) continue;
        // The 1 stands for the length byte, and 255 is the most that byte can express. With a
        // limit of 128, after a name of 100 bytes length is 101: a second name of 26 bytes just
        // fits at 128, and one of 27 is refused.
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

// Places a TLS handler directly to the right of the given slot and starts the handshake.
// ZURO_OP_SUCCESS means only that negotiation was started; its outcome reaches the callbacks in
// tls_options.
int zuro_channel_setup_client_tls(struct zuro_channel_slot* right_of_slot,
                                  struct zuro_tls_connection_options* tls_options) {
    ZURO_FATAL_ASSERT(right_of_slot != NULL);
    struct zuro_channel* channel = right_of_slot->channel;
    struct zuro_channel_slot* tls_slot = zuro_channel_slot_new(channel);
    struct zuro_channel_handler* handler = zuro_tls_client_handler_new(right_of_slot->alloc, tls_options, tls_slot);
    if (handler == NULL) {
        // The slot has not been linked into the channel yet, so releasing its memory is all that
        // is needed. This is also why the handler is created before the slot is inserted.
        zuro_mem_release(tls_slot->alloc, tls_slot);
        return ZURO_OP_ERR;
    }
    zuro_channel_slot_insert_right(right_of_slot, tls_slot);
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: Setting up client TLS with handler %p on slot %p", (void*)channel,
                    (void*)handler, (void*)tls_slot);
    if (zuro_channel_slot_set_handler(tls_slot, handler)) return ZURO_OP_ERR;
    // Must come last: negotiation sends messages through the channel, so the handler has to sit in
    // a linked slot first.
    return zuro_tls_client_handler_start_negotiation(handler);
}

// The generic handler is embedded in this record, and handler.impl points back to the record. Both
// are one allocation, freed once by s_alpn_destroy.
struct alpn_handler {
    struct zuro_channel_handler handler;
    zuro_tls_on_protocol_negotiated* on_protocol_negotiated;
    void* user_data;
};

// Expects the TLS handler's message naming the negotiated protocol, asks the callback for a
// handler that speaks it, and puts that handler in place of this one. The message is released only
// on success; the error returns leave it untouched.
static int s_alpn_process_read_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                       struct zuro_io_message* message) {
    if (message->message_tag != ZURO_TLS_NEGOTIATED_PROTOCOL_MESSAGE) {
        return zuro_raise_error(ZURO_IO_MISSING_ALPN_MESSAGE);
    }
    struct alpn_handler* alpn = handler->impl;
    // Points into the message's own buffer, so the message must outlive the callback that reads
    // the protocol.
    struct zuro_tls_negotiated_protocol_message* protocol_message = (void*)message->message_data.buffer;
    struct zuro_channel_slot* new_slot = zuro_channel_slot_new(slot->channel);
    struct zuro_channel_handler* new_handler =
        alpn->on_protocol_negotiated(new_slot, &protocol_message->protocol, alpn->user_data);
    // A NULL handler is the callback's way of refusing the protocol. The new slot is not linked
    // yet, so its memory is simply released and the channel stays as it was.
    if (new_handler == NULL) {
        zuro_mem_release(new_slot->alloc, new_slot);
        return zuro_raise_error(ZURO_IO_UNHANDLED_ALPN_PROTOCOL_MESSAGE);
    }
    // From here on the new slot stands where this handler's slot stood. The lines below use
    // neither slot, handler nor alpn, and should stay that way, since the replaced slot takes its
    // handler with it.
    zuro_channel_slot_replace(slot, new_slot);
    zuro_channel_slot_set_handler(new_slot, new_handler);
    zuro_mem_release(message->allocator, message);
    return ZURO_OP_SUCCESS;
}

// This handler holds no data that would need flushing, so it reports completion at once for either
// direction and passes the error code on unchanged.
static int s_alpn_shutdown(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                           enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    (void)handler;
    return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
}

// The window admits exactly one protocol message, the only thing this handler is meant to read
// before it is replaced.
static size_t s_alpn_initial_window_size(struct zuro_channel_handler* handler) {
    (void)handler;
    return sizeof(struct zuro_tls_negotiated_protocol_message);
}

static size_t s_alpn_message_overhead(struct zuro_channel_handler* handler) {
    (void)handler;
    return 0;
}

// impl is the start of the whole alpn_handler, so this one release frees the embedded handler as
// well. user_data stays with whoever supplied it.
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

// The caller receives the embedded handler, and the vtable functions find their way back to the
// full record through impl. user_data must stay valid until the callback has run.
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

// Sets up no state and only writes a log line, which is why its counterpart below has nothing to
// undo.
void zuro_tls_init_static_state(struct zuro_allocator* alloc) {
    (void)alloc;
    ZURO_LOGF_INFO(ZURO_LS_IO_TLS, "static: Initializing TLS using OpenSSL.");
}

void zuro_tls_clean_up_static_state(void) {}

bool zuro_tls_is_alpn_available(void) {
    return true;
}

// Returns string literals, so the result needs no freeing and is never NULL; s_tls_ctx_new passes
// it straight to a %s format. Values outside the enum give "unrecognized".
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

// Recognizes the listed codes plus a contiguous range, both ends included. The range relies on the
// numeric order of the error enum: a TLS code added outside it must be listed here, and an
// unrelated code placed inside it would be taken for a TLS error.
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
