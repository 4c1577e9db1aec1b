/*
 * Checks how the service clients are built from a configuration, how the in-flight operation
 * counter wakes a waiting shutdown, and how requests that carry an async state are routed. The
 * client tests share a fixture that brings the crypto and HTTP layers up before any client exists
 * and takes them down afterwards. A thin subclass opens up the base client for inspection. For the
 * routing test, a request hands its state object to the client, and the state counts the outcomes
 * delivered to it, so the test can compare what the caller gets back with what the state received.
 */
#include "sdk/core/client/zuro_client.h"

#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/auth/zuro_auth_signer_provider.h"
#include "sdk/core/auth/zuro_null_signer.h"
#include "sdk/core/client/async_operation_state.h"
#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/client/zuro_json_client.h"
#include "sdk/core/client/zuro_xml_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace Zuro;
using Client::ZUROClient;

// Makes the base client usable in tests: it inherits the constructors, widens access to
// GetRetryStrategy, and leaves error building to the marshaller passed at construction.
class BareClient : public ZUROClient {
public:
    using ZUROClient::GetRetryStrategy;
    using ZUROClient::ZUROClient;

protected:
    Client::ZUROError<Client::CoreErrors> BuildZUROError(
        const std::shared_ptr<Http::HttpResponse>& response) const override {
        return GetErrorMarshaller()->BuildZUROError(response);
    }
};

class ZUROClientTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, not before each test. Teardown
    // undoes the two steps in reverse, so crypto is up for the whole time HTTP is.
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
    }
    static void TearDownTestSuite() {
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }
};

TEST_F(ZUROClientTest, SignerFormAlwaysHoldsTheNullSigner) {
    Client::ClientConfiguration configuration;
    // The empty pointer is typed so that overload resolution picks the constructor taking a
    // signer. The XML client further down passes a signer provider in the same position.
    BareClient client(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                      std::make_shared<Client::JsonErrorMarshaller>());
    ASSERT_NE(client.GetSignerByName(Client::NULL_SIGNER), nullptr);
    EXPECT_STREQ(client.GetSignerByName(Client::NULL_SIGNER)->GetName(), "NullSigner");
    // Names that match no signer, a null name included, give a null pointer, so callers must test
    // the result before using it.
    EXPECT_EQ(client.GetSignerByName("SignatureV4"), nullptr);
    EXPECT_EQ(client.GetSignerByName(nullptr), nullptr);
}

TEST_F(ZUROClientTest, RetryStrategyIsSharedWhenGivenAndMadeWhenAbsent) {
    Client::ClientConfiguration configuration;
    auto strategy = std::make_shared<Client::StandardRetryStrategy>(5);
    configuration.retryStrategy = strategy;
    BareClient sharing(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                       std::make_shared<Client::JsonErrorMarshaller>());
    // Comparing shared pointers compares addresses, so this demands the very object from the
    // configuration, not an equal copy.
    EXPECT_EQ(sharing.GetRetryStrategy(), strategy);

    // Both sources of a strategy are removed here. The reset matters because the configuration is
    // reused: without it the second client would simply get the strategy set above, and the
    // missing factory would go untested.
    configuration.retryStrategy.reset();
    configuration.configFactories.retryStrategyFactory = nullptr;
    BareClient withoutFactory(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                              std::make_shared<Client::JsonErrorMarshaller>());
    ASSERT_NE(withoutFactory.GetRetryStrategy(), nullptr);
}

TEST_F(ZUROClientTest, ServiceNameStartsAsTheBaseName) {
    Client::ClientConfiguration configuration;
    BareClient client(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                      std::make_shared<Client::JsonErrorMarshaller>());
    EXPECT_EQ(client.GetServiceClientName(), "ZUROBaseClient");
    client.SetServiceClientName("Lumara");
    EXPECT_EQ(client.GetServiceClientName(), "Lumara");
}

// Uses TEST and not the fixture, since the guard needs just a counter, a condition variable and a
// mutex. The race depends on thread timing, so the scenario is repeated 200 times.
TEST(OperationGuardTest, ShutDownWaitingUnderItsLockIsWokenByTheLastOperation) {
    // A wake-up that fell between the waiter's check and its wait would leave this waiting for ever.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int64_t> inFlight{0};
        std::condition_variable shutdown;
        std::mutex shutdownLock;
        std::vector<std::thread> operations;
        // Holds the count above zero while the threads are started, so the count cannot reach zero
        // before the waiter thread has been created.
        auto first = std::make_unique<Client::OperationGuard>(&inFlight, &shutdown, &shutdownLock);
        for (int i = 0; i < 4; ++i) {
            operations.emplace_back([&] { Client::OperationGuard guard(&inFlight, &shutdown, &shutdownLock); });
        }
        std::thread waiter([&] {
            std::unique_lock<std::mutex> lock(shutdownLock);
            // The predicate is checked before sleeping and after each wake-up. A waiter that
            // arrives when the count is already 0 returns at once, and a spurious wake-up goes
            // back to waiting.
            shutdown.wait(lock, [&] { return inFlight.load() == 0; });
        });
        // From here the last guard to go, this one or one in a thread, brings the count to 0. The
        // locals captured by reference stay alive until the joins below have finished.
        first.reset();
        for (auto& operation : operations) operation.join();
        waiter.join();
        EXPECT_EQ(inFlight.load(), 0);
    }
}

// Counts the outcomes the asynchronous road delivers.
class CountingState : public Client::AsyncOperationState {
public:
    CountingState() : AsyncOperationState(nullptr) {}
    void OnRequestOutcome(HttpResponseOutcome&&) override { ++delivered; }
    // A plain int is enough because the test reads it on the calling thread once the call has
    // returned.
    int delivered = 0;
};

// The smallest request that can take the async road: payload and headers are empty, and the state
// it returns is what sets it apart from an ordinary request.
class StatefulRequest : public VelarinSerializableWebServiceRequest {
public:
    explicit StatefulRequest(std::shared_ptr<Client::AsyncOperationState> state) : m_state(std::move(state)) {}
    std::string SerializePayload() const override { return {}; }
    Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "GetResults"; }
    std::shared_ptr<Client::AsyncOperationState> GetAsyncOperationState() const override { return m_state; }

private:
    std::shared_ptr<Client::AsyncOperationState> m_state;
};

TEST_F(ZUROClientTest, ProtocolClientsHandARequestWithAnAsyncStateToTheAsyncRoad) {
    Client::ClientConfiguration configuration;
    const Client::ZUROJsonClient json(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                                      std::make_shared<Client::JsonErrorMarshaller>());
    const Client::ZUROXMLClient xml(configuration, std::make_shared<Client::DefaultAuthSignerProvider>(nullptr),
                                    std::make_shared<Client::XmlErrorMarshaller>());
    const Http::URI uri("https://results.example.com/q");
    using Call = std::function<Client::ZUROError<Client::CoreErrors>(const VelarinWebServiceRequest&)>;
    // The client methods are reduced to one signature that yields just the error, so a single loop
    // can check them all. The lambdas capture the clients and the URI by reference and must not
    // outlive them.
    const std::pair<const char*, Call> calls[] = {
        {"json", [&](const auto& r) { return json.MakeRequest(uri, r).GetError(); }},
        {"xml", [&](const auto& r) { return xml.MakeRequest(uri, r).GetError(); }},
        {"xml unparsed", [&](const auto& r) { return xml.MakeRequestWithUnparsedResponse(uri, r).GetError(); }},
    };
    for (const auto& [name, call] : calls) {
        // A fresh state for each call starts its count at 0, so an expected 1 cannot include a
        // delivery from an earlier entry.
        auto state = std::make_shared<CountingState>();
        StatefulRequest request(state);
        const auto error = call(request);
        // The caller still gets an error as its return value, whose message says that the real
        // outcome goes elsewhere. The count below shows that the state got one outcome by the time
        // the call returned.
        EXPECT_EQ(error.GetMessage(), "Request continues on the async request path") << name;
        EXPECT_EQ(state->delivered, 1) << name;
    }
}

}  // namespace
