/*
 * Runs literal HTTP/1.1 responses and requests through the decoder and compares what comes back
 * with literal expectations. Decode builds a decoder whose callbacks write into an H1Transcript,
 * feeds it the input in pieces and hands back an H1Outcome with the events, the first error and
 * the count of bytes left unread. The transcript keeps the order of the callbacks, so one string
 * comparison checks both what was reported and when. Two tables cover responses and requests;
 * three further tests cover control bytes in chunk lines, the size bound of header blocks and the
 * debug lines logged for refused input.
 */
#include "runtime/http/h1_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/http/http.h"

// The HTTP/1.1 decoder, a client's (responses) and a server's (requests), on whole inputs and on inputs cut
// into single bytes (every line end and every body then arrives split): both must give the same events.

namespace {

// What the decoder reported, as text: "R<method number>:<method> <target>" for a request line, "S<status>" for
// a status line, "H<name>=<value>/<block>" for a
// header, "B<bytes>" for body bytes (pieces joined), "F" for the body's end, "D" for the message's end.
struct H1Transcript {
    // Every entry ends in a space, the last one too, so the expected strings in the tables end in
    // a space as well. An input refused at its first line leaves this empty.
    std::string events;
    // Body bytes not yet written to events. They wait here because the number of pieces depends on
    // how the input was cut, while the transcript must not.
    std::string body;
    // Decode compares this before and after a zuro_h1_decode call to learn whether the call
    // finished a message; the return value tells success or failure only.
    int messages_done = 0;
    // Used by OnHeader to ask for the header block. Decode sets it after creating the decoder,
    // since the decoder's parameters already need the transcript's address.
    zuro_h1_decoder* decoder = nullptr;

    // Turns the gathered bytes into one "B" entry: five one-byte pieces of "hello" and one
    // five-byte piece both give "Bhello ". With nothing gathered it writes nothing, so a chunked
    // body of no bytes shows as "F" without a "B". It has to run before an entry that must stand
    // behind the body.
    void FlushBody() {
        if (body.empty()) return;
        events += "B" + body + " ";
        body.clear();
    }
    // The cast holds because Decode stores the address of its H1Transcript in params.user_data.
    static H1Transcript& Of(void* user_data) { return *static_cast<H1Transcript*>(user_data); }
    // Flushes first, so that a trailer stands behind the body bytes that came before it. The block
    // is asked for during the callback, while the decoder is still at this header: a header of an
    // informational answer shows "/1", as in "HX-A=1/1", an ordinary header or a trailer "/0".
    static int OnHeader(const zuro_h1_decoded_header* header, void* user_data) {
        H1Transcript& self = Of(user_data);
        self.FlushBody();
        // Name and value are cursors, a pointer with a length, so the strings are built from both
        // and no terminator is relied on.
        self.events += "H" + std::string(reinterpret_cast<const char*>(header->name_data.ptr), header->name_data.len) +
                       "=" + std::string(reinterpret_cast<const char*>(header->value_data.ptr), header->value_data.len) +
                       "/" + std::to_string(zuro_h1_decoder_get_header_block(self.decoder)) + " ";
        return ZURO_OP_SUCCESS;
    }
    // Appends the data before looking at finished, because a call may bring the last bytes
    // together with the flag; the other way round they would land behind the "F".
    static int OnBody(const zuro_byte_cursor* data, bool finished, void* user_data) {
        H1Transcript& self = Of(user_data);
        self.body.append(reinterpret_cast<const char*>(data->ptr), data->len);
        if (finished) {
            self.FlushBody();
            self.events += "F ";
        }
        return ZURO_OP_SUCCESS;
    }
    // The number alone does not tell methods apart: POST, PUT, PATCH and OPTIONS are all expected
    // as 0, so the method's text is written beside it. No flush is needed, as OnDone has emptied
    // the body of the message before.
    static int OnRequest(zuro_http_method method, const zuro_byte_cursor* method_text, const zuro_byte_cursor* target,
                         void* user_data) {
        Of(user_data).events += "R" + std::to_string(static_cast<int>(method)) + ":" +
                                std::string(reinterpret_cast<const char*>(method_text->ptr), method_text->len) + " " +
                                std::string(reinterpret_cast<const char*>(target->ptr), target->len) + " ";
        return ZURO_OP_SUCCESS;
    }
    // Like a request line, a status line opens a message, so no body bytes can be waiting here.
    static int OnResponse(int status, void* user_data) {
        Of(user_data).events += "S" + std::to_string(status) + " ";
        return ZURO_OP_SUCCESS;
    }
    // Writes out what is still gathered, then the "D", then counts the message. A message without
    // a body gets its "D" with no "F" before it, as in "S204 D ".
    static int OnDone(void* user_data) {
        H1Transcript& self = Of(user_data);
        self.FlushBody();
        self.events += "D ";
        ++self.messages_done;
        return ZURO_OP_SUCCESS;
    }
};

// What a client's decoder was told of the request it sent; a server's decoder reads requests (kServer).
enum class H1Request { kGet, kHead, kConnect, kServer };

// Holds copies, so it stays valid after Decode has destroyed the decoder and the transcript.
struct H1Outcome {
    std::string events;
    int error = 0;             // the first decode failure, 0 when none
    size_t left_over = 0;  // bytes after the message the decoder left to the caller (CONNECT)
};

// Decodes the input in pieces of the given size (0: whole). A CONNECT answer ends the decoding (what follows
// belongs to the tunnel); otherwise every message in the input is decoded, and a close-delimited body is
// ended by the close.
H1Outcome Decode(const std::string& input, H1Request request, size_t piece) {
    // Declared here so that it outlives the decoder, which keeps its address as user_data and is
    // destroyed before the function returns.
    H1Transcript transcript;
    zuro_h1_decoder_params params{};
    params.alloc = zuro_default_allocator();
    params.scratch_space_initial_size = 256;
    // Picks the first line the decoder expects: a request line for kServer, a status line for the
    // other three.
    params.is_server = request == H1Request::kServer;
    params.user_data = &transcript;
    // Filled by position, so the order follows the vtable's members: header, body, request,
    // response, done.
    params.vtable = {H1Transcript::OnHeader, H1Transcript::OnBody, H1Transcript::OnRequest, H1Transcript::OnResponse,
                     H1Transcript::OnDone};
    zuro_h1_decoder* decoder = zuro_h1_decoder_new(&params);
    // Must be set before the first decode call, because OnHeader reads it.
    transcript.decoder = decoder;
    H1Outcome outcome;
    // Both settings describe the request an answer belongs to; for kGet and kServer both are
    // false. They are given before the first byte and again after a finished message, so that
    // every message of the input is read under the same kind of request.
    auto prepare = [&] {
        zuro_h1_decoder_set_body_headers_ignored(decoder, request == H1Request::kHead);
        zuro_h1_decoder_set_request_was_connect(decoder, request == H1Request::kConnect);
    };
    prepare();
    size_t offset = 0;
    bool stopped = false;
    // Takes one piece per turn. The tests of stopped and error are needed because the breaks below
    // leave just the inner loop.
    while (offset < input.size() && !stopped && outcome.error == 0) {
        // A piece size of 0 takes everything that is left; otherwise the last piece is cut to what
        // remains.
        size_t length = piece == 0 ? input.size() - offset : std::min(piece, input.size() - offset);
        zuro_byte_cursor data{length, reinterpret_cast<uint8_t*>(const_cast<char*>(input.data() + offset))};
        // A piece can hold the end of one message and the start of the next, and the decoder stops
        // between them, so the rest is offered again until the piece is used up. When the 304 case
        // is fed whole, the first call ends at the 304's empty line and the second reads the 204.
        while (data.len > 0) {
            int done_before = transcript.messages_done;
            if (zuro_h1_decode(decoder, &data)) {
                outcome.error = zuro_last_error();
                break;
            }
            // The decoder moves the cursor past what it took, so the bytes used are the old length
            // less what remains. A piece of 53 bytes with 14 left moves offset by 39, and length
            // becomes 14 for the next round.
            offset += length - data.len;
            length = data.len;
            bool message_ended = transcript.messages_done != done_before;
            // Bytes of the tunnel must not reach the decoder. In the CONNECT case the answer takes
            // 39 of 53 bytes; the 14 left are counted from the whole input and not from the piece,
            // so both ways of feeding give the same number.
            if (message_ended && request == H1Request::kConnect) {
                outcome.left_over = input.size() - offset;
                stopped = true;
                break;
            }
            if (message_ended) prepare();
        }
    }
    // Plays the peer's close after the last byte. It is skipped after a failure, so that the first
    // error is the one kept, and after a CONNECT answer, whose connection goes on as a tunnel. For
    // a 200 with neither length nor coding, this call is what brings the "F" and the "D".
    if (outcome.error == 0 && !stopped && zuro_h1_decoder_end_by_connection_close(decoder)) {
        outcome.error = zuro_last_error();
    }
    // After a failure, body bytes can still be waiting with no later event to flush them: the
    // chunk not ended by CRLF must show "Babc " without an "F".
    transcript.FlushBody();
    outcome.events = transcript.events;
    zuro_h1_decoder_destroy(decoder);
    return outcome;
}

// Rows that fail pin how far the decoder got as well as the error: of two Content-Length headers
// the first is reported and the second is not. Rows that succeed pin the framing too: a 304 or an
// answer to HEAD ends at its empty line although a length is given, and chunk size 1a takes the 26
// letters, which the transcript joins with the three digits of the next chunk.
TEST(H1DecoderTest, ResponsesDecodeAlikeWholeAndByteByByte) {
    const int kProtocolError = ZURO_ERROR_HTTP_PROTOCOL_ERROR;
    // The name goes into the failure trace. The left_over column is above 0 in the CONNECT row
    // alone.
    struct {
        const char* name;
        std::string input;
        H1Request request;
        std::string events;
        int error;
        size_t left_over;
    } const cases[] = {
        {"length-delimited body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", H1Request::kGet,
         "S200 HContent-Length=5/0 Bhello F D ", 0, 0},
        {"no space after the status code: no reason", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", H1Request::kGet,
         "S200 HContent-Length=0/0 D ", 0, 0},
        {"no space after a status code of two digits", "HTTP/1.1 20\r\n\r\n", H1Request::kGet, "", kProtocolError, 0},
        {"one space after the status code: empty reason", "HTTP/1.1 200 \r\nContent-Length: 0\r\n\r\n", H1Request::kGet,
         "S200 HContent-Length=0/0 D ", 0, 0},
        {"a reason with spaces", "HTTP/1.1 200 Very OK\r\nContent-Length: 0\r\n\r\n", H1Request::kGet,
         "S200 HContent-Length=0/0 D ", 0, 0},
        {"four-digit status", "HTTP/1.1 0200 OK\r\n\r\n", H1Request::kGet, "", kProtocolError, 0},
        {"status above 999", "HTTP/1.1 1000 OK\r\n\r\n", H1Request::kGet, "", kProtocolError, 0},
        {"HTTP/1.0 is answered", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", H1Request::kGet,
         "S200 HContent-Length=2/0 Bhi F D ", 0, 0},
        {"another version", "HTTP/2.0 200 OK\r\n\r\n", H1Request::kGet, "", kProtocolError, 0},
        {"a bare LF is no line end", "HTTP/1.1 200 OK\nContent-Length: 0\r\n\r\n", H1Request::kGet, "", kProtocolError,
         0},
        {"a reason with a control byte", "HTTP/1.1 200 O\x01K\r\n\r\n", H1Request::kGet, "", kProtocolError, 0},
        {"HEAD: the length is no body", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", H1Request::kHead,
         "S200 HContent-Length=1000/0 D ", 0, 0},
        {"304: the length is no body, the next answer follows",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 7\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", H1Request::kGet,
         "S304 HContent-Length=7/0 D S204 D ", 0, 0},
        {"CONNECT: the answer ends at its empty line, the rest is the tunnel's",
         "HTTP/1.1 200 Connection established\r\n\r\nPRI * HTTP/2.0", H1Request::kConnect, "S200 D ", 0, 14},
        {"no length and no coding: the body runs until the close", "HTTP/1.1 200 OK\r\n\r\nabc", H1Request::kGet,
         "S200 Babc F D ", 0, 0},
        {"gzip without chunked: until the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz",
         H1Request::kGet, "S200 HTransfer-Encoding=gzip/0 Bxyz F D ", 0, 0},
        {"chunks with an extension, then trailers in the main block",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n"
         "3\r\n123\r\n0\r\nX-Trailer: t\r\n\r\n",
         H1Request::kGet, "S200 HTransfer-Encoding=gzip, chunked/0 Babcdefghijklmnopqrstuvwxyz123 F HX-Trailer=t/0 D ",
         0, 0},
        {"whitespace before a chunk extension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5 ;a=b\r\nhello\r\n3\t ; c\r\nxyz\r\n0 ;d=\"e\"\r\n\r\n",
         H1Request::kGet, "S200 HTransfer-Encoding=chunked/0 Bhelloxyz F D ", 0, 0},
        {"whitespace before a chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 5;a=b\r\n",
         H1Request::kGet, "S200 HTransfer-Encoding=chunked/0 ", kProtocolError, 0},
        {"a chunk size followed by a space", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1A \r\n",
         H1Request::kGet, "S200 HTransfer-Encoding=chunked/0 ", kProtocolError, 0},
        {"a chunk extension with a control byte",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;a=\x01\r\nx\r\n0\r\n\r\n", H1Request::kGet,
         "S200 HTransfer-Encoding=chunked/0 ", kProtocolError, 0},
        {"a chunk not ended by CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n",
         H1Request::kGet, "S200 HTransfer-Encoding=chunked/0 Babc ", kProtocolError, 0},
        {"a coding after chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", H1Request::kGet,
         "S200 ", kProtocolError, 0},
        {"a coding after chunked in a later header",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", H1Request::kGet,
         "S200 HTransfer-Encoding=chunked/0 ", kProtocolError, 0},
        {"an unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: br\r\n\r\n", H1Request::kGet, "S200 ",
         kProtocolError, 0},
        {"a blank coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip,,chunked\r\n\r\n", H1Request::kGet, "S200 ",
         kProtocolError, 0},
        {"length and coding together", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         H1Request::kGet, "S200 HContent-Length=3/0 ", kProtocolError, 0},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", H1Request::kGet,
         "S200 HContent-Length=3/0 ", kProtocolError, 0},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\n", H1Request::kGet, "S200 ",
         kProtocolError, 0},
        {"a length in spaces", "HTTP/1.1 200 OK\r\nContent-Length:  3 \r\n\r\nabc", H1Request::kGet,
         "S200 HContent-Length=3/0 Babc F D ", 0, 0},
        {"a body on a 204", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", H1Request::kGet, "S204 ",
         kProtocolError, 0},
        {"an informational answer, then the real one",
         "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", H1Request::kGet,
         "S100 HX-A=1/1 D S200 HContent-Length=1/0 Bz F D ", 0, 0},
        {"a header without a colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", H1Request::kGet, "S200 ", kProtocolError, 0},
        {"a header name with a space", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", H1Request::kGet, "S200 ",
         kProtocolError, 0},
        {"a header value with a control byte", "HTTP/1.1 200 OK\r\nX-A: a\x01b\r\n\r\n", H1Request::kGet, "S200 ",
         kProtocolError, 0},
        {"colons after the first belong to the value",
         "HTTP/1.1 200 OK\r\nX-Time: 12:30:00\r\nContent-Length: 0\r\n\r\n", H1Request::kGet,
         "S200 HX-Time=12:30:00/0 HContent-Length=0/0 D ", 0, 0},
    };
    for (const auto& test : cases) {
        // The second run makes the decoder carry every line, line end and chunk over from one call
        // to the next, against the same expectations.
        for (size_t piece : {size_t{0}, size_t{1}}) {
            // Both loops share the checks below, so the trace is what names the row and the way of
            // feeding when one fails.
            SCOPED_TRACE(std::string(test.name) + (piece == 0 ? " (whole)" : " (byte by byte)"));
            H1Outcome outcome = Decode(test.input, test.request, piece);
            EXPECT_EQ(outcome.error, test.error);
            EXPECT_EQ(outcome.events, test.events);
            EXPECT_EQ(outcome.left_over, test.left_over);
        }
    }
}

// Several rows show where requests part from responses: without length or coding there is no body
// and the next request follows, a lone gzip coding is an error instead of a body until the close,
// and HTTP/1.0 is refused. They also pin when a Host fault shows: a missing or second Host after
// the headers have been reported, a malformed value before that header is reported.
TEST(H1DecoderTest, RequestsDecodeAlikeWholeAndByteByByte) {
    const int kProtocolError = ZURO_ERROR_HTTP_PROTOCOL_ERROR;
    const H1Request kServer = H1Request::kServer;
    // There are no columns for the request kind and the bytes left over: all rows run as kServer,
    // and Decode sets left_over for kConnect alone, so 0 holds even for the row with a CONNECT
    // request.
    struct {
        const char* name;
        std::string input;
        std::string events;
        int error;
    } const cases[] = {
        {"a GET without a body", "GET /index.html?a=1 HTTP/1.1\r\nHost: example\r\n\r\n",
         "R1:GET /index.html?a=1 HHost=example/0 D ", 0},
        {"no Host header", "GET / HTTP/1.1\r\nX-A: 1\r\n\r\n", "R1:GET / HX-A=1/0 ", kProtocolError},
        {"two Host headers", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", "R1:GET / HHost=a/0 Hhost=b/0 ",
         kProtocolError},
        {"two Host headers that agree", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", "R1:GET / HHost=a/0 HHost=a/0 ",
         kProtocolError},
        {"an empty Host (a target without an authority)", "OPTIONS * HTTP/1.1\r\nHost:\r\n\r\n",
         "R0:OPTIONS * HHost=/0 D ", 0},
        {"two hosts in one Host line, as a proxy joins two", "GET / HTTP/1.1\r\nHost: a, b\r\n\r\n", "R1:GET / ",
         kProtocolError},
        {"two hosts in one Host line without a space", "GET / HTTP/1.1\r\nHost: a,b\r\n\r\n", "R1:GET / ",
         kProtocolError},
        {"a Host with user information", "GET / HTTP/1.1\r\nHost: me@a\r\n\r\n", "R1:GET / ", kProtocolError},
        {"a Host with a path", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", "R1:GET / ", kProtocolError},
        {"a Host whose port is no number", "GET / HTTP/1.1\r\nHost: a:b\r\n\r\n", "R1:GET / ", kProtocolError},
        {"a Host with a port, a name with every other character a name may hold",
         "GET / HTTP/1.1\r\nHost: A-z.0_~%41!$&'()*+;=:8080\r\n\r\n", "R1:GET / HHost=A-z.0_~%41!$&'()*+;=:8080/0 D ",
         0},
        {"a Host that is an IPv6 literal with a port", "GET / HTTP/1.1\r\nHost: [::1]:443\r\n\r\n",
         "R1:GET / HHost=[::1]:443/0 D ", 0},
        {"a Host whose IPv6 literal is not closed", "GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", "R1:GET / ",
         kProtocolError},
        {"a Host in the trailer is no second Host",
         "POST /t HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nHost: t\r\n\r\n",
         "R0:POST /t HHost=h/0 HTransfer-Encoding=chunked/0 F HHost=t/0 D ", 0},
        {"HEAD and CONNECT are named",
         "HEAD / HTTP/1.1\r\nHost: h\r\n\r\nCONNECT example:443 HTTP/1.1\r\nHost: h\r\n\r\n",
         "R2:HEAD / HHost=h/0 D R3:CONNECT example:443 HHost=h/0 D ", 0},
        {"a method the table does not name", "PATCH /x HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi",
         "R0:PATCH /x HHost=h/0 HContent-Length=2/0 Bhi F D ", 0},
        {"a chunked body with a trailer",
         "POST /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n",
         "R0:POST /up HHost=h/0 HTransfer-Encoding=chunked/0 Babc F HX-Sum=1/0 D ", 0},
        {"no length and no coding: no body, the next request follows at once",
         "POST /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n",
         "R0:POST /a HHost=h/0 D R1:GET /b HHost=h/0 D ", 0},
        {"HTTP/1.0 is refused", "GET / HTTP/1.0\r\n\r\n", "", kProtocolError},
        {"another version", "GET / HTTP/2.0\r\n\r\n", "", kProtocolError},
        {"two parts", "GET /\r\n\r\n", "", kProtocolError},
        {"a doubled space makes four parts", "GET  / HTTP/1.1\r\n\r\n", "", kProtocolError},
        {"a trailing space makes four parts", "GET / HTTP/1.1 \r\n\r\n", "", kProtocolError},
        {"an empty target", "GET  HTTP/1.1\r\n\r\n", "", kProtocolError},
        {"a method that is no token", "GE(T / HTTP/1.1\r\n\r\n", "", kProtocolError},
        {"a target with a control byte", "GET /a\x01b HTTP/1.1\r\n\r\n", "", kProtocolError},
        {"a bare LF is no line end", "GET / HTTP/1.1\nHost: x\r\n\r\n", "", kProtocolError},
        {"a status line is no request", "HTTP/1.1 200 OK\r\n\r\n", "", kProtocolError},
        {"two lengths", "PUT /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n",
         "R0:PUT /x HContent-Length=1/0 ", kProtocolError},
        {"a length after the coding", "PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n",
         "R0:PUT /x HTransfer-Encoding=chunked/0 ", kProtocolError},
        {"a coding list without chunked: the body's length is unknown",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n",
         "R0:POST /x HTransfer-Encoding=gzip/0 ", kProtocolError},
        {"empty lines before the request line are skipped", "\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n",
         "R1:GET / HHost=h/0 D ", 0},
        {"bare LF line ends, never a CRLF: refused at once", "GET / HTTP/1.1\nHost: x\n\n", "", kProtocolError},
        {"DEL in the target", "GET /a\x7f HTTP/1.1\r\n\r\n", "", kProtocolError},
        {"a byte above 0x7F in the target", "GET /\xc3\xa9 HTTP/1.1\r\n\r\n", "", kProtocolError},
        {"chunk extensions: tokens and quoted strings, with spaces around",
         "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b ; c = "
         "\"x;\\\"y\";d\r\nabc\r\n0;e\r\n\r\n",
         "R0:POST /x HHost=h/0 HTransfer-Encoding=chunked/0 Babc F D ", 0},
        {"a bare LF in a chunk line",
         "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;\nx\r\nabc\r\n0\r\n\r\n",
         "R0:POST /x HHost=h/0 HTransfer-Encoding=chunked/0 ", kProtocolError},
        {"a bare CR in a chunk line",
         "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;\rx\r\nabc\r\n0\r\n\r\n",
         "R0:POST /x HHost=h/0 HTransfer-Encoding=chunked/0 ", kProtocolError},
        {"a chunk extension without a name",
         "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;=b\r\nabc\r\n0\r\n\r\n",
         "R0:POST /x HHost=h/0 HTransfer-Encoding=chunked/0 ", kProtocolError},
        {"an unclosed quoted string in a chunk extension",
         "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;a=\"b\r\nabc\r\n0\r\n\r\n",
         "R0:POST /x HHost=h/0 HTransfer-Encoding=chunked/0 ", kProtocolError},
    };
    for (const auto& test : cases) {
        for (size_t piece : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(std::string(test.name) + (piece == 0 ? " (whole)" : " (byte by byte)"));
            H1Outcome outcome = Decode(test.input, kServer, piece);
            EXPECT_EQ(outcome.error, test.error);
            EXPECT_EQ(outcome.events, test.events);
            EXPECT_EQ(outcome.left_over, 0u);
        }
    }
}

// A chunk line is one line: a CR or a NUL anywhere in its extensions (inside a quoted value, escaped by a
// backslash, or where the ';' between two extensions belongs) ends the request as malformed, before any of
// the chunk's data is taken as body. A reader that let one pass would see other line ends than its
// neighbours on the path.
TEST(H1DecoderTest, AChunkLineHoldingACrOrANulInItsExtensionsIsRefused) {
    // Well formed by itself: its request line and headers must show in the events, which places
    // the failure in the chunk line.
    const std::string head = "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Built by count, because a NUL written inside a literal would end the text when the literal
    // is turned into a std::string.
    const std::string nul(1, '\0');
    // The C++ escapes hide the bytes sent. The second row holds quote, backslash, CR, x, quote, so
    // the CR is escaped; in the third the first backslash escapes the second, which leaves the CR
    // unescaped inside the quotes.
    struct {
        const char* name;
        std::string chunk_line;
    } const cases[] = {
        {"a CR inside a quoted value", "5;a=\"x\ry\""},
        {"a CR escaped by a backslash in a quoted value", "5;a=\"\\\rx\""},
        {"a CR after an escaped backslash in a quoted value", "5;a=\"\\\\\rx\""},
        {"a CR in place of the ';' between extensions", "5;a=b\rc"},
        {"a CR in place of the ';' after a quoted value", "5;a=\"b\"\rc"},
        {"a NUL inside a quoted value", "5;a=\"x" + nul + "y\""},
        {"a NUL escaped by a backslash in a quoted value", "5;a=\"\\" + nul + "\""},
    };
    for (const auto& test : cases) {
        for (size_t piece : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(std::string(test.name) + (piece == 0 ? " (whole)" : " (byte by byte)"));
            // The size 5 fits "hello" and a last chunk follows, so nothing but the extension can
            // cause the refusal.
            H1Outcome outcome = Decode(head + test.chunk_line + "\r\nhello\r\n0\r\n\r\n", H1Request::kServer, piece);
            EXPECT_EQ(outcome.error, ZURO_ERROR_HTTP_PROTOCOL_ERROR);
            EXPECT_EQ(outcome.events, "R0:POST /x HHost=h/0 HTransfer-Encoding=chunked/0 ") << "no body taken";
        }
    }
}

// A response's head and its chunked trailers are each bounded (ZURO_H1_MAX_HEADER_BLOCK_LENGTH), so a peer that
// sends header or trailer lines without end is refused at the bound: the trailers of a large head count anew.
TEST(H1DecoderTest, AHeadOrATrailerBlockPastItsBoundIsRefused) {
    const std::string line = "X-Line: " + std::string(1014, 'v') + "\r\n";  // 1 KiB
    // 524,288 bytes divided by 1,024 gives 512 lines.
    const size_t lines_in_a_block = ZURO_H1_MAX_HEADER_BLOCK_LENGTH / line.size();
    std::string block;
    // Stops one line short: 511 lines, or 523,264 bytes, leave 1,024 bytes of the bound for the 28
    // bytes of the Transfer-Encoding line and the blank line.
    for (size_t i = 0; i + 1 < lines_in_a_block; ++i) block += line;
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    // Two more lines make 513, or 525,312 bytes, which is past the bound. In the first row the
    // head and the trailers are over the bound together but not singly, so a count running on from
    // the head into the trailers would fail it.
    struct {
        const char* name;
        std::string input;
        int error;
    } const cases[] = {
        {"a head within its bound, trailers within theirs", status + chunked + block + "\r\n0\r\n" + block + "\r\n", 0},
        {"a head past its bound", status + chunked + block + line + line + "\r\n0\r\n\r\n",
         ZURO_ERROR_HTTP_PROTOCOL_ERROR},
        {"trailers past their bound", status + chunked + "\r\n0\r\n" + block + line + line + "\r\n",
         ZURO_ERROR_HTTP_PROTOCOL_ERROR},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Fed whole, and compared by the error alone: the input of the first row is more than a
        // million bytes long.
        EXPECT_EQ(Decode(test.input, H1Request::kGet, 0).error, test.error);
    }
}

// Each refused line is followed by a debug line that shows what was refused, except a header's value (or a line
// without a colon), which may hold a credential: a bad header is named by its field name alone.
TEST(H1DecoderTest, ARefusedLineIsShownAtDebugLevelAndABadHeaderByItsNameAlone) {
    // The format column is the log call's format string, the shown column a part of the finished
    // line. The quotes in shown make it match the complete refused text and not just a part of a
    // longer one.
    struct {
        const char* input;
        H1Request request;
        const char* format;
        const char* shown;
    } const cases[] = {
        {"HTTP/1.1\r\n\r\n", H1Request::kGet, "id=%p: Bad status line is: '%.*s'", "'HTTP/1.1'"},
        {"HTTP/2.0 200 OK\r\n\r\n", H1Request::kGet, "id=%p: Unsupported version is: '%.*s'", "'HTTP/2.0'"},
        {"HTTP/1.1 2x0 OK\r\n\r\n", H1Request::kGet, "id=%p: Bad status code is: '%.*s'", "'2x0'"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1z\r\n\r\n", H1Request::kGet,
         "id=%p: Bad content-length value is: '%.*s'", "'1z'"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", H1Request::kGet,
         "id=%p: Misplaced coding is '%.*s'", "'gzip'"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: brotli\r\n\r\n", H1Request::kGet,
         "id=%p: Unrecognized coding is: '%.*s'", "'brotli'"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", H1Request::kGet,
         "id=%p: Bad chunk size is: '%.*s'", "'zz'"},
        {"HTTP/1.1 200 OK\r\nX-Token: secret\x01value\r\n\r\n", H1Request::kGet, "id=%p: Bad header is: '%.*s'",
         "'X-Token'"},
        {"HTTP/1.1 200 OK\r\nsecret-token-line\r\n\r\n", H1Request::kGet, "id=%p: Bad header is: '%.*s'",
         "'(no colon)'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Created anew in each turn and before Decode runs, so that the checks below concern this
        // row's lines.
        runtime_testing::LogFormats lines(ZURO_LS_HTTP_STREAM);
        EXPECT_EQ(Decode(c.input, c.request, 0).error, ZURO_ERROR_HTTP_PROTOCOL_ERROR);
        EXPECT_TRUE(lines.Logged(ZURO_LL_DEBUG, c.format));
        EXPECT_TRUE(lines.AnyLineHolds(c.shown));
        // Checked for every row, though the word occurs in the last two inputs alone: once in a
        // header's value and once in a line without a colon.
        EXPECT_FALSE(lines.AnyLineHolds("secret"));
    }
}

}  // namespace
