#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/http/testing/http1_sample_answers.h"
#include "runtime/http/testing/http1_server_probe.h"
#include "runtime/io/testing/test_pki.h"
#include "runtime/io/testing/tls_fixtures.h"
#include "runtime/testing/external_tools.h"

// The HTTP/1.1 server role over this runtime's TLS server handler, against a client over Python's TLS that
// ends its sending side right behind its requests: with or without close_notify first, on TLS 1.2 and 1.3,
// with the requests in the segment of the client's Finished or after it.

namespace {

using runtime_testing::Http1ServerProbe;
using runtime_testing::SampleAnswer;

class Http1ServerOverTlsTest : public runtime_testing::TestPkiSuite {
protected:
    static std::string RunClient(const runtime_testing::TempDir& folder, uint16_t port,
                                 const runtime_testing::HalfClosingClient& client, const std::string& requests) {
        return runtime_testing::RunHalfClosingTlsClient(folder, port, pki_->Path("ca.pem"), client, requests);
    }
};

const std::string kHello = "GET /hello HTTP/1.1\r\nHost: s\r\n\r\n";
const std::string kHelloAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

struct Transport {
    const char* name;
    runtime_testing::HalfClosingClient client;
};

const Transport kTransports[] = {
    {"TLS 1.3, requests behind the Finished, FIN alone", {"TLSv1_3", "0", false}},
    {"TLS 1.3, requests behind the Finished, close_notify and FIN", {"TLSv1_3", "0", true}},
    {"TLS 1.3, requests after the handshake, FIN alone", {"TLSv1_3", "0.2", false}},
    {"TLS 1.3, requests after the handshake, close_notify and FIN", {"TLSv1_3", "0.2", true}},
    {"TLS 1.2, requests after the handshake, FIN alone", {"TLSv1_2", "0", false}},
    {"TLS 1.2, requests after the handshake, close_notify and FIN", {"TLSv1_2", "0", true}},
};

// A client that ends its side right behind whole requests still gets every answer, as over plain TCP, from a
// handler that answers at once as from one that takes its time; the connection then ends.
TEST_F(Http1ServerOverTlsTest, WholeRequestsFollowedByTheEndOfTheClientsSideAreAnswered) {
    runtime_testing::TempDir folder;
    runtime_testing::TlsTestContext server_tls(*pki_, {.certificate = "server"});
    ASSERT_NE(server_tls.get(), nullptr);
    struct {
        const char* name;
        uint64_t answer_after_ms;
        std::string requests;
        std::string answers;
    } const exchanges[] = {
        {"one request, answered at once", 0, kHello, kHelloAnswer},
        {"one request, answered after 300 ms", 300, kHello, kHelloAnswer},
        {"two pipelined requests, answered after 300 ms", 300, kHello + kHello, kHelloAnswer + kHelloAnswer},
    };
    for (const Transport& transport : kTransports) {
        for (const auto& exchange : exchanges) {
            SCOPED_TRACE(std::string(transport.name) + "; " + exchange.name);
            Http1ServerProbe server(SampleAnswer);
            server.ServeOverTls(server_tls.get());
            if (exchange.answer_after_ms > 0) server.AnswerAfter(exchange.answer_after_ms);
            EXPECT_EQ(RunClient(folder, server.Port(), transport.client, exchange.requests), exchange.answers);
            EXPECT_TRUE(server.WaitForConnectionsClosed());
        }
    }
}

// A request whose body the end of the client's side cut short is never handed to the handler nor answered,
// with or without close_notify: only what came whole is. Without close_notify the cut may be an attacker's.
TEST_F(Http1ServerOverTlsTest, ARequestCutShortByTheEndOfTheClientsSideIsNotServed) {
    runtime_testing::TempDir folder;
    runtime_testing::TlsTestContext server_tls(*pki_, {.certificate = "server"});
    ASSERT_NE(server_tls.get(), nullptr);
    const std::string cut = "POST /echo HTTP/1.1\r\nHost: s\r\nContent-Length: 10\r\n\r\nabc";
    struct {
        const char* name;
        std::string requests;
        std::string answers;
        size_t served;
    } const exchanges[] = {
        {"a body cut short", cut, "", 0},
        {"a body cut short behind a whole request", kHello + cut, kHelloAnswer, 1},
        {"a head cut short behind a whole request", kHello + "GET /hel", kHelloAnswer, 1},
    };
    for (const Transport& transport : kTransports) {
        for (const auto& exchange : exchanges) {
            SCOPED_TRACE(std::string(transport.name) + "; " + exchange.name);
            Http1ServerProbe server(SampleAnswer);
            server.ServeOverTls(server_tls.get());
            EXPECT_EQ(RunClient(folder, server.Port(), transport.client, exchange.requests), exchange.answers);
            EXPECT_TRUE(server.WaitForConnectionsClosed());
            const std::vector<runtime_testing::ServerRequest> served = server.Requests();
            EXPECT_EQ(served.size(), exchange.served);
            for (const auto& request : served) EXPECT_NE(request.method, "POST");
        }
    }
}

}  // namespace
