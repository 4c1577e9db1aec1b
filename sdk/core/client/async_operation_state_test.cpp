/*
 * Exercises AsyncOperationState through its whole life: claiming, holding the response stream,
 * timing and release. The tests watch ownership from outside, through weak pointers, use counts
 * and a timer that counts its own destruction, so a reference kept too long or dropped too early
 * shows up as a wrong number. The last test reaches the claim through a request, the way
 * TryClaimAsyncOperationState does.
 */
#include "sdk/core/client/async_operation_state.h"

#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Zuro::Client {
namespace {

TEST(AsyncOperationState, OnlyOneOfManyRacingCallersClaimsTheState) {
    AsyncOperationState state(nullptr);
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (state.TryClaim()) ++winners;
        });
    }
    // Joining first makes the count final: all eight attempts are over before the winner is read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_TRUE(state.IsClaimed());
    // The claim is not given back when the winning thread ends.
    EXPECT_FALSE(state.TryClaim());
}

TEST(AsyncOperationState, TheResponseStreamSourceOutlivesItsOwnerUntilReleaseRestoresItsCallback) {
    std::string received;
    auto source = std::make_shared<ResponseStreamSource>();
    source->callback = [&received](const char* data, std::size_t length) { received.append(data, length); };
    // Observes the lifetime of the source without adding an owner that would keep it alive.
    std::weak_ptr<ResponseStreamSource> watch = source;

    AsyncOperationState state(nullptr);
    state.EnsureResponseStream();  // no source yet: nothing to hold
    EXPECT_FALSE(state.HasResponseStreamHolder());
    state.SetResponseStreamSource(source);
    state.EnsureResponseStream();
    state.EnsureResponseStream();  // a second call keeps the first holder
    EXPECT_TRUE(state.HasResponseStreamHolder());

    // The caller lets go of the source and of the state's view of it; the wrapped callback still reaches it.
    auto callback = source->callback;
    source.reset();
    callback("abc", 3);
    EXPECT_EQ(received, "abc");
    EXPECT_FALSE(watch.expired());

    // The copied wrapper holds the source as well, so it has to go before Release; otherwise the
    // source would still have an owner and the watch would not expire.
    callback = nullptr;
    state.Release();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(state.HasResponseStreamHolder());
}

TEST(AsyncOperationState, ReleasePutsTheOriginalCallbackBackIntoASourceTheCallerStillHolds) {
    int calls = 0;
    auto source = std::make_shared<ResponseStreamSource>();
    source->callback = [&calls](const char*, std::size_t) { ++calls; };
    {
        AsyncOperationState state(nullptr);
        state.SetResponseStreamSource(source);
        state.EnsureResponseStream();
        // The local pointer and the state account for two references, so anything above two must
        // come from the wrapper.
        EXPECT_GT(source.use_count(), 2);  // the wrapper holds the source too
    }
    // A source whose callback holds that same source is a reference cycle. Destroying the state
    // without calling Release has to break it too, or the count would stay above one.
    EXPECT_EQ(source.use_count(), 1);
    source->callback("x", 1);
    EXPECT_EQ(calls, 1);
}

// Stands in for an operation timer: records when it ends.
struct EndingTimer {
    // The counter is held by reference, so it must outlive the timer; the tests declare it before
    // the state for that reason.
    explicit EndingTimer(int& ended) : ended(ended) {}
    ~EndingTimer() { ++ended; }
    int& ended;
};

TEST(AsyncOperationState, TheEndMarkDecidesWhetherTheReplyOrTheReleaseEndsTheTiming) {
    struct Case {
        int endMark;
        int endedAfterReply;
    };
    // With mark 1 the reply ends the timer and Release must not count a second end, so the count
    // goes 1, 1. With mark 0 the reply leaves it running and Release ends it, so the count goes 0,
    // 1.
    for (const Case c : {Case{1, 1}, Case{0, 0}}) {
        int ended = 0;
        AsyncOperationState state(nullptr);
        state.SetOperationTimer(std::make_shared<EndingTimer>(ended), c.endMark);
        state.ResetPendingRequest();
        EXPECT_EQ(ended, c.endedAfterReply) << c.endMark;
        state.Release();
        EXPECT_EQ(ended, 1) << c.endMark;
    }
}

TEST(AsyncOperationState, AReplacedTimerEndsAtOnceAndDestructionEndsTheLast) {
    int first = 0;
    int second = 0;
    auto handle = std::make_shared<int>(7);
    {
        AsyncOperationState state(handle);
        EXPECT_EQ(state.GetOperationHandle(), handle);
        // The state gets the only reference to each timer, so letting go of it destroys the timer
        // and raises its counter.
        state.SetOperationTimer(std::make_shared<EndingTimer>(first), 0);
        state.SetOperationTimer(std::make_shared<EndingTimer>(second), 0);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 0);
    }
    EXPECT_EQ(second, 1);
    EXPECT_EQ(handle.use_count(), 1);
}

// The smallest concrete request that can carry a state; the payload and headers stay empty because
// claiming reads neither.
class AsyncCapableRequest : public VelarinSerializableWebServiceRequest {
public:
    explicit AsyncCapableRequest(std::shared_ptr<AsyncOperationState> state) : m_state(std::move(state)) {}
    std::string SerializePayload() const override { return {}; }
    Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "GetObject"; }
    std::shared_ptr<AsyncOperationState> GetAsyncOperationState() const override { return m_state; }

private:
    std::shared_ptr<AsyncOperationState> m_state;
};

TEST(AsyncOperationState, ARequestTakesTheAsynchronousRoadOnlyOnceAndOnlyWithAState) {
    auto state = std::make_shared<AsyncOperationState>(nullptr);
    AsyncCapableRequest withState(state);
    EXPECT_EQ(TryClaimAsyncOperationState(withState), state);
    EXPECT_EQ(TryClaimAsyncOperationState(withState), nullptr);

    // A request without a state yields null, the same answer as a lost claim.
    AsyncCapableRequest withoutState(nullptr);
    EXPECT_EQ(TryClaimAsyncOperationState(withoutState), nullptr);
}

}  // namespace
}  // namespace Zuro::Client
