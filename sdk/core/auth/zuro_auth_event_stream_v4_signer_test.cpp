/*
 * Checks the event-stream signer in two ways: the opening request against fixed signatures for a
 * fixed time, and messages against a signature recomputed here step by step, because their time
 * comes from the clock. A second fixture swaps in an HMAC that counts its calls, which shows from
 * outside whether the signer derived a key or reused one. Both fixtures start and stop the crypto
 * library around each test.
 */
#include "sdk/core/auth/zuro_auth_event_stream_v4_signer.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/crt_hash.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/event/event_message.h"
#include "sdk/core/utils/hashing_utils.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace Zuro;
using Client::ZUROAuthEventStreamV4Signer;
using Utils::ByteBuffer;
using Utils::HashingUtils;
using Utils::Event::EventHeaderValue;
using Utils::Event::EventMessage;

constexpr char kEventSignerSecret[] = "LumaraSampleSecret/Zuro+Tokara+StrovaKey";

// Counts HMAC computations so that a key derivation (four of them) can be told from a cache hit.
std::atomic<int> g_hmacCount{0};
// The results come from the real HMAC, so signing behaves as usual. The count is global because
// the factory makes a new object for each request, and a member would start again at zero.
class CountingHmac : public Utils::Crypto::HMAC {
public:
    Utils::Crypto::HashResult Calculate(const ByteBuffer& toSign, const ByteBuffer& secret) override {
        ++g_hmacCount;
        return m_real.Calculate(toSign, secret);
    }

private:
    Utils::Crypto::CRTSha256Hmac m_real;
};
class CountingHmacFactory : public Utils::Crypto::HMACFactory {
public:
    std::shared_ptr<Utils::Crypto::HMAC> CreateImplementation() const override {
        return std::make_shared<CountingHmac>();
    }
};

class EventStreamSignerTest : public ::testing::Test {
protected:
    void SetUp() override { Utils::Crypto::InitCrypto(); }
    void TearDown() override { Utils::Crypto::CleanupCrypto(); }

    std::shared_ptr<Auth::SimpleZUROCredentialsProvider> provider =
        std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials("AKIDZUROKEY", kEventSignerSecret));
};

std::shared_ptr<Http::Standard::StandardHttpRequest> OpeningRequest() {
    auto request = std::make_shared<Http::Standard::StandardHttpRequest>(
        Http::URI("https://lumara.us-east-1.example.com/stream"), Http::HttpMethod::HTTP_POST);
    // A fixed signing time makes date, scope and signature the same on every run, which is what
    // allows literal signatures in the tests.
    request->SetSigningTime(Utils::DateTime("20260115T123456Z", Utils::DateFormat::ISO_8601_BASIC));
    request->SetHeaderValue("user-agent", "app");
    return request;
}

ByteBuffer Bytes(const std::string& text) {
    return ByteBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The event signature recomputed from the chain's rules, for the time the signer put in ":date".
std::string ExpectedEventSignature(const std::string& prior, int64_t millis, const std::string& payload) {
    const Utils::DateTime time(millis);
    const std::string date = time.ToGmtString("%Y%m%d");
    // The prefixed secret is the first key. Each round then signs one part of the scope, and its
    // output becomes the key of the next round, so the order of the parts matters.
    ByteBuffer key = Bytes(std::string("ZURO4") + kEventSignerSecret);
    for (const std::string& part :
         {date, std::string("us-east-1"), std::string("lumara"), std::string("zuro4_request")}) {
        key = HashingUtils::CalculateSHA256HMAC(Bytes(part), key);
    }
    // The seven characters are the name length 5, the five letters of ":date" and the type byte 8.
    // The eight bytes of the time follow, highest first.
    std::string dateHeader("\x05:date\x08", 7);
    for (int shift = 56; shift >= 0; shift -= 8)
        dateHeader += static_cast<char>(static_cast<uint64_t>(millis) >> shift);
    const std::string stringToSign = "ZURO4-HMAC-SHA256-PAYLOAD\n" + time.ToGmtString("%Y%m%dT%H%M%SZ") + "\n" + date +
                                     "/us-east-1/lumara/zuro4_request\n" + prior + "\n" +
                                     HashingUtils::HexEncode(HashingUtils::CalculateSHA256(dateHeader)) + "\n" +
                                     HashingUtils::HexEncode(HashingUtils::CalculateSHA256(payload));
    return HashingUtils::HexEncode(HashingUtils::CalculateSHA256HMAC(Bytes(stringToSign), key));
}

TEST_F(EventStreamSignerTest, OpeningRequestSignsToTheKnownAuthorization) {
    ZUROAuthEventStreamV4Signer signer(provider, "lumara", "us-east-1");
    auto request = OpeningRequest();
    ASSERT_TRUE(signer.SignRequest(*request));
    EXPECT_EQ(request->GetHeaderValue("x-vlr-content-sha256"), "STREAMING-ZURO4-HMAC-SHA256-EVENTS");
    // The user agent was set on the request yet is missing from the signed names, while the host
    // is listed without being set by the test.
    EXPECT_EQ(request->GetHeaderValue("authorization"),
              "ZURO4-HMAC-SHA256 Credential=AKIDZUROKEY/20260115/us-east-1/lumara/zuro4_request, "
              "SignedHeaders=host;x-vlr-content-sha256;x-vlr-date, "
              "Signature=631b65e455b4642999d6a9ab38de78514335141bdea849c2a9148b5fcc7cebe8");
    EXPECT_EQ(request->GetSigningRegion(), "us-east-1");
    EXPECT_FALSE(signer.PresignRequest(*request, 60));
}

TEST_F(EventStreamSignerTest, RegionChangeDerivesANewKey) {
    ZUROAuthEventStreamV4Signer signer(provider, "lumara", "us-east-1");
    ASSERT_TRUE(signer.SignRequest(*OpeningRequest()));
    auto other = OpeningRequest();
    // The time and secret are the same as in the first call, so the region alone must make the
    // signer drop its cached key. With the old key the signature would differ from this one.
    ASSERT_TRUE(signer.SignRequest(*other, "eu-west-1", true));
    EXPECT_NE(other->GetHeaderValue("authorization")
                  .find("Signature=32440f9988c825bb89cab4a9ff1eb0f4f886ffbeec42ec4c0d2739286c1dd735"),
              std::string::npos);
}

TEST_F(EventStreamSignerTest, MessagesChainTheirSignatures) {
    Client::Testing::ScopedLogCapture log;
    ZUROAuthEventStreamV4Signer signer(provider, "lumara", "us-east-1");
    // The same signature that the known opening request gets, so the chain starts as it would on a
    // real stream.
    const std::string seed = "631b65e455b4642999d6a9ab38de78514335141bdea849c2a9148b5fcc7cebe8";
    std::string prior = seed;

    EventMessage first;
    first.WriteEventPayload("hello");
    ASSERT_TRUE(signer.SignEventMessage(first, prior));
    const EventHeaderValue& date = first.GetEventHeaders().at(":date");
    const EventHeaderValue& chunk = first.GetEventHeaders().at(":chunk-signature");
    EXPECT_EQ(date.GetType(), EventHeaderValue::EventHeaderType::TIMESTAMP);
    EXPECT_EQ(chunk.GetType(), EventHeaderValue::EventHeaderType::BYTE_BUF);
    EXPECT_EQ(HashingUtils::HexEncode(chunk.GetBytes()), prior);
    // The time is read back from the message, as the signer took it from the clock and the test
    // cannot know it beforehand.
    EXPECT_EQ(prior, ExpectedEventSignature(seed, date.GetNumber(), "hello"));

    // Copied because the next call overwrites prior, and the expected value of the second message
    // needs the signature that went in.
    const std::string firstSignature = prior;
    EventMessage second;
    ASSERT_TRUE(signer.SignEventMessage(second, prior));
    EXPECT_EQ(prior, ExpectedEventSignature(firstSignature, second.GetEventHeaders().at(":date").GetNumber(), ""));
    EXPECT_TRUE(log.Contains("Signing an event with an empty payload"));
}

TEST_F(EventStreamSignerTest, AMessageKeepsItsOwnDateHeader) {
    ZUROAuthEventStreamV4Signer signer(provider, "lumara", "us-east-1");
    EventMessage message;
    message.InsertEventHeader(":date", EventHeaderValue::FromTimestamp(42));
    std::string prior = "seed";
    ASSERT_TRUE(signer.SignEventMessage(message, prior));
    EXPECT_EQ(message.GetEventHeaders().at(":date").GetNumber(), 42);
    EXPECT_EQ(message.GetEventHeaders().count(":chunk-signature"), 1u);
}

// Builds credentials from the public field on every call, so a test can change the secret between
// two signings of the same signer.
class SwitchableProvider : public Auth::ZUROCredentialsProvider {
public:
    std::string secret = kEventSignerSecret;
    Auth::ZUROCredentials GetZUROCredentials() override { return Auth::ZUROCredentials("AKID", secret); }
};

class EventStreamKeyCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is set before crypto is initialised and cleared after the cleanup, so the
        // counting version covers the whole life of the library in these tests.
        Utils::Crypto::SetSha256HMACFactory(std::make_shared<CountingHmacFactory>());
        Utils::Crypto::InitCrypto();
    }
    void TearDown() override {
        Utils::Crypto::CleanupCrypto();
        Utils::Crypto::SetSha256HMACFactory(nullptr);
    }
};

TEST_F(EventStreamKeyCacheTest, KeyIsDerivedOncePerSecretDateRegionAndService) {
    auto keys = std::make_shared<SwitchableProvider>();
    ZUROAuthEventStreamV4Signer signer(keys, "lumara", "us-east-1");
    // Zeroes the counter first, so each figure covers one action only. The actions return nothing,
    // which ASSERT_TRUE needs, as it leaves the function with a plain return.
    auto countOf = [](const std::function<void()>& action) {
        g_hmacCount = 0;
        action();
        return g_hmacCount.load();
    };
    // Five is four HMACs to derive the key plus one for the signature. The same request again
    // costs only the signature, so one.
    EXPECT_EQ(countOf([&] { ASSERT_TRUE(signer.SignRequest(*OpeningRequest())); }), 5);
    EXPECT_EQ(countOf([&] { ASSERT_TRUE(signer.SignRequest(*OpeningRequest())); }), 1);
    EXPECT_EQ(countOf([&] { ASSERT_TRUE(signer.SignRequest(*OpeningRequest(), "eu-west-1", true)); }), 5);
    // A null region falls back to us-east-1, so against the call before both region and service
    // differ, and a new derivation is due.
    EXPECT_EQ(countOf([&] { ASSERT_TRUE(signer.SignRequest(*OpeningRequest(), nullptr, "other", true)); }), 5);

    keys->secret = "another secret";
    // Repeats the previous call with nothing but the secret changed. A count of one here would
    // mean that the old secret's key was still in use.
    EXPECT_EQ(countOf([&] { ASSERT_TRUE(signer.SignRequest(*OpeningRequest(), nullptr, "other", true)); }), 5);
}

}  // namespace
