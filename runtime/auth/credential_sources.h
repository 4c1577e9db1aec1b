#pragma once

#include "runtime/auth/auth_http.h"
#include "runtime/auth/vimra_client.h"
#include "runtime/io/host_resolver.h"
#include "runtime/wrapper/auth_credentials.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct zuro_allocator;
struct zuro_profile_collection;

// The runtime's credential sources that the profile source and the wrapper's factories build.
namespace Zuro::Crt::Auth {

// The system clock in nanoseconds since the epoch.
using SystemClock = std::function<uint64_t()>;
uint64_t SystemClockNanos();

// Asks a source and waits for its answer: the credentials (none on failure) and the error code.
std::pair<std::shared_ptr<Credentials>, int> FetchCredentials(const ICredentialsProvider& source);

// Answers every request at once with the same credentials; none without credentials.
std::shared_ptr<ICredentialsProvider> MakeStaticSource(std::shared_ptr<Credentials> credentials);
// Answers every request with anonymous credentials.
std::shared_ptr<ICredentialsProvider> MakeAnonymousSource();

struct CachedSourceOptions {
    std::shared_ptr<ICredentialsProvider> source;  // asked whenever the cache is empty or due
    uint64_t refreshIntervalNanos = 0;             // 0: only the credentials' own expiration sets the refresh time
    SystemClock highResolutionClock;               // none: a monotonic clock
    SystemClock systemClock;                       // none: the system clock
};
// Answers from a cache until its refresh time; callers arriving while a refresh runs wait for that one
// refresh instead of asking the source again. Credentials are refreshed 5 minutes before they expire. None
// without a source.
std::shared_ptr<ICredentialsProvider> MakeCachedSource(const CachedSourceOptions& options);

struct ChainSourceOptions {
    std::vector<std::shared_ptr<ICredentialsProvider>> members;
    // Once a member answers, later requests go to that member alone.
    bool reuseLastProvider = false;
    // The members' names for the log, in their order (a member without one is known by its position): a
    // member that fails before another answers is named at WARN with its error and the member that answered.
    std::vector<std::string> memberNames = {};
};
// Asks its members in order until one answers with credentials; the last member's failure otherwise. A
// request to a chain without members is refused with the invalid-index error.
std::shared_ptr<ICredentialsProvider> MakeChainSource(ChainSourceOptions options);

// Reads ZURO_ACCESS_KEY_ID, ZURO_SECRET_ACCESS_KEY, ZURO_SESSION_TOKEN and ZURO_ACCOUNT_ID on every request.
std::shared_ptr<ICredentialsProvider> MakeEnvironmentSource();

struct TokaraRoleSourceOptions {
    std::shared_ptr<ICredentialsProvider> source;  // whose credentials assume the role
    std::string role;
    std::string sessionName;
    std::string externalId;
    uint16_t durationSeconds = 0;  // raised to 900
    zuro_profile_collection* cachedCollection = nullptr;  // borrowed; read for the region and endpoint
    std::string profileNameOverride;
    std::string configFileNameOverride;
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;  // none: the default
    SystemClock systemClock;                             // none: the system clock
};
// Temporary credentials of a role from the token service's AssumeRole; none when the options are
// incomplete or no endpoint can be worked out.
std::shared_ptr<ICredentialsProvider> MakeTokaraRoleSource(const TokaraRoleSourceOptions& options,
                                                           zuro_allocator* allocator = nullptr);

struct TokaraWebIdentitySourceOptions {
    zuro_profile_collection* profileCollection = nullptr;  // borrowed; read when a value is missing
    std::string profileNameOverride;
    std::string region;
    std::string roleQrid;
    std::string roleSessionName;
    std::string tokenFilePath;
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;
    SystemClock systemClock;
};
// Role credentials for the web-identity token read from a file at every attempt.
std::shared_ptr<ICredentialsProvider> MakeTokaraWebIdentitySource(const TokaraWebIdentitySourceOptions& options,
                                                                  zuro_allocator* allocator = nullptr);

struct ProfileSourceOptions {
    std::string profileNameOverride;          // empty: ZURO_PROFILE, else "default"
    std::string configFileNameOverride;       // empty: ZURO_CONFIG_FILE, else the home folder's
    std::string credentialsFileNameOverride;  // empty: ZURO_SHARED_CREDENTIALS_FILE, else the home folder's
    zuro_profile_collection* cachedCollection = nullptr;  // borrowed; when set no file is read
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;
    SystemClock systemClock;
};
// One profile of the shared files as a source: its static keys (read again on every request), a role it
// assumes with the credentials of a source_profile, a credential_source or a web-identity token, or its
// credential_process. None when the profile cannot be made into a source; a loop of source_profile
// references fails with the cycle error as the thread's last error.
std::shared_ptr<ICredentialsProvider> MakeProfileSource(const ProfileSourceOptions& options,
                                                        zuro_allocator* allocator = nullptr);

// Runs the credential_process of a profile of the collection, or of the configuration file when no
// collection is given (without a shell, its error stream kept apart, its time bounded) on every request;
// none when the profile names no command.
std::shared_ptr<ICredentialsProvider> MakeProcessSource(zuro_allocator* allocator, const std::string& profileName,
                                                        zuro_profile_collection* collection);

// The machine's role credentials from the instance-metadata service.
std::shared_ptr<ICredentialsProvider> MakeVimraSource(const VimraClient::Options& options);

struct CorvanSourceOptions {
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;
    // How a plain-HTTP host's addresses are looked up; none: the system's resolver. The lookup is waited for
    // at most the connect time-out.
    std::optional<zuro_host_resolution_config> hostResolution;
};
// The container agent's credentials, addressed by ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI or
// ZURO_CONTAINER_CREDENTIALS_FULL_URI, with the token of ZURO_CONTAINER_AUTHORIZATION_TOKEN(_FILE). A plain
// HTTP endpoint must resolve only to loopback or the agent's link-local addresses. None (with the
// invalid-environment error) when neither URI is set.
std::shared_ptr<ICredentialsProvider> MakeCorvanSourceFromEnvironment(const CorvanSourceOptions& options);

struct LoginSourceOptions {
    std::string loginSession;    // empty: the profile's login_session
    std::string region;          // used when the cached token names no sign-in region
    std::string cacheDirectory;  // empty: ZURO_LOGIN_CACHE_DIRECTORY, else the home folder's cache
    std::string profileNameOverride;
    std::string configFileNameOverride;
    zuro_profile_collection* cachedCollection = nullptr;  // borrowed; when set no file is read
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;
    SystemClock systemClock;
};
// Credentials from an interactive sign-in's cached token, refreshed at the sign-in service on every
// request (with a proof signed by the token's own key) and written back to the cache file. None when the
// session or the region cannot be found, with the login error as the thread's last error.
std::shared_ptr<ICredentialsProvider> MakeLoginSource(const LoginSourceOptions& options,
                                                      zuro_allocator* allocator = nullptr);

struct FeldraIdentitySourceOptions {
    std::string endpoint;  // a URL or host; empty: the regional identity service
    std::string region;
    std::string identityId;
    std::vector<std::pair<std::string, std::string>> logins;  // identity-provider name and token
    std::string customRoleQrid;
    // Asked at every request for further login pairs; false fails that request.
    std::function<bool(std::vector<std::pair<std::string, std::string>>& logins)> loginsSupplier;
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;
};
// Credentials of an identity of the identity service (GetCredentialsForIdentity with the identity
// providers' login tokens), retried through the standard strategy. None without an identity id or an
// endpoint.
std::shared_ptr<ICredentialsProvider> MakeFeldraIdentitySource(const FeldraIdentitySourceOptions& options,
                                                               zuro_allocator* allocator = nullptr);

struct DefaultChainSourceOptions {
    std::string profileNameOverride;
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;
    SystemClock systemClock;
};
// The usual places for credentials, in order, behind one cache: the environment, the shared files'
// profile, a web-identity token named by the environment, the container agent when the environment
// names one, else the instance-metadata service. Answers what the cache answers, unchanged.
std::shared_ptr<ICredentialsProvider> MakeDefaultChainSource(const DefaultChainSourceOptions& options);

// Forwards every request to a function of its creator, which answers as GetCredentials does.
using CredentialsDelegate = std::function<bool(const OnCredentialsResolved& onCredentialsResolved)>;
std::shared_ptr<ICredentialsProvider> MakeDelegateSource(CredentialsDelegate delegate);

struct X509SourceOptions {
    std::string endpoint;  // the credentials endpoint's host (or URL)
    std::string thingName;
    std::string roleAlias;
    std::string certificateFile;  // PEM: the thing's certificate, presented to the endpoint
    std::string privateKeyFile;   // PEM: its private key
    HttpSystem::ConnectionSettings connection;
    std::shared_ptr<const HttpSystem::Table> httpTable;
};
// Credentials of a role alias for a thing that proves itself with its X.509 certificate: one GET of
// "/role-aliases/<alias>/credentials" per request, the answer capped at 2048 bytes. None when an option is
// missing.
std::shared_ptr<ICredentialsProvider> MakeX509Source(const X509SourceOptions& options, zuro_allocator* allocator = nullptr);

// The token service's form encoding: A-Z a-z 0-9 - . _ ~ kept, every other byte as %XX.
std::string FormEncode(std::string_view text);

}  // namespace Zuro::Crt::Auth
