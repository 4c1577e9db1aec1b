#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/http/testing/http1_sample_answers.h"
#include "runtime/http/testing/http1_server_probe.h"
#include "runtime/testing/external_tools.h"

// The HTTP/1.1 server role against a client that writes the bytes itself (Python's sockets): smuggling
// attempts, malformed and half-sent requests, requests that wait for an interim answer, clients that close
// their side, stay silent, or pipeline without ever reading.

namespace {

using runtime_testing::Http1ServerProbe;
using runtime_testing::SampleAnswer;
using runtime_testing::ServerRequest;

// Runs the steps on one connection and prints what it received, then "[closed]" when the server closed it
// or "[open]". Steps: send:HEX, read:HEX:SECONDS (until those bytes came), shut (no more sending),
// end:SECONDS (until the server closes).
const char kRawClientScript[] = R"(
import socket, sys, time
sock = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
received, closed = b'', False
def read(marker, seconds):
    global received, closed
    deadline = time.monotonic() + seconds
    while not closed and (marker is None or marker not in received):
        left = deadline - time.monotonic()
        if left <= 0:
            return
        sock.settimeout(left)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            return
        except ConnectionError:
            data = b''
        closed = not data
        received += data
for step in sys.argv[2:]:
    kind, _, argument = step.partition(':')
    if kind == 'send':
        sock.sendall(bytes.fromhex(argument))
    elif kind == 'read':
        marker, _, seconds = argument.partition(':')
        read(bytes.fromhex(marker), float(seconds))
    elif kind == 'shut':
        sock.shutdown(socket.SHUT_WR)
    elif kind == 'end':
        read(None, float(argument))
sys.stdout.buffer.write(received + (b'[closed]' if closed else b'[open]'))
)";

std::string RawHex(const std::string& bytes) {
    return runtime_testing::ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string RawSend(const std::string& bytes) {
    return "send:" + RawHex(bytes);
}

std::string RawReadUntil(const std::string& bytes) {
    return "read:" + RawHex(bytes) + ":10";
}

const std::string kRawEnd = "end:10";

std::string RunRawClient(const runtime_testing::TempDir& folder, uint16_t port, const std::vector<std::string>& steps) {
    std::string command =
        "timeout 60 " + std::string(runtime_testing::kPython) + " " + folder.path() + "/raw.py " + std::to_string(port);
    for (const std::string& step : steps) command += " " + step;
    return runtime_testing::RunCommand(command).output;
}

const std::string kRawHello = "GET /hello HTTP/1.1\r\nHost: s\r\n\r\n";

// Steps, and all the client received.
struct RawCase {
    const char* name;
    std::vector<std::string> steps;
    std::string answer;
};

const std::string kRawBadRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n[closed]";
const std::string kRawHelloAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// A request the server cannot read safely is answered 400 (505 for a version it does not speak) and the
// connection ends: nothing after it is read as a request of its own.
TEST(Http1ServerRawClientTest, RequestsThatCannotBeReadSafelyAreAnsweredAndEndTheConnection) {
    const std::string post_chunked = "POST /echo HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: s\r\n\r\n";
    struct {
        const char* name;
        std::string request;
        std::string answer;
    } const cases[] = {
        {"a gzip body without chunked framing",
         "POST /echo HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, kRawBadRequest},
        {"a deflate body without chunked framing",
         "POST /echo HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: deflate\r\nContent-Type: a/b\r\n\r\n" + smuggled,
         kRawBadRequest},
        {"a length after the coding",
         "POST /echo HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" +
             smuggled,
         kRawBadRequest},
        {"a bare LF in a chunk extension", post_chunked + "2;\nxx\r\nab\r\n0\r\n\r\n" + smuggled, kRawBadRequest},
        {"a bare CR in a chunk extension", post_chunked + "2;\rxx\r\nab\r\n0\r\n\r\n" + smuggled, kRawBadRequest},
        {"control bytes in a chunk extension", post_chunked + std::string("5;a=\x00\x01\x7f\r\nhello\r\n0\r\n\r\n", 21),
         kRawBadRequest},
        {"a chunk extension without a name", post_chunked + "5;=x\r\nhello\r\n0\r\n\r\n", kRawBadRequest},
        {"a bare CR in a quoted chunk extension", post_chunked + "5;a=\"x\ry\"\r\nhello\r\n0\r\n\r\n" + smuggled,
         kRawBadRequest},
        {"a bare CR escaped in a quoted chunk extension",
         post_chunked + "5;a=\"\\\rx\"\r\nhello\r\n0\r\n\r\n" + smuggled, kRawBadRequest},
        {"a bare CR between chunk extensions", post_chunked + "5;a=b\rc\r\nhello\r\n0\r\n\r\n" + smuggled,
         kRawBadRequest},
        {"a NUL in a quoted chunk extension", post_chunked + "5;a=\"x" + '\0' + "y\"\r\nhello\r\n0\r\n\r\n" + smuggled,
         kRawBadRequest},
        {"no Host header", "GET /hello HTTP/1.1\r\n\r\n" + smuggled, kRawBadRequest},
        {"two Host headers", "GET /hello HTTP/1.1\r\nHost: s\r\nHost: other\r\n\r\n" + smuggled, kRawBadRequest},
        {"two hosts in one Host line", "GET /hello HTTP/1.1\r\nHost: s, other\r\n\r\n" + smuggled, kRawBadRequest},
        {"DEL in the target", "GET /a\x7f HTTP/1.1\r\nHost: s\r\n\r\n", kRawBadRequest},
        {"a byte above 0x7F in the target", "GET /caf\xc3\xa9 HTTP/1.1\r\nHost: s\r\n\r\n", kRawBadRequest},
        {"lines ended by bare LFs", "GET /hello HTTP/1.1\nHost: s\n\n", kRawBadRequest},
        {"an HTTP/1.0 request", "GET /hello HTTP/1.0\r\n\r\n",
         "HTTP/1.1 505 HTTP Version Not Supported\r\nConnection: close\r\nContent-Length: 0\r\n\r\n[closed]"},
        {"a malformed version", "GET /hello HTTP/x\r\n\r\n", kRawBadRequest},
        {"after an answered request", kRawHello + "GET / HTTP/1.1 x\r\n\r\n" + smuggled,
         kRawHelloAnswer + kRawBadRequest},
    };
    runtime_testing::TempDir folder;
    folder.WriteFile("raw.py", kRawClientScript);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Http1ServerProbe server(SampleAnswer);
        EXPECT_EQ(RunRawClient(folder, server.Port(), {RawSend(test.request), kRawEnd}), test.answer);
        for (const ServerRequest& request : server.Requests()) {
            EXPECT_NE(request.path, "/smuggled");
            EXPECT_NE(request.method, "POST") << "the refused request never reaches the handler";
        }
        EXPECT_TRUE(server.WaitForConnectionsClosed());
    }
}

// What the server may read is answered, and the connection stays for the next request unless the client
// closed its side (then it ends once the answers are out).
TEST(Http1ServerRawClientTest, RequestsAtTheEdgesOfTheSyntaxAreAnswered) {
    const RawCase cases[] = {
        {"an empty line before the request line",
         {RawSend("\r\n" + kRawHello), RawReadUntil("hello")},
         kRawHelloAnswer + "[open]"},
        {"chunk extensions with tokens and quoted strings",
         {RawSend("POST /echo HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "5;a=b ; c = \"q;\\\"d\";e\r\nhello\r\n0;last\r\n\r\n"),
          RawReadUntil("POST:hello:")},
         "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nPOST:hello:[open]"},
        {"the client's side closed after whole requests",
         {RawSend(kRawHello + kRawHello), "shut", kRawEnd},
         kRawHelloAnswer + kRawHelloAnswer + "[closed]"},
        {"the client's side closed inside a request",
         {RawSend(kRawHello + "GET /hel"), "shut", kRawEnd},
         kRawHelloAnswer + "[closed]"},
        {"an answer with Connection: close ends the connection",
         {RawSend("GET /close HTTP/1.1\r\nHost: s\r\n\r\n" + kRawHello), kRawEnd},
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbye[closed]"},
        {"a request asking to close is answered with Connection: close, and nothing after it is read",
         {RawSend("GET /hello HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n" + kRawHello), kRawEnd},
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello[closed]"},
        {"a request listing a close token in another case is answered with Connection: close",
         {RawSend("GET /hello HTTP/1.1\r\nHost: s\r\nConnection: keep-alive, CLOSE\r\n\r\n"), kRawEnd},
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello[closed]"},
        {"a request asking to close behind a pipelined one: only its answer says close",
         {RawSend(kRawHello + "GET /echo HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n" + kRawHello), kRawEnd},
         kRawHelloAnswer + "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nGET::[closed]"},
        {"a request asking to close whose answer says so itself: said once",
         {RawSend("GET /close HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n"), kRawEnd},
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbye[closed]"},
        {"a request asking to close whose answer lists close itself: said once",
         {RawSend("GET /close-listed HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n"), kRawEnd},
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: keep-alive, Close\r\n\r\nbye[closed]"},
        {"an answer listing a close token in another case ends the connection",
         {RawSend("GET /close-listed HTTP/1.1\r\nHost: s\r\n\r\n" + kRawHello), kRawEnd},
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: keep-alive, Close\r\n\r\nbye[closed]"},
        {"Expect: 100-continue is answered before the body is sent",
         {RawSend("POST /echo HTTP/1.1\r\nHost: s\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"),
          RawReadUntil("\r\n\r\n"), RawSend("ping"), RawReadUntil("POST:ping:")},
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nPOST:ping:[open]"},
        {"Expect: 100-continue behind a pipelined request",
         {RawSend(kRawHello +
                  "PUT /echo HTTP/1.1\r\nHost: s\r\nexpect: 100-Continue\r\nTransfer-Encoding: chunked\r\n\r\n"),
          RawReadUntil("Continue\r\n\r\n"), RawSend("2\r\nok\r\n0\r\n\r\n"), RawReadUntil("PUT:ok:")},
         kRawHelloAnswer + "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nPUT:ok:[open]"},
    };
    runtime_testing::TempDir folder;
    folder.WriteFile("raw.py", kRawClientScript);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Http1ServerProbe server(SampleAnswer);
        EXPECT_EQ(RunRawClient(folder, server.Port(), test.steps), test.answer);
    }
}

// A connection that carries no request is closed once the idle bound passes: silent from the start, after
// its last answer, or stuck in the middle of a request's head. The time the server takes to prepare an answer
// is not idleness: a handler slower than the bound still has its answers sent, and the bound counts from the
// last of them.
TEST(Http1ServerRawClientTest, AConnectionThatWaitsForARequestTooLongIsClosed) {
    const struct {
        RawCase exchange;
        uint64_t answer_after_ms;  // how long the handler takes (0: it answers at once)
    } cases[] = {
        {{"nothing sent", {kRawEnd}, "[closed]"}, 0},
        {{"nothing after an answer", {RawSend(kRawHello), kRawEnd}, kRawHelloAnswer + "[closed]"}, 0},
        {{"half a request head",
          {RawSend("GET /hello HTTP/1.1\r\nHost:"), kRawEnd},
          "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n[closed]"},
         0},
        {{"an answer slower than the bound", {RawSend(kRawHello), kRawEnd}, kRawHelloAnswer + "[closed]"}, 900},
        {{"two pipelined answers slower than the bound",
          {RawSend(kRawHello + kRawHello), kRawEnd},
          kRawHelloAnswer + kRawHelloAnswer + "[closed]"},
         900},
    };
    runtime_testing::TempDir folder;
    folder.WriteFile("raw.py", kRawClientScript);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.exchange.name);
        Http1ServerProbe server(SampleAnswer);
        server.CloseIdleConnectionsAfter(300);
        if (test.answer_after_ms > 0) server.AnswerAfter(test.answer_after_ms);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunRawClient(folder, server.Port(), test.exchange.steps), test.exchange.answer);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9))
            << "well before the client gave up";
        EXPECT_TRUE(server.WaitForConnectionsClosed());
    }
}

// A client that pipelines requests and never reads an answer: the server stops reading once a few requests
// wait for their answers, so the client's sending stalls (TCP's back-pressure) while the server holds a
// bounded number of streams; once the client reads, the server goes on answering. The answers are large, so
// that the socket buffers cannot take them all either. On a channel that cannot hold the socket back, the
// server cuts the client off once its read buffer is full, and holds no more either.
const char kFloodClientScript[] = R"(
import socket, sys, time
sock = socket.socket()
sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
sock.connect(('127.0.0.1', int(sys.argv[1])))
sock.setblocking(False)
request = b'GET /big HTTP/1.1\r\nHost: s\r\nX-Pad: ' + b'p' * 1000 + b'\r\n\r\n'
wire = request * int(sys.argv[2])
sent, stalled_since, deadline = 0, None, time.monotonic() + 30
while sent < len(wire) and time.monotonic() < deadline:
    try:
        sent += sock.send(wire[sent:sent + 65536])
        stalled_since = None
    except BlockingIOError:
        stalled_since = stalled_since or time.monotonic()
        if time.monotonic() - stalled_since > 2:
            break
        time.sleep(0.01)
    except ConnectionError:
        print('cut off')
        sys.exit(0)
print('stalled' if sent < len(wire) else 'sent all', end=' ')
sock.setblocking(True)
sock.settimeout(10)
answers = b''
try:
    while answers.count(b'HTTP/1.1 200 OK') < 100:
        data = sock.recv(65536)
        if not data:
            break
        answers += data
except socket.timeout:
    pass
print('answered' if answers.count(b'HTTP/1.1 200 OK') >= 100 else 'not answered')
)";

TEST(Http1ServerRawClientTest, APipeliningClientThatNeverReadsMeetsBackPressureAndTheServerStaysBounded) {
    runtime_testing::TempDir folder;
    folder.WriteFile("flood.py", kFloodClientScript);
    struct {
        const char* name;
        size_t window;
        bool read_back_pressure;
        const char* client_saw;
    } const cases[] = {
        {"without manual windows", 0, true, "stalled answered\n"},
        {"with manual windows", 1000, true, "stalled answered\n"},
        {"on a channel without read back-pressure", 0, false, "cut off\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Http1ServerProbe server(SampleAnswer, test.window);
        if (!test.read_back_pressure) server.WithoutReadBackPressure();
        // About 40 MB of requests: more than the socket buffers on both sides may grow to.
        runtime_testing::CommandResult client =
            runtime_testing::RunCommand("timeout 90 " + std::string(runtime_testing::kPython) + " " + folder.path() +
                                        "/flood.py " + std::to_string(server.Port()) + " 40000");
        EXPECT_EQ(client.output, test.client_saw);
        EXPECT_LE(server.MostStreamsAlive(), 64u) << "streams held at once";
        EXPECT_TRUE(server.WaitForConnectionsClosed());
    }
}

}  // namespace
