#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Debian's `openssl s_server` on 127.0.0.1, as an independent TLS server: it serves one connection, sending
// each line it reads back reversed ("ping\n" comes back as "gnip"), and is stopped at destruction (or after
// thirty seconds in any case).
namespace runtime_testing {

class OpensslServer {
public:
    // The certificate and key files, and any further s_server arguments.
    OpensslServer(const std::string& certificate, const std::string& key, const std::vector<std::string>& arguments);
    ~OpensslServer();
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;

    // The port it accepts on; 0 when it did not start within ten seconds.
    uint32_t Port() const { return port_; }

private:
    int pid_ = -1;
    int output_ = -1;
    uint32_t port_ = 0;
};

}  // namespace runtime_testing
