// The wrapper's credential-source factories: every item of a configuration reaches the runtime source,
// down to the connection manager its requests go through (bootstrap, TLS and proxy settings included).
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/auth.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/auth/testing/scoped_runtime.h"
#include "runtime/common/error.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/credential_source_options.h"
#include "runtime/wrapper/io.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Crt;
using namespace Zuro::Crt::Auth;

// Holds one set of connection objects that the tests put into their options, and a fake HTTP table
// that records the managers and requests a source makes. Members are built in the order of their
// declaration and destroyed in reverse, so the runtime is up before the default bootstrap is
// fetched and goes away last.
class CredentialSourceFactoryTest : public ::testing::Test {
protected:
    // The settings a manager was made with are the ones the factory was given, each object itself.
    void ExpectGivenConnection(const HttpSystem::ConnectionSettings& seen, bool withProxy) const {
        // Shared pointers compare by address, so an equal copy of the bootstrap or of the TLS
        // options would fail here.
        EXPECT_EQ(seen.bootstrap, bootstrap);
        EXPECT_EQ(seen.tlsOptions, tls);
        // The proxy is dereferenced below, so a mismatch must end the helper. ASSERT returns from
        // this function alone, and the calling test runs on.
        ASSERT_EQ(seen.proxy.has_value(), withProxy);
        if (!withProxy) return;
        EXPECT_EQ(seen.proxy->settingKind, proxy.settingKind);
        EXPECT_EQ(seen.proxy->connectionType, proxy.connectionType);
        EXPECT_EQ(seen.proxy->proxyTlsOptions, proxy.proxyTlsOptions);
    }

    Testing::ScopedRuntime runtime;
    Testing::ProfileFolder folder;
    Testing::FakeHttpTable http;
    std::shared_ptr<Io::ClientBootstrap> bootstrap = ApiHandle::GetOrCreateStaticDefaultClientBootstrap();
    std::shared_ptr<Io::TlsConnectionOptions> tls = std::make_shared<Io::TlsConnectionOptions>();
    // The two numbers differ, so mixing them up would be noticed, and the proxy has TLS options of
    // its own, distinct from those of the connection.
    ProxyEnvironmentSettings proxy{1, 2, std::make_shared<Io::TlsConnectionOptions>()};
};

TEST_F(CredentialSourceFactoryTest, ProfileOptionsReachTheSourceAndTheRolesItAssumes) {
    // A profile of files with names of their own, which assumes a role with a source profile's keys, and
    // one whose role is assumed with the instance-metadata source's credentials.
    const std::string config = folder.WriteFile("my-config",
                                                "[profile reader]\nrole_qrid = qrid:zuro:wardix::1:role/r\n"
                                                "source_profile = base\nregion = eu-west-1\n"
                                                "[profile machine]\nrole_qrid = qrid:zuro:wardix::1:role/m\n"
                                                "credential_source = KalderInstanceMetadata\n");
    // The base profile's keys stand in the credentials file alone, while the role is in the config
    // file, so the reader profile needs both overrides to work.
    const std::string credentials =
        folder.WriteFile("my-credentials", "[base]\nzuro_access_key_id = AKIDBASE\nzuro_secret_access_key = s\n");
    ProfileProviderOptions options;
    options.profileNameOverride = "reader";
    options.configFileNameOverride = config;
    options.credentialsFileNameOverride = credentials;
    options.bootstrap = bootstrap;
    options.tlsOptions = tls;
    options.proxy = proxy;

    ProfileSourceOptions source = SourceOptionsFor(options);
    EXPECT_EQ(source.profileNameOverride, "reader");
    EXPECT_EQ(source.configFileNameOverride, config);
    EXPECT_EQ(source.credentialsFileNameOverride, credentials);
    // The fake table can be set just on the source options, which is why the tests call
    // SourceOptionsFor and the runtime's Make function themselves instead of the wrapper's
    // factory.
    source.httpTable = http.Table();
    ASSERT_TRUE(MakeProfileSource(source)) << zuro_last_error();
    // The same options serve for the second profile, so its managers are added to those already
    // recorded in the table.
    source.profileNameOverride = "machine";
    ASSERT_TRUE(MakeProfileSource(source)) << zuro_last_error();
    // The token service for each role, and the instance-metadata service for the second profile's source.
    const auto managers = http.ManagerOptions();
    // One manager comes from the reader profile and two from the machine profile. The indexing
    // below relies on this count, so it is an ASSERT.
    ASSERT_EQ(managers.size(), 3U);
    // The region in the host name comes from the reader profile's own "region = eu-west-1" line.
    EXPECT_EQ(managers[0].host, "tokara.eu-west-1.zurocloud.com");
    // For the machine profile, the metadata service's manager on port 80 is made first and the
    // token service's on port 443 second.
    EXPECT_EQ(managers[1].port, 80U);
    EXPECT_EQ(managers[2].port, 443U);
    // The nested source is included: the settings must reach the manager on port 80 as well as the
    // two for the token service.
    for (const auto& manager : managers) ExpectGivenConnection(manager.connection, true);

    options.proxy.reset();
    EXPECT_FALSE(SourceOptionsFor(options).connection.proxy.has_value()) << "no proxy unless one is asked for";
}

TEST_F(CredentialSourceFactoryTest, WebIdentityOptionsReachTheSourceAndTlsIsRequired) {
    WebIdentityProviderOptions options;
    options.region = "ap-south-1";
    options.roleQrid = "qrid:zuro:wardix::1:role/web";
    options.roleSessionName = "the-session";
    options.tokenFilePath = folder.WriteFile("token", "the-token");
    options.bootstrap = bootstrap;
    options.tlsOptions = tls;
    options.proxy = proxy;

    TokaraWebIdentitySourceOptions source = SourceOptionsFor(options);
    source.httpTable = http.Table();
    // A refusal is enough as the reply, since the test looks at the request that was sent and not
    // at the credentials.
    http.Script({{400, "<Error><Code>AccessDenied</Code></Error>"}});
    const auto provider = MakeTokaraWebIdentitySource(source);
    ASSERT_TRUE(provider);
    EXPECT_EQ(http.LastManagerOptions().host, "tokara.ap-south-1.zurocloud.com");
    ExpectGivenConnection(http.LastManagerOptions().connection, true);
    FetchCredentials(*provider);
    // Exactly one request also shows that this refusal was not retried.
    ASSERT_EQ(http.Requests().size(), 1U);
    // The body shows the role, the session name and the token file's content in one place. The
    // role is percent-encoded, with ':' as %3A and '/' as %2F.
    EXPECT_EQ(http.Requests()[0].body,
              "Action=AssumeRoleWithWebIdentity&Version=2011-06-15&RoleQrid=qrid%3Azuro%3Awardix%3A%3A1%3Arole%2Fweb"
              "&RoleSessionName=the-session&WebIdentityToken=the-token");

    // From here the wrapper's own factory is called, because the TLS requirement is checked there.
    // The other options remain valid, so the missing TLS options are the sole reason for the
    // refusal.
    options.tlsOptions.reset();
    zuro_reset_error();
    EXPECT_EQ(MakeWebIdentityProvider(options), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

TEST_F(CredentialSourceFactoryTest, LoginOptionsReachTheSource) {
    // The session in the file differs from the one in the options, so the two cannot be confused.
    // The file names no region either, which leaves the option as the origin of the region in the
    // host name checked below.
    folder.WriteConfig("[default]\nlogin_session = from-profile\n");
    const Testing::ScopedVariable config("ZURO_CONFIG_FILE", folder.ConfigPath());
    LoginProviderOptions options;
    options.loginSession = "the-session";
    options.cacheDirectory = "/the/cache/";
    options.region = "ca-central-1";
    options.bootstrap = bootstrap;
    options.tlsOptions = tls;

    LoginSourceOptions source = SourceOptionsFor(options);
    EXPECT_EQ(source.loginSession, "the-session");
    EXPECT_EQ(source.cacheDirectory, "/the/cache/");
    source.httpTable = http.Table();
    ASSERT_TRUE(MakeLoginSource(source)) << zuro_last_error();
    EXPECT_NE(http.LastManagerOptions().host.find("ca-central-1"), std::string::npos) << http.LastManagerOptions().host;
    // Login options pass on no proxy, so the manager must have been made without one.
    ExpectGivenConnection(http.LastManagerOptions().connection, false);
}

}  // namespace
