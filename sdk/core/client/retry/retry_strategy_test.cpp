/*
 * Pins the observable rules of the standard, legacy and adaptive retry strategies, of the factory
 * that picks between them, and of the token bucket the adaptive one uses. The strategy tests build
 * an error with a chosen retryable kind, ask whether to retry or how long to wait, and read the
 * quota, delay or rate back. State builds up within a test, since a granted retry spends quota and
 * a success refills it, so the expectations hold only in the order written. Jittered delays are
 * checked by bounds, and the bucket tests pass in their own times instead of reading the clock.
 */
#include "sdk/core/client/retry/adaptive_retry_strategy.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/client/retry/retry_strategy_factory.h"
#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace Zuro::Client;
using Zuro::HttpResponseOutcome;
using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;

// The standard strategy decides by the kind alone; the name is there for the legacy rules and the
// throttling check, whose answers change with it.
ZUROError<CoreErrors> Error(RetryableKind kind, CoreErrors type = CoreErrors::SERVICE_UNAVAILABLE,
                            const std::string& name = "") {
    ZUROError<CoreErrors> error(type, name, "message", 0);
    error.SetRetryableKind(kind);
    return error;
}

// Counts as a success although the response is null, because the outcome is built from a result
// and not from an error. The standard strategy's bookkeeping asks only IsSuccess and never reads
// the response.
HttpResponseOutcome Success() {
    return HttpResponseOutcome(std::shared_ptr<Zuro::Http::HttpResponse>());
}

// With three attempts in all, retries 0 and 1 are granted at 14 each (500, 486, 472) and the next
// is refused because 2 + 1 reaches 3.
TEST(StandardRetryStrategyTest, RetriesWithinAttemptsAndQuota) {
    StandardRetryStrategy strategy(3);
    const auto quota = strategy.GetRetryQuotaContainer();
    const auto retryable = Error(RetryableKind::RETRYABLE);
    EXPECT_TRUE(strategy.ShouldRetry(retryable, 0));
    EXPECT_EQ(quota->GetRetryQuota(), 486);
    EXPECT_TRUE(strategy.ShouldRetry(retryable, 1));
    EXPECT_FALSE(strategy.ShouldRetry(retryable, 2));
    EXPECT_EQ(quota->GetRetryQuota(), 472) << "a refused retry takes no quota";
    // The kind is checked before the quota, so this refusal costs nothing even though attempts are
    // left.
    EXPECT_FALSE(strategy.ShouldRetry(Error(RetryableKind::NOT_RETRYABLE), 0));
    EXPECT_EQ(quota->GetRetryQuota(), 472);
}

TEST(StandardRetryStrategyTest, QuotaRunsOutAndRefills) {
    // A limit of 1000 attempts keeps the attempt check out of the way, so only the quota can
    // refuse.
    StandardRetryStrategy strategy(1000);
    const auto quota = strategy.GetRetryQuotaContainer();
    const auto retryable = Error(RetryableKind::RETRYABLE);
    for (int i = 0; i < 35; ++i) ASSERT_TRUE(strategy.ShouldRetry(retryable, 0)) << i;
    EXPECT_FALSE(strategy.ShouldRetry(retryable, 0)) << "500 - 35 x 14 = 10 < 14";
    EXPECT_TRUE(strategy.ShouldRetry(Error(RetryableKind::THROTTLING), 0)) << "throttling costs 5";
    EXPECT_EQ(quota->GetRetryQuota(), 5);

    // A success with no earlier error gives back 1, and one that follows a retry gives back that
    // error's cost: 5 + 1 = 6, 6 + 14 = 20, 20 + 5 = 25.
    strategy.RequestBookkeeping(Success());
    EXPECT_EQ(quota->GetRetryQuota(), 6);
    strategy.RequestBookkeeping(Success(), retryable);
    EXPECT_EQ(quota->GetRetryQuota(), 20);
    strategy.RequestBookkeeping(Success(), Error(RetryableKind::THROTTLING));
    EXPECT_EQ(quota->GetRetryQuota(), 25);
    strategy.RequestBookkeeping(HttpResponseOutcome(retryable), retryable);
    EXPECT_EQ(quota->GetRetryQuota(), 25) << "a failure gives nothing back";
    // Without the cap this would reach 25 + 100 x 14 = 1425.
    for (int i = 0; i < 100; ++i) strategy.RequestBookkeeping(Success(), retryable);
    EXPECT_EQ(quota->GetRetryQuota(), 500);
}

TEST(StandardRetryStrategyTest, DelayIsCappedJitteredAndHonoursRetryAfter) {
    StandardRetryStrategy strategy(3);
    for (int i = 0; i < 50; ++i) {
        // Throttling starts from 1 s, so 2^5 gives 32 s, cut to 20 s. The jitter factor stays
        // below 1, which makes the bound strict; fifty draws are taken because each delay is
        // random.
        EXPECT_LT(strategy.CalculateDelayBeforeNextRetry(Error(RetryableKind::THROTTLING), 5), 20000);
        EXPECT_LT(strategy.CalculateDelayBeforeNextRetry(Error(RetryableKind::RETRYABLE), 2), 200);
        EXPECT_GE(strategy.CalculateDelayBeforeNextRetry(Error(RetryableKind::RETRYABLE), 2), 0);
    }
    // attemptedRetries 2 with base 0.05 s: the jittered delay stays below 0.2 s.
    const auto withRetryAfter = [&](const std::string& value) {
        auto error = Error(RetryableKind::RETRYABLE);
        error.SetResponseHeaders({{"x-vlr-retry-after", value}});
        return strategy.CalculateDelayBeforeNextRetry(error, 2);
    };
    // 1.5 s lies between the jittered delay and that delay plus 5 s, so the header's value is used
    // exactly.
    EXPECT_EQ(withRetryAfter("1500"), 1500);
    // 60 s is too long, so the wait becomes the jittered delay plus 5 s: at least 5000 ms and
    // below 5200.
    const long capped = withRetryAfter("60000");
    EXPECT_GE(capped, 5000);
    EXPECT_LT(capped, 5200);
    // Zero is accepted as a value but is never longer than the strategy's own delay, so that delay
    // stands.
    EXPECT_LT(withRetryAfter("0"), 200);
    EXPECT_LT(withRetryAfter("soon"), 200);
    ScopedLogCapture log;
    EXPECT_LT(withRetryAfter("-1"), 200);
    EXPECT_TRUE(log.Contains("Ignoring invalid x-vlr-retry-after value: -1"));
}

// The limit of 10 counts retries, not attempts: retry 9 is granted, 10 is refused, and
// GetMaxAttempts adds the first try to give 11.
TEST(DefaultRetryStrategyTest, LegacyRules) {
    DefaultRetryStrategy strategy(10, 25);
    // This error and the next share kind and type, so the name alone makes the difference.
    EXPECT_FALSE(
        strategy.ShouldRetry(Error(RetryableKind::THROTTLING, CoreErrors::THROTTLING, "TooManyRequestsException"), 0));
    EXPECT_TRUE(
        strategy.ShouldRetry(Error(RetryableKind::THROTTLING, CoreErrors::THROTTLING, "ThrottlingException"), 0));
    EXPECT_FALSE(strategy.ShouldRetry(
        Error(RetryableKind::RETRYABLE, CoreErrors::NETWORK_CONNECTION, "IDPCommunicationError"), 0));
    // The name here is not one of those used above; the case covers an error that arrives with the
    // TOO_MANY_REQUESTS status.
    auto tooMany = Error(RetryableKind::THROTTLING, CoreErrors::UNKNOWN, "SomeServiceLimit");
    tooMany.SetResponseCode(Zuro::Http::HttpResponseCode::TOO_MANY_REQUESTS);
    EXPECT_FALSE(strategy.ShouldRetry(tooMany, 0));
    EXPECT_TRUE(strategy.ShouldRetry(Error(RetryableKind::RETRYABLE), 9));
    EXPECT_FALSE(strategy.ShouldRetry(Error(RetryableKind::RETRYABLE), 10));
    // The legacy delay has no jitter, so exact values can be expected: none before the first
    // retry, then 2^n x 25, giving 50 for 1 and 200 for 3.
    EXPECT_EQ(strategy.CalculateDelayBeforeNextRetry(Error(RetryableKind::RETRYABLE), 0), 0);
    EXPECT_EQ(strategy.CalculateDelayBeforeNextRetry(Error(RetryableKind::RETRYABLE), 1), 50);
    EXPECT_EQ(strategy.CalculateDelayBeforeNextRetry(Error(RetryableKind::RETRYABLE), 3), 200);
    EXPECT_EQ(strategy.GetMaxAttempts(), 11);
    EXPECT_STREQ(strategy.GetStrategyName(), "default");

    // A listed name is retried even when its kind says not retryable, and the limit of 3 again
    // counts retries: 2 passes and 3 does not.
    SpecifiedRetryableErrorsRetryStrategy specified({"InvalidGrantException"}, 3, 25);
    EXPECT_TRUE(
        specified.ShouldRetry(Error(RetryableKind::NOT_RETRYABLE, CoreErrors::UNKNOWN, "InvalidGrantException"), 2));
    EXPECT_FALSE(specified.ShouldRetry(Error(RetryableKind::NOT_RETRYABLE, CoreErrors::UNKNOWN, "Other"), 0));
    EXPECT_FALSE(specified.ShouldRetry(Error(RetryableKind::RETRYABLE), 3));
}

TEST(RetryStrategyFactoryTest, ModeAndAttemptsFromEnvironmentAndProfile) {
    ScopedEnvironment environment;
    // Builds a new strategy on each call, so every change to the environment shows in the next
    // expectation.
    const auto fromConfig = [] { return InitRetryStrategyFromConfig(RetryStrategyConfig{}); };
    EXPECT_STREQ(fromConfig()->GetStrategyName(), "standard");
    EXPECT_EQ(fromConfig()->GetMaxAttempts(), 3);
    // The mixed case shows that the mode is lower-cased, and 11 shows that the legacy strategy
    // does not take the config's 3 attempts.
    environment.Set("ZURO_RETRY_MODE", "Default");
    EXPECT_STREQ(fromConfig()->GetStrategyName(), "default");
    EXPECT_EQ(fromConfig()->GetMaxAttempts(), 11);
    environment.Set("ZURO_RETRY_MODE", "ADAPTIVE");
    EXPECT_STREQ(fromConfig()->GetStrategyName(), "adaptive");
    {
        environment.Set("ZURO_RETRY_MODE", "eager");
        ScopedLogCapture log;
        EXPECT_STREQ(fromConfig()->GetStrategyName(), "standard");
        EXPECT_TRUE(log.Contains("Unknown retry mode \"eager\", using standard retry mode."));
    }
    // Cleared because the variable would win over the profile's "retry_mode" tested further down.
    environment.Unset("ZURO_RETRY_MODE");
    // Zero is a usable number, not a missing one: it replaces the config's 3, and even the first
    // retry is refused because 0 + 1 >= 0.
    environment.Set("ZURO_MAX_ATTEMPTS", "0");
    const auto never = fromConfig();
    EXPECT_EQ(never->GetMaxAttempts(), 0);
    EXPECT_FALSE(never->ShouldRetry(Error(RetryableKind::RETRYABLE), 0));
    {
        environment.Set("ZURO_MAX_ATTEMPTS", "many");
        ScopedLogCapture log;
        EXPECT_EQ(fromConfig()->GetMaxAttempts(), 3);
        EXPECT_TRUE(log.Contains("Retry Strategy will use the default max attempts."));
    }
    // The variable outranks the profile, so it has to go before the file's 7 can show.
    environment.Unset("ZURO_MAX_ATTEMPTS");
    environment.WriteConfigFile("[default]\nmax_attempts = 7\n[profile ops]\nretry_mode = legacy\n");
    EXPECT_EQ(fromConfig()->GetMaxAttempts(), 7);
    RetryStrategyConfig ops;
    ops.profileName = "ops";
    EXPECT_STREQ(InitRetryStrategyFromConfig(ops)->GetStrategyName(), "default");
    EXPECT_STREQ(InitRetryStrategyFromProfile(-1, "ops")->GetStrategyName(), "default");
    // A negative maximum falls back to 3, unlike zero, which is kept.
    EXPECT_EQ(InitRetryStrategy(-4, "standard")->GetMaxAttempts(), 3);
}

TEST(AdaptiveRetryStrategyTest, SendTokensOnlyLimitedAfterThrottling) {
    AdaptiveRetryStrategy strategy(3);
    // No throttle has been seen yet, so tokens are handed out without limit and the bucket stays
    // disabled.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(strategy.HasSendToken());
    EXPECT_FALSE(strategy.GetRetryTokenBucket().IsEnabled());

    // Recognised as throttling by its name, although its kind is not THROTTLING.
    const auto throttled = HttpResponseOutcome(Error(RetryableKind::NOT_RETRYABLE, CoreErrors::UNKNOWN, "SlowDown"));
    EXPECT_TRUE(AdaptiveRetryStrategy::IsThrottlingResponse(throttled));
    EXPECT_FALSE(AdaptiveRetryStrategy::IsThrottlingResponse(HttpResponseOutcome(Error(RetryableKind::RETRYABLE))));
    EXPECT_FALSE(AdaptiveRetryStrategy::IsThrottlingResponse(Success()));
    strategy.RequestBookkeeping(throttled);
    EXPECT_TRUE(strategy.GetRetryTokenBucket().IsEnabled());
    EXPECT_GE(strategy.GetRetryTokenBucket().GetFillRate(), 0.5);
    // The call may have to wait for a token. At the lowest rate of 0.5 a second one token takes
    // two seconds, so five leaves room.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(strategy.HasSendToken());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(AdaptiveRetryStrategyTest, ThrottleCutsTheRateToSeventyPercentOfTheMeasuredRate) {
    RetryTokenBucket bucket;
    // Twenty successes within one half-second bucket, then the next bucket closes it: 10 requests/s
    // measured (smoothed from 0 by 0.8, so feed two buckets to get near it), then one throttle.
    const int64_t base = 1700000000000;
    bucket.UpdateClientSendingRate(false, Zuro::Utils::DateTime(base));
    for (int i = 0; i < 5; ++i) bucket.UpdateClientSendingRate(false, Zuro::Utils::DateTime(base + 100 + i * 10));
    // The throttle falls in the next half second, so it both closes the first bucket and cuts the
    // rate.
    bucket.UpdateClientSendingRate(true, Zuro::Utils::DateTime(base + 500));
    const double measured = bucket.GetMeasuredTxRate();
    EXPECT_TRUE(bucket.IsEnabled());
    // Both values are worked out from the rate the bucket reports, which pins the 0.7 factor and
    // the floors of 0.5 and 1.0 rather than the measurement itself.
    EXPECT_DOUBLE_EQ(bucket.GetFillRate(), std::max(0.7 * measured, 0.5));
    EXPECT_DOUBLE_EQ(bucket.GetMaxCapacity(), std::max(0.7 * measured, 1.0));
}

// Many requests and then a throttle, all within the first half second: the cut starts from the rate the
// client really sent at, not from a rate near zero that leaves it at the floor of 0.5 requests a second.
TEST(AdaptiveRetryStrategyTest, AThrottleInTheFirstBucketCutsFromTheRateSent) {
    RetryTokenBucket bucket;
    const int64_t base = 1700000000000;
    for (int i = 0; i < 20; ++i) bucket.UpdateClientSendingRate(false, Zuro::Utils::DateTime(base + 10 + i * 10));
    bucket.UpdateClientSendingRate(true, Zuro::Utils::DateTime(base + 250));
    // Twenty successes and the throttle make 21 requests in a half-second bucket: 42 a second, cut
    // to 29.4.
    EXPECT_DOUBLE_EQ(bucket.GetFillRate(), 0.7 * 21 / 0.5);

    // The first closed bucket counts from the first request.
    RetryTokenBucket measured;
    for (int i = 0; i < 10; ++i) measured.UpdateClientSendingRate(false, Zuro::Utils::DateTime(base + i * 10));
    measured.UpdateClientSendingRate(false, Zuro::Utils::DateTime(base + 600));
    // The request that closes the bucket is counted too: 11 / 0.5 = 22 a second, smoothed from 0
    // by 0.8 to 17.6.
    EXPECT_DOUBLE_EQ(measured.GetMeasuredTxRate(), 11 / 0.5 * 0.8);
}

}  // namespace
