/*
 * Builds the TLS client context and connection options when the object is made and frees them when
 * it goes, so the options pointer it hands out is valid only as long as the object lives.
 */
#include "runtime/http/testing/peer_tls.h"

#include "runtime/common/allocator.h"

namespace runtime_testing {

PeerTls::PeerTls(const std::string& ca_file, const char* alpn_list) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_tls_ctx_options_init_default_client(&ctx_options_, allocator);
    zuro_tls_ctx_options_override_default_trust_store_from_path(&ctx_options_, nullptr, ca_file.c_str());
    ctx_ = zuro_tls_client_ctx_new(allocator, &ctx_options_);
    zuro_tls_connection_options_init_from_ctx(&connection_, ctx_);
    zuro_byte_cursor name = zuro_byte_cursor_from_c_str("127.0.0.1");
    zuro_tls_connection_options_set_server_name(&connection_, allocator, &name);
    zuro_tls_connection_options_set_alpn_list(&connection_, allocator, alpn_list);
}

PeerTls::~PeerTls() {
    zuro_tls_connection_options_clean_up(&connection_);
    zuro_tls_ctx_release(ctx_);
    zuro_tls_ctx_options_clean_up(&ctx_options_);
}

std::string PatternBody(size_t n) {
    std::string body(n, '\0');
    // Byte i is i modulo 256: index 255 holds 0xFF and index 256 starts again at 0.
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>(i % 256);
    return body;
}

}  // namespace runtime_testing
