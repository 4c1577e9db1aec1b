/*
 * Runs the TLS client against an openssl server process and checks client certificates and the
 * client's minimum version. Each row of a table starts its own server, builds a client context,
 * makes one connection and compares the outcome with the expected one. The negotiated version is
 * read from the captured log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/io/io.h"
#include "runtime/io/testing/openssl_server.h"
#include "runtime/io/testing/test_pki.h"
#include "runtime/io/testing/tls_fixtures.h"
#include "runtime/testing/trace_capture.h"

namespace {

using runtime_testing::ClientOutcome;
using runtime_testing::OpensslServer;
using Context = runtime_testing::TlsTestContext;

class TlsClientTest : public runtime_testing::TestPkiSuite {};

TEST_F(TlsClientTest, AgainstOpensslsServerTheClientPresentsItsCertificateAndKeepsToItsMinimumVersion) {
    // In openssl's server, -Verify with a capital letter refuses a client without a certificate,
    // while -verify would merely ask for one.
    const std::vector<std::string> require_client_certificate = {"-Verify", "1", "-CAfile", pki_->Path("ca.pem")};
    struct {
        const char* name;
        std::vector<std::string> server_arguments;
        const char* client_certificate;
        zuro_tls_versions minimum;
        bool answered;
        const char* version;  // the version the client logs as negotiated, when it is checked
    } const cases[] = {
        {"a client certificate of the CA is asked for and given", require_client_certificate, "client",
         ZURO_IO_TLS_VER_SYS_DEFAULTS, true, "TLS1.3"},
        {"a client certificate is asked for and none is given", require_client_certificate, "",
         ZURO_IO_TLS_VER_SYS_DEFAULTS, false, nullptr},
        {"a server of TLS 1.2 only", {"-tls1_2"}, "", ZURO_IO_TLS_VER_SYS_DEFAULTS, true, "TLS1.2"},
        {"a server of TLS 1.2 only, a client of TLS 1.3 at least", {"-tls1_2"}, "", ZURO_IO_TLSv1_3, false, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        OpensslServer server(pki_->Path("server.pem"), pki_->Path("server.key"), test.server_arguments);
        // A failed ASSERT leaves the whole test, so the remaining rows do not run either.
        ASSERT_NE(server.Port(), 0u);
        Context client(*pki_, {.server = false,
                               .certificate = test.client_certificate,
                               .verify_peer = true,
                               .minimum_tls_version = test.minimum});
        ASSERT_NE(client.get(), nullptr);
        // Has to exist before the connection is made, as the version is logged during the
        // handshake.
        runtime_testing::TraceCapture trace;
        // Sends "ping" and counts the connection as answered by its reverse, so data has to pass
        // in both directions.
        ClientOutcome outcome =
            runtime_testing::ConnectOwnClient(client.get(), server.Port(), nullptr, "ping\n", "gnip", false);
        EXPECT_EQ(outcome.answered, test.answered);
        if (!test.answered) {
            // Refused in the handshake, or (TLS 1.3) by the server's alert right after it.
            EXPECT_TRUE(outcome.setup_error != 0 || outcome.shutdown_error != 0);
        }
        if (test.version != nullptr) {
            EXPECT_NE(trace.Text().find(std::string("Negotiated TLS version ") + test.version), std::string::npos);
        }
    }
}

}  // namespace
