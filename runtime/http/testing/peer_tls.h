#pragma once

#include <string>

#include "runtime/io/tls.h"

// The client side of TLS towards a test peer on 127.0.0.1: a context trusting the peer's CA, and
// connection options naming 127.0.0.1 and offering the given ALPN list.
namespace runtime_testing {

class PeerTls {
public:
    PeerTls(const std::string& ca_file, const char* alpn_list);
    ~PeerTls();
    PeerTls(const PeerTls&) = delete;
    PeerTls& operator=(const PeerTls&) = delete;

    const zuro_tls_connection_options* Options() const { return &connection_; }

private:
    zuro_tls_ctx_options ctx_options_{};
    zuro_tls_ctx* ctx_ = nullptr;
    zuro_tls_connection_options connection_{};
};

// The peers' body: n bytes counting 0, 1, ... 255, 0, ...
std::string PatternBody(size_t n);

}  // namespace runtime_testing
