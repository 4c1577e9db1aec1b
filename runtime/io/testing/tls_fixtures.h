#pragma once

#include <cstdint>
#include <string>

#include "runtime/io/testing/test_pki.h"
#include "runtime/io/tls.h"
#include "runtime/testing/external_tools.h"

// TLS contexts and client connections of the test certificates, and this runtime's client run against a peer.
namespace runtime_testing {

// A TLS context of the test's certificates, made from the PEM files (servers) or from their text (clients).
class TlsTestContext {
public:
    struct Setup {
        bool server = true;
        std::string certificate = "";  // a name of TestPki, or empty
        bool verify_peer = false;
        bool custom_ca = true;
        std::string ca_file = "ca.pem";
        bool no_revocation_check = false;
        zuro_tls_versions minimum_tls_version = ZURO_IO_TLS_VER_SYS_DEFAULTS;
    };
    TlsTestContext(const TestPki& pki, const Setup& setup);
    ~TlsTestContext();
    TlsTestContext(const TlsTestContext&) = delete;
    TlsTestContext& operator=(const TlsTestContext&) = delete;

    zuro_tls_ctx* get() const { return ctx_; }

private:
    zuro_tls_ctx_options options_{};
    zuro_tls_ctx* ctx_ = nullptr;
};

// Connection options of a client context for "localhost".
class ClientConnection {
public:
    ClientConnection(zuro_tls_ctx* ctx, const char* alpn_list);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    const zuro_tls_connection_options* get() const { return &options_; }

private:
    zuro_tls_connection_options options_{};
};

// How this runtime's client fared: the setup error, and after a setup the protocol, whether the expected
// answer came back, and the shutdown error.
struct ClientOutcome {
    int setup_error = -1;
    std::string protocol;
    bool answered = false;
    int shutdown_error = -1;
};

// Connects to 127.0.0.1 with the client context, sends the bytes and waits for the answer; when `wait_for_end`
// it then waits for the peer to end the channel, else it ends the channel itself.
ClientOutcome ConnectOwnClient(zuro_tls_ctx* client_ctx, uint32_t port, const char* alpn_list, const std::string& send,
                               const std::string& answer, bool wait_for_end);

// A client over Python's TLS on memory buffers, so that it decides what shares a segment: it sends its last
// handshake flight and then, after delay_seconds (0: in the same write), the bytes, its close_notify when
// asked, and at once the end of its sending side. Returns what it decrypted by the time the server closed,
// or a note of the client's failure (a server that did not close within its time-outs). The script runs in
// the folder, which is also its home and temporary folder.
struct HalfClosingClient {
    const char* version;  // "TLSv1_2" or "TLSv1_3"
    const char* delay_seconds;
    bool close_notify;
};
std::string RunHalfClosingTlsClient(const TempDir& folder, uint32_t port, const std::string& ca_file,
                                    const HalfClosingClient& client, const std::string& bytes);

}  // namespace runtime_testing
