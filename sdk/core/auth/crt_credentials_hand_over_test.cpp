/*
 * Exercises the conversion, the completion and the blocking fetch with fake sources instead of a
 * real runtime provider. The early tests call ConvertCrtCredentials or the completion directly and
 * inspect the result or the shared state. The later ones run FetchCrtCredentials against sources
 * that answer inside the call, from another thread, after the wait has ended, or not at all.
 * Time-outs of zero keep the immediate and late cases free of real waiting.
 */
#include "sdk/core/auth/crt_credentials_hand_over.h"

#include "compat/thread/call_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace Zuro::Auth {
namespace {

using Crt::Auth::Credentials;
using Crt::Auth::OnCredentialsResolved;

// Stands in for a runtime credential source: answers at once, keeps the completion for later, or refuses.
class FakeCredentialSource : public Crt::Auth::ICredentialsProvider {
public:
    enum class Mode { AnswerAtOnce, Defer, Refuse };
    FakeCredentialSource(Mode mode, std::shared_ptr<Credentials> answer, int errorCode = 0)
        : m_mode(mode), m_answer(std::move(answer)), m_errorCode(errorCode) {}

    // Under AnswerAtOnce the completion has finished before this returns, so the waiter finds done
    // already set. Under Defer a copy is kept, and with it a reference to the fetch state.
    bool GetCredentials(const OnCredentialsResolved& completion) const override {
        if (m_mode == Mode::Refuse) return false;
        if (m_mode == Mode::AnswerAtOnce) {
            completion(m_answer, m_errorCode);
        } else {
            m_deferred = completion;
        }
        return true;
    }
    // Needs an earlier GetCredentials in Defer mode, since that is what fills m_deferred.
    void CompleteLater() const { m_deferred(m_answer, m_errorCode); }

private:
    Mode m_mode;
    std::shared_ptr<Credentials> m_answer;
    int m_errorCode;
    mutable OnCredentialsResolved m_deferred;
};

TEST(CrtCredentialsHandOver, ConvertsEachFieldAndSaturatesTheExpiration) {
    struct Case {
        const char* token;
        uint64_t expirationSeconds;
        int64_t expectedTicks;
    };
    // One second is 10,000,000 ticks, so 1700000000 s gives 17000000000000000. INT64_MAX ticks are
    // about 922337203685.48 s: 922337203685 is the last whole second that fits, and 922337203686
    // saturates. UINT64_MAX guards against a cast to signed, which would turn it into -1 s.
    const Case cases[] = {
        {"", 1700000000, INT64_C(17000000000000000)},
        {"token", 0, 0},
        {"", 922337203685, INT64_C(922337203685) * 10000000},
        {"", 922337203686, INT64_MAX},
        {"", UINT64_MAX, INT64_MAX},
    };
    for (const auto& c : cases) {
        Credentials runtime("AKID", "secret", c.token, c.expirationSeconds);
        const ZUROCredentials converted = ConvertCrtCredentials(runtime);
        EXPECT_EQ(converted.GetZUROAccessKeyId(), "AKID");
        EXPECT_EQ(converted.GetZUROSecretKey(), "secret");
        EXPECT_EQ(converted.GetSessionToken(), c.token);
        EXPECT_EQ(converted.GetAccountId(), "");
        EXPECT_TRUE(converted.GetUserAgentFeatures().empty());
        EXPECT_EQ(converted.GetExpiration().UnderlyingTimestamp().time_since_epoch().count(), c.expectedTicks)
            << c.expirationSeconds;
    }
}

TEST(CrtCredentialsHandOver, ACompletionForAFailedFetchStoresEmptyCredentialsExpiringAtTheEpoch) {
    // The stored credentials must not depend on the code: an empty record is converted the same
    // way with 0 as with an error, and its expiration of 0 seconds becomes the epoch.
    for (int errorCode : {0, 6153}) {
        auto state = std::make_shared<CredentialsFetchState>();
        MakeCredentialsFetchCompletion(state)(std::make_shared<Credentials>(), errorCode);
        std::lock_guard<std::mutex> lock(state->mutex);
        EXPECT_TRUE(state->done);
        EXPECT_TRUE(state->credentials.GetZUROAccessKeyId().empty());
        EXPECT_TRUE(state->credentials.GetZUROSecretKey().empty());
        EXPECT_EQ(state->credentials.GetExpiration().Millis(), 0);
    }
}

TEST(CrtCredentialsHandOver, ACompletionWithoutCredentialsLeavesTheStateAsCreated) {
    auto state = std::make_shared<CredentialsFetchState>();
    // Taken before the completion runs, to show that a null record skips the conversion; an empty
    // record would have moved the expiration to the epoch.
    const Utils::DateTime created = state->credentials.GetExpiration();
    MakeCredentialsFetchCompletion(state)(nullptr, 1);
    EXPECT_TRUE(state->done);
    EXPECT_TRUE(state->credentials.IsEmpty());
    EXPECT_EQ(state->credentials.GetExpiration(), created);
}

TEST(CrtCredentialsHandOver, AWaiterTakesCredentialsDeliveredBeforeGetCredentialsReturns) {
    FakeCredentialSource source(FakeCredentialSource::Mode::AnswerAtOnce,
                                std::make_shared<Credentials>("AKID", "secret", "token", 1700000000));
    // A zero time-out leaves no time to wait, so this passes because the fetch checks done before
    // it blocks.
    const ZUROCredentials fetched = FetchCrtCredentials(source, std::chrono::milliseconds(0));
    EXPECT_EQ(fetched.GetZUROAccessKeyId(), "AKID");
    EXPECT_EQ(fetched.GetSessionToken(), "token");
    EXPECT_EQ(fetched.GetExpiration().Seconds(), 1700000000);
}

TEST(CrtCredentialsHandOver, AWaiterWakesForACompletionOnAnotherThread) {
    auto answer = std::make_shared<Credentials>("AKID", "secret", "", 1700000000);
    struct ThreadedSource : Crt::Auth::ICredentialsProvider {
        std::shared_ptr<Credentials> answer;
        mutable std::thread worker;
        bool GetCredentials(const OnCredentialsResolved& completion) const override {
            // Captures copies, because the worker may run after GetCredentials has returned and
            // the reference parameter is no longer valid.
            worker = std::thread([completion, a = answer] { completion(a, 0); });
            return true;
        }
    } source;
    source.answer = answer;
    // The limit is far longer than the worker needs, so a missed wake-up would show as a long
    // stall.
    const ZUROCredentials fetched = FetchCrtCredentials(source, std::chrono::minutes(10));
    // The fetch can return while the worker is still leaving the completion. Joining is also
    // required before source goes out of scope, since destroying a joinable std::thread terminates
    // the program.
    source.worker.join();
    EXPECT_EQ(fetched.GetZUROAccessKeyId(), "AKID");
    EXPECT_EQ(fetched.GetZUROSecretKey(), "secret");
}

TEST(CrtCredentialsHandOver, ARefusedOrLateFetchGivesEmptyCredentialsAndALateCompletionIsHarmless) {
    FakeCredentialSource refusing(FakeCredentialSource::Mode::Refuse, nullptr);
    EXPECT_TRUE(FetchCrtCredentials(refusing, std::chrono::milliseconds(0)).IsEmpty());

    FakeCredentialSource late(FakeCredentialSource::Mode::Defer,
                              std::make_shared<Credentials>("AKID", "secret", "", 1700000000));
    const ZUROCredentials fetched = FetchCrtCredentials(late, std::chrono::milliseconds(0));
    EXPECT_TRUE(fetched.IsEmpty());
    // The waiter has let go of the state; the completion's own reference keeps it alive for this write.
    late.CompleteLater();
    // The late write went into the shared state, while fetched is a separate value returned
    // earlier, so it stays empty.
    EXPECT_TRUE(fetched.IsEmpty());
}

// The runtime's source answers on the fetching thread, below the SDK: the deadline of the call that thread
// runs is handed to it for its requests, and a source that answers late is waited for no longer than that.
TEST(CrtCredentialsHandOver, TheSourceTakesTheCallsDeadlineAndIsWaitedForNoLonger) {
    struct DeadlineSeen : Crt::Auth::ICredentialsProvider {
        mutable std::optional<compat::thread::CallDeadlineScope::Clock::time_point> seen;
        bool GetCredentials(const OnCredentialsResolved&) const override {
            // Current() is read on the thread that calls GetCredentials, so seen is filled only if
            // the fetch calls the source on the thread that holds the deadline.
            if (const auto* deadline = compat::thread::CallDeadlineScope::Current()) seen = *deadline;
            return true;  // and never answers
        }
    } source;
    const auto end = compat::thread::CallDeadlineScope::Clock::now() + std::chrono::milliseconds(50);
    {
        // The scope must be alive while the fetch runs, as both the source and the wait limit take
        // the deadline from it.
        const compat::thread::CallDeadlineScope call(end);
        SourceFailure failure;
        EXPECT_TRUE(FetchCrtCredentials(source, std::chrono::seconds(5), &failure).IsEmpty());
        // Tells the two limits apart with room for a slow machine: the deadline is 50 ms away, so
        // stopping there gives a difference near 0, while waiting out the full 5 s would give
        // about 4.95 s and fail.
        EXPECT_LT(compat::thread::CallDeadlineScope::Clock::now() - end, std::chrono::seconds(2));
        EXPECT_NE(failure.reason.find("no answer within"), std::string::npos) << failure.reason;
    }
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(source.seen.has_value());
    EXPECT_EQ(*source.seen, end);
}

}  // namespace
}  // namespace Zuro::Auth
