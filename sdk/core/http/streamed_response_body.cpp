#include "sdk/core/http/streamed_response_body.h"

#include "compat/thread/fork_handlers.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/threading/idle_thread_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ios>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Zuro::Http {

constexpr char kTag[] = "StreamedResponseBody";
// How soon a stopped wait for a reply ends: a cancel or a deadline is seen within this.
constexpr std::chrono::milliseconds kStopCheckInterval{20};

// The state the request's thread and the reader share: the bounded buffer of a live body and the reply's
// progress.
class StreamedResponseBody::Pipe {
public:
    Pipe(AcceptStatus accept, std::size_t capacity)
        : accept_(std::move(accept)),
          capacity_(std::max<std::size_t>(capacity, 1)),
          ring_(std::make_unique_for_overwrite<char[]>(capacity_)),
          fork_registration_(compat::thread::LockAroundForkHandlers(mutex_, [this] { EndInAForkedChild(); })) {}

    // From the headers handler: a reply of an accepted status goes live, once per call.
    bool OfferReply(HttpResponse& response) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reply_ || reader_closed_ || !accept_ || !accept_(response.GetResponseCode())) return false;
        reply_ = LiveReply{response.GetResponseCode(), response.GetHeaders()};
        live_response_ = &response;
        changed_.notify_all();
        return true;
    }

    // Asked by the HTTP client while it reads and once more when the attempt ends. After a live body broke off
    // the answer is no, which makes the attempt a cancelled one: the body already went to the reader and must
    // not be read again by a retry. The live response is only looked at here, during the live attempt: no
    // attempt follows a cancelled one and a completed live body ends the call.
    bool ShouldContinue() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reader_closed_) return false;
        if (live_response_ == nullptr || complete_ || !live_response_->HasClientError()) return true;
        // Kept for the reader: the response goes with its attempt.
        if (break_reason_.empty()) break_reason_ = live_response_->GetClientErrorMessage();
        return false;
    }

    std::string BreakReason() {
        std::lock_guard<std::mutex> lock(mutex_);
        return break_reason_;
    }

    // Blocks until there is room; the count written, 0 once the reader has gone.
    std::size_t Write(const char* data, std::size_t count) {
        std::size_t written = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (written < count) {
            changed_.wait(lock, [this] { return reader_closed_ || size_ < capacity_; });
            if (reader_closed_) return 0;
            const std::size_t tail = (head_ + size_) % capacity_;
            const std::size_t room = std::min(capacity_ - size_, capacity_ - tail);
            const std::size_t piece = std::min(room, count - written);
            std::memcpy(ring_.get() + tail, data + written, piece);
            size_ += piece;
            written += piece;
            changed_.notify_all();
        }
        return written;
    }

    // The client flushes a body once it has received all of it.
    void MarkComplete() {
        std::lock_guard<std::mutex> lock(mutex_);
        complete_ = true;
        changed_.notify_all();
    }

    // The call returned: whatever did not arrive will not.
    void Finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        live_response_ = nullptr;
        changed_.notify_all();
    }

    // Returns once the call returned and its captures are gone.
    void WaitForFinish() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return finished_; });
    }

    std::optional<LiveReply> WaitForReply(const WaitStopped& stopped) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto answered = [this] { return reply_.has_value() || finished_; };
        if (!stopped) {
            changed_.wait(lock, answered);
            return reply_;
        }
        while (!changed_.wait_for(lock, kStopCheckInterval, answered)) {
            // Asked without the lock: the caller's check may take locks of its own.
            lock.unlock();
            const bool stop = stopped();
            lock.lock();
            if (stop) break;
        }
        return reply_;
    }

    bool Finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }

    // Blocks until bytes are there; 0 at the end of a whole body; throws when the body broke off (the
    // reader's stream turns that into badbit).
    std::size_t Read(char* out, std::size_t capacity) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitForBytes(lock);
        std::size_t taken = 0;
        while (taken < capacity && size_ > 0) {
            const std::size_t piece = std::min({capacity - taken, size_, capacity_ - head_});
            std::memcpy(out + taken, ring_.get() + head_, piece);
            head_ = (head_ + piece) % capacity_;
            size_ -= piece;
            taken += piece;
        }
        changed_.notify_all();
        return taken;
    }

    // Like Read, but the bytes stay where the writer put them: the reader looks at them in place and gives
    // them back with Release. Until then they count against the capacity, so the writer cannot reach them.
    std::pair<char*, std::size_t> Borrow(std::size_t most) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitForBytes(lock);
        return {ring_.get() + head_, std::min({most, size_, capacity_ - head_})};
    }

    void Release(std::size_t count) {
        if (count == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        head_ = (head_ + count) % capacity_;
        size_ -= count;
        changed_.notify_all();
    }

    // Bytes readable without waiting; -1 once nothing more will come of a whole body.
    std::streamsize Available() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (size_ == 0 && complete_) return -1;
        return static_cast<std::streamsize>(size_);
    }

    void CloseReader() {
        std::lock_guard<std::mutex> lock(mutex_);
        reader_closed_ = true;
        changed_.notify_all();
    }

private:
    // In a forked child, with the mutex held since the fork: the call runs on a thread of the parent's, which the
    // child does not have, so nothing more arrives here. The child's reader takes the bytes already there and
    // then sees the body break off; a wait for the reply or for the call's end returns at once.
    void EndInAForkedChild() {
        finished_ = true;
        live_response_ = nullptr;
        if (break_reason_.empty()) break_reason_ = "the transfer is the parent process's, not this forked child's";
        compat::thread::RenewInForkedChild(changed_);
        mutex_.unlock();
    }

    // Returns with bytes in the buffer or at the end of a whole body (size_ 0); throws when the body broke off.
    void WaitForBytes(std::unique_lock<std::mutex>& lock) {
        changed_.wait(lock, [this] { return size_ > 0 || complete_ || finished_ || reader_closed_; });
        if (size_ == 0 && !complete_) throw std::ios_base::failure("the response body broke off");
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    AcceptStatus accept_;
    // Left unwritten until bytes arrive: a page of it is touched only when bytes reach it, so a short reply
    // costs a page or two instead of the whole capacity.
    std::size_t capacity_;
    std::unique_ptr<char[]> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::optional<LiveReply> reply_;
    const HttpResponse* live_response_ = nullptr;
    // Why the live body broke off, as the client said.
    std::string break_reason_;
    bool complete_ = false;
    bool finished_ = false;
    bool reader_closed_ = false;
    // Declared last: the handlers reach every member above.
    compat::thread::ForkRegistration fork_registration_;
};

namespace {

// One attempt's body as the HTTP client writes it: in memory until its reply goes live, then into the pipe.
class AttemptBodyBuf : public std::stringbuf {
public:
    explicit AttemptBodyBuf(std::shared_ptr<StreamedResponseBody::Pipe> pipe)
        : std::stringbuf(std::ios_base::in | std::ios_base::out), pipe_(std::move(pipe)) {}

    bool IsLive() const { return live_; }

    void GoLive() {
        live_ = true;
        // Every later write reaches xsputn or overflow instead of the string's put area.
        setp(nullptr, nullptr);
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (!live_) return std::stringbuf::xsputn(data, count);
        return static_cast<std::streamsize>(pipe_->Write(data, static_cast<std::size_t>(count)));
    }
    int_type overflow(int_type c) override {
        if (!live_) return std::stringbuf::overflow(c);
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return pipe_->Write(&byte, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override {
        if (!live_) return std::stringbuf::sync();
        pipe_->MarkComplete();
        return 0;
    }

private:
    std::shared_ptr<StreamedResponseBody::Pipe> pipe_;
    bool live_ = false;
};

class AttemptBodyStream : public std::iostream {
public:
    explicit AttemptBodyStream(std::shared_ptr<StreamedResponseBody::Pipe> pipe)
        : std::iostream(nullptr), buffer_(std::move(pipe)) {
        rdbuf(&buffer_);
    }
    AttemptBodyBuf& Buffer() { return buffer_; }

private:
    AttemptBodyBuf buffer_;
};

}  // namespace

bool StreamedResponseBody::IsLiveBodyBuffer(const std::streambuf* buffer) {
    const auto* attempt = dynamic_cast<const AttemptBodyBuf*>(buffer);
    return attempt != nullptr && attempt->IsLive();
}

StreamedResponseBody::ReaderBuf::ReaderBuf(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}

void StreamedResponseBody::ReaderBuf::ReleaseGetArea() {
    const auto held = static_cast<std::size_t>(egptr() - eback());
    setg(nullptr, nullptr, nullptr);
    pipe_->Release(held);
}

StreamedResponseBody::ReaderBuf::int_type StreamedResponseBody::ReaderBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ReleaseGetArea();
    // The get area is the pipe's own buffer: bytes are read where the writer put them, not copied to a
    // buffer of the reader first.
    const auto [bytes, count] = pipe_->Borrow(kMostBorrowed);
    if (count == 0) return traits_type::eof();
    setg(bytes, bytes, bytes + count);
    return traits_type::to_int_type(*gptr());
}

std::streamsize StreamedResponseBody::ReaderBuf::xsgetn(char* out, std::streamsize count) {
    std::streamsize taken = std::min<std::streamsize>(count, egptr() - gptr());
    if (taken > 0) {
        std::memcpy(out, gptr(), static_cast<std::size_t>(taken));
        gbump(static_cast<int>(taken));
    }
    if (taken < count) ReleaseGetArea();
    // A body that breaks off throws out of here: the bytes of this call go uncounted, and a reader that resumes
    // asks for them again.
    while (taken < count) {
        const std::size_t got = pipe_->Read(out + taken, static_cast<std::size_t>(count - taken));
        if (got == 0) break;
        taken += static_cast<std::streamsize>(got);
    }
    return taken;
}

std::streamsize StreamedResponseBody::ReaderBuf::showmanyc() {
    // Asked only once the get area is read through: its bytes go back to the writer first.
    ReleaseGetArea();
    return pipe_->Available();
}

StreamedResponseBody::StreamedResponseBody(AcceptStatus accept, std::size_t capacity)
    : pipe_(std::make_shared<Pipe>(std::move(accept), capacity)), reader_(pipe_), body_(&reader_) {}

StreamedResponseBody::~StreamedResponseBody() {
    CloseReader();
    if (running_) pipe_->WaitForFinish();
}

Utils::Stream::ResponseStreamFactory StreamedResponseBody::ResponseStreamFactory() const {
    std::shared_ptr<Pipe> pipe = pipe_;
    return [pipe]() -> std::iostream* { return Zuro::New<AttemptBodyStream>(kTag, pipe); };
}

HeadersReceivedEventHandler StreamedResponseBody::HeadersReceivedHandler() const {
    std::shared_ptr<Pipe> pipe = pipe_;
    return [pipe](const HttpRequest*, HttpResponse* response) {
        if (response == nullptr) return;
        auto* stream = dynamic_cast<AttemptBodyStream*>(&response->GetResponseBody());
        if (stream == nullptr) return;
        // Live before the pipe tells the reader, so the first byte the client writes already goes through it.
        if (!pipe->OfferReply(*response)) return;
        stream->Buffer().GoLive();
    };
}

ContinueRequestHandler StreamedResponseBody::ContinueHandler() const {
    std::shared_ptr<Pipe> pipe = pipe_;
    return [pipe](const HttpRequest*) { return pipe->ShouldContinue(); };
}

void StreamedResponseBody::Run(std::function<void()> call) {
    if (running_) throw std::logic_error("StreamedResponseBody::Run called twice");
    std::shared_ptr<Pipe> pipe = pipe_;
    Utils::Threading::IdleThreadPool::Shared().Run([pipe, call = std::move(call)]() mutable {
        try {
            call();
        } catch (...) {
            // The call's outcome reports its failures; an escaping exception only ends the body.
        }
        // What the call captured may point into its caller's objects, which may go once Finish is seen.
        call = nullptr;
        pipe->Finish();
    });
    running_ = true;
}

std::optional<StreamedResponseBody::LiveReply> StreamedResponseBody::WaitForReply(const WaitStopped& stopped) {
    return pipe_->WaitForReply(stopped);
}

bool StreamedResponseBody::CallReturned() const {
    return pipe_->Finished();
}

void StreamedResponseBody::CloseReader() {
    pipe_->CloseReader();
}

std::string StreamedResponseBody::BreakReason() const {
    return pipe_->BreakReason();
}

}  // namespace Zuro::Http
