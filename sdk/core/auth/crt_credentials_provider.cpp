/*
 * Implements credential providers that delegate to a runtime source and cache its answer. The base
 * constructor builds the source from a factory; GetZUROCredentials has a stale cache reloaded and
 * copies the result under the reader lock. Reload runs one blocking fetch, replaces the cache and
 * records the failure under a mutex of its own. The web identity, login and profile providers
 * differ mainly in the options their factories fill in, the wait limit and the feature they tag
 * credentials with. Web identity also extends Reload to explain a token file that was refused.
 */
#include "sdk/core/auth/crt_credentials_provider.h"

#include "compat/fs/sign_in_file.h"
#include "runtime/wrapper/auth_credentials.h"
#include "sdk/core/auth/crt_credentials_hand_over.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/uuid.h"
#include "sdk/core/zuro_init.h"

namespace Zuro::Auth {
namespace {

// Five minutes: credentials with four minutes left count as stale, those with six do not.
constexpr std::chrono::milliseconds kRefreshMargin(300000);
// The longest wait for one profile fetch. It equals the refresh margin in value but is independent
// of it.
constexpr std::chrono::milliseconds kProfileWaitLimit(300000);

using Utils::Threading::ReaderLockGuard;

// Without a value the source gets no proxy settings at all. With one, the proxy takes the default
// TLS options, even when the provider was given its own trust.
std::optional<Crt::Auth::ProxyEnvironmentSettings> ProxyFromEnvironment(bool enabled) {
    if (!enabled) return std::nullopt;
    Crt::Auth::ProxyEnvironmentSettings proxy;
    proxy.proxyTlsOptions = GetDefaultTlsConnectionOptions();
    return proxy;
}

}  // namespace

// The factory is called once, here, and is not kept, so the subclasses' lambdas may capture
// constructor parameters by reference. They must not use members of the subclass, which do not
// exist yet. m_unusable reads m_source, so m_source has to be declared before it in the class.
CrtCredentialsProvider::CrtCredentialsProvider(const SourceFactory& makeSource, std::chrono::milliseconds waitLimit,
                                               Client::UserAgentFeature feature)
    : m_source(makeSource()), m_waitLimit(waitLimit), m_feature(feature), m_unusable(!m_source || !m_source->IsValid()) {}

ZUROCredentials CrtCredentialsProvider::GetZUROCredentials() {
    // Has to stay ahead of the reload, because Reload dereferences m_source without a check.
    if (m_unusable) return {};
    ReloadIfStale([this] { return !m_credentials.HasAnyKey() || m_credentials.ExpiresWithin(kRefreshMargin); });
    ReaderLockGuard reader(m_reloadLock);
    return m_credentials;
}

// Writes m_credentials without taking m_reloadLock, under which GetZUROCredentials reads it, so
// the caller has to hold that lock exclusively.
void CrtCredentialsProvider::Reload() {
    // A source that refuses the request answers at once; only a started fetch is waited for.
    SourceFailure failure;
    ZUROCredentials fetched = FetchCrtCredentials(*m_source, m_waitLimit, &failure);
    if (fetched.HasAnyKey()) fetched.AddUserAgentFeature(m_feature);
    // Assigned after a failed fetch too; the cache then has no key, which the next
    // GetZUROCredentials counts as stale.
    m_credentials = std::move(fetched);
    std::lock_guard<std::mutex> lock(m_failureMutex);
    // A successful fetch stores an empty failure here and so clears the previous one. The mutex is
    // released on return, which lets an overriding Reload call LastFailure straight afterwards.
    m_lastFailure = std::move(failure);
}

SourceFailure CrtCredentialsProvider::LastFailure() const {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_lastFailure;
}

TokaraAssumeRoleWebIdentityCredentialsProvider::TokaraAssumeRoleWebIdentityCredentialsProvider(
    const Client::CredentialProviderConfiguration& settings, std::shared_ptr<Crt::Io::TlsConnectionOptions> trust)
    : CrtCredentialsProvider(
          [&settings, &trust] {
              Crt::Auth::WebIdentityProviderOptions options;
              options.bootstrap = GetDefaultClientBootstrap();
              // Moves from the constructor's parameter through the reference capture, which works
              // because the factory runs a single time.
              options.tlsOptions = trust ? std::move(trust) : GetDefaultTlsConnectionOptions();
              options.region = settings.region;
              options.tokenFilePath = settings.webIdentityTokenFile;
              options.roleQrid = settings.roleQrid;
              // The random name is drawn when the source is built, not per fetch, so this
              // provider's later refreshes keep the same session name.
              options.roleSessionName = settings.roleSessionName.empty()
                                            ? Utils::UUID::PseudoRandomUUID().ToString()
                                            : settings.roleSessionName;
              options.proxy = ProxyFromEnvironment(settings.allowSystemProxy);
              return Crt::Auth::MakeWebIdentityProvider(options);
          },
          std::chrono::milliseconds(settings.webIdentityRefreshMs), Client::UserAgentFeature::CREDENTIALS_WEB_IDENTITY),
      m_tokenFile(settings.webIdentityTokenFile) {}

void TokaraAssumeRoleWebIdentityCredentialsProvider::Reload() {
    // Must come first: it runs the fetch and records the failure that the lines below read.
    CrtCredentialsProvider::Reload();
    // The runtime's source says only that it failed; whether its token file was refused is the sign-in file
    // rule's answer for that file.
    const bool failed = !LastFailure().reason.empty() && !m_tokenFile.empty();
    const std::string why = failed ? compat::fs::SignInFileRefusal(m_tokenFile) : std::string();
    // Rewritten on each reload, so a success, or a failure with another cause, clears an older
    // message.
    m_unreadTokenFile = why.empty() ? std::string() : "token file " + m_tokenFile + " is not read: " + why;
}

// Reports the outcome of the latest reload and does not start one.
std::string TokaraAssumeRoleWebIdentityCredentialsProvider::GetUnreadTokenFile() {
    ReaderLockGuard reader(m_reloadLock);
    return m_unreadTokenFile;
}

// The wait for an answer comes from the settings here: a loginRefreshMs of 3000 waits at most 3 s
// per fetch, or less if the calling thread's deadline ends sooner.
LoginCredentialsProvider::LoginCredentialsProvider(const Client::CredentialProviderConfiguration& settings)
    : CrtCredentialsProvider(
          [&settings] {
              Crt::Auth::LoginProviderOptions options;
              options.bootstrap = GetDefaultClientBootstrap();
              options.tlsOptions = GetDefaultTlsConnectionOptions();
              options.loginSession = settings.loginSession;
              options.cacheDirectory = settings.loginCacheDirectory;
              options.region = settings.region;
              return Crt::Auth::MakeLoginProvider(options);
          },
          std::chrono::milliseconds(settings.loginRefreshMs), Client::UserAgentFeature::CREDENTIALS_LOGIN) {}

// The typed empty pointer selects the trust constructor rather than the one that takes settings.
ProfileCredentialsProvider::ProfileCredentialsProviderImp::ProfileCredentialsProviderImp()
    : ProfileCredentialsProviderImp(std::shared_ptr<Crt::Io::TlsConnectionOptions>()) {}

ProfileCredentialsProvider::ProfileCredentialsProviderImp::ProfileCredentialsProviderImp(
    std::shared_ptr<Crt::Io::TlsConnectionOptions> trust)
    : CrtCredentialsProvider(
          [&trust] {
              Crt::Auth::ProfileProviderOptions options;
              // An empty trust is passed on as it is, with no fallback to the default TLS options;
              // bootstrap, profile name and proxy also keep the defaults of the options type.
              options.tlsOptions = std::move(trust);
              return Crt::Auth::MakeProfileProvider(options);
          },
          kProfileWaitLimit, Client::UserAgentFeature::CREDENTIALS_PROFILE) {}

// In contrast to the trust constructor, sets the profile name, bootstrap, default TLS options and,
// if allowed, the proxy explicitly.
ProfileCredentialsProvider::ProfileCredentialsProviderImp::ProfileCredentialsProviderImp(
    const Client::CredentialProviderConfiguration& settings)
    : CrtCredentialsProvider(
          [&settings] {
              Crt::Auth::ProfileProviderOptions options;
              options.profileNameOverride = settings.profile;
              options.bootstrap = GetDefaultClientBootstrap();
              options.tlsOptions = GetDefaultTlsConnectionOptions();
              options.proxy = ProxyFromEnvironment(settings.allowSystemProxy);
              return Crt::Auth::MakeProfileProvider(options);
          },
          kProfileWaitLimit, Client::UserAgentFeature::CREDENTIALS_PROFILE) {}

ProfileCredentialsProvider::ProfileCredentialsProvider()
    : ProfileCredentialsProvider(std::shared_ptr<Crt::Io::TlsConnectionOptions>()) {}

// Fetching and caching belong to the implementation object, itself a CrtCredentialsProvider; this
// constructor creates it and passes the trust on.
ProfileCredentialsProvider::ProfileCredentialsProvider(std::shared_ptr<Crt::Io::TlsConnectionOptions> trust)
    : m_implementation(std::make_shared<ProfileCredentialsProviderImp>(std::move(trust))) {}

ProfileCredentialsProvider::ProfileCredentialsProvider(const Client::CredentialProviderConfiguration& settings)
    : m_implementation(std::make_shared<ProfileCredentialsProviderImp>(settings)) {}

}  // namespace Zuro::Auth
