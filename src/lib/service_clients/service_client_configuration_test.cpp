/*
 * Checks how connection settings become SDK client configurations, covering TLS, proxies,
 * endpoints, time-outs and the user agent. Most tests pass key and value pairs through small
 * helpers that build fresh settings and a configuration from them; the identity-provider and
 * user-agent tests also change one settings object step by step to see the effect of a single key.
 */
#include "src/lib/service_clients/service_client_configuration.h"

#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/client_options.h"
#include "src/lib/service_clients/user_agent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Zuro::Client::ClientConfiguration;

// The region is set before the pairs are applied, so each test has one without naming it.
std::unique_ptr<ConnectionSettings> Settings(const std::map<std::string, std::string>& pairs) {
    auto settings = std::make_unique<ConnectionSettings>();
    settings->Set("ZuroRegion", "eu-central-1");
    for (const auto& [key, value] : pairs) settings->Set(key, value);
    return settings;
}

ClientConfiguration Build(const std::map<std::string, std::string>& pairs,
                          const char* endpoint_key = "EndpointOverride") {
    return BuildServiceClientConfiguration(*Settings(pairs), endpoint_key);
}

// Turns a refusal into one string, SQL state first and message after it, so a test can compare
// both at once. A build that goes through gives "accepted", which matches no expected refusal.
std::string RefusalOf(const std::map<std::string, std::string>& pairs) {
    try {
        Build(pairs);
    } catch (const SqlException& error) {
        return error.GetSqlState() + " " + error.what();
    }
    return "accepted";
}

// Copies the SDK array into a vector, so that whole lists, empty ones included, can be compared in
// one expectation.
std::vector<std::string> Hosts(const ClientConfiguration& configuration) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < configuration.nonProxyHosts.GetLength(); ++i) {
        out.push_back(configuration.nonProxyHosts[i]);
    }
    return out;
}

TEST(ServiceClientConfiguration, VerificationGoesOffOnlyForAnExplicitFalseValue) {
    // Case and surrounding blanks do not matter: "No" and " 0 " turn verification off. An
    // unrecognised word such as "maybe" leaves it on, so a mistyped value does not disable the
    // check.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},  {"true", true},   {"yes", true}, {"TRUE", true}, {"maybe", true},
        {"0", false}, {"false", false}, {"No", false}, {"off", false}, {" 0 ", false},
    };
    for (const auto& [value, verify] : cases) EXPECT_EQ(Build({{"VerifySSL", value}}).verifySSL, verify) << value;
    EXPECT_TRUE(Build({}).verifySSL);
}

TEST(ServiceClientConfiguration, TrustedCertsNameABundleFileOrAFolder) {
    TempDirectory folder;
    const std::string bundle = folder.Path() + "/ca.pem";
    // Writes the bundle to disk, so the path names an existing file when the setting is read. The
    // content is a mere placeholder and no certificate is parsed here.
    std::ofstream(bundle) << "certificate";
    const ClientConfiguration from_file = Build({{"TrustedCerts", bundle}});
    EXPECT_EQ(from_file.caFile, bundle);
    // Exactly one of the two fields is filled, and the other stays empty.
    EXPECT_EQ(from_file.caPath, "");
    const ClientConfiguration from_folder = Build({{"TrustedCerts", folder.Path()}});
    EXPECT_EQ(from_folder.caPath, folder.Path());
    EXPECT_EQ(from_folder.caFile, "");
}

TEST(ServiceClientConfiguration, TheConnectionsProxyStaysInItsOwnConfiguration) {
    // The host list carries a blank before "beta" and two trailing commas; the result must be just
    // the two names.
    const std::map<std::string, std::string> proxied = {{"UseProxy", "1"},       {"ProxyHost", "proxy.one"},
                                                        {"ProxyPort", "3128"},   {"ProxyUID", "user-one"},
                                                        {"ProxyPWD", "pwd-one"}, {"NonProxyHost", "alpha, beta,,"}};
    const ClientConfiguration first = Build(proxied);
    EXPECT_EQ(first.proxyHost, "proxy.one");
    EXPECT_EQ(first.proxyPort, 3128u);
    EXPECT_EQ(first.proxyUserName, "user-one");
    EXPECT_EQ(first.proxyPassword, "pwd-one");
    EXPECT_EQ(Hosts(first), (std::vector<std::string>{"alpha", "beta"}));

    // A later connection without a proxy is not routed through the first one's, nor through the driver-wide
    // one: it reaches every host directly. A connection that says nothing leaves the driver-wide proxy in force.
    const ClientConfiguration second = Build({{"UseProxy", "0"}, {"ProxyHost", "ignored"}});
    // With UseProxy at 0 the given ProxyHost is dropped, and the "*" entry is what keeps the
    // driver-wide proxy from being filled in later.
    EXPECT_EQ(second.proxyHost, "");
    EXPECT_EQ(second.proxyPassword, "");
    EXPECT_EQ(Hosts(second), (std::vector<std::string>{"*"}));
    // With no proxy setting the list stays empty instead of "*", which is the difference between
    // saying nothing and saying no.
    EXPECT_EQ(Hosts(Build({})), (std::vector<std::string>{}));

    // A trailing letter and a number above 65535 are refused with the same message, which quotes
    // the value as it was given.
    EXPECT_EQ(RefusalOf({{"UseProxy", "1"}, {"ProxyHost", "p"}, {"ProxyPort", "80a"}}),
              "HY000 ProxyPort must be a whole number from 0 to 65535 (port number); got '80a'.");
    EXPECT_EQ(RefusalOf({{"UseProxy", "1"}, {"ProxyHost", "p"}, {"ProxyPort", "70000"}}),
              "HY000 ProxyPort must be a whole number from 0 to 65535 (port number); got '70000'.");
}

// The SDK's own credential clients of a connection (a container agent, the single-sign-on portal) take the
// proxy its service clients take.
TEST(ServiceClientConfiguration, CredentialClientsTakeTheServiceClientsProxy) {
    // The same settings as a proxied service client, read back through the structure the
    // credential chain takes, where the hosts are already a plain vector.
    const Zuro::Auth::ChainProxy proxied = CredentialClientsProxy(*Settings({{"UseProxy", "1"},
                                                                             {"ProxyHost", "proxy.one"},
                                                                             {"ProxyPort", "3128"},
                                                                             {"ProxyUID", "user-one"},
                                                                             {"ProxyPWD", "pwd-one"},
                                                                             {"NonProxyHost", "alpha, beta"}}));
    EXPECT_EQ(proxied.host, "proxy.one");
    EXPECT_EQ(proxied.port, 3128u);
    EXPECT_EQ(proxied.userName, "user-one");
    EXPECT_EQ(proxied.password, "pwd-one");
    EXPECT_EQ(proxied.nonProxyHosts, (std::vector<std::string>{"alpha", "beta"}));

    const Zuro::Auth::ChainProxy direct = CredentialClientsProxy(*Settings({{"UseProxy", "0"}, {"ProxyHost", "p"}}));
    EXPECT_EQ(direct.host, "");
    // The direct case must carry "*" here too; an empty list would mean the same as no proxy
    // setting.
    EXPECT_EQ(direct.nonProxyHosts, (std::vector<std::string>{"*"}));

    const Zuro::Auth::ChainProxy unset = CredentialClientsProxy(*Settings({}));
    EXPECT_EQ(unset.host, "");
    EXPECT_TRUE(unset.nonProxyHosts.empty()) << "the driver-wide proxy applies";
}

TEST(ServiceClientConfiguration, IdentityProviderCallsNeedBothProxySwitches) {
    // UseProxy and ProxyHost are set but UseProxyForIdP is not, and that alone must keep the
    // connection's proxy out. The following steps change just this key, on the same configuration
    // object.
    const auto settings = Settings({{"UseProxy", "1"}, {"ProxyHost", "proxy.one"}, {"SSL_Insecure", "1"}});
    ClientConfiguration configuration(true, "legacy", true);
    InitializeProxyOptionsForIdP(configuration, *settings);
    EXPECT_EQ(configuration.proxyHost, "");
    EXPECT_EQ(Hosts(configuration), (std::vector<std::string>{})) << "the driver-wide proxy stays in force";
    settings->Set("UseProxyForIdP", "0");
    InitializeProxyOptionsForIdP(configuration, *settings);
    EXPECT_EQ(Hosts(configuration), (std::vector<std::string>{"*"})) << "no proxy at all";
    settings->Set("UseProxyForIdP", "1");
    InitializeProxyOptionsForIdP(configuration, *settings);
    EXPECT_EQ(configuration.proxyHost, "proxy.one");
    InitializeClientCertificateForIdP(configuration, *settings);
    // SSL_Insecure is what turns verification off for identity-provider calls.
    EXPECT_FALSE(configuration.verifySSL);
}

TEST(ServiceClientConfiguration, RegionEndpointAndTimeouts) {
    const ClientConfiguration defaults = Build({{"EndpointOverride", "https://lumara.local:8443"}});
    EXPECT_EQ(defaults.region, "eu-central-1");
    EXPECT_EQ(defaults.endpointOverride, "https://lumara.local:8443");
    // ConnectionTimeout is unset, so this 1000 comes from the SDK's configuration, while the 10000
    // on the next line is the driver's own default.
    EXPECT_EQ(defaults.connectTimeoutMs, 1000);
    EXPECT_EQ(defaults.requestTimeoutMs, 10000);
    EXPECT_EQ(defaults.maxConnections, 25u);

    const ClientConfiguration catalog =
        Build({{"EndpointOverride", "https://a"}, {"LedraEndpointOverride", "https://b"}}, "LedraEndpointOverride");
    EXPECT_EQ(catalog.endpointOverride, "https://b");
    // The catalog client does not fall back to EndpointOverride when its own key is unset.
    EXPECT_EQ(Build({{"EndpointOverride", "https://a"}}, "LedraEndpointOverride").endpointOverride, "");

    // Zero differs between the two time-outs: RequestTimeout 0 arrives as 0, whereas
    // ConnectionTimeout 0 leaves 1000 in place, as the last expectation shows.
    const ClientConfiguration timed = Build({{"ConnectionTimeout", "2500"}, {"RequestTimeout", "0"}});
    EXPECT_EQ(timed.connectTimeoutMs, 2500);
    EXPECT_EQ(timed.requestTimeoutMs, 0);
    EXPECT_EQ(Build({{"ConnectionTimeout", "0"}}).connectTimeoutMs, 1000);
}

TEST(ServiceClientConfiguration, ATimeoutThatIsNotWholeMillisecondsIsRefused) {
    // A unit, a fraction, a word, a negative number and one too large for 32 bits: all get the
    // same message, with no rounding or cutting to the range.
    for (const char* value : {"10s", "1.5", "abc", "-1", "99999999999"}) {
        EXPECT_EQ(
            RefusalOf({{"RequestTimeout", value}}),
            std::string("HY000 RequestTimeout must be a whole number from 0 to 2147483647 (milliseconds); got '") +
                value + "'.");
    }
    EXPECT_NE(RefusalOf({{"ConnectionTimeout", "5 s"}}).find("HY000 ConnectionTimeout must be"), std::string::npos);
}

TEST(UserAgent, NamesTheDriverAndTheConnectionsAuthenticationType) {
    const std::string plain = Build({}).userAgent;
    EXPECT_NE(plain.find(" lib/VelarinLumaraODBC#4.0.0.0"), std::string::npos);

    const auto settings = Settings({{"AuthenticationType", "Wardix Credentials"}});
    const std::string typed = BuildUserAgent(*settings);
    // Taking the text from the marker to the end also proves that nothing follows the
    // authentication type. The blank inside the value becomes an underscore, so it stays one
    // token.
    EXPECT_EQ(typed.substr(typed.find(" md/auth#")), " md/auth#Wardix_Credentials");
    settings->Set("AuthenticationType", "Custom(\xC3\xA9)");
    const std::string cleaned = BuildUserAgent(*settings);
    // Replacement works byte by byte: the two parentheses and the two bytes of the one accented
    // letter give four dashes.
    EXPECT_EQ(cleaned.substr(cleaned.find(" md/auth#")), " md/auth#Custom----");
    settings->Set("AuthenticationType", std::string(300, 'a'));
    const std::string cut = BuildUserAgent(*settings);
    // The marker is 9 characters long, counting its leading blank, so what remains is the value,
    // cut from 300 to 256 characters.
    EXPECT_EQ(cut.size() - cut.find(" md/auth#") - 9, 256u);

    const std::string tip = BuildUserAgentForJwtTipPlugin(*settings);
    // The plugin's own entry must stand between the driver name and the authentication type, each
    // separated by one blank.
    EXPECT_NE(tip.find(" lib/VelarinLumaraODBC#4.0.0.0 md/LumaraTIPConvenience#true md/auth#"), std::string::npos);
    const std::string idp = BuildUserAgentForIdP();
    EXPECT_EQ(idp.find("md/auth#"), std::string::npos);
    // The expected ending is 30 characters long, so the driver's name and version must close the
    // string when there is no authentication entry.
    EXPECT_EQ(idp.substr(idp.size() - 30), " lib/VelarinLumaraODBC#4.0.0.0");
}

}  // namespace
