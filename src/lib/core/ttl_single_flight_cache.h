#pragma once

#include "compat/thread/fork_handlers.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A process-wide cache of values that are costly to fetch from a service. A stored value lives for a
// fixed time after it was stored, and for one key at most one fetch runs at a time: callers asking for a
// key that is being fetched wait for that fetch instead of starting their own.
//
// The mutex guards only map work. Fetches, waits and OnJoinInFlight run with it released, so a slow
// fetch of one key never delays another key. A failed fetch leaves its in-flight record behind with the
// exception in it; the next caller starts a new fetch instead of replaying the old failure, and a follower
// that saw the failure starts (or joins) a newer fetch, so nobody receives a failure it did not cause.
//
// A forked child inherits the stored values, which hold in the child as well, but none of the fetches under way:
// their callers are the parent's threads, which the child does not have, so a caller of the child's starts its
// own fetch instead of waiting for ever for one that never ends there.
//
// The clock is a template parameter so tests can move time; production instances use the steady clock.
template <typename Value, typename Clock = std::chrono::steady_clock>
class TtlSingleFlightCache {
public:
    using Fetch = std::function<Value()>;
    using ShouldCache = std::function<bool(const Value&)>;

    explicit TtlSingleFlightCache(uint64_t time_to_live_ms)
        : time_to_live_(
              std::chrono::duration_cast<typename Clock::duration>(std::chrono::milliseconds(time_to_live_ms))),
          fork_registration_(compat::thread::LockAroundForkHandlers(mutex_, [this] {
              // Kept, not destroyed: the parent's fetches will set them, not the child.
              for (auto& flight : in_flight_) parents_flights_.push_back(flight.second.future);
              in_flight_.clear();
              mutex_.unlock();
          })) {}
    virtual ~TtlSingleFlightCache() = default;

    TtlSingleFlightCache(const TtlSingleFlightCache&) = delete;
    TtlSingleFlightCache& operator=(const TtlSingleFlightCache&) = delete;

    // A copy of the unexpired value of the key, or the value of the one fetch of the key. An empty
    // should-cache stores every fetched value.
    Value GetOrFetch(const std::string& key, const Fetch& fetch, const ShouldCache& should_cache = {}) {
        std::optional<uint64_t> failed_generation;
        for (;;) {
            std::promise<Value> promise;
            bool leader = false;
            uint64_t generation = 0;
            std::shared_future<Value> future;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const auto stored = values_.find(key);
                if (stored != values_.end()) {
                    if (Clock::now() < stored->second.expiry) return stored->second.value;
                    values_.erase(stored);
                }
                const auto in_flight = in_flight_.find(key);
                leader = in_flight == in_flight_.end() ||
                         (IsReady(in_flight->second.future) &&
                          (!failed_generation || in_flight->second.generation <= *failed_generation));
                if (leader) {
                    const auto now = Clock::now();
                    PurgeExpired(now);
                    generation = ++generation_counter_;
                    future = promise.get_future().share();
                    in_flight_.insert_or_assign(key, InFlight{generation, future, now + time_to_live_});
                } else {
                    generation = in_flight->second.generation;
                    future = in_flight->second.future;
                }
            }

            if (leader) return RunFetch(key, generation, promise, fetch, should_cache);

            OnJoinInFlight(key);
            try {
                return future.get();
            } catch (...) {
                failed_generation = generation;
            }
        }
    }

    // Drops the key's stored value only while it still equals `value`: a caller that found its value stale
    // never removes a newer one another caller stored meanwhile. True when it dropped it.
    bool EraseIfEquals(const std::string& key, const Value& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto stored = values_.find(key);
        if (stored == values_.end() || !(stored->second.value == value)) return false;
        values_.erase(stored);
        return true;
    }

protected:
    // Called with the key by a caller about to wait for another caller's fetch.
    virtual void OnJoinInFlight(const std::string& /*key*/) {}

private:
    struct Entry {
        Value value;
        typename Clock::time_point expiry;
    };
    struct InFlight {
        uint64_t generation;
        std::shared_future<Value> future;
        typename Clock::time_point deadline;
    };

    static bool IsReady(const std::shared_future<Value>& future) {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    Value RunFetch(const std::string& key, uint64_t generation, std::promise<Value>& promise, const Fetch& fetch,
                   const ShouldCache& should_cache) {
        std::optional<Value> value;
        try {
            value.emplace(fetch());
        } catch (...) {
            promise.set_exception(std::current_exception());
            throw;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!should_cache || should_cache(*value)) {
                const auto now = Clock::now();
                PurgeExpired(now);
                values_.insert_or_assign(key, Entry{*value, now + time_to_live_});
            }
            const auto in_flight = in_flight_.find(key);
            if (in_flight != in_flight_.end() && in_flight->second.generation == generation) {
                in_flight_.erase(in_flight);
            }
        }
        promise.set_value(*value);
        return std::move(*value);
    }

    // With the mutex held. A fetch still running is never purged, however old.
    void PurgeExpired(typename Clock::time_point now) {
        std::erase_if(values_, [now](const auto& item) { return item.second.expiry <= now; });
        std::erase_if(in_flight_,
                      [now](const auto& item) { return item.second.deadline <= now && IsReady(item.second.future); });
    }

    const typename Clock::duration time_to_live_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> values_;
    std::unordered_map<std::string, InFlight> in_flight_;
    // The fetches under way at a fork, which the child inherited and never waits for.
    std::vector<std::shared_future<Value>> parents_flights_;
    uint64_t generation_counter_ = 0;
    // Declared last: the handlers reach every member above.
    compat::thread::ForkRegistration fork_registration_;
};
