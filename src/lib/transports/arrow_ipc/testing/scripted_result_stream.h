#pragma once

#include "src/lib/transports/arrow_ipc/result_stream_service.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumara::stream::testing {

// What a body does once its given bytes are read.
enum class BodyEnd {
    // Reads end with the end of the body.
    kWhole,
    // The next read fails, as a body whose connection broke off.
    kBreak,
    // The next read waits for bytes that never come until the body is interrupted (ten seconds at most, so
    // a test that never interrupts ends), then fails, as a body whose sender went quiet.
    kStall,
};

// A response body over bytes that ends as `end` says after `end_after` bytes (after all of them when not
// given).
std::shared_ptr<lumara::IByteSource> BodyOf(std::string bytes, std::optional<int64_t> end_after = std::nullopt,
                                            BodyEnd end = BodyEnd::kBreak);

// A result-stream service that serves one stream's bytes like the service does: whole with "accept-ranges:
// bytes", or from a requested offset with 206 and its content range. Each reply may be scripted to fail or
// to break after some bytes; unscripted replies are whole.
class ScriptedResultStreamService final : public IResultStreamService {
public:
    explicit ScriptedResultStreamService(std::string stream) : stream_(std::move(stream)) {}

    // The next reply breaks after this many bytes of its body.
    void BreakNextAfter(int64_t bytes) { script_.push_back({std::nullopt, bytes, BodyEnd::kBreak}); }
    // The next reply's body stalls after this many bytes until it is interrupted.
    void StallNextAfter(int64_t bytes) { script_.push_back({std::nullopt, bytes, BodyEnd::kStall}); }
    // The next reply fails with this outcome (success false).
    void FailNext(ResultStreamOutcome failure) {
        script_.push_back({std::move(failure), std::nullopt, BodyEnd::kWhole});
    }
    // The next request waits for an answer that never comes until its stop check ends it (ten seconds at
    // most, so a test whose stop never comes ends), then fails as a transfer that was stopped.
    void HoldNextAnswer() { script_.push_back({std::nullopt, std::nullopt, BodyEnd::kWhole, true}); }

    ResultStreamOutcome OpenResultStream(const std::string& query_execution_id, std::optional<int64_t> range_start,
                                         const RequestStopped& stopped) override;

    const std::vector<std::optional<int64_t>>& Requests() const { return requests_; }
    // Stalled bodies and held answers that ran out their ten seconds instead of being ended by the reader:
    // a test that expects the reader to end them checks this, not the clock.
    int WaitsGivenUp() const { return waits_given_up_->load(); }
    std::string content_type = "application/vnd.apache.arrow.stream";
    std::string accept_ranges = "bytes";

private:
    struct Step {
        std::optional<ResultStreamOutcome> failure;
        std::optional<int64_t> end_after;
        BodyEnd end = BodyEnd::kWhole;
        bool hold = false;
    };
    std::string stream_;
    std::deque<Step> script_;
    std::vector<std::optional<int64_t>> requests_;
    std::shared_ptr<std::atomic<int>> waits_given_up_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace lumara::stream::testing
