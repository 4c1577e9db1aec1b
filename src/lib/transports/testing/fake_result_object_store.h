#pragma once

#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/transports/result_object_client.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One result object in memory, served through clients as object storage would serve it, with faults on request.
class FakeResultObjectStore {
public:
    explicit FakeResultObjectStore(std::string object) : object_(std::move(object)) {}

    // The length request fails with this error instead of answering.
    void FailLength(StrovaObjectReadError error) { length_failure_.emplace(std::move(error)); }
    // The next `count` range reads fail with this error.
    void FailRanges(int count, StrovaObjectReadError error);
    // The next `count` range reads starting at `from_offset` or later deliver one byte fewer than asked (a body
    // cut short).
    void CutRanges(int count, uint64_t from_offset = 0) {
        cut_ranges_ = count;
        cut_from_offset_ = from_offset;
    }

    // The next `count` range reads send nothing until their wait may not go on (the length request too, when
    // `length_too`).
    void StallRanges(int count, bool length_too = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        stalling_ranges_ = count;
        stall_length_ = length_too;
    }

    ResultObjectClientFactory ClientFactory();

    int ClientsMade() const { return clients_made_.load(); }
    // The (offset, range length) of every range read, in arrival order.
    std::vector<std::pair<uint64_t, uint64_t>> Ranges() const;

private:
    class Client;

    const std::string object_;
    std::optional<StrovaObjectReadError> length_failure_;
    mutable std::mutex mutex_;
    int failing_ranges_ = 0;
    std::optional<StrovaObjectReadError> range_failure_;
    int cut_ranges_ = 0;
    uint64_t cut_from_offset_ = 0;
    int stalling_ranges_ = 0;
    bool stall_length_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;
    std::atomic<int> clients_made_{0};
};

}  // namespace testing_support
