#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// What a TLS context holds behind its public record: the system library's context, the ALPN list the
// context was made with (connections that name none use it), its role, and its credential flags.

#ifdef __cplusplus
extern "C" {
#endif

struct compat_tls_context;
struct zuro_string;

// Credential flags of a context, in the platform security package's own numbering: they record how the
// peer's chain is validated, and the system library is configured from them.
#define ZURO_TLS_CRED_NO_SERVERNAME_CHECK 0x4u
#define ZURO_TLS_CRED_MANUAL_VALIDATION 0x8u
#define ZURO_TLS_CRED_NO_DEFAULT_CREDS 0x10u
#define ZURO_TLS_CRED_AUTO_VALIDATION 0x20u
#define ZURO_TLS_CRED_IGNORE_NO_REVOCATION_CHECK 0x800u
#define ZURO_TLS_CRED_REVOCATION_CHECK_CHAIN 0x200u
#define ZURO_TLS_CRED_IGNORE_REVOCATION_OFFLINE 0x1000u
#define ZURO_TLS_CRED_USE_STRONG_CRYPTO 0x400000u

struct zuro_tls_ctx_impl {
    struct compat_tls_context* system_context;
    struct zuro_string* alpn_list;
    bool is_server;
    // For servers: whether clients must present a certificate that verifies (mutual TLS).
    bool verify_peer;
    uint32_t credential_flags;
    // The oldest version the context accepts, as configured.
    int minimum_tls_version;
};

// Certificate and key texts must be ASCII, or UTF-8 marked by its byte-order mark: texts marked as UTF-16 or
// UTF-32, and unmarked texts with any byte of 0x80 or above, fail.
bool zuro_tls_text_is_ascii_or_utf8(const uint8_t* text, size_t length);

#ifdef __cplusplus
}
#endif
