/*
 * Tests for the proxy record, the HTTP client factory that applies it, and the reference-counted
 * SDK lifetime that ties them together. The first tests use their own ProxyConfig objects and need
 * no running SDK. The SdkLifetimeTest cases write driver settings into a sandbox, start the real
 * global manager through ZuroSdkInitializer and look at the factory the SDK then holds. As the
 * manager is shared by the whole process, each of them must leave its reference count at zero.
 */
#include "src/lib/service_clients/zuro_sdk_init.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/zuro_init.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/service_clients/proxy_config.h"
#include "src/lib/service_clients/proxy_http_client_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The baseline client configuration: it names no proxy host, so the factory may fill in the shared
// one.
Zuro::Client::ClientConfiguration PlainConfiguration() {
    return Zuro::Client::ClientConfiguration(true, "legacy", true);
}

// Copies the SDK array into a vector, which EXPECT_EQ can compare and print.
std::vector<std::string> Hosts(const Zuro::Utils::Array<std::string>& hosts) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < hosts.GetLength(); ++i) out.push_back(hosts[i]);
    return out;
}

// The configuration the running SDK's factory gives a client that names no proxy of its own.
Zuro::Client::ClientConfiguration SharedProxyOfRunningSdk() {
    // The cast fails if the SDK runs with a factory of another type, so this also checks which
    // factory was installed.
    const auto factory = std::dynamic_pointer_cast<ProxyHttpClientFactory>(Zuro::Http::GetHttpClientFactory());
    EXPECT_NE(factory, nullptr);
    // EXPECT_NE does not stop the test, so a null factory falls back to the plain configuration
    // instead of being dereferenced.
    return factory ? factory->WithSharedProxy(PlainConfiguration()) : PlainConfiguration();
}

// Without a host the other values are still stored; only the enabled flag stays false. Clear then
// resets the stored values as well as the flag.
TEST(ProxyConfig, UpdateEnablesOnlyWithAHostAndClearGivesANewRecord) {
    ProxyConfig config;
    config.Update("", 8080, "user", "secret", "a,b");
    ProxyConfig::Values values = config.Snapshot();
    EXPECT_FALSE(values.enabled);
    EXPECT_EQ(values.port, 8080);
    EXPECT_EQ(values.user, "user");
    EXPECT_EQ(values.non_proxy_hosts, "a,b");

    config.Update("proxy.local", 3128, "", "", "");
    EXPECT_TRUE(config.Snapshot().enabled);

    config.Clear();
    values = config.Snapshot();
    EXPECT_FALSE(values.enabled);
    EXPECT_EQ(values.host, "");
    EXPECT_EQ(values.port, 0);
    EXPECT_EQ(values.password, "");
}

// Empty pieces are dropped first and the rest trimmed afterwards. In " alpha ,  ,beta" the middle
// piece is two spaces, so it survives the dropping and is trimmed to an empty entry, while the
// trailing commas of "alpha, beta,," leave nothing behind.
TEST(ProxyConfig, NonProxyHostsDropEmptyPiecesBeforeTrimming) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"alpha, beta,,", {"alpha", "beta"}},
        {" alpha ,  ,beta", {"alpha", "", "beta"}},
        {"", {}},
        {",,,", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Hosts(SplitNonProxyHosts(text)), expected) << text;
}

TEST(ProxyHttpClientFactory, FillsTheSharedProxyOnlyForAConfigurationWithoutOne) {
    auto shared = std::make_shared<ProxyConfig>();
    const ProxyHttpClientFactory factory(shared);

    // Disabled record: nothing changes.
    EXPECT_EQ(factory.WithSharedProxy(PlainConfiguration()).proxyHost, "");

    // Port 0 is passed through as it is rather than blocking the proxy, and the host list arrives
    // split and trimmed.
    shared->Update("shared.proxy", 0, "shared-user", "shared-pwd", " one , two ");
    Zuro::Client::ClientConfiguration plain = factory.WithSharedProxy(PlainConfiguration());
    EXPECT_EQ(plain.proxyHost, "shared.proxy");
    EXPECT_EQ(plain.proxyPort, 0u);
    EXPECT_EQ(plain.proxyUserName, "shared-user");
    EXPECT_EQ(plain.proxyPassword, "shared-pwd");
    EXPECT_EQ(Hosts(plain.nonProxyHosts), (std::vector<std::string>{"one", "two"}));

    // A configuration with its own proxy is left alone as a whole: the shared user name must not
    // be mixed in, even though its own is empty.
    Zuro::Client::ClientConfiguration own = PlainConfiguration();
    own.proxyHost = "own.proxy";
    own.proxyPort = 8888;
    own.nonProxyHosts = SplitNonProxyHosts("mine");
    const Zuro::Client::ClientConfiguration kept = factory.WithSharedProxy(own);
    EXPECT_EQ(kept.proxyHost, "own.proxy");
    EXPECT_EQ(kept.proxyPort, 8888u);
    EXPECT_EQ(kept.proxyUserName, "");
    EXPECT_EQ(Hosts(kept.nonProxyHosts), (std::vector<std::string>{"mine"}));
    EXPECT_NE(factory.CreateHttpClient(own), nullptr);

    // An empty proxyHost alone does not invite the shared proxy. This configuration also has none,
    // but its bypass list covers every host, so it must stay direct.
    Zuro::Client::ClientConfiguration direct = PlainConfiguration();
    direct.nonProxyHosts = EveryHostWithoutProxy();
    EXPECT_EQ(factory.WithSharedProxy(direct).proxyHost, "") << "a configuration that reaches every host directly";
}

// Gives each test a sandbox for the driver settings. As a fixture member it outlives the
// initializers local to a test body, so their SDK stop still runs inside it.
class SdkLifetimeTest : public ::testing::Test {
protected:
    IniSandbox sandbox_;
};

// The count goes 1, 2, 1, 0: the end of the overlapping reference must not stop the SDK, and the
// end of the first one must.
TEST_F(SdkLifetimeTest, StartsForTheFirstReferenceAndStopsWithTheLast) {
    {
        ZuroSdkInitializer first;
        EXPECT_TRUE(GlobalZuroSdkManager::Instance().IsInitialized());
        EXPECT_TRUE(Zuro::IsRuntimeStarted());
        {
            ZuroSdkInitializer overlapping;
            EXPECT_TRUE(GlobalZuroSdkManager::Instance().IsInitialized());
        }
        EXPECT_TRUE(Zuro::IsRuntimeStarted());
    }
    EXPECT_FALSE(GlobalZuroSdkManager::Instance().IsInitialized());
    EXPECT_FALSE(Zuro::IsRuntimeStarted());
    // A stopped SDK starts again for the next connection, with its factory installed anew.
    ZuroSdkInitializer again;
    EXPECT_TRUE(Zuro::IsRuntimeStarted());
    EXPECT_NE(std::dynamic_pointer_cast<ProxyHttpClientFactory>(Zuro::Http::GetHttpClientFactory()), nullptr);
}

TEST_F(SdkLifetimeTest, TheDriverWideProxyFillsTheSharedRecordOnlyWithAUsablePort) {
    // A port of 0 differs from no port: 0 means the proxy was applied without a port, an empty
    // optional that it was not applied at all. A null warning demands a log without any WARN line.
    struct Case {
        const char* lines;
        std::optional<unsigned> port;  // none: no proxy applied
        const char* warning;
    };
    const Case cases[] = {
        {"UseProxy=1\nProxyHost=proxy.local\nProxyPort=8080abc\nProxyUID=u\n", 8080u, nullptr},
        {"UseProxy=1\nProxyHost=proxy.local\n", 0u, nullptr},
        {"UseProxy=1\nProxyHost=proxy.local\nProxyPort=abc\n", std::nullopt, "Invalid proxy port value: 'abc'"},
        {"UseProxy=1\nProxyHost=proxy.local\nProxyPort=70000\n", std::nullopt, "Proxy port out of range:"},
        {"UseProxy=1\nProxyHost=proxy.local\nProxyPort=0\n", std::nullopt, "Proxy port out of range:"},
        {"UseProxy=1\nProxyPort=abc\n", std::nullopt, nullptr},
        {"UseProxy=0\nProxyHost=proxy.local\nProxyPort=8080\n", std::nullopt, nullptr},
    };
    // The settings must be written before the initializer is built, because only a start reads
    // them. The initializer dies at the end of each round, which stops the SDK and lets the next
    // case begin with a cleared record.
    for (const Case& test : cases) {
        sandbox_.SetDriverSection(test.lines);
        // Declared before the connection, so the capture is in place for warnings logged during
        // the start.
        LogCapture log(Logger::WARN);
        ZuroSdkInitializer connection;
        const Zuro::Client::ClientConfiguration applied = SharedProxyOfRunningSdk();
        if (test.port) {
            EXPECT_EQ(applied.proxyHost, "proxy.local") << test.lines;
            EXPECT_EQ(applied.proxyPort, *test.port) << test.lines;
        } else {
            EXPECT_EQ(applied.proxyHost, "") << test.lines;
        }
        if (test.warning) {
            EXPECT_NE(log.Text().find(test.warning), std::string::npos) << test.lines << log.Text();
        } else {
            EXPECT_EQ(log.Text().find("WARN"), std::string::npos) << test.lines << log.Text();
        }
    }
}

TEST_F(SdkLifetimeTest, StoppingClearsTheSharedProxy) {
    sandbox_.SetDriverSection("UseProxy=1\nProxyHost=proxy.local\nProxyPort=3128\n");
    // Declared outside the block so that the factory outlives the SDK run that installed it. It
    // shares the record with the manager, so the Clear made during the stop shows through it.
    std::shared_ptr<Zuro::Http::HttpClientFactory> factory;
    {
        ZuroSdkInitializer connection;
        factory = Zuro::Http::GetHttpClientFactory();
    }
    const auto proxy_factory = std::dynamic_pointer_cast<ProxyHttpClientFactory>(factory);
    ASSERT_NE(proxy_factory, nullptr);
    EXPECT_EQ(proxy_factory->WithSharedProxy(PlainConfiguration()).proxyHost, "");
}

// Relies on no reference being held at this point; one left over from an earlier test would be
// removed here without an exception.
TEST_F(SdkLifetimeTest, AnUnderflowIsLoggedAndTheCountStaysAtZero) {
    LogCapture log(Logger::ERROR);
    EXPECT_THROW(GlobalZuroSdkManager::Instance().removeReference(), std::logic_error);
    EXPECT_NE(log.Text().find("ZURO SDK reference count is already zero or negative!"), std::string::npos);
    // The count did not go negative: one reference starts and stops the SDK as usual.
    { ZuroSdkInitializer connection; }
    EXPECT_FALSE(GlobalZuroSdkManager::Instance().IsInitialized());
}

}  // namespace
