/*
 * Plays back a result stream from memory, with failures placed at chosen bytes or requests. Each
 * request takes one step off the front of the script, which makes it fail, hold or return a body;
 * the body then applies the step's ending as it is read. Service and bodies share one counter of
 * waits that ran out, held by shared pointer so that a body can outlive the service.
 */
#include "src/lib/transports/arrow_ipc/testing/scripted_result_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace lumara::stream::testing {
namespace {

// Serves its bytes in order up to the scripted end, then acts out that end on the following read.
class StringBody final : public lumara::IByteSource {
public:
    StringBody(std::string bytes, std::optional<int64_t> end_after, BodyEnd end,
               std::shared_ptr<std::atomic<int>> waits_given_up)
        : bytes_(std::move(bytes)), end_after_(end_after), end_(end), waits_given_up_(std::move(waits_given_up)) {}

    lumara::ByteSourceReadResult Read(int64_t count, void* buffer) override {
        if (closed_) return {lumara::ByteSourceStatus::Closed, 0, "stream is closed"};
        const auto limit = static_cast<int64_t>(bytes_.size());
        // An end past the last byte is cut to the size, so the copy below never runs beyond
        // bytes_.
        const int64_t end = end_after_ ? std::min(*end_after_, limit) : limit;
        if (position_ >= end) {
            if (end_ == BodyEnd::kStall) {
                std::unique_lock<std::mutex> lock(mutex_);
                // interrupted_ is never reset, so an interrupt that comes before this wait, or
                // during an earlier one, ends it at once. Only a wait that times out is counted.
                if (!woken_.wait_for(lock, std::chrono::seconds(10), [this] { return interrupted_; }) &&
                    waits_given_up_ != nullptr) {
                    ++*waits_given_up_;
                }
                return {lumara::ByteSourceStatus::Error, 0, "SDK response stream read failed"};
            }
            // Breaks only if bytes are left unserved: of 100 bytes, an end after 40 fails the next
            // read, while an end after 100 falls through to the plain end.
            if (end_ == BodyEnd::kBreak && end_after_ && *end_after_ < limit) {
                return {lumara::ByteSourceStatus::Error, 0, "SDK response stream read failed"};
            }
            return {};
        }
        // Reads may come up short: with 100 bytes, an end after 40 and a count of 64, the first
        // read gives 40. A negative count reads nothing.
        const int64_t n = std::min(std::max<int64_t>(count, 0), end - position_);
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return {lumara::ByteSourceStatus::Ok, n, ""};
    }
    void Close() override { closed_ = true; }
    bool IsClosed() const override { return closed_; }
    void Interrupt() override {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupted_ = true;
        woken_.notify_all();
    }

private:
    std::string bytes_;
    std::optional<int64_t> end_after_;
    BodyEnd end_;
    std::shared_ptr<std::atomic<int>> waits_given_up_;
    int64_t position_ = 0;
    bool closed_ = false;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool interrupted_ = false;
};

}  // namespace

std::shared_ptr<lumara::IByteSource> BodyOf(std::string bytes, std::optional<int64_t> end_after, BodyEnd end) {
    return std::make_shared<StringBody>(std::move(bytes), end_after, end, nullptr);
}

ResultStreamOutcome ScriptedResultStreamService::OpenResultStream(const std::string&,
                                                                  std::optional<int64_t> range_start,
                                                                  const RequestStopped& stopped) {
    // Recorded before the script is consulted, so failed and held requests appear in Requests()
    // too.
    requests_.push_back(range_start);
    // Left at its defaults when the script is empty, which gives a whole reply.
    Step step;
    if (!script_.empty()) {
        step = std::move(script_.front());
        script_.pop_front();
    }
    if (step.failure) return *step.failure;
    if (step.hold) {
        // Asked as often as the HTTP transport asks it while it waits on the network.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool stopped_it = false;
        // The result is kept in stopped_it to tell a stop from a time-out after the loop. An unset
        // check is not called, so the hold then lasts the full ten seconds.
        while (!(stopped_it = stopped && stopped()) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!stopped_it) ++*waits_given_up_;
        ResultStreamOutcome stopped_transfer;
        stopped_transfer.exception_message = "Request cancelled";
        stopped_transfer.network_failure = true;
        return stopped_transfer;
    }
    // A start past the end is cut to the size, since substr would throw on it.
    const int64_t start = std::min<int64_t>(range_start.value_or(0), static_cast<int64_t>(stream_.size()));
    ResultStreamOutcome outcome;
    outcome.success = true;
    outcome.http_status = range_start ? 206 : 200;
    outcome.content_type = content_type;
    outcome.accept_ranges = accept_ranges;
    if (range_start) {
        // The last position is inclusive: a start of 40 in 100 bytes gives "bytes 40-99/100".
        outcome.content_range = "bytes " + std::to_string(start) + "-" + std::to_string(stream_.size() - 1) + "/" +
                                std::to_string(stream_.size());
    }
    // end_after counts from the start of this body, not of the stream: a request from 40 with an
    // end after 10 stops at stream offset 50.
    outcome.body = std::make_shared<StringBody>(stream_.substr(static_cast<size_t>(start)), step.end_after, step.end,
                                                waits_given_up_);
    return outcome;
}

}  // namespace lumara::stream::testing
