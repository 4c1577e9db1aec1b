// The cache in front of a source: one query for concurrent callers, when it asks again (interval, nearing
// expiration, failure), and a source that refuses.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/scripted_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::ScriptedSource;

constexpr uint64_t kSecond = 1000000000ULL;
constexpr uint64_t kSystemStart = 1800000000ULL;  // seconds since the epoch

class CachedSourceTest : public ::testing::Test {
protected:
    // A cache whose clocks both move with Advance.
    std::shared_ptr<ICredentialsProvider> Cache(const std::shared_ptr<ICredentialsProvider>& source,
                                                uint64_t intervalNanos = 0) {
        CachedSourceOptions options;
        options.source = source;
        options.refreshIntervalNanos = intervalNanos;
        options.highResolutionClock = [this] { return elapsed.load(); };
        options.systemClock = [this] { return kSystemStart * kSecond + elapsed.load(); };
        return MakeCachedSource(options);
    }
    void Advance(uint64_t nanos) { elapsed += nanos; }

    static std::string KeyOf(const ICredentialsProvider& source) {
        const auto credentials = FetchCredentials(source).first;
        return credentials ? std::string(credentials->GetAccessKeyId()) : std::string();
    }

    std::atomic<uint64_t> elapsed{1};
};

TEST_F(CachedSourceTest, ConcurrentCallersOnAnEmptyCacheShareOneQuery) {
    const auto source = std::make_shared<ScriptedSource>(std::vector<ScriptedSource::Answer>{{"AKIDONE"}}, true);
    const auto cache = Cache(source);
    std::atomic<int> answered{0};
    std::vector<std::string> keys(3);
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            ASSERT_TRUE(cache->GetCredentials([&, i](std::shared_ptr<Credentials> credentials, int error) {
                EXPECT_EQ(error, 0);
                keys[i] = credentials->GetAccessKeyId();
                ++answered;
            }));
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(source->Requests(), 1);
    EXPECT_EQ(answered, 0) << "nobody is answered before the source is";
    EXPECT_EQ(source->Release(), 1U);
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"AKIDONE", "AKIDONE", "AKIDONE"}));
    EXPECT_EQ(KeyOf(*cache), "AKIDONE");
    EXPECT_EQ(source->Requests(), 1) << "answered from the cache afterwards";
}

TEST_F(CachedSourceTest, WhenTheSourceIsAskedAgain) {
    const uint64_t expiresIn200 = kSystemStart + 200;
    const uint64_t expiresIn1000 = kSystemStart + 1000;
    const struct {
        const char* name;
        uint64_t expirationSeconds;
        uint64_t intervalNanos;
        uint64_t advanceNanos;
        int requestsAfterSecondCall;
    } cases[] = {
        {"never expires, no interval", UINT64_MAX, 0, 100000 * kSecond, 1},
        {"expires within the 5 minutes' margin", expiresIn200, 0, 1, 2},
        {"700 s before the margin, asked at 699 s", expiresIn1000, 0, 699 * kSecond, 1},
        {"700 s before the margin, asked at 700 s", expiresIn1000, 0, 700 * kSecond, 2},
        {"interval passed", UINT64_MAX, 10 * kSecond, 10 * kSecond, 2},
        {"interval not yet passed", UINT64_MAX, 10 * kSecond, 9 * kSecond, 1},
    };
    for (const auto& c : cases) {
        elapsed = 1;
        const auto source = std::make_shared<ScriptedSource>(
            std::vector<ScriptedSource::Answer>{{"AKIDFIRST", c.expirationSeconds}, {"AKIDSECOND", UINT64_MAX}});
        const auto cache = Cache(source, c.intervalNanos);
        EXPECT_EQ(KeyOf(*cache), "AKIDFIRST") << c.name;
        Advance(c.advanceNanos);
        EXPECT_EQ(KeyOf(*cache), c.requestsAfterSecondCall == 1 ? "AKIDFIRST" : "AKIDSECOND") << c.name;
        EXPECT_EQ(source->Requests(), c.requestsAfterSecondCall) << c.name;
    }
}

TEST_F(CachedSourceTest, AFailedRefreshLeavesTheCacheEmpty) {
    const auto source = std::make_shared<ScriptedSource>(std::vector<ScriptedSource::Answer>{
        {"", UINT64_MAX, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE}, {"AKIDLATER"}});
    const auto cache = Cache(source);
    const auto [none, error] = FetchCredentials(*cache);
    EXPECT_FALSE(none);
    EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE);
    EXPECT_EQ(KeyOf(*cache), "AKIDLATER");
    EXPECT_EQ(source->Requests(), 2);
}

// A source that refuses never answers: the cache answers its waiting callers itself, and asks again later.
TEST_F(CachedSourceTest, ARefusingSourceFailsTheWaitingCallers) {
    class Refusing : public ICredentialsProvider {
    public:
        bool GetCredentials(const OnCredentialsResolved&) const override {
            ++requests;
            return false;
        }
        mutable int requests = 0;
    };
    const auto source = std::make_shared<Refusing>();
    const auto cache = Cache(source);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto [credentials, error] = FetchCredentials(*cache);
        EXPECT_FALSE(credentials);
        EXPECT_NE(error, 0);
        EXPECT_EQ(source->requests, attempt);
    }
}

}  // namespace
