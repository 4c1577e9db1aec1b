/*
 * Runs a TLS server on loopback against four kinds of client (curl, openssl s_client, this
 * runtime's own client and a bare socket) and compares what the client saw with what the server
 * recorded. A test builds a Context from the suite's certificate files, hands it to a
 * TlsServerProbe that answers through a callback, runs one client to its end, then asks the probe
 * for that connection's report. Reports are numbered by connection from 0, so a test that keeps
 * one probe for several cases must make exactly one connection per case, in order.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/test_pki.h"
#include "runtime/io/testing/tls_fixtures.h"
#include "runtime/io/testing/tls_server_probe.h"
#include "runtime/io/tls.h"
#include "runtime/testing/external_tools.h"

namespace {

using runtime_testing::ClientOutcome;
using runtime_testing::ConnectOwnClient;
using runtime_testing::TlsServerProbe;
using Context = runtime_testing::TlsTestContext;

// Content-Length must match the body: "served over TLS" is 15 bytes. curl prints the body alone,
// so the tests expect exactly that text from it.
const char kHttpAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\nserved over TLS";

// HTTP requests get a small page, anything else its echo.
std::string Answer(const std::string& piece) {
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test. "hello" becomes "echo:hello". Nothing is remembered between calls: the answer depends
    // on this piece alone.
    return piece.rfind("GET ", 0) == 0 ? std::string(kHttpAnswer) : "echo:" + piece;
}

// The static Curl below reads pki_, so the certificate folder belongs to the whole suite and not
// to a single test.
class TlsServerTest : public runtime_testing::TestPkiSuite {
protected:
    // Returns what curl wrote to standard output: the page when it was served, an empty string
    // when the connection was refused. "client" selects client.pem and client.key from the PKI
    // folder; an empty name sends no certificate.
    static std::string Curl(uint32_t port, const std::string& client_certificate) {
        std::string command = "timeout 20 curl -sS --max-time 10 --cacert '" + pki_->Path("ca.pem") +
                              "' --resolve localhost:" + std::to_string(port) + ":127.0.0.1 https://localhost:" +
                              std::to_string(port) + "/";
        if (!client_certificate.empty()) {
            command += " --cert '" + pki_->Path(client_certificate + ".pem") + "' --key '" +
                       pki_->Path(client_certificate + ".key") + "'";
        }
        // curl's error text is dropped, otherwise a refused client could not be recognised by
        // empty output.
        return runtime_testing::RunCommand(command + " 2>/dev/null").output;
    }
};

TEST_F(TlsServerTest, IndependentClientsVerifyTheServerAndGetItsAnswerOverTheProtocolTheServerPrefers) {
    Context server(*pki_, {.certificate = "server"});
    ASSERT_NE(server.get(), nullptr);
    // The order of this list matters: the first case offers h2 before http/1.1 and still must end
    // on http/1.1, the server's first choice.
    TlsServerProbe probe(server.get(), "http/1.1;h2", Answer);
    ASSERT_NE(probe.Port(), 0u);
    const std::string port = std::to_string(probe.Port());
    // With -verify_return_error a certificate that fails verification ends the handshake instead
    // of being merely reported. -quiet leaves only the server's answer in the output, and keeps
    // s_client reading after printf has closed its input.
    const std::string s_client = "printf hello | timeout 20 openssl s_client -connect 127.0.0.1:" + port +
                                 " -CAfile '" + pki_->Path("ca.pem") +
                                 "' -verify_return_error -verify_ip 127.0.0.1 -servername localhost -quiet";
    // An empty command stands for curl. When client and server share no protocol the connection is
    // still served, with an empty protocol in the report.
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
    // Counts the connections made to the one probe that all cases share.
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

// The client lists h2 first and the server http/1.1 first, so both sides reporting http/1.1 shows
// that the server's order wins here too. "ping" in the report and "echo:ping" at the client cover
// the two directions.
TEST_F(TlsServerTest, ThisRuntimesClientAndServerAgreeOnTheProtocolAndCarryBytesBothWays) {
    Context server(*pki_, {.certificate = "server"});
    TlsServerProbe probe(server.get(), "http/1.1;h2", Answer);
    Context client(*pki_, {.server = false, .verify_peer = true});
    ASSERT_NE(client.get(), nullptr);
    ClientOutcome outcome = ConnectOwnClient(client.get(), probe.Port(), "h2;http/1.1", "ping", "echo:ping", true);
    EXPECT_EQ(outcome.setup_error, 0);
    EXPECT_EQ(outcome.protocol, "http/1.1");
    EXPECT_TRUE(outcome.answered);
    // The server ends the connection with close_notify: a clean end for the client.
    EXPECT_EQ(outcome.shutdown_error, 0);
    TlsServerProbe::Report report = probe.WaitForEnd(0);
    EXPECT_EQ(report.negotiation_error, 0);
    EXPECT_EQ(report.protocol, "http/1.1");
    EXPECT_EQ(report.received, "ping");
}

TEST_F(TlsServerTest, AServerThatVerifiesClientsServesOnlyThoseWithACertificateOfItsCaThatIsNotRevoked) {
    // curl_certificate has three meanings: null picks this runtime's client, "" is curl without a
    // certificate, and any other text is curl with that certificate. own_certificate is read only
    // in the first of these.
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
        // The revocation setting is part of the server's context, so each case gets a new server
        // and probe, and its connection has index 0.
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
            ClientOutcome outcome = ConnectOwnClient(client.get(), probe.Port(), nullptr, "ping", "echo:ping", true);
            EXPECT_EQ(outcome.answered, test.served);
            // The end of the connection is checked rather than its setup. In TLS 1.3 a client may
            // finish its side of the handshake before the server has judged its certificate, so a
            // refusal can arrive after a setup that looked successful.
            EXPECT_EQ(outcome.shutdown_error == 0, test.served) << outcome.shutdown_error;
        }
        TlsServerProbe::Report report = probe.WaitForEnd(0);
        // Expected for refused clients as well: the flag says that the negotiation came to a
        // result, and negotiation_error says which one.
        EXPECT_TRUE(report.negotiated);
        EXPECT_EQ(report.negotiation_error, test.served ? 0 : ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE);
        EXPECT_TRUE(report.ended);
    }
}

TEST_F(TlsServerTest, ASessionIsResumedOnTheNextConnectionWhetherOrNotTheServerVerifiesItsClients) {
    struct {
        const char* name;
        bool verify_peer;
        const char* version;
    } const cases[] = {
        {"mutual TLS, TLS 1.2", true, "-tls1_2"},
        {"mutual TLS, TLS 1.3", true, "-tls1_3"},
        {"no client certificate asked, TLS 1.3", false, "-tls1_3"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Context server(*pki_, {.certificate = "server", .verify_peer = test.verify_peer});
        ASSERT_NE(server.get(), nullptr);
        TlsServerProbe probe(server.get(), nullptr, Answer);
        // A new folder for each case, so that no case can resume a session saved by an earlier
        // one.
        runtime_testing::TempDir folder;
        const std::string session = folder.path() + "/session.pem";
        // -ign_eof keeps the client connected after printf ends, so the answer can still arrive.
        // -quiet is not used here because the session summary, searched below for "Reused", must
        // be printed. The client certificate is always given, even where the server does not ask
        // for one.
        const std::string s_client = "printf hello | timeout 20 openssl s_client -connect 127.0.0.1:" +
                                     std::to_string(probe.Port()) + " " + test.version + " -CAfile '" +
                                     pki_->Path("ca.pem") + "' -verify_return_error -ign_eof -cert '" +
                                     pki_->Path("client.pem") + "' -key '" + pki_->Path("client.key") + "'";
        // The first run must end before the second starts, since it writes the session file that
        // the second one reads.
        const std::string first = runtime_testing::RunCommand(s_client + " -sess_out '" + session + "' 2>&1").output;
        EXPECT_NE(first.find("echo:hello"), std::string::npos) << first;
        const std::string second = runtime_testing::RunCommand(s_client + " -sess_in '" + session + "' 2>&1").output;
        // s_client prints "New" for a full handshake and "Reused" for a resumed one. The text
        // stops after "TLSv1." so that it fits both 1.2 and 1.3.
        EXPECT_NE(second.find("Reused, TLSv1."), std::string::npos) << second;
        EXPECT_NE(second.find("echo:hello"), std::string::npos) << second;
        for (size_t index : {size_t{0}, size_t{1}}) {
            TlsServerProbe::Report report = probe.WaitForEnd(index);
            EXPECT_EQ(report.negotiation_error, 0) << "connection " << index;
            EXPECT_EQ(report.received, "hello") << "connection " << index;
        }
    }
}

// Connects to the port, sends the bytes, and waits for the server to close; the wait, or nothing when the
// server has not closed within eight seconds.
std::optional<std::chrono::milliseconds> TimeUntilTheServerCloses(uint32_t port, const std::string& sent) {
    // Taken before the connection exists, so the measured time can only be longer than the
    // server's own wait, never shorter.
    const auto start = std::chrono::steady_clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // Bounds the recv below: after eight seconds without data or a close it fails with EAGAIN or
    // EWOULDBLOCK.
    timeval wait{8, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::optional<std::chrono::milliseconds> waited;
    // An empty string passes too: send returns 0, which equals its size, and nothing goes out.
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a signal that would end
    // the test program.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size())) {
        char byte = 0;
        const ssize_t got = recv(fd, &byte, 1, 0);
        // An orderly close gives 0 and a reset gives an error other than the time-out; both count
        // as closed. A received byte leaves the result empty, so the server has to close without
        // sending anything first.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        }
    }
    close(fd);
    return waited;
}

TEST_F(TlsServerTest, AClientThatSendsNothingOrTooLittleIsClosedAtTheHandshakeTimeOut) {
    constexpr uint32_t kTimeoutMs = 500;
    Context server(*pki_, {.certificate = "server"});
    TlsServerProbe probe(server.get(), nullptr, Answer, kTimeoutMs);
    // The single byte is less than a TLS record header, so the server cannot yet tell how long the
    // record is and has to go on waiting, just as with no bytes at all.
    struct {
        const char* name;
        std::string sent;
    } const cases[] = {
        {"nothing sent", ""},
        {"the first byte of a ClientHello", "\x16"},
    };
    size_t index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto waited = TimeUntilTheServerCloses(probe.Port(), test.sent);
        ASSERT_TRUE(waited.has_value()) << "still open after 8 s";
        // The clock starts when the connection is accepted, after the wait above began.
        EXPECT_GE(waited->count(), static_cast<std::int64_t>(kTimeoutMs));
        TlsServerProbe::Report report = probe.WaitForEnd(index++);
        EXPECT_TRUE(report.ended);
        // The time-out is reported as the reason for the shutdown, so this test reads
        // shutdown_error and not negotiation_error.
        EXPECT_EQ(report.shutdown_error, ZURO_IO_TLS_NEGOTIATION_TIMEOUT);
    }
}

// The server's consumer may not be ready for the first bytes: the request then waits in the TLS session, and
// the end of the client's sending side must not drop it.
TEST_F(TlsServerTest, ARequestWhoseSendingSideEndsRightBehindItIsAnsweredOnEveryVersion) {
    Context server(*pki_, {.certificate = "server"});
    TlsServerProbe probe(server.get(), nullptr, Answer);
    runtime_testing::TempDir folder;
    struct {
        const char* name;
        runtime_testing::HalfClosingClient client;
        uint32_t consumer_ready_after_ms;
    } const cases[] = {
        // TLS 1.3: the client's Finished, its request and its FIN reach the server together.
        {"TLS 1.3, request and end behind the Finished", {"TLSv1_3", "0", false}, 0},
        {"TLS 1.3, request and end behind the Finished, consumer not ready", {"TLSv1_3", "0", false}, 100},
        {"TLS 1.3, request and end 0.3 s after the handshake, consumer not ready", {"TLSv1_3", "0.3", false}, 100},
        {"TLS 1.2, request and end right after the handshake, consumer not ready", {"TLSv1_2", "0", false}, 100},
        {"TLS 1.2, request and end 0.3 s after the handshake, consumer not ready", {"TLSv1_2", "0.3", false}, 100},
    };
    size_t index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Set before the client starts, so that the delay is in place when its connection arrives.
        probe.OpenTheReadWindowAfter(test.consumer_ready_after_ms);
        EXPECT_EQ(
            runtime_testing::RunHalfClosingTlsClient(folder, probe.Port(), pki_->Path("ca.pem"), test.client, "hello"),
            "echo:hello");
        TlsServerProbe::Report report = probe.WaitForEnd(index++);
        EXPECT_EQ(report.negotiation_error, 0);
        // The answer alone could hide a request that came in damaged or in part; the server must
        // have seen all of it.
        EXPECT_EQ(report.received, "hello");
    }
}

TEST_F(TlsServerTest, AClientGivenTheCasCrlRefusesARevokedServerUnlessRevocationIsNotChecked) {
    // Only a CRL that covers the certificate's issuer can refuse it. Without a CRL the revoked
    // certificate passes even though checking is on, and an issuer that has no CRL is accepted
    // beside one that has.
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
        {"issuer without a CRL beside another issuer's CRL", "other", "two_cas_one_crl.pem", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Context server(*pki_, {.certificate = test.server_certificate});
        TlsServerProbe probe(server.get(), nullptr, Answer);
        Context client(*pki_, {.server = false,
                               .verify_peer = true,
                               .ca_file = test.ca_file,
                               .no_revocation_check = test.no_revocation_check});
        ClientOutcome outcome = ConnectOwnClient(client.get(), probe.Port(), nullptr, "ping", "echo:ping", true);
        // Here the client does the verifying, so a refusal already shows in its own setup, and an
        // answer is expected exactly when setup succeeded.
        EXPECT_EQ(outcome.setup_error, test.setup_error);
        EXPECT_EQ(outcome.answered, test.setup_error == 0);
    }
}

}  // namespace
