/*
 * Plays back a result stream held in memory, so that failed opens, range requests and broken reads
 * happen in a scripted order. OpenResultStream records the requested start, takes the next step
 * from the script, and answers with that step's failure or with a body holding the stream's bytes
 * from that start. The body then acts out the step's break point as it is read.
 */
#include "src/lib/result_set_fetcher/arrow_ipc/testing/scripted_result_stream.h"

#include <algorithm>
#include <cstring>

namespace lumara::stream::testing {
namespace {

class StringBody final : public lumara::IByteSource {
public:
    StringBody(std::string bytes, std::optional<int64_t> break_after)
        : bytes_(std::move(bytes)), break_after_(break_after) {}

    lumara::ByteSourceReadResult Read(int64_t count, void* buffer) override {
        if (closed_) return {lumara::ByteSourceStatus::Closed, 0, "stream is closed"};
        const auto limit = static_cast<int64_t>(bytes_.size());
        // The break counts from the start of this body, not of the whole stream. With 6 bytes and
        // a break after 4, reads deliver 4 bytes and the next one reports Error; a break at 6 or
        // beyond leaves a normal end.
        const int64_t end = break_after_ ? std::min(*break_after_, limit) : limit;
        if (position_ >= end) {
            if (break_after_ && *break_after_ < limit) {
                return {lumara::ByteSourceStatus::Error, 0, "SDK response stream read failed"};
            }
            return {};
        }
        const int64_t n = std::min(std::max<int64_t>(count, 0), end - position_);
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return {lumara::ByteSourceStatus::Ok, n, ""};
    }
    void Close() override { closed_ = true; }
    bool IsClosed() const override { return closed_; }

private:
    std::string bytes_;
    std::optional<int64_t> break_after_;
    int64_t position_ = 0;
    bool closed_ = false;
};

}  // namespace

std::shared_ptr<lumara::IByteSource> BodyOf(std::string bytes, std::optional<int64_t> break_after) {
    return std::make_shared<StringBody>(std::move(bytes), break_after);
}

ResultStreamOutcome ScriptedResultStreamService::OpenResultStream(const std::string&,
                                                                  std::optional<int64_t> range_start) {
    requests_.push_back(range_start);
    Step step;
    // Once the script is used up, each further open runs on a default-constructed step.
    if (!script_.empty()) {
        step = std::move(script_.front());
        script_.pop_front();
    }
    if (step.failure) return *step.failure;
    // A start past the end is held to the stream's size, because substr throws for a larger one.
    const int64_t start = std::min<int64_t>(range_start.value_or(0), static_cast<int64_t>(stream_.size()));
    ResultStreamOutcome outcome;
    outcome.success = true;
    outcome.http_status = range_start ? 206 : 200;
    outcome.content_type = content_type;
    outcome.accept_ranges = accept_ranges;
    if (range_start) {
        outcome.content_range = "bytes " + std::to_string(start) + "-" + std::to_string(stream_.size() - 1) + "/" +
                                std::to_string(stream_.size());
    }
    outcome.body = BodyOf(stream_.substr(static_cast<size_t>(start)), step.break_after);
    return outcome;
}

}  // namespace lumara::stream::testing
