#include "src/lib/transports/testing/fake_result_object_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace testing_support {

class FakeResultObjectStore::Client : public IResultObjectClient {
public:
    explicit Client(FakeResultObjectStore& store) : store_(store) {}

    uint64_t FetchLength(const StrovaObjectLocation&, ResultObjectWait& wait) override {
        if (store_.length_failure_) throw *store_.length_failure_;
        if (store_.stall_length_) StallUntilEnded(wait);
        return store_.object_.size();
    }

    ResultObjectRange FetchRange(const StrovaObjectLocation& location, char* destination, uint64_t capacity,
                                 ResultObjectWait& wait) override {
        bool cut = false;
        bool stall = false;
        {
            std::lock_guard<std::mutex> lock(store_.mutex_);
            store_.ranges_.emplace_back(location.offset, location.range_length);
            if (store_.failing_ranges_ > 0) {
                --store_.failing_ranges_;
                throw *store_.range_failure_;
            }
            if (store_.cut_ranges_ > 0 && location.offset >= store_.cut_from_offset_) {
                --store_.cut_ranges_;
                cut = true;
            }
            if (store_.stalling_ranges_ > 0) {
                --store_.stalling_ranges_;
                stall = true;
            }
        }
        if (stall) StallUntilEnded(wait);
        const uint64_t available =
            location.offset < store_.object_.size() ? store_.object_.size() - location.offset : 0;
        const uint64_t length = std::min({location.range_length + 1, available, capacity});
        const uint64_t delivered = cut && length > 0 ? length - 1 : length;
        std::memcpy(destination, store_.object_.data() + location.offset, delivered);
        // The announced length is the full range's: a cut body disagrees with it.
        return {delivered, length};
    }

private:
    // A transfer that never sends a byte, as the request's own network waits end it: once the wait may not go
    // on, it fails without a reply.
    static void StallUntilEnded(const ResultObjectWait& wait) {
        while (wait.MayGoOn()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw StrovaObjectReadError("Cannot read the result object: the request was ended",
                                    StrovaObjectReadError::kUnknown, -1, false, ": the request was ended");
    }

    FakeResultObjectStore& store_;
};

void FakeResultObjectStore::FailRanges(int count, StrovaObjectReadError error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ranges_ = count;
    range_failure_.emplace(std::move(error));
}

ResultObjectClientFactory FakeResultObjectStore::ClientFactory() {
    return [this]() -> std::unique_ptr<IResultObjectClient> {
        ++clients_made_;
        return std::make_unique<Client>(*this);
    };
}

std::vector<std::pair<uint64_t, uint64_t>> FakeResultObjectStore::Ranges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ranges_;
}

}  // namespace testing_support
