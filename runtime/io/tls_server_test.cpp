#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/channel_probe.h"
#include "runtime/io/testing/test_pki.h"
#include "runtime/io/testing/tls_server_probe.h"
#include "runtime/io/tls.h"
#include "runtime/testing/external_tools.h"

namespace {

using runtime_testing::TestPki;
using runtime_testing::TlsServerProbe;

const char kHttpAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\nserved over TLS";

// HTTP requests get a small page, anything else its echo.
std::string Answer(const std::string& piece) {
    return piece.rfind("GET ", 0) == 0 ? std::string(kHttpAnswer) : "echo:" + piece;
}

// A TLS context of the test's certificates, made from the PEM files or from their text.
class Context {
public:
    struct Setup {
        bool server = true;
        std::string certificate = "";  // a name of TestPki, or empty
        bool verify_peer = false;
        bool custom_ca = true;
        std::string ca_file = "ca.pem";
        bool no_revocation_check = false;
    };
    Context(const TestPki& pki, const Setup& setup) {
        zuro_allocator* allocator = zuro_default_allocator();
        if (setup.server) {
            EXPECT_EQ(zuro_tls_ctx_options_init_default_server_from_path(
                          &options_, allocator, pki.Path(setup.certificate + ".pem").c_str(),
                          pki.Path(setup.certificate + ".key").c_str()),
                      ZURO_OP_SUCCESS);
        } else if (!setup.certificate.empty()) {
            const std::string certificate = pki.Read(setup.certificate + ".pem");
            const std::string key = pki.Read(setup.certificate + ".key");
            zuro_byte_cursor certificate_text = zuro_byte_cursor_from_array(certificate.data(), certificate.size());
            zuro_byte_cursor key_text = zuro_byte_cursor_from_array(key.data(), key.size());
            EXPECT_EQ(zuro_tls_ctx_options_init_client_mtls(&options_, allocator, &certificate_text, &key_text),
                      ZURO_OP_SUCCESS);
        } else {
            zuro_tls_ctx_options_init_default_client(&options_, allocator);
        }
        zuro_tls_ctx_options_set_verify_peer(&options_, setup.verify_peer);
        options_.no_revocation_check = setup.no_revocation_check;
        if (setup.custom_ca) {
            EXPECT_EQ(zuro_tls_ctx_options_override_default_trust_store_from_path(&options_, nullptr,
                                                                                  pki.Path(setup.ca_file).c_str()),
                      ZURO_OP_SUCCESS);
        }
        ctx_ = setup.server ? zuro_tls_server_ctx_new(allocator, &options_) : zuro_tls_client_ctx_new(allocator, &options_);
    }
    ~Context() {
        zuro_tls_ctx_release(ctx_);
        zuro_tls_ctx_options_clean_up(&options_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    zuro_tls_ctx* get() const { return ctx_; }

private:
    zuro_tls_ctx_options options_{};
    zuro_tls_ctx* ctx_ = nullptr;
};

// Connection options of a client context for "localhost".
class ClientConnection {
public:
    ClientConnection(zuro_tls_ctx* ctx, const char* alpn_list) {
        zuro_tls_connection_options_init_from_ctx(&options_, ctx);
        zuro_byte_cursor name = zuro_byte_cursor_from_c_str("localhost");
        EXPECT_EQ(zuro_tls_connection_options_set_server_name(&options_, zuro_default_allocator(), &name),
                  ZURO_OP_SUCCESS);
        if (alpn_list != nullptr) zuro_tls_connection_options_set_alpn_list(&options_, zuro_default_allocator(), alpn_list);
    }
    ~ClientConnection() { zuro_tls_connection_options_clean_up(&options_); }
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    const zuro_tls_connection_options* get() const { return &options_; }

private:
    zuro_tls_connection_options options_{};
};

class TlsServerTest : public runtime_testing::TestPkiSuite {
protected:
    static std::string Curl(uint32_t port, const std::string& client_certificate) {
        std::string command = "timeout 20 curl -sS --max-time 10 --cacert '" + pki_->Path("ca.pem") +
                              "' --resolve localhost:" + std::to_string(port) + ":127.0.0.1 https://localhost:" +
                              std::to_string(port) + "/";
        if (!client_certificate.empty()) {
            command += " --cert '" + pki_->Path(client_certificate + ".pem") + "' --key '" +
                       pki_->Path(client_certificate + ".key") + "'";
        }
        return runtime_testing::RunCommand(command + " 2>/dev/null").output;
    }
};

TEST_F(TlsServerTest, IndependentClientsVerifyTheServerAndGetItsAnswerOverTheProtocolTheServerPrefers) {
    Context server(*pki_, {.certificate = "server"});
    ASSERT_NE(server.get(), nullptr);
    TlsServerProbe probe(server.get(), "http/1.1;h2", Answer);
    ASSERT_NE(probe.Port(), 0u);
    const std::string port = std::to_string(probe.Port());
    const std::string s_client = "printf hello | timeout 20 openssl s_client -connect 127.0.0.1:" + port +
                                 " -CAfile '" + pki_->Path("ca.pem") +
                                 "' -verify_return_error -verify_ip 127.0.0.1 -servername localhost -quiet";
    struct {
        const char* name;
        std::string command;
        const char* answer;
        const char* protocol;
    } const cases[] = {
        {"s_client offering h2 first", s_client + " -alpn h2,http/1.1 2>/dev/null", "echo:hello", "http/1.1"},
        {"s_client offering only h2", s_client + " -alpn h2 2>/dev/null", "echo:hello", "h2"},
        {"s_client offering nothing the server has", s_client + " -alpn spdy/3 2>/dev/null", "echo:hello", ""},
        {"curl", "", "served over TLS", "http/1.1"},
    };
    size_t index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string output = test.command.empty() ? Curl(probe.Port(), "") : runtime_testing::RunCommand(test.command).output;
        EXPECT_EQ(output, test.answer);
        TlsServerProbe::Report report = probe.WaitForEnd(index++);
        EXPECT_TRUE(report.negotiated);
        EXPECT_EQ(report.negotiation_error, 0);
        EXPECT_EQ(report.protocol, test.protocol);
        EXPECT_TRUE(report.ended);
    }
}

// Connects this runtime's client through the channel probe and says how it went: the setup error, and after
// a setup the protocol, whether the server's echo came back, and the shutdown error.
struct ClientOutcome {
    int setup_error = -1;
    std::string protocol;
    bool echoed = false;
    int shutdown_error = -1;
};

ClientOutcome ConnectOwnClient(zuro_tls_ctx* client_ctx, uint32_t port, const char* alpn_list) {
    ClientConnection connection(client_ctx, alpn_list);
    runtime_testing::ChannelProbe channel;
    ClientOutcome outcome;
    if (!channel.Connect("127.0.0.1", static_cast<uint16_t>(port), connection.get())) return outcome;
    outcome.setup_error = channel.WaitForSetup();
    // A channel whose setup failed is never shut down: there was none.
    if (outcome.setup_error == 0) {
        outcome.protocol = channel.Protocol();
        channel.Write("ping");
        outcome.echoed = channel.WaitForData("echo:ping") == "echo:ping";
        outcome.shutdown_error = channel.WaitForShutdown();
    }
    return outcome;
}

TEST_F(TlsServerTest, ThisRuntimesClientAndServerAgreeOnTheProtocolAndCarryBytesBothWays) {
    Context server(*pki_, {.certificate = "server"});
    TlsServerProbe probe(server.get(), "http/1.1;h2", Answer);
    Context client(*pki_, {.server = false, .verify_peer = true});
    ASSERT_NE(client.get(), nullptr);
    ClientOutcome outcome = ConnectOwnClient(client.get(), probe.Port(), "h2;http/1.1");
    EXPECT_EQ(outcome.setup_error, 0);
    EXPECT_EQ(outcome.protocol, "http/1.1");
    EXPECT_TRUE(outcome.echoed);
    // The server ends the connection with close_notify: a clean end for the client.
    EXPECT_EQ(outcome.shutdown_error, 0);
    TlsServerProbe::Report report = probe.WaitForEnd(0);
    EXPECT_EQ(report.negotiation_error, 0);
    EXPECT_EQ(report.protocol, "http/1.1");
    EXPECT_EQ(report.received, "ping");
}

TEST_F(TlsServerTest, AServerThatVerifiesClientsServesOnlyThoseWithACertificateOfItsCaThatIsNotRevoked) {
    struct {
        const char* name;
        bool no_revocation_check;
        const char* curl_certificate;  // null: this runtime's client, with the certificate below
        const char* own_certificate;
        bool served;
    } const cases[] = {
        {"curl with a client certificate of the CA", false, "client", nullptr, true},
        {"curl without a certificate", false, "", nullptr, false},
        {"curl with a certificate of another issuer", false, "stranger", nullptr, false},
        {"curl with a certificate the CA's CRL revokes", false, "revoked", nullptr, false},
        {"curl with a revoked certificate, revocation not checked", true, "revoked", nullptr, true},
        {"this runtime's client with a certificate of the CA", false, nullptr, "client", true},
        {"this runtime's client without a certificate", false, nullptr, "", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Context server(*pki_, {.certificate = "server",
                               .verify_peer = true,
                               .ca_file = "ca_with_crl.pem",
                               .no_revocation_check = test.no_revocation_check});
        ASSERT_NE(server.get(), nullptr);
        TlsServerProbe probe(server.get(), "http/1.1", Answer);
        if (test.curl_certificate != nullptr) {
            EXPECT_EQ(Curl(probe.Port(), test.curl_certificate), test.served ? "served over TLS" : "");
        } else {
            Context client(*pki_, {.server = false, .certificate = test.own_certificate, .verify_peer = true});
            ClientOutcome outcome = ConnectOwnClient(client.get(), probe.Port(), nullptr);
            EXPECT_EQ(outcome.echoed, test.served);
            EXPECT_EQ(outcome.shutdown_error == 0, test.served) << outcome.shutdown_error;
        }
        TlsServerProbe::Report report = probe.WaitForEnd(0);
        EXPECT_TRUE(report.negotiated);
        EXPECT_EQ(report.negotiation_error, test.served ? 0 : ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE);
        EXPECT_TRUE(report.ended);
    }
}

TEST_F(TlsServerTest, AClientGivenTheCasCrlRefusesARevokedServerUnlessRevocationIsNotChecked) {
    struct {
        const char* name;
        const char* server_certificate;
        const char* ca_file;
        bool no_revocation_check;
        int setup_error;
    } const cases[] = {
        {"revoked, CRL given", "revoked", "ca_with_crl.pem", false, ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE},
        {"revoked, CRL given, revocation not checked", "revoked", "ca_with_crl.pem", true, 0},
        {"revoked, no CRL given", "revoked", "ca.pem", false, 0},
        {"not revoked, CRL given", "server", "ca_with_crl.pem", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Context server(*pki_, {.certificate = test.server_certificate});
        TlsServerProbe probe(server.get(), nullptr, Answer);
        Context client(*pki_, {.server = false,
                               .verify_peer = true,
                               .ca_file = test.ca_file,
                               .no_revocation_check = test.no_revocation_check});
        ClientOutcome outcome = ConnectOwnClient(client.get(), probe.Port(), nullptr);
        EXPECT_EQ(outcome.setup_error, test.setup_error);
        EXPECT_EQ(outcome.echoed, test.setup_error == 0);
    }
}

}  // namespace
