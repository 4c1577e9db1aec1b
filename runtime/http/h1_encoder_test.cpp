/*
 * The tests drive the encoder through a harness that owns what the message it encodes needs: the
 * chunk and write queues, the built message, the encoder itself and a record of the outcome. A
 * test makes a request or response, has the harness build and start it, then calls Run, which
 * offers one buffer after another and gathers the bytes written. Where the encoder stops to wait
 * for the user, the test queues chunks or writes and calls Run again, and the output adds up
 * across calls. The order matters: the message is built before a trailer is set or Run is called,
 * and body and chunk texts outlive the harness because streams read them in place. Two helpers
 * encode a plain request in one call and take chunked framing apart again.
 */
#include "runtime/http/h1_encoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/http.h"
#include "runtime/http/request_response.h"
#include "runtime/io/stream.h"

// The HTTP/1.1 encoder: which heads it accepts (requests and responses), and that what it writes frames the
// body as the head declares (a length, chunks from a body stream, chunks and trailers the stream queues,
// manual data writes), whatever room each outgoing message has.

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Adds the pairs in the order given and keeps repeated names, which the cases with two
// Content-Length or two Transfer-Encoding headers rely on. Going through c_str ends a name or
// value at its first NUL; CR and LF get through, as the line-adding cases need.
void AddHeaders(zuro_http_message* message, const Headers& headers) {
    for (const auto& [name, value] : headers) {
        zuro_http_headers_add(zuro_http_message_get_headers(message), zuro_byte_cursor_from_c_str(name.c_str()),
                              zuro_byte_cursor_from_c_str(value.c_str()));
    }
}

// A body stream over the text; the text must outlive the message.
void SetBody(zuro_http_message* message, const std::string* body) {
    // A null body leaves the message without any stream, which differs from an empty text: the
    // cases that expect a missing body stream depend on it.
    if (body == nullptr) return;
    zuro_byte_cursor bytes = zuro_byte_cursor_from_array(body->data(), body->size());
    zuro_input_stream* stream = zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes);
    zuro_http_message_set_body_stream(message, stream);
    // Drops the reference made here. The stream is read later, while the encoder runs, so the
    // message has to hold one of its own.
    zuro_input_stream_release(stream);
}

// What the encoder wrote and what became of the chunks and writes it was given: "<tag>=<code>" each, in
// the order their completion callbacks ran.
struct EncoderRun {
    int init_error = 0;     // the failure of building the message, 0 when it was built
    int process_error = 0;  // the failure of writing it; -1 when it stopped without finishing
    // Grows over all Run calls of one harness. The bytes of a pass that fails are not added, so
    // after an error this holds just what the earlier passes wrote.
    std::string bytes;
    std::string completions;
};

// One message being encoded, with the queues of the stream it belongs to.
class EncoderHarness {
public:
    // The queues are set up before any message is built because building stores their addresses in
    // the message, and the encoder then takes items straight from them.
    EncoderHarness() {
        zuro_linked_list_init(&chunks_);
        zuro_linked_list_init(&writes_);
        zuro_h1_encoder_init(&encoder_, zuro_default_allocator());
    }
    // Frees what the encoder never took. The members are still alive while this body runs, so the
    // completion records that queued writes point to are valid when their callbacks fire.
    ~EncoderHarness() {
        while (!zuro_linked_list_empty(&chunks_)) {
            zuro_h1_chunk_destroy(ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&chunks_), zuro_h1_chunk, node));
        }
        while (!zuro_linked_list_empty(&writes_)) {
            // The header declares no way to destroy a write without completing it, so the
            // leftovers are completed with -1, a code OnComplete recognises and does not record.
            zuro_h1_data_write_complete_and_destroy(
                ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&writes_), zuro_h1_data_write, node), nullptr, -1);
        }
        // Also runs when building failed, on a message the encoder has cleaned up already, and on
        // one never built, which is all zero from its initialiser.
        zuro_h1_encoder_message_clean_up(&message_);
    }
    // A copy would be wrong: the encoder points at message_, the message points at the two queues,
    // and each completion record points at run_, all by address inside this one object.
    EncoderHarness(const EncoderHarness&) = delete;
    EncoderHarness& operator=(const EncoderHarness&) = delete;

    // Builds the message and starts it at once, with no stream behind it. On failure the error is
    // read before any other call can replace it, and nothing is started, so a later Run would find
    // no message in progress and return immediately.
    bool InitRequest(zuro_http_message* request, bool manual_writes) {
        if (zuro_h1_encoder_message_init_from_request(&message_, zuro_default_allocator(), request, &chunks_, &writes_,
                                                      manual_writes)) {
            run_.init_error = zuro_last_error();
            return false;
        }
        zuro_h1_encoder_start_message(&encoder_, &message_, nullptr);
        return true;
    }
    // Works as InitRequest does, but passes no write queue: the response call takes chunks only.
    // head_request says that the response answers a HEAD request.
    bool InitResponse(zuro_http_message* response, bool head_request) {
        if (zuro_h1_encoder_message_init_from_response(&message_, zuro_default_allocator(), response, head_request,
                                                       &chunks_)) {
            run_.init_error = zuro_last_error();
            return false;
        }
        zuro_h1_encoder_start_message(&encoder_, &message_, nullptr);
        return true;
    }

    // The data must outlive the harness.
    void QueueChunk(const std::string* data, const std::string& tag,
                    std::vector<zuro_http1_chunk_extension> extensions = {}) {
        // Null data gives a null stream and a size of 0, which makes this the last chunk of the
        // body.
        zuro_input_stream* stream = Stream(data);
        zuro_http1_chunk_options options{};
        options.chunk_data = stream;
        options.chunk_data_size = data != nullptr ? data->size() : 0;
        options.extensions = extensions.data();
        options.num_extensions = extensions.size();
        options.on_complete = OnComplete;
        options.user_data = Tag(tag);
        // The chunk line is rendered during this call, extensions included, so the extension array
        // may end with this function. The data is not read until the encoder reaches the chunk,
        // which is why the stream has to outlive the release that follows.
        zuro_h1_chunk* chunk = zuro_h1_chunk_new(zuro_default_allocator(), &options);
        zuro_input_stream_release(stream);
        zuro_linked_list_push_back(&chunks_, &chunk->node);
    }
    // Queues one manual write. end_stream marks the final one: after its bytes the encoder
    // compares the total with the declared length.
    void QueueWrite(const std::string* data, bool end_stream, const std::string& tag) {
        zuro_input_stream* stream = Stream(data);
        zuro_http_stream_write_data_options options{};
        options.data = stream;
        options.end_stream = end_stream;
        options.on_complete = OnComplete;
        options.user_data = Tag(tag);
        zuro_h1_data_write* write = zuro_h1_data_write_new(zuro_default_allocator(), &options);
        zuro_input_stream_release(stream);
        zuro_linked_list_push_back(&writes_, &write->node);
    }
    // Places the trailer directly in the built message, so it is called after InitRequest and
    // before the chunks are done. The fields are rendered into the trailer's own buffer, and the
    // header list can be released right after.
    void SetTrailer(const Headers& fields) {
        zuro_http_headers* headers = zuro_http_headers_new(zuro_default_allocator());
        for (const auto& [name, value] : fields) {
            zuro_http_headers_add(headers, zuro_byte_cursor_from_c_str(name.c_str()),
                                  zuro_byte_cursor_from_c_str(value.c_str()));
        }
        message_.trailer = zuro_h1_trailer_new(zuro_default_allocator(), headers);
        zuro_http_headers_release(headers);
    }

    // Encodes into outgoing messages of `room` bytes (with `used` of them already taken) until the message
    // is done, the encoder fails, or it waits for the user.
    void Run(size_t room, size_t used = 0) {
        // One buffer serves every pass; the bytes are copied out at the end of a pass, before the
        // next one overwrites them.
        std::vector<uint8_t> storage(room);
        // The bound turns an encoder that makes no progress into a failed test instead of an
        // endless loop. It leaves ample room for real work: a 42-byte head and a 5000-byte body at
        // one byte per message take about 5042 passes.
        for (int pass = 0; pass < 100000 && zuro_h1_encoder_is_message_in_progress(&encoder_); ++pass) {
            zuro_byte_buf out = zuro_byte_buf_from_empty_array(storage.data(), storage.size());
            // Pretends that the message already carries `used` bytes. The encoder sees less free
            // room and a message that is not empty, and both affect whether a chunk from a body
            // stream fits, waits or fails.
            out.len = used;
            if (zuro_h1_encoder_process(&encoder_, &out)) {
                run_.process_error = zuro_last_error();
                return;
            }
            run_.bytes.append(reinterpret_cast<const char*>(out.buffer) + used, out.len - used);
            // The output is collected before this check, so a head written in the same pass as the
            // wait is kept. The second condition ends a run in which a partly used message gained
            // nothing: the next pass would offer exactly the same room. With `used` at 0 an idle
            // pass is tried again until the bound is hit.
            if (Waiting() || (out.len == used && used > 0)) return;
        }
        // Reached with a message still in progress only when the passes ran out; waiting and
        // failing return earlier.
        if (zuro_h1_encoder_is_message_in_progress(&encoder_)) run_.process_error = -1;
    }
    bool Waiting() const {
        return zuro_h1_encoder_is_waiting_for_chunks(&encoder_) ||
               zuro_h1_encoder_is_waiting_for_data_writes(&encoder_);
    }
    const zuro_h1_encoder& Encoder() const { return encoder_; }
    const zuro_h1_encoder_message& Message() const { return message_; }
    EncoderRun& Result() { return run_; }

private:
    // The caller owns the returned reference. The stream reads the string's own memory, so the
    // string must stay unchanged and alive until the stream has been read.
    static zuro_input_stream* Stream(const std::string* data) {
        if (data == nullptr) return nullptr;
        zuro_byte_cursor bytes = zuro_byte_cursor_from_array(data->data(), data->size());
        return zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes);
    }
    // The user data of one queued item: where to record its outcome, and under which name.
    struct Completion {
        EncoderRun* run;
        std::string tag;
    };
    void* Tag(const std::string& tag) {
        completions_.push_back({&run_, tag});
        return &completions_.back();
    }
    static void OnComplete(zuro_http_stream*, int error, void* user_data) {
        auto* completion = static_cast<Completion*>(user_data);
        // Tested before the record is touched. The encoder's own results, 0 or an error code, are
        // appended in the order the callbacks arrive.
        if (error == -1) return;  // dropped by the harness, never handed to the encoder's user
        completion->run->completions += completion->tag + "=" + std::to_string(error) + " ";
    }

    zuro_linked_list chunks_;
    zuro_linked_list writes_;
    zuro_h1_encoder encoder_;
    zuro_h1_encoder_message message_{};
    EncoderRun run_;
    // A deque: the callbacks keep pointers to its elements.
    std::deque<Completion> completions_;
};

// A null method or path is left unset rather than set to an empty text, so that a request lacking
// it can be tested. The caller releases the request.
zuro_http_message* NewRequest(const char* method, const char* path, const Headers& headers, const std::string* body) {
    zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
    if (method != nullptr) zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str(method));
    if (path != nullptr) zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str(path));
    AddHeaders(request, headers);
    SetBody(request, body);
    return request;
}

EncoderRun EncodeRequest(const Headers& headers, const std::string* body, size_t room) {
    zuro_http_message* request = NewRequest("POST", "/p", headers, body);
    EncoderHarness harness;
    // Run is skipped when building fails, so process_error stays 0 and init_error alone tells what
    // happened.
    if (harness.InitRequest(request, false)) harness.Run(room);
    zuro_http_message_release(request);
    // Result returns a reference into the harness; returning by value copies it before the harness
    // is destroyed. The harness cleans up its message after the request was released above, so
    // that step must not need the request.
    return harness.Result();
}

// Undoes chunked framing; returns the data, or "<bad framing>".
std::string Unchunk(const std::string& framed) {
    // Walks chunk by chunk: "00000003\r\nabc\r\n0\r\n\r\n" has its first line end at 8 and size 3,
    // so the data starts at 10, its CRLF is found at 13 and the next line starts at 15. There the
    // size is 0, the rest is a single CRLF, and "abc" is returned.
    std::string data;
    size_t at = 0;
    while (true) {
        size_t line_end = framed.find("\r\n", at);
        if (line_end == std::string::npos) return "<bad framing>";
        // Base 16 takes the fixed-width sizes with leading zeros as well as short ones, and
        // reading stops at the first character that is no digit.
        size_t size = std::stoul(framed.substr(at, line_end - at), nullptr, 16);
        at = line_end + 2;
        // After the zero-size chunk exactly one CRLF may remain, so a trailer or stray bytes count
        // as bad framing.
        if (size == 0) return framed.substr(at) == "\r\n" ? data : "<bad framing>";
        if (framed.compare(at + size, 2, "\r\n") != 0) return "<bad framing>";
        data += framed.substr(at, size);
        at += size + 2;
    }
}

// Most cases carry a body so that a missing stream cannot be the cause of the refusal. Codings in
// several Transfer-Encoding headers are judged as one list, so chunked followed by gzip in a later
// header fails just as "chunked, gzip" does.
TEST(H1EncoderTest, RequestHeadsThatFrameTheBodyAmbiguouslyAreRefused) {
    // The value error stands for a header that is wrong by itself, such as "3x"; the field error
    // for headers that contradict each other, such as chunked beside a length, even a length of
    // zero.
    const int kValue = ZURO_ERROR_HTTP_INVALID_HEADER_VALUE;
    const int kField = ZURO_ERROR_HTTP_INVALID_HEADER_FIELD;
    const std::string abc = "abc";
    struct {
        const char* name;
        Headers headers;
        const std::string* body;
        int error;
    } const cases[] = {
        {"a coding before chunked", {{"Transfer-Encoding", "gzip, chunked"}}, &abc, 0},
        {"a length in spaces", {{"Content-Length", " 3 "}}, &abc, 0},
        {"a coding after chunked", {{"Transfer-Encoding", "chunked, gzip"}}, &abc, kValue},
        {"chunked in capitals is no chunked", {{"Transfer-Encoding", "Chunked"}}, &abc, kValue},
        {"codings without chunked", {{"Transfer-Encoding", "gzip"}}, &abc, kValue},
        {"a blank coding", {{"Transfer-Encoding", "gzip, , chunked"}}, &abc, kValue},
        {"chunked, then another coding in a later header",
         {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "gzip"}},
         &abc,
         kValue},
        {"chunked beside a length", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, &abc, kField},
        {"chunked beside a zero length", {{"Content-Length", "0"}, {"Transfer-Encoding", "chunked"}}, &abc, kField},
        {"two lengths", {{"Content-Length", "3"}, {"Content-Length", "4"}}, &abc, kField},
        {"a length that is no number", {{"Content-Length", "3x"}}, &abc, kValue},
        {"a value that would add a line", {{"X-A", "a\r\nX-B: b"}}, nullptr, kValue},
        {"a name that is no token", {{"X A", "a"}}, nullptr, ZURO_ERROR_HTTP_INVALID_HEADER_NAME},
        {"a length without a body", {{"Content-Length", "3"}}, nullptr, ZURO_ERROR_HTTP_MISSING_BODY_STREAM},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EncoderRun encoded = EncodeRequest(test.headers, test.body, 4096);
        EXPECT_EQ(encoded.init_error, test.error);
        // Accepted heads must also carry the body to its end. For the length " 3 " this shows that
        // the spaces were skipped and the value read as 3, the size of "abc".
        if (test.error == 0) {
            EXPECT_EQ(encoded.process_error, 0);
        }
    }
}

TEST(H1EncoderTest, RequestLinesNeedAMethodTokenAndATarget) {
    struct {
        const char* name;
        const char* method;
        const char* path;
        int error;
    } const cases[] = {
        {"no method", nullptr, "/", ZURO_ERROR_HTTP_INVALID_METHOD},
        {"a method that is no token", "GE T", "/", ZURO_ERROR_HTTP_INVALID_METHOD},
        {"no path", "GET", nullptr, ZURO_ERROR_HTTP_INVALID_PATH},
        {"a path with a space", "GET", "/a b", ZURO_ERROR_HTTP_INVALID_PATH},
        {"a custom method", "PURGE", "*", 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_http_message* request = NewRequest(test.method, test.path, {}, nullptr);
        EncoderHarness harness;
        // Refusal has to come while the message is built, before a byte is written; the one
        // accepted case is run so that its request line can be compared in full.
        if (harness.InitRequest(request, false)) harness.Run(4096);
        EXPECT_EQ(harness.Result().init_error, test.error);
        if (test.error == 0) {
            EXPECT_EQ(harness.Result().bytes, std::string(test.method) + " " + test.path + " HTTP/1.1\r\n\r\n");
        }
        zuro_http_message_release(request);
    }
}

TEST(H1EncoderTest, BodiesFollowTheDeclaredFramingInMessagesOfAnySize) {
    const std::string body(5000, 'b');
    // The sizes lie on both sides of the limit for chunks made from a body stream: 1 and 64 are
    // too small, 128 is the smallest that works, and 4096 holds the head and a large chunk
    // together.
    for (size_t room : {1u, 64u, 128u, 4096u}) {
        SCOPED_TRACE("room " + std::to_string(room));
        EncoderRun sized = EncodeRequest({{"Content-Length", "5000"}}, &body, room);
        ASSERT_EQ(sized.process_error, 0);
        const std::string sized_head = "POST /p HTTP/1.1\r\nContent-Length: 5000\r\n\r\n";
        EXPECT_TRUE(sized.bytes == sized_head + body) << sized.bytes.substr(0, 100);

        // Chunks framed from a body stream need more than 127 bytes of room in a message of their own.
        EncoderRun chunked = EncodeRequest({{"Transfer-Encoding", "gzip, chunked"}}, &body, room);
        // The head still goes out, spread over several messages if need be. The failure comes when
        // the chunk meets an empty message that is too small: waiting for the next one would not
        // help, since it would be no larger.
        if (room <= 127) {
            EXPECT_EQ(chunked.process_error, ZURO_ERROR_INVALID_STATE);
            continue;
        }
        ASSERT_EQ(chunked.process_error, 0);
        const std::string head = "POST /p HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n";
        ASSERT_EQ(chunked.bytes.compare(0, head.size(), head), 0) << chunked.bytes.substr(0, 100);
        EXPECT_TRUE(Unchunk(chunked.bytes.substr(head.size())) == body);
        // Each chunk's size line is eight upper-case hexadecimal digits.
        EXPECT_EQ(chunked.bytes.compare(head.size(), 10, room == 128 ? "00000074\r\n" : "00000FBE\r\n"), 0)
            << chunked.bytes.substr(head.size(), 10);
    }
}

TEST(H1EncoderTest, AChunkFromTheBodyStreamWaitsForTheNextMessageWhenThisOneHoldsDataAlready) {
    const std::string body = "abc";
    zuro_http_message* request = NewRequest("POST", "/p", {{"Transfer-Encoding", "chunked"}}, &body);
    EncoderHarness harness;
    ASSERT_TRUE(harness.InitRequest(request, false));
    harness.Run(4096);  // the whole message
    ASSERT_EQ(harness.Result().process_error, 0);

    // The same request again, over a body stream of its own.
    zuro_http_message* again = NewRequest("POST", "/p", {{"Transfer-Encoding", "chunked"}}, &body);
    EncoderHarness crowded;
    ASSERT_TRUE(crowded.InitRequest(again, false));
    // 100 free bytes behind 28 already written: the head goes, then the chunk waits rather than failing.
    crowded.Run(128, 28);
    EXPECT_EQ(crowded.Result().process_error, 0);
    EXPECT_EQ(crowded.Encoder().state, ZURO_H1_ENCODER_STATE_CHUNKED_BODY_STREAM);
    EXPECT_EQ(crowded.Result().bytes, "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    // With an empty message of full size the encoder goes on from the state it was left in, and
    // the total output equals that of the undisturbed run.
    crowded.Run(4096);
    EXPECT_EQ(crowded.Result().bytes, harness.Result().bytes);
    EXPECT_EQ(harness.Result().bytes.substr(harness.Result().bytes.size() - 20), "00000003\r\nabc\r\n0\r\n\r\n");
    zuro_http_message_release(again);
    zuro_http_message_release(request);
}

// Ten bytes are declared once as 12 and once as 8. Building cannot notice, because the stream is
// not measured there; the error appears during writing, when the data ends early or goes on past
// the declared length.
TEST(H1EncoderTest, ABodyStreamThatDisagreesWithItsDeclaredLengthFails) {
    const std::string ten = "0123456789";
    EncoderRun shorter = EncodeRequest({{"Content-Length", "12"}}, &ten, 4096);
    EXPECT_EQ(shorter.init_error, 0);
    EXPECT_EQ(shorter.process_error, ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
    EncoderRun longer = EncodeRequest({{"Content-Length", "8"}}, &ten, 4096);
    EXPECT_EQ(longer.process_error, ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
}

// For HEAD and 304 the declared framing describes a body that is not sent, so it is kept and no
// stream is required. 204 and 1xx refuse chunked or a nonzero length, and that check comes before
// the one for a missing body: status 100 with a length of 1 and no stream gives the field error.
// The status is written with three digits, 7 as "007", and the space after it stays when there is
// no reason phrase.
TEST(H1EncoderTest, ResponseHeadsFollowTheStatusRulesForBodies) {
    const int kField = ZURO_ERROR_HTTP_INVALID_HEADER_FIELD;
    const std::string hello = "hello";
    struct {
        const char* name;
        int status;
        bool head_request;
        Headers headers;
        const std::string* body;
        int error;
        std::string bytes;
    } const cases[] = {
        {"a body of its length",
         200,
         false,
         {{"Content-Length", "5"}},
         &hello,
         0,
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
        {"HEAD: a length without a body stream sends no body",
         200,
         true,
         {{"Content-Length", "100"}},
         nullptr,
         0,
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"},
        {"HEAD: a body stream is not sent",
         200,
         true,
         {{"Content-Length", "5"}},
         &hello,
         0,
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
        {"HEAD: chunked declares no chunks",
         200,
         true,
         {{"Transfer-Encoding", "chunked"}},
         nullptr,
         0,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"304 keeps its length and sends no body",
         304,
         false,
         {{"Content-Length", "7"}},
         nullptr,
         0,
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 7\r\n\r\n"},
        {"204 with a zero length",
         204,
         false,
         {{"Content-Length", "0"}},
         nullptr,
         0,
         "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"},
        {"204 with a length", 204, false, {{"Content-Length", "5"}}, &hello, kField, ""},
        {"204 with chunks", 204, false, {{"Transfer-Encoding", "chunked"}}, nullptr, kField, ""},
        {"1xx with a length", 100, false, {{"Content-Length", "1"}}, nullptr, kField, ""},
        {"100 Continue", 100, false, {}, nullptr, 0, "HTTP/1.1 100 Continue\r\n\r\n"},
        {"101 with its upgrade",
         101,
         false,
         {{"Upgrade", "x"}, {"Connection", "Upgrade"}},
         nullptr,
         0,
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n"},
        {"a status without a reason phrase", 599, false, {}, nullptr, 0, "HTTP/1.1 599 \r\n\r\n"},
        {"a status of one digit", 7, false, {}, nullptr, 0, "HTTP/1.1 007 \r\n\r\n"},
        {"no status", -1, false, {}, nullptr, ZURO_ERROR_HTTP_INVALID_STATUS_CODE, ""},
        {"a status of four digits", 1000, false, {}, nullptr, ZURO_ERROR_HTTP_INVALID_STATUS_CODE, ""},
        {"a length without a body",
         200,
         false,
         {{"Content-Length", "5"}},
         nullptr,
         ZURO_ERROR_HTTP_MISSING_BODY_STREAM,
         ""},
        {"no length and no body", 200, false, {}, nullptr, 0, "HTTP/1.1 200 OK\r\n\r\n"},
    };
    for (const auto& test : cases) {
        // One byte per message forces the encoder to stop and resume at every position of the head
        // and the body; the output must not depend on it.
        for (size_t room : {1u, 4096u}) {
            SCOPED_TRACE(std::string(test.name) + ", room " + std::to_string(room));
            zuro_http_message* response = zuro_http_message_new_response(zuro_default_allocator());
            // -1 in the table means that the status is never set on the response, which is a
            // different case from setting one out of range.
            if (test.status != -1) zuro_http_message_set_response_status(response, test.status);
            AddHeaders(response, test.headers);
            SetBody(response, test.body);
            EncoderHarness harness;
            if (harness.InitResponse(response, test.head_request)) harness.Run(room);
            EXPECT_EQ(harness.Result().init_error, test.error);
            EXPECT_EQ(harness.Result().process_error, 0);
            EXPECT_EQ(harness.Result().bytes, test.bytes);
            zuro_http_message_release(response);
        }
    }
}

TEST(H1EncoderTest, QueuedChunksGoOutWithTheirExtensionsThenTheTrailer) {
    // 300 bytes make the size line "12C". Queued chunks get their size without leading zeros,
    // unlike the eight digits used for chunks made from a body stream.
    const std::string first(300, 'x');
    const std::string second = "abc";
    const std::string b = "b";
    const std::string name = "name";
    const std::string x = "x";
    const std::string a = "a";
    std::vector<zuro_http1_chunk_extension> name_x = {
        {zuro_byte_cursor_from_array(name.data(), name.size()), zuro_byte_cursor_from_array(x.data(), x.size())}};
    std::vector<zuro_http1_chunk_extension> a_b = {
        {zuro_byte_cursor_from_array(a.data(), a.size()), zuro_byte_cursor_from_array(b.data(), b.size())}};
    struct {
        const char* name;
        bool trailer;
        std::string tail;  // what follows the two data chunks
    } const cases[] = {
        {"no trailer: CRLF", false, "0;a=b\r\n\r\n"},
        {"a trailer", true, "0;a=b\r\nX-Checksum: 42\r\nX-Note: done\r\n\r\n"},
    };
    for (const auto& test : cases) {
        // Rooms of 3 and 7 bytes are enough here, far below the 128 a body stream's chunks need:
        // the line of a queued chunk is already rendered in its own buffer and can be split across
        // messages like any other bytes.
        for (size_t room : {3u, 7u, 4096u}) {
            SCOPED_TRACE(std::string(test.name) + ", room " + std::to_string(room));
            zuro_http_message* request = NewRequest("PUT", "/c", {{"Transfer-Encoding", "chunked"}}, nullptr);
            EncoderHarness harness;
            ASSERT_TRUE(harness.InitRequest(request, false));
            if (test.trailer) harness.SetTrailer({{"X-Checksum", "42"}, {"X-Note", "done"}});
            // With nothing queued the encoder writes the head and then waits; this is no error,
            // and the message stays in progress.
            harness.Run(room);
            EXPECT_TRUE(harness.Waiting()) << "no chunk queued yet";
            EXPECT_EQ(harness.Encoder().state, ZURO_H1_ENCODER_STATE_CHUNK_NEXT);
            harness.QueueChunk(&first, "first", name_x);
            harness.Run(room);
            EXPECT_TRUE(harness.Waiting());
            harness.QueueChunk(&second, "second");
            // No data and size 0 end the body. This chunk's extensions still appear on its line,
            // as "0;a=b", before the trailer or the bare CRLF.
            harness.QueueChunk(nullptr, "last", a_b);
            harness.Run(room);
            EXPECT_EQ(harness.Result().process_error, 0);
            EXPECT_FALSE(zuro_h1_encoder_is_message_in_progress(&harness.Encoder()));
            EXPECT_EQ(harness.Result().bytes, "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n12C;name=x\r\n" +
                                                  first + "\r\n3\r\nabc\r\n" + test.tail);
            // Each chunk is completed once, in queue order, the final empty one included.
            EXPECT_EQ(harness.Result().completions, "first=0 second=0 last=0 ");
            zuro_http_message_release(request);
        }
    }
}

TEST(H1EncoderTest, AChunkWhoseDataDisagreesWithItsSizeFailsAndIsCompletedWithTheError) {
    const std::string data = "abcd";
    zuro_http_message* request = NewRequest("PUT", "/c", {{"Transfer-Encoding", "chunked"}}, nullptr);
    EncoderHarness harness;
    ASSERT_TRUE(harness.InitRequest(request, false));
    // Said to be 3 bytes, the stream holds 4.
    zuro_input_stream* stream = nullptr;
    {
        zuro_byte_cursor bytes = zuro_byte_cursor_from_array(data.data(), data.size());
        stream = zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes);
    }
    zuro_http1_chunk_options options{};
    options.chunk_data = stream;
    // Set by hand because QueueChunk takes the size from the data and could not produce a
    // mismatch. No completion callback is given, so the test observes the encoder's error and the
    // emptied queue.
    options.chunk_data_size = 3;
    zuro_h1_chunk* chunk = zuro_h1_chunk_new(zuro_default_allocator(), &options);
    zuro_input_stream_release(stream);
    // The line comes from the declared size alone; the stream is not consulted when the chunk is
    // made, so the mismatch can only show up while its data is written.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->chunk_line.buffer), chunk->chunk_line.len), "3\r\n");
    // The message's list pointer leads to the harness's own chunk queue, so the harness destructor
    // would free the chunk if the encoder had not taken it.
    zuro_linked_list_push_back(const_cast<zuro_linked_list*>(harness.Message().pending_chunk_list), &chunk->node);
    harness.Run(4096);
    EXPECT_EQ(harness.Result().process_error, ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
    EXPECT_TRUE(zuro_linked_list_empty(harness.Message().pending_chunk_list)) << "the failed chunk is gone";
    zuro_http_message_release(request);
}

// One refused field rejects the whole trailer and yields null. Names are compared without regard
// to case, as the lower-case transfer-encoding shows. An empty field list is valid and gives just
// the closing CRLF.
TEST(H1EncoderTest, TrailersRefuseFieldsThatFrameOrRouteTheMessage) {
    struct {
        const char* name;
        Headers fields;
        int error;
        std::string block;
    } const cases[] = {
        {"plain fields", {{"X-A", "1"}, {"Server-Timing", "db;dur=5"}}, 0, "X-A: 1\r\nServer-Timing: db;dur=5\r\n\r\n"},
        {"no fields", {}, 0, "\r\n"},
        {"content-length", {{"Content-Length", "3"}}, ZURO_ERROR_HTTP_INVALID_HEADER_FIELD, ""},
        {"transfer-encoding", {{"transfer-encoding", "chunked"}}, ZURO_ERROR_HTTP_INVALID_HEADER_FIELD, ""},
        {"host", {{"Host", "a"}}, ZURO_ERROR_HTTP_INVALID_HEADER_FIELD, ""},
        {"authorization", {{"Authorization", "x"}}, ZURO_ERROR_HTTP_INVALID_HEADER_FIELD, ""},
        {"warning, the last of the refused", {{"Warning", "x"}}, ZURO_ERROR_HTTP_INVALID_HEADER_FIELD, ""},
        {"upgrade, past the refused", {{"Upgrade", "x"}}, 0, "Upgrade: x\r\n\r\n"},
        {"a name that is no token", {{"X A", "1"}}, ZURO_ERROR_HTTP_INVALID_HEADER_NAME, ""},
        {"a value that would add a line", {{"X-A", "1\r\nX-B: 2"}}, ZURO_ERROR_HTTP_INVALID_HEADER_VALUE, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_http_headers* headers = zuro_http_headers_new(zuro_default_allocator());
        for (const auto& [name, value] : test.fields) {
            zuro_http_headers_add(headers, zuro_byte_cursor_from_c_str(name.c_str()),
                                  zuro_byte_cursor_from_c_str(value.c_str()));
        }
        // Clears the error left by the previous case, so that a null result without an error of
        // its own cannot pass on an old code.
        zuro_reset_error();
        zuro_h1_trailer* trailer = zuro_h1_trailer_new(zuro_default_allocator(), headers);
        EXPECT_EQ(trailer == nullptr ? zuro_last_error() : 0, test.error);
        if (trailer != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(trailer->trailer.buffer), trailer->trailer.len),
                      test.block);
            EXPECT_EQ(trailer->trailer.len, trailer->trailer.capacity) << "sized exactly";
        }
        // Runs for the refused cases too, where the trailer is null.
        zuro_h1_trailer_destroy(trailer);
        zuro_http_headers_release(headers);
    }
}

// The two writes hold 5 + 7 = 12 bytes. Against a declared 11 the second write runs over and is
// completed with the error, whose number is 2063. Against 13 both writes go out whole and complete
// with 0; the shortfall is found afterwards, because the second one ends the stream, and it fails
// the message rather than a write.
TEST(H1EncoderTest, ManualDataWritesMustAddUpToTheDeclaredLength) {
    const std::string five = "01234";
    const std::string seven = "5678901";
    struct {
        const char* name;
        const char* length;  // null: none declared
        int error;
        std::string completions;
        std::string body;
    } const cases[] = {
        {"exactly the length", "12", 0, "w1=0 w2=0 ", "012345678901"},
        {"one byte more than declared", "11", ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT, "w1=0 w2=2063 ", ""},
        {"one byte less than declared", "13", ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT, "w1=0 w2=0 ", ""},
    };
    for (const auto& test : cases) {
        for (size_t room : {1u, 4096u}) {
            SCOPED_TRACE(std::string(test.name) + ", room " + std::to_string(room));
            zuro_http_message* request = NewRequest("PUT", "/m", {{"Content-Length", test.length}}, nullptr);
            EncoderHarness harness;
            // A declared length without a body stream is accepted here because the writes are to
            // supply the body; the same head without manual writes is refused as missing its
            // stream.
            ASSERT_TRUE(harness.InitRequest(request, true));
            harness.Run(room);
            EXPECT_TRUE(harness.Waiting()) << "no write queued yet";
            EXPECT_EQ(harness.Encoder().state, ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT);
            harness.QueueWrite(&five, false, "w1");
            harness.Run(room);
            EXPECT_TRUE(harness.Waiting());
            // The count is not reset between writes, since it is the total that gets compared with
            // the declared length.
            EXPECT_EQ(harness.Encoder().progress_bytes, 5u) << "the count runs across writes";
            harness.QueueWrite(&seven, true, "w2");
            harness.Run(room);
            EXPECT_EQ(harness.Result().process_error, test.error);
            EXPECT_EQ(harness.Result().completions, test.completions);
            std::string head = "PUT /m HTTP/1.1\r\nContent-Length: " + std::string(test.length) + "\r\n\r\n";
            // Output is compared only on success, as Run discards what the failing pass wrote and
            // the rest would depend on the room.
            if (test.error == 0) {
                EXPECT_EQ(harness.Result().bytes, head + test.body);
                EXPECT_FALSE(zuro_h1_encoder_is_message_in_progress(&harness.Encoder()));
            }
            zuro_http_message_release(request);
        }
    }
}

TEST(H1EncoderTest, ManualWritesWithoutADeclaredLengthAreSentAsChunksAndRefuseABodyStream) {
    zuro_http_message* request = NewRequest("PUT", "/m", {}, nullptr);
    EncoderHarness harness;
    ASSERT_TRUE(harness.InitRequest(request, true));
    EXPECT_TRUE(harness.Message().has_chunked_encoding_header);
    EXPECT_TRUE(
        zuro_http_headers_has(zuro_http_message_get_headers(request), zuro_byte_cursor_from_c_str("Transfer-Encoding")))
        << "added to the request itself";
    harness.Run(4096);
    // Having chosen chunked framing, the encoder waits in the chunk state and not in the one for
    // data writes, so the body now has to come through the chunk queue.
    EXPECT_EQ(harness.Encoder().state, ZURO_H1_ENCODER_STATE_CHUNK_NEXT);
    EXPECT_EQ(harness.Result().bytes, "PUT /m HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    zuro_http_message_release(request);

    const std::string body = "abc";
    zuro_http_message* with_body = NewRequest("PUT", "/m", {{"Content-Length", "3"}}, &body);
    EncoderHarness refused;
    // The length matches the body, so the refusal is due to having two sources for one body: a
    // stream and manual writes.
    EXPECT_FALSE(refused.InitRequest(with_body, true));
    EXPECT_EQ(refused.Result().init_error, ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
    zuro_http_message_release(with_body);
}

TEST(H1EncoderTest, StatesCarryTheirNamesAndASecondMessageWaitsForTheFirst) {
    const std::pair<zuro_h1_encoder_state, const char*> names[] = {
        {ZURO_H1_ENCODER_STATE_INIT, "INIT"},
        {ZURO_H1_ENCODER_STATE_HEAD, "HEAD"},
        {ZURO_H1_ENCODER_STATE_BODY, "BODY"},
        {ZURO_H1_ENCODER_STATE_CHUNKED_BODY_STREAM, "CHUNKED_BODY_STREAM"},
        {ZURO_H1_ENCODER_STATE_LAST_CHUNK, "LAST_CHUNK"},
        {ZURO_H1_ENCODER_STATE_CHUNK_NEXT, "CHUNK_NEXT"},
        {ZURO_H1_ENCODER_STATE_CHUNK_LINE, "CHUNK_LINE"},
        {ZURO_H1_ENCODER_STATE_CHUNK_BODY, "CHUNK_BODY"},
        {ZURO_H1_ENCODER_STATE_CHUNK_END, "CHUNK_END"},
        {ZURO_H1_ENCODER_STATE_CHUNK_TRAILER, "CHUNK_TRAILER"},
        {ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT, "DATA_WRITE_NEXT"},
        {ZURO_H1_ENCODER_STATE_DATA_WRITE_BODY, "DATA_WRITE_BODY"},
        {ZURO_H1_ENCODER_STATE_DONE, "DONE"},
    };
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        // The names are listed in the order of the numeric values, so a state inserted or moved in
        // the enum fails here until the table follows. 13 is the first value past DONE.
        EXPECT_EQ(static_cast<size_t>(names[i].first), i);
        EXPECT_STREQ(zuro_h1_encoder_state_name(names[i].first), names[i].second);
    }
    EXPECT_STREQ(zuro_h1_encoder_state_name(static_cast<zuro_h1_encoder_state>(13)), "UNKNOWN");

    zuro_http_message* request = NewRequest("GET", "/", {}, nullptr);
    EncoderHarness harness;
    ASSERT_TRUE(harness.InitRequest(request, false));
    zuro_h1_encoder_message other{};
    // The harness has already started its message, so the second start must fail and leave the
    // first untouched; the Run below still finishes it. `other` stays all zero and never becomes
    // the encoder's.
    EXPECT_EQ(zuro_h1_encoder_start_message(const_cast<zuro_h1_encoder*>(&harness.Encoder()), &other, nullptr),
              ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
    harness.Run(4096);
    // After the final byte the encoder is back at INIT rather than resting at DONE, ready for
    // another message.
    EXPECT_EQ(harness.Encoder().state, ZURO_H1_ENCODER_STATE_INIT);
    // A buffer with no room is enough, because the call must fail for want of a message before it
    // writes anything.
    zuro_byte_buf empty{};
    EXPECT_EQ(zuro_h1_encoder_process(const_cast<zuro_h1_encoder*>(&harness.Encoder()), &empty), ZURO_OP_ERR)
        << "no message to encode";
    zuro_http_message_release(request);
}

}  // namespace
