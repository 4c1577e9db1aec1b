#pragma once

#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>

namespace Zuro::Http {

// A response body that its reader takes while it arrives, so that holding an open reply costs a bounded
// buffer instead of the whole body.
//
// The synchronous request runs on a thread of the process's idle thread pool (`Run`), so that a reply per query
// does not start a thread per query. The reply goes through the request's
// response-stream factory, the way every response body does: while the reply's status is unknown the body is
// kept in memory, so that an error reply reaches the client's error handling whole. Once the headers of a reply
// whose status `accept` takes arrive, the body "goes live": from then on the client's writes wait for room in
// a bounded buffer that the reader empties through `Body()`.
//
// A live body is never read twice: when it breaks off (or the reader goes away), the attempt is reported as
// cancelled, which no retry strategy repeats; the reader sees the break as a failed read and may ask for the
// rest itself (a ranged request).
class StreamedResponseBody {
public:
    struct LiveReply {
        HttpResponseCode status;
        HeaderValueCollection headers;
    };
    using AcceptStatus = std::function<bool(HttpResponseCode)>;

    static constexpr std::size_t kDefaultCapacity = 1 << 20;

    explicit StreamedResponseBody(AcceptStatus accept, std::size_t capacity = kDefaultCapacity);
    // Closes the reader's side and waits for the request to return; a live transfer stops at its next read.
    ~StreamedResponseBody();
    StreamedResponseBody(const StreamedResponseBody&) = delete;
    StreamedResponseBody& operator=(const StreamedResponseBody&) = delete;

    // Routes the request's reply through this body: its response-stream factory, headers handler and
    // continue-request handler. Works for any request type with those three setters.
    template <typename RequestT>
    void AttachTo(RequestT& request) const {
        request.SetResponseStreamFactory(ResponseStreamFactory());
        request.SetHeadersReceivedEventHandler(HeadersReceivedHandler());
        request.SetContinueRequestHandler(ContinueHandler());
    }
    Utils::Stream::ResponseStreamFactory ResponseStreamFactory() const;
    // Whether `buffer` is the body buffer of a reply that went live: its bytes pass on to the reader instead of
    // being held in memory, so no limit of replies held in memory applies to it.
    static bool IsLiveBodyBuffer(const std::streambuf* buffer);
    HeadersReceivedEventHandler HeadersReceivedHandler() const;
    ContinueRequestHandler ContinueHandler() const;

    // Starts `call` (the synchronous request of the attached request) on a pool thread. Once only.
    void Run(std::function<void()> call);

    // Asked while a wait goes on: true ends the wait (the caller's cancel, its deadline). Empty never does.
    using WaitStopped = std::function<bool()>;

    // Waits until a reply went live (its status and headers), or the call ended without one, or `stopped`
    // answers true (asked every few tens of milliseconds): nothing in the last two cases. Where the call has
    // returned (`CallReturned`), its own outcome holds the answer; where it has not, the wait was stopped and
    // the call ends at its next network wait once its own stop (the same cancel or deadline) or the end of this
    // body tells it to.
    std::optional<LiveReply> WaitForReply(const WaitStopped& stopped = {});
    bool CallReturned() const;

    // The live body: reads wait for bytes; the end of a body received whole is the end of the stream; a body
    // that broke off sets badbit once the bytes received before the break are read.
    std::istream& Body() { return body_; }

    // The reader is done: a transfer still running stops at its next read.
    void CloseReader();
    // Why a live body broke off, as the HTTP client said (a cut connection, an answer past its limits); empty
    // while it has not, or when the client gave no reason.
    std::string BreakReason() const;

    class Pipe;

private:
    class ReaderBuf : public std::streambuf {
    public:
        explicit ReaderBuf(std::shared_ptr<Pipe> pipe);

    protected:
        int_type underflow() override;
        // Large reads go straight from the pipe into the caller's memory.
        std::streamsize xsgetn(char* out, std::streamsize count) override;
        std::streamsize showmanyc() override;

    private:
        // Hands the bytes of the get area back to the pipe's writer.
        void ReleaseGetArea();

        // At most this much of the pipe is held as the get area, so the writer keeps room to fill meanwhile.
        static constexpr std::size_t kMostBorrowed = 65536;
        std::shared_ptr<Pipe> pipe_;
    };

    std::shared_ptr<Pipe> pipe_;
    ReaderBuf reader_;
    std::istream body_;
    // Run started the call: the destructor waits for its end.
    bool running_ = false;
};

}  // namespace Zuro::Http
