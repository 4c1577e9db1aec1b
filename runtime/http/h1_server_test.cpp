/*
 * Runs the server role of an HTTP/1.1 connection against real clients and compares both ends of
 * the exchange: what the client got back and what the server says it read. The server is a probe
 * whose handler turns a request into a reply, often the shared sample answers, with switches to
 * reorder, delay or decline. Simple exchanges go through a client probe; where the order of calls
 * matters, helpers make a stream, activate it, write to it and wait on a shared record that the
 * stream's callbacks fill. The Python and curl tests run external programs and compare their
 * printed output. The last test sends nothing and only reads the window that a new connection
 * reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/connection.h"
#include "runtime/http/request_response.h"
#include "runtime/http/testing/http1_sample_answers.h"
#include "runtime/http/testing/http1_server_probe.h"
#include "runtime/http/testing/http_client_probe.h"
#include "runtime/http/testing/peer_tls.h"
#include "runtime/io/stream.h"
#include "runtime/testing/external_tools.h"

// The HTTP/1.1 server role on a loopback socket: talked to by this runtime's own client connection (whole
// and with every byte read on its own, on both sides), by Python's http.client on a raw socket that
// pipelines, and by curl.

namespace {

using runtime_testing::HeaderList;
using runtime_testing::Http1ServerProbe;
using runtime_testing::HttpClientProbe;
using runtime_testing::HttpRequest;
using runtime_testing::HttpResponse;
using runtime_testing::ServerReply;
using runtime_testing::ServerRequest;
using runtime_testing::HeaderOf;
using runtime_testing::SampleAnswer;

// 6 + 3000 + 5 = 3011 bytes. The server sends the three pieces as separate chunks, the middle one
// long enough to need a chunk size of three hex digits (BB8).
const std::string kChunksBody = "hello " + std::string(3000, 'c') + "world";

// One exchange of this runtime's client, as the tests of every split expect it.
struct ClientCase {
    // Goes into SCOPED_TRACE, so that a failure inside a loop names its case.
    const char* name;
    HttpRequest request;
    int status;
    std::string body;
    std::string header;  // "Name=value" the response must carry, or empty
};

// The order counts: the tests match requests and answers by position, and one reads entries 2 and
// 3 by index. Ten cases also make five whole pairs for the server that answers pairs in reverse.
// The last two fields of a request say whether its body is written by hand and give those writes.
// The empty write between "ab" and "cd" must not end the chunked body, as a chunk of size zero
// would: "PUT:abcd:" shows that "cd" still arrived. The echo answers with method, body and
// trailer, parted by colons.
std::vector<ClientCase> ClientCases() {
    return {
        {"a body of its length", {"GET", "/hello", {{"Host", "s"}}, {}, false, {}}, 200, "hello", "Content-Length=5"},
        {"a request body of its length",
         {"POST", "/echo", {{"Host", "s"}, {"Content-Length", "4"}}, "ping", false, {}},
         200,
         "POST:ping:",
         ""},
        {"a request body in chunks",
         {"PUT", "/echo", {{"Host", "s"}, {"Transfer-Encoding", "chunked"}}, "pong", false, {}},
         200,
         "PUT:pong:",
         ""},
        {"manual writes as chunks",
         {"PUT", "/echo", {{"Host", "s"}}, {}, true, {"ab", "", "cd"}},
         200,
         "PUT:abcd:",
         ""},
        {"manual writes to a length",
         {"PUT", "/echo", {{"Host", "s"}, {"Content-Length", "4"}}, {}, true, {"ab", "cd"}},
         200,
         "PUT:abcd:",
         ""},
        {"HEAD: the length without the body",
         {"HEAD", "/head", {{"Host", "s"}}, {}, false, {}},
         200,
         "",
         "Content-Length=100"},
        {"204 without a body", {"GET", "/204", {{"Host", "s"}}, {}, false, {}}, 204, "", ""},
        {"304 keeps its length, no body", {"GET", "/304", {{"Host", "s"}}, {}, false, {}}, 304, "", "Content-Length=7"},
        {"chunks with extensions, then the trailer",
         {"GET", "/chunks", {{"Host", "s"}}, {}, false, {}},
         200,
         kChunksBody,
         "X-Checksum=42"},
        {"no such path", {"GET", "/nothing", {{"Host", "s"}}, {}, false, {}}, 404, "", ""},
    };
}

// Does not touch the connection, so it serves both the one-by-one and the pipelined runs. A case
// without manual writes has no write results to check.
void ExpectClientCase(const ClientCase& test, const HttpResponse& response) {
    EXPECT_EQ(response.error, 0);
    EXPECT_EQ(response.status, test.status);
    // Compared inside EXPECT_TRUE so that a mismatch prints at most 100 bytes of the body and not
    // all 3011 of the longest one.
    EXPECT_TRUE(response.body == test.body) << response.body.substr(0, 100);
    if (!test.header.empty()) {
        // Splits at the first equals sign: "X-Checksum=42" gives the name "X-Checksum" and the
        // value "42". That field arrives in the trailer, so the lookup has to cover trailer fields
        // as well as the head.
        size_t equals = test.header.find('=');
        EXPECT_EQ(response.Header(test.header.substr(0, equals)), test.header.substr(equals + 1));
    }
    // Each manual write must have succeeded on its own, besides the request as a whole.
    for (int result : response.write_results) EXPECT_EQ(result, 0);
}

// Whole messages; then with every byte read on its own by the server, by the client, and by both.
TEST(Http1ServerTest, OurClientGetsEveryAnswerWholeAndWithEveryByteReadAlone) {
    // A window of 0 leaves that side without manual window management; a window of 1 lets it take
    // one byte at a time, so each place where a parser can be interrupted is met.
    struct Split {
        const char* name;
        size_t server_window;
        size_t client_window;
    } const splits[] = {{"whole", 0, 0}, {"server bytes alone", 1, 0}, {"client bytes alone", 0, 1}, {"both", 1, 1}};
    for (const Split& split : splits) {
        SCOPED_TRACE(split.name);
        // A new server and client for each split: the request count and the indexes checked below
        // start from nothing.
        Http1ServerProbe server(SampleAnswer, split.server_window);
        HttpClientProbe client;
        if (split.client_window > 0) client.ManageWindow(split.client_window);
        ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
        std::vector<ClientCase> cases = ClientCases();
        for (const ClientCase& test : cases) {
            SCOPED_TRACE(test.name);
            // One request per call, so each case finishes before the next starts, and a connection
            // left in a bad state by one case shows up in the case after it.
            ExpectClientCase(test, client.SendConcurrently({test.request}).front());
        }
        EXPECT_TRUE(zuro_http_connection_is_open(client.Connection())) << "one connection carried them all";
        std::vector<ServerRequest> requests = server.Requests();
        // Fatal on a mismatch, because the next lines index into the list.
        ASSERT_EQ(requests.size(), cases.size());
        // Entry 2 names the coding itself. Entry 3 gives neither a length nor a coding, so the
        // client has to add the header for its manual writes.
        EXPECT_EQ(HeaderOf(requests[2].headers, "Transfer-Encoding"), "chunked");
        EXPECT_EQ(HeaderOf(requests[3].headers, "Transfer-Encoding"), "chunked") << "added for manual writes";
    }
}

// HTTP/1.1 answers carry no request id, so a client can match them only by order. The server must
// hold back an answer that is ready early until the one before it has gone out.
TEST(Http1ServerTest, PipelinedRequestsAreAnsweredInTheirOrderEvenWhenTheServerAnswersTheLaterFirst) {
    for (size_t window : {0u, 1u}) {
        SCOPED_TRACE(window == 0 ? "whole" : "bytes alone");
        Http1ServerProbe server(SampleAnswer, window);
        // The handler's second answer of each pair is given first; the responses below are still
        // expected at the position of their own request.
        server.AnswerPairsInReverse();
        HttpClientProbe client;
        ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
        std::vector<ClientCase> cases = ClientCases();
        std::vector<HttpRequest> requests;
        for (const ClientCase& test : cases) requests.push_back(test.request);
        // All ten requests go out together on one connection, unlike the one-by-one run above.
        std::vector<HttpResponse> responses = client.SendConcurrently(requests);
        ASSERT_EQ(responses.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            ExpectClientCase(cases[i], responses[i]);
        }
        std::vector<ServerRequest> read = server.Requests();
        ASSERT_EQ(read.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(read[i].path, cases[i].request.path) << "arrival order";
            // Ids count up from 2 in steps of 2 in order of arrival: entry 0 has id 2, entry 3 has
            // id 8. The reversed answering must not disturb them.
            EXPECT_EQ(read[i].stream_id, 2 + 2 * i) << "a server's stream ids are even";
        }
        // Waits for all ten server streams to complete, since the client can hold its last
        // response before the server has reported its own completions. Each must end with error 0.
        std::vector<int> completions = server.WaitForCompletions(cases.size());
        EXPECT_EQ(completions, std::vector<int>(cases.size(), 0));
    }
}

TEST(Http1ServerTest, AResponseWithConnectionCloseIsTheLastAndLaterRequestsEndWithTheClosedConnection) {
    // The server sends "Connection: CLOSE": it does not take it as its own last answer, the client does.
    Http1ServerProbe server([](const ServerRequest& request) {
        ServerReply reply = SampleAnswer(request);
        // Relies on Connection being the last header of the sample answer for /close. The capitals
        // make the client recognise the token whatever its case.
        if (request.path == "/close") reply.headers.back().second = "CLOSE";
        return reply;
    });
    HttpClientProbe client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
    // Both requests are sent before the first answer can be read, so the second is already under
    // way when the closing answer arrives.
    std::vector<HttpResponse> responses = client.SendConcurrently(
        {{"GET", "/close", {{"Host", "s"}}, {}, false, {}}, {"GET", "/hello", {{"Host", "s"}}, {}, false, {}}});
    EXPECT_EQ(responses[0].error, 0);
    EXPECT_EQ(responses[0].body, "bye");
    // The second request fails with an error of its own and is not left waiting for an answer that
    // cannot come.
    EXPECT_EQ(responses[1].error, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    EXPECT_GE(client.WaitForShutdown(), 0);
    EXPECT_TRUE(server.WaitForConnectionsClosed());
}

// The two cases fail at different moments. With length 3, "ab" fits and "cd" would make 4 bytes,
// so the second write itself is refused. With length 5, both writes fit and succeed, and the
// missing byte shows only when the body ends, so just the request carries the error.
TEST(Http1ServerTest, ManualWritesThatMissTheDeclaredLengthFailTheRequest) {
    const int kLength = ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT;
    struct {
        const char* name;
        const char* length;
        std::vector<std::string> writes;
        std::vector<int> write_results;
    } const cases[] = {
        {"one byte past", "3", {"ab", "cd"}, {0, kLength}},
        {"one byte short", "5", {"ab", "cd"}, {0, 0}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Http1ServerProbe server(SampleAnswer);
        HttpClientProbe client;
        ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
        // The request asks for manual writes and carries its own Content-Length, which is what the
        // written bytes are counted against.
        HttpResponse response =
            client
                .SendConcurrently(
                    {{"PUT", "/echo", {{"Host", "s"}, {"Content-Length", test.length}}, {}, true, test.writes}})
                .front();
        EXPECT_EQ(response.error, kLength);
        EXPECT_EQ(response.write_results, test.write_results);
        EXPECT_TRUE(server.Requests().empty()) << "the server never got a whole request";
    }
}

// A client stream driven by hand: its chunks, trailer and writes, and what it got back.
struct HandStream {
    // Guards the fields below while callbacks may still run. The tests read them without the lock
    // only after Wait() has returned true. The object is handed to the stream as a bare pointer,
    // so it has to outlive the stream's callbacks.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    // Starts at a value that is neither success nor an expected error, so a stream that never
    // completed cannot pass for a good one.
    int error = -1;
    std::string body;
    // Results of accepted writes, in the order they completed, for chunks and for plain data
    // writes alike. A call that is refused at once adds nothing here.
    std::vector<int> chunk_results;

    // Appends, because one body can arrive in several pieces. It wakes waiters at each piece so
    // that a test can wait for a given body before the stream completes.
    static int OnBody(zuro_http_stream*, const zuro_byte_cursor* data, void* user_data) {
        auto* self = static_cast<HandStream*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->body.append(reinterpret_cast<const char*>(data->ptr), data->len);
        self->changed.notify_all();
        return ZURO_OP_SUCCESS;
    }
    // Sets the error before the flag and both under the lock, so whoever sees done as true also
    // sees the final error.
    static void OnComplete(zuro_http_stream*, int error, void* user_data) {
        auto* self = static_cast<HandStream*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->error = error;
        self->done = true;
        self->changed.notify_all();
    }
    // Wakes nobody: the tests look at these results only after the stream as a whole has
    // completed.
    static void OnChunk(zuro_http_stream*, int error, void* user_data) {
        auto* self = static_cast<HandStream*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->chunk_results.push_back(error);
    }
    // The predicate is checked before sleeping, so a completion that came before this call is not
    // missed. Returns false after 20 seconds, which turns a hang into a failed assertion.
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    }
};

// Only makes the stream; the request is not started until the caller activates it, which lets a
// test call into a stream that is not yet active. Returns null when the connection refuses, with
// the reason in zuro_last_error(). The caller releases the stream and, separately, the message.
zuro_http_stream* MakeStream(zuro_http_connection* connection, zuro_http_message* request, HandStream* hand,
                             bool manual_writes = false) {
    // Value-initialised, so that each callback and field not set below is null or zero.
    zuro_http_make_request_options options{};
    options.self_size = sizeof(options);
    options.request = request;
    options.user_data = hand;
    options.on_response_body = HandStream::OnBody;
    options.on_complete = HandStream::OnComplete;
    options.use_manual_data_writes = manual_writes;
    return zuro_http_connection_make_request(connection, &options);
}

// Builds a request without a body; a body is written later through the stream. The caller owns the
// message and releases it after the stream.
zuro_http_message* NewRequest(const char* method, const char* path, const HeaderList& headers) {
    zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
    zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str(method));
    zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str(path));
    for (const auto& [name, value] : headers) {
        zuro_http_headers_add(zuro_http_message_get_headers(request), zuro_byte_cursor_from_c_str(name.c_str()),
                              zuro_byte_cursor_from_c_str(value.c_str()));
    }
    return request;
}

// Data and size are separate arguments so that a test can make them disagree. Null with size 0 is
// the final chunk that ends the body; null with size 10 is a call that must be refused. Returns 0
// when the chunk is accepted, otherwise the error; the result of an accepted chunk comes later, in
// the hand's chunk_results.
int WriteChunk(zuro_http_stream* stream, const std::string* data, uint64_t size, HandStream* hand) {
    zuro_input_stream* input = nullptr;
    if (data != nullptr) {
        zuro_byte_cursor bytes = zuro_byte_cursor_from_array(data->data(), data->size());
        input = zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes);
    }
    zuro_http1_chunk_options options{};
    options.chunk_data = input;
    options.chunk_data_size = size;
    options.on_complete = HandStream::OnChunk;
    options.user_data = hand;
    int result = zuro_http1_stream_write_chunk(stream, &options);
    // Gives up this function's reference whether or not the chunk was accepted. A stream still
    // being written therefore has to be held by the connection.
    zuro_input_stream_release(input);
    return result == ZURO_OP_SUCCESS ? 0 : zuro_last_error();
}

// Makes a new trailer block with one field for each call, so a second call tests a second trailer
// and not a second field in the first. The local reference is dropped on success and on failure.
int AddTrailer(zuro_http_stream* stream, const char* name, const char* value) {
    zuro_http_headers* trailer = zuro_http_headers_new(zuro_default_allocator());
    zuro_http_headers_add(trailer, zuro_byte_cursor_from_c_str(name), zuro_byte_cursor_from_c_str(value));
    int result = zuro_http1_stream_add_trailer(stream, trailer);
    zuro_http_headers_release(trailer);
    return result == ZURO_OP_SUCCESS ? 0 : zuro_last_error();
}

// Holds the server's answers back: its handler waits on the server's thread until the test opens the gate,
// so a client stream cannot complete (and answer every call with "has completed") while the test still
// checks which calls its state refuses.
class AnswerGate {
public:
    // No waiter needs waking, since closing cannot let anyone through.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    // The gate stays open until the next Close(), so requests that come later pass too.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Gives up after 20 seconds and goes on even if the gate is still closed. A test that leaves
    // early through a failed ASSERT thus cannot block the server's thread for good.
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Open at the start, so requests pass freely until a test closes the gate.
    bool open_ = true;
};

TEST(Http1ServerTest, ChunksAndTrailersOfARequestKeepTheirOrderRules) {
    // Declared before the server, so it is destroyed after it: the handler holds a reference to
    // the gate.
    AnswerGate gate;
    Http1ServerProbe server([&gate](const ServerRequest& request) {
        gate.Pass();
        return SampleAnswer(request);
    });
    HttpClientProbe client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
    // Closed before the stream is activated. Otherwise the answer could complete the stream
    // between two of the calls below and change the error they return.
    gate.Close();
    zuro_http_message* request = NewRequest("POST", "/echo", {{"Host", "s"}, {"Transfer-Encoding", "chunked"}});
    HandStream hand;
    zuro_http_stream* stream = MakeStream(client.Connection(), request, &hand);
    ASSERT_NE(stream, nullptr);
    const std::string abc = "abc";
    // Refused although the stream and its data are valid: activation has to come first.
    EXPECT_EQ(WriteChunk(stream, &abc, 3, &hand), ZURO_ERROR_HTTP_STREAM_NOT_ACTIVATED);
    ASSERT_EQ(zuro_http_stream_activate(stream), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_http_stream_activate(stream), ZURO_OP_SUCCESS) << "a second activation is harmless";
    EXPECT_EQ(AddTrailer(stream, "X-Trailer", "t1"), 0);
    EXPECT_EQ(AddTrailer(stream, "X-Trailer", "t2"), ZURO_ERROR_INVALID_STATE) << "one trailer";
    // A trailer is already set, yet the error names the field and not the state. A forbidden field
    // name is therefore reported ahead of the rule of one trailer.
    EXPECT_EQ(AddTrailer(stream, "Content-Length", "3"), ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
    EXPECT_EQ(WriteChunk(stream, nullptr, 10, &hand), ZURO_ERROR_INVALID_ARGUMENT) << "a size without data";
    EXPECT_EQ(WriteChunk(stream, &abc, 3, &hand), 0);
    EXPECT_EQ(WriteChunk(stream, &abc, 3, &hand), 0);
    // Ends the body. From here on both chunks and trailers are refused, while the stream itself is
    // still waiting for its answer.
    EXPECT_EQ(WriteChunk(stream, nullptr, 0, &hand), 0);
    EXPECT_EQ(WriteChunk(stream, nullptr, 0, &hand), ZURO_ERROR_INVALID_STATE) << "a second final chunk";
    EXPECT_EQ(AddTrailer(stream, "X-Late", "x"), ZURO_ERROR_INVALID_STATE) << "a trailer after the final chunk";
    gate.Open();
    ASSERT_TRUE(hand.Wait());
    EXPECT_EQ(hand.error, 0);
    // Two chunks of "abc" and the first trailer's value. Nothing of the refused calls reached the
    // server.
    EXPECT_EQ(hand.body, "POST:abcabc:t1");
    // Three accepted writes: two with data and the final one. The refused chunks gave their error
    // as a return value and made no callback.
    EXPECT_EQ(hand.chunk_results, std::vector<int>({0, 0, 0}));
    // The same call gets a different error once the stream has completed, which is why the checks
    // above need the closed gate.
    EXPECT_EQ(WriteChunk(stream, &abc, 3, &hand), ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED);
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);

    // A trailer after the final chunk, with no trailer before it.
    gate.Close();
    zuro_http_message* untrailed = NewRequest("POST", "/echo", {{"Host", "s"}, {"Transfer-Encoding", "chunked"}});
    HandStream late;
    zuro_http_stream* ended = MakeStream(client.Connection(), untrailed, &late);
    ASSERT_EQ(zuro_http_stream_activate(ended), ZURO_OP_SUCCESS);
    // The final chunk alone makes an empty body, hence the "POST::" below.
    EXPECT_EQ(WriteChunk(ended, nullptr, 0, &late), 0);
    EXPECT_EQ(AddTrailer(ended, "X-Trailer", "late"), ZURO_ERROR_INVALID_STATE);
    gate.Open();
    ASSERT_TRUE(late.Wait());
    EXPECT_EQ(late.body, "POST::") << "no trailer went out";
    zuro_http_stream_release(ended);
    zuro_http_message_release(untrailed);

    // Chunks are for chunked messages only; writes for streams made for them.
    gate.Close();
    // A length of 0 makes the request whole without any write, so the exchange can complete
    // although the writes below are refused.
    zuro_http_message* sized = NewRequest("POST", "/echo", {{"Host", "s"}, {"Content-Length", "0"}});
    HandStream plain;
    zuro_http_stream* fixed = MakeStream(client.Connection(), sized, &plain);
    ASSERT_EQ(zuro_http_stream_activate(fixed), ZURO_OP_SUCCESS);
    EXPECT_EQ(WriteChunk(fixed, &abc, 3, &plain), ZURO_ERROR_INVALID_STATE);
    EXPECT_EQ(AddTrailer(fixed, "X-Trailer", "t"), ZURO_ERROR_INVALID_STATE);
    // Value-initialised, so it has no data and does not end the stream. Such a write is accepted
    // even on a stream made without manual writes.
    zuro_http_stream_write_data_options nothing{};
    nothing.on_complete = HandStream::OnChunk;
    nothing.user_data = &plain;
    EXPECT_EQ(zuro_http_stream_write_data(fixed, &nothing), ZURO_OP_SUCCESS) << "neither data nor end: done at once";
    // The same options now ask to end the body, which needs a stream made for manual writes.
    nothing.end_stream = true;
    EXPECT_EQ(zuro_http_stream_write_data(fixed, &nothing), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_MANUAL_WRITE_NOT_ENABLED);
    gate.Open();
    ASSERT_TRUE(plain.Wait());
    EXPECT_EQ(plain.error, 0);
    // The single result belongs to the empty write; the refused chunk, trailer and final write
    // left none.
    EXPECT_EQ(plain.chunk_results, std::vector<int>({0}));
    zuro_http_stream_release(fixed);
    zuro_http_message_release(sized);

    // A write after the final one.
    gate.Close();
    zuro_http_message* manual = NewRequest("PUT", "/echo", {{"Host", "s"}, {"Content-Length", "0"}});
    HandStream writes;
    // The last argument turns manual writes on, so this time ending the stream is allowed, once.
    zuro_http_stream* written = MakeStream(client.Connection(), manual, &writes, true);
    ASSERT_EQ(zuro_http_stream_activate(written), ZURO_OP_SUCCESS);
    // Ends the body without data, which agrees with the declared length of 0. No callback is set,
    // so the outcome is read from the return values.
    zuro_http_stream_write_data_options end{};
    end.end_stream = true;
    EXPECT_EQ(zuro_http_stream_write_data(written, &end), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_http_stream_write_data(written, &end), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_MANUAL_WRITE_HAS_COMPLETED);
    gate.Open();
    ASSERT_TRUE(writes.Wait());
    EXPECT_EQ(writes.body, "PUT::");
    zuro_http_stream_release(written);
    zuro_http_message_release(manual);

    // Cancelling a stream never activated leaves the connection alone.
    zuro_http_message* idle = NewRequest("GET", "/hello", {{"Host", "s"}});
    HandStream unused;
    // Left inactive on purpose: none of its bytes are on the connection, so cancelling it has
    // nothing to cut off.
    zuro_http_stream* inactive = MakeStream(client.Connection(), idle, &unused);
    zuro_http_stream_cancel(inactive, ZURO_ERROR_HTTP_STREAM_CANCELLED);
    EXPECT_TRUE(zuro_http_connection_is_open(client.Connection()));
    zuro_http_stream_release(inactive);
    zuro_http_message_release(idle);
    // A full exchange on the same connection proves more than the open flag checked above.
    EXPECT_EQ(client.Send("GET", "/hello", {{"Host", "s"}}).body, "hello");
}

// The counterpart of WriteChunk for streams made with manual writes: the framing is left to the
// connection, and a flag, not an empty chunk, marks the end. Completion results also land in the
// hand's chunk_results.
int WriteData(zuro_http_stream* stream, const std::string& data, bool end_stream, HandStream* hand) {
    zuro_byte_cursor bytes = zuro_byte_cursor_from_array(data.data(), data.size());
    zuro_input_stream* input = zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes);
    zuro_http_stream_write_data_options options{};
    options.data = input;
    options.end_stream = end_stream;
    options.on_complete = HandStream::OnChunk;
    options.user_data = hand;
    int result = zuro_http_stream_write_data(stream, &options);
    zuro_input_stream_release(input);
    return result == ZURO_OP_SUCCESS ? 0 : zuro_last_error();
}

// An exchange has two halves, and the client's stream may complete only when both are done: the
// answer received and the request body sent. Here the answer comes first.
TEST(Http1ServerTest, AnAnswerBeforeTheRequestBodyIsSentCompletesTheExchangeOnceTheBodyIsSent) {
    Http1ServerProbe server(SampleAnswer);
    server.AnswerAfterTheHead();
    HttpClientProbe client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
    // Six bytes are declared and written as "abc" and "def", so the request stays unfinished
    // between the two writes.
    zuro_http_message* request = NewRequest("PUT", "/hello", {{"Host", "s"}, {"Content-Length", "6"}});
    HandStream hand;
    zuro_http_stream* stream = MakeStream(client.Connection(), request, &hand, true);
    ASSERT_EQ(zuro_http_stream_activate(stream), ZURO_OP_SUCCESS);
    const std::string first = "abc";
    const std::string rest = "def";
    EXPECT_EQ(WriteData(stream, first, false, &hand), 0);
    {
        // The lock is held only in this block. The stream's callbacks take the same mutex, so
        // holding it through the second write and Wait() could block them.
        std::unique_lock<std::mutex> lock(hand.mutex);
        ASSERT_TRUE(hand.changed.wait_for(lock, std::chrono::seconds(20), [&] { return hand.body == "hello"; }));
        // Still under the lock, so the flag is read in the same state as the body that was just
        // matched.
        EXPECT_FALSE(hand.done) << "the whole answer came, the request is not sent yet";
    }
    EXPECT_EQ(WriteData(stream, rest, true, &hand), 0);
    ASSERT_TRUE(hand.Wait());
    EXPECT_EQ(hand.error, 0);
    // One result for each of the two writes, including the one sent after the whole answer had
    // arrived.
    EXPECT_EQ(hand.chunk_results, std::vector<int>({0, 0}));
    EXPECT_EQ(server.WaitForCompletions(1), std::vector<int>({0}));
    std::vector<ServerRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "abcdef") << "the whole body reached the server";
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);
    EXPECT_EQ(client.Send("GET", "/hello", {{"Host", "s"}}).body, "hello") << "and the connection goes on";
}

// Covers two moments of refusal on a connection that has had its last response: activating a
// stream made earlier, and making a new one.
TEST(Http1ServerTest, AStreamActivatedAfterTheLastResponseIsRefused) {
    Http1ServerProbe server(SampleAnswer);
    HttpClientProbe client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
    zuro_http_message* last = NewRequest("GET", "/close", {{"Host", "s"}});
    zuro_http_message* later = NewRequest("GET", "/hello", {{"Host", "s"}});
    HandStream first;
    HandStream second;
    zuro_http_stream* closing = MakeStream(client.Connection(), last, &first);
    // Made while the connection is still open but not activated, so that only the activation below
    // meets the closed state.
    zuro_http_stream* waiting = MakeStream(client.Connection(), later, &second);
    ASSERT_EQ(zuro_http_stream_activate(closing), ZURO_OP_SUCCESS);
    // The closing answer must have been read in full before the next activation, or the refusal
    // would depend on timing.
    ASSERT_TRUE(first.Wait());
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.body, "bye");
    EXPECT_EQ(zuro_http_stream_activate(waiting), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    HandStream third;
    // Refused at creation, so there is no stream to release and the third hand gets no callbacks.
    EXPECT_EQ(MakeStream(client.Connection(), later, &third), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    // The refused stream still belongs to this test and is released like the one that completed.
    zuro_http_stream_release(waiting);
    zuro_http_stream_release(closing);
    zuro_http_message_release(later);
    zuro_http_message_release(last);
}

TEST(Http1ServerTest, RequestHandlerStreamsAreMadeOnlyInsideTheIncomingRequestCallback) {
    // Stays at -1 if the handler never runs, which is distinct from 0 (a stream was made) and from
    // the expected error.
    int outside = -1;
    // The probe calls this handler outside the incoming-request callback, so trying to make a
    // stream here must be refused, and the real answer must still go out.
    Http1ServerProbe server([&outside](const ServerRequest& request) {
        zuro_http_request_handler_options options{};
        options.self_size = sizeof(options);
        options.server_connection = request.connection;
        outside = zuro_http_stream_new_server_request_handler(&options) == nullptr ? zuro_last_error() : 0;
        return SampleAnswer(request);
    });
    HttpClientProbe client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
    EXPECT_EQ(client.Send("GET", "/hello", {{"Host", "s"}}).body, "hello");
    // Read only after the answer has arrived. The handler writes the variable before it returns
    // that answer, so the value is final by now.
    EXPECT_EQ(outside, ZURO_ERROR_INVALID_STATE);
}

// A stream takes one response: a second is refused and the first goes out as it was.
TEST(Http1ServerTest, ASecondResponseOnAStreamIsRefusedAndTheFirstGoesOut) {
    Http1ServerProbe server([](const ServerRequest& request) {
        ServerReply reply = SampleAnswer(request);
        // Makes the probe respond again on the same stream and keep the result for the check at
        // the end.
        reply.respond_twice = true;
        return reply;
    });
    HttpClientProbe client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
    EXPECT_EQ(client.Send("GET", "/hello", {{"Host", "s"}}).body, "hello");
    EXPECT_EQ(client.Send("GET", "/hello", {{"Host", "s"}}).body, "hello") << "the connection goes on";
    // One refusal for each of the two requests.
    EXPECT_EQ(server.SecondResponseResults(), std::vector<int>(2, ZURO_ERROR_INVALID_STATE));
}

// Only the incoming-request callback may make a request's stream: one that declines (and so ends the
// connection) leaves that right behind it no more than one that made its stream.
TEST(Http1ServerTest, TheRightToMakeARequestStreamEndsWithTheIncomingRequestCallbackEvenWhenItDeclines) {
    Http1ServerProbe server(SampleAnswer);
    // The first request's answer waits for its pair, so its stream is still open when the second is declined.
    server.AnswerPairsInReverse();
    // Counted from 0, so this is the second request.
    server.DeclineRequest(1);
    HttpClientProbe client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
    // The responses are not checked: the connection ends while both requests are open, and the
    // checks below look at the server's side.
    client.SendConcurrently(
        {{"GET", "/hello", {{"Host", "s"}}, {}, false, {}}, {"GET", "/hello", {{"Host", "s"}}, {}, false, {}}});
    EXPECT_TRUE(server.WaitForConnectionsClosed());
    // Only the first request got a stream, so there is one completion and not two.
    EXPECT_EQ(server.WaitForCompletions(1).size(), 1u);
    // The probe tried to make a stream when the first one completed, which is after the declining
    // callback had returned. The one attempt must have been refused.
    EXPECT_EQ(server.LateStreamResults(), std::vector<int>({ZURO_ERROR_INVALID_STATE}))
        << "the first request's stream completes after the declining callback";
}

// Python's http.client reading, in order, the answers to requests sent all at once on one socket (bytes
// sent one at a time when asked).
const char kPipelinedClientScript[] = R"(
import http.client, io, json, socket, sys
port, one_byte_at_a_time = int(sys.argv[1]), sys.argv[2] == '1'
requests = [
    ('GET', '/hello', b''),
    ('HEAD', '/head', b''),
    ('GET', '/204', b''),
    ('GET', '/304', b''),
    ('GET', '/chunks', b''),
    ('POST', '/echo', b'data'),
]
wire = b''.join(b'%s %s HTTP/1.1\r\nHost: s\r\nContent-Length: %d\r\n\r\n%s' % (m.encode(), p.encode(), len(b), b)
                for m, p, b in requests)
sock = socket.create_connection(('127.0.0.1', port), timeout=10)
sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
if one_byte_at_a_time:
    for i in range(len(wire)):
        sock.sendall(wire[i:i + 1])
else:
    sock.sendall(wire)
class KeepOpen(io.BufferedReader):
    def close(self):
        pass
class OneFile:
    def __init__(self, f):
        self.f = f
    def makefile(self, *args, **kwargs):
        return self.f
shared = OneFile(KeepOpen(socket.SocketIO(sock, 'rb')))
out = []
for method, path, _ in requests:
    response = http.client.HTTPResponse(shared, method=method)
    response.begin()
    body = response.read()
    out.append({'path': path, 'status': response.status, 'body': body.decode(),
                'length': response.getheader('Content-Length')})
print(json.dumps(out))
)";

// Runs four combinations: the server reading whole or byte by byte, and the client sending whole
// or byte by byte.
TEST(Http1ServerTest, PythonHttpClientReadsPipelinedAnswersInOrder) {
    runtime_testing::TempDir folder;
    folder.WriteFile("client.py", kPipelinedClientScript);
    for (size_t window : {0u, 1u}) {
        for (const char* one_byte : {"0", "1"}) {
            SCOPED_TRACE(std::string("server window ") + std::to_string(window) + ", bytes alone " + one_byte);
            Http1ServerProbe server(SampleAnswer, window);
            runtime_testing::CommandResult client = runtime_testing::RunCommand(
                "timeout 30 " + std::string(runtime_testing::kPython) + " " + folder.path() + "/client.py " +
                std::to_string(server.Port()) + " " + one_byte);
            EXPECT_EQ(client.exit_status, 0) << client.output;
            // http.client removes the chunked framing, so /chunks shows the plain body. A length
            // of null means the answer had no Content-Length, as for /204 and the chunked body.
            // The echo's length is 10: "POST:data:" is 4 + 1 + 4 + 1 bytes.
            EXPECT_EQ(client.output,
                      "[{\"path\": \"/hello\", \"status\": 200, \"body\": \"hello\", \"length\": \"5\"}, "
                      "{\"path\": \"/head\", \"status\": 200, \"body\": \"\", \"length\": \"100\"}, "
                      "{\"path\": \"/204\", \"status\": 204, \"body\": \"\", \"length\": null}, "
                      "{\"path\": \"/304\", \"status\": 304, \"body\": \"\", \"length\": \"7\"}, "
                      "{\"path\": \"/chunks\", \"status\": 200, \"body\": \"" +
                          kChunksBody +
                          "\", \"length\": null}, "
                          "{\"path\": \"/echo\", \"status\": 200, \"body\": \"POST:data:\", \"length\": \"10\"}]\n");
            std::vector<ServerRequest> requests = server.Requests();
            // Fatal, because the next lines read entries 1 and 5.
            ASSERT_EQ(requests.size(), 6u);
            EXPECT_EQ(requests[1].method, "HEAD");
            EXPECT_EQ(requests[5].body, "data");
        }
    }
}

// Three requests sent at once, the first with the given Connection value and the last with "close"; prints
// the statuses and bodies of the answers read until the server closes.
const char kCloseClientScript[] = R"(
import http.client, io, socket, sys
port, connection = int(sys.argv[1]), sys.argv[2]
wire = (b'GET /hello HTTP/1.1\r\nHost: s\r\nConnection: %s\r\n\r\n' % connection.encode() +
        b'GET /hello HTTP/1.1\r\nHost: s\r\n\r\n' +
        b'GET /hello HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n')
sock = socket.create_connection(('127.0.0.1', port), timeout=10)
sock.sendall(wire)
class KeepOpen(io.BufferedReader):
    def close(self):
        pass
class OneFile:
    def __init__(self, f):
        self.f = f
    def makefile(self, *args, **kwargs):
        return self.f
shared = OneFile(KeepOpen(socket.SocketIO(sock, 'rb')))
statuses = []
try:
    while True:
        response = http.client.HTTPResponse(shared, method='GET')
        response.begin()
        statuses.append('%d:%s' % (response.status, response.read().decode()))
except (http.client.RemoteDisconnected, ConnectionError, socket.timeout):
    pass
print(' '.join(statuses) or 'none')
)";

// The close token must be found anywhere in the list, whatever its case and spacing, but only as a
// whole token. "keep-alive, closed" does not count, so there all three requests are answered and
// the third, which says "close", ends the connection.
TEST(Http1ServerTest, ARequestWithConnectionCloseIsAnsweredAndNothingAfterIt) {
    runtime_testing::TempDir folder;
    folder.WriteFile("client.py", kCloseClientScript);
    struct {
        const char* value;
        std::string answers;
        // Checked apart from the answers: a server could read a later request and merely not
        // answer it, which the client would not see.
        size_t requests_read;
    } const cases[] = {
        {"close", "200:hello", 1},
        {"CLOSE", "200:hello", 1},
        {"keep-alive,close", "200:hello", 1},
        {"keep-alive, CLOSE", "200:hello", 1},
        {"Close ,upgrade", "200:hello", 1},
        {"keep-alive, closed", "200:hello 200:hello 200:hello", 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.value);
        Http1ServerProbe server(SampleAnswer);
        // The value is put in single quotes because some cases hold spaces; without them the shell
        // would split the value into several arguments.
        runtime_testing::CommandResult client =
            runtime_testing::RunCommand("timeout 30 " + std::string(runtime_testing::kPython) + " " + folder.path() +
                                        "/client.py " + std::to_string(server.Port()) + " '" + test.value + "'");
        // The script joins its answers with spaces and print adds the newline.
        EXPECT_EQ(client.output, test.answers + "\n");
        EXPECT_EQ(server.Requests().size(), test.requests_read);
        EXPECT_TRUE(server.WaitForConnectionsClosed()) << "the server closes after the final answer";
    }
}

TEST(Http1ServerTest, CurlSeesTheChunkLinesTheTrailerAndBodilessAnswersOnTheWire) {
    Http1ServerProbe server(SampleAnswer);
    // Holds the whole command up to the port, so that each run below only appends a path and
    // options.
    const std::string base = "timeout 30 curl -s --http1.1 http://127.0.0.1:" + std::to_string(server.Port());
    // --raw leaves the chunked framing as it came.
    runtime_testing::CommandResult raw = runtime_testing::RunCommand(base + "/chunks --raw");
    EXPECT_EQ(raw.exit_status, 0);
    // Sizes are in hex: 6 for "hello " with its space, BB8 for 3000 and 5 for "world". The final
    // chunk of size 0 carries an extension too, and the trailer stands between it and the empty
    // line.
    EXPECT_EQ(raw.output, "6;a=b\r\nhello \r\nBB8\r\n" + std::string(3000, 'c') +
                              "\r\n5;k=v;k2=v2\r\nworld\r\n0;last=1\r\nX-Checksum: 42\r\n\r\n");
    runtime_testing::CommandResult decoded = runtime_testing::RunCommand(base + "/chunks");
    EXPECT_EQ(decoded.output, kChunksBody);
    // -I makes curl send HEAD and print the head. The length of 100 is announced though no body
    // follows, and curl must still exit with 0.
    runtime_testing::CommandResult head = runtime_testing::RunCommand(base + "/head -I");
    EXPECT_EQ(head.exit_status, 0);
    EXPECT_EQ(head.output, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    for (const char* path : {"/204", "/304"}) {
        SCOPED_TRACE(path);
        // Sends the head to standard output and the body to /dev/null, then appends the status and
        // the number of body bytes.
        runtime_testing::CommandResult bodiless =
            runtime_testing::RunCommand(base + path + " -D - -o /dev/null -w '%{http_code} %{size_download}'");
        EXPECT_EQ(bodiless.exit_status, 0);
        // Skips the slash of the path: "/204" gives "204 0". The status line cannot match by
        // accident, since its code is followed by a reason phrase and not by a zero.
        EXPECT_NE(bodiless.output.find(std::string(path + 1) + " 0"), std::string::npos) << bodiless.output;
    }
    // Two URLs on one connection: curl reuses it, the server answers both.
    runtime_testing::CommandResult two =
        runtime_testing::RunCommand(base + "/hello " + base.substr(base.find("http:")) + "/echo -d x");
    EXPECT_EQ(two.output, "helloPOST:x:");
    EXPECT_TRUE(server.WaitForConnectionsClosed());
}

}  // namespace

// A client consumer that stops giving window back holds the rest of the server's answer back (in the client
// connection's read buffer and then in the socket); once it resumes, the body arrives whole, and the next
// request still runs on the same connection unless the answer closed it.
TEST(Http1ServerTest, AStalledClientConsumerGetsTheWholeAnswerOnceItResumes) {
    // The small answer is a prefix of this body, so a single string can check all three cases. It
    // is declared before the server, whose handler refers to it.
    const std::string big = runtime_testing::PatternBody(300000);
    Http1ServerProbe server([&](const ServerRequest& request) {
        ServerReply reply;
        reply.body = request.path == "/small" ? big.substr(0, 6000) : big;
        reply.headers = {{"Content-Length", std::to_string(reply.body.size())}};
        if (request.path == "/close") reply.headers.emplace_back("Connection", "close");
        return reply;
    });
    struct Case {
        const char* path;
        size_t size;
        bool stays_open;
    } const cases[] = {{"/small", 6000, true}, {"/big", 300000, true}, {"/close", 300000, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        // A new client for each case, since the answer for /close ends its connection; the server
        // is shared.
        HttpClientProbe client;
        // Both sizes exceed the window of 1000, so each answer is held back. The 6000 bytes are
        // still fewer than the smallest default read buffer of 65536 that the next test expects,
        // while 300000 are more and cannot all fit there.
        client.ManageWindow(1000);
        client.StallAfter(1000);
        // Agrees to resume whenever it is asked, so the stall ends without any further condition.
        client.ResumeWhen([](zuro_http_connection*) { return true; });
        ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), nullptr), 0);
        HttpRequest request{"GET", test.path, {{"Host", "probe"}}, "", false, {}};
        HttpResponse response = client.SendConcurrently({request}).front();
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.body.size(), test.size);
        // Compares the content as well as the size: the pattern would show bytes lost, repeated or
        // out of order across the stall.
        EXPECT_TRUE(response.body == big.substr(0, test.size));
        // Even the closing answer must arrive whole before the connection counts as closed.
        EXPECT_EQ(zuro_http_connection_is_open(client.Connection()), test.stays_open);
    }
}

// The read buffer (and the window first granted upstream) of a connection that manages its window: at least
// four fragments, at most 1 MiB of the initial window, unless the options name it; without back-pressure,
// unbounded on a client, while a server bounds it all the same (a pipelining client must meet it).
TEST(Http1ServerTest, TheReadBufferFollowsTheInitialWindowWithinItsBounds) {
    // A capacity of 0 means that the options name none. Then a window of 10 is raised to 65536
    // (four fragments of 16384), 100000 is kept, and 5000000 is cut to 1048576. A named capacity
    // of 3000 is taken as it is, even below that minimum. Without manual windows a client reports
    // SIZE_MAX even if a capacity is named, while a server keeps to 65536 or to the named 3000.
    struct Case {
        bool manual_window_management;
        size_t initial_window_size;
        size_t read_buffer_capacity;
        size_t expected;
        size_t server_expected;
    } const cases[] = {{true, 10, 0, 65536, 65536},
                       {true, 100000, 0, 100000, 100000},
                       {true, 5000000, 0, 1048576, 1048576},
                       {true, 10, 3000, 3000, 3000},
                       {false, 10, 0, SIZE_MAX, 65536},
                       {false, 5000000, 3000, SIZE_MAX, 3000}};
    for (const Case& test : cases) {
        // Each case runs for both roles, because only the expected value differs between them.
        for (bool server : {false, true}) {
            SCOPED_TRACE(std::to_string(test.initial_window_size) + (server ? " server" : " client"));
            zuro_http1_connection_options options{test.read_buffer_capacity};
            zuro_http_connection* connection =
                server
                    ? zuro_http_connection_new_http1_1_server(zuro_default_allocator(), test.manual_window_management,
                                                              test.initial_window_size, &options)
                    : zuro_http_connection_new_http1_1_client(zuro_default_allocator(), test.manual_window_management,
                                                              test.initial_window_size, &options);
            ASSERT_NE(connection, nullptr);
            // The window is read through the handler's own table, the way a channel would ask for
            // it, so no socket or channel is needed.
            zuro_channel_handler* handler = &connection->channel_handler;
            EXPECT_EQ(handler->vtable->initial_window_size(handler), server ? test.server_expected : test.expected);
            // The connection was never placed in a channel that would destroy it, so the test does
            // so itself.
            handler->vtable->destroy(handler);
        }
    }
}
