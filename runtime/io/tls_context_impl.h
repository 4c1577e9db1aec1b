#pragma once

// What a TLS context holds behind its public record: the system library's context and the ALPN list the
// context was made with (connections that name none use it).

struct compat_tls_context;
struct zuro_string;

struct zuro_tls_ctx_impl {
    struct compat_tls_context* system_context;
    struct zuro_string* alpn_list;
};
