/*
 * Refreshes a cached sign-in token over HTTP and hands out the credentials the reply carries. The
 * factory settles session, cache directory, region and endpoint once, from options, environment,
 * cached token and profile, and the source keeps them for its lifetime. Each request then reads
 * the token file, signs a proof, posts the refresh, parses the reply and stores the new token. The
 * file is thus the state shared between requests. A failed exchange may be repeated; a failure
 * before or after it ends the request.
 */
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/endpoint_connections.h"
#include "runtime/auth/login_token.h"
#include "runtime/auth/profile_files.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#include <cstdlib>

// Turns the cached token of an interactive sign-in into credentials: each request refreshes the token at
// the sign-in service's "/v1/token" and writes the refreshed token back for the next one.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr std::size_t kMaxResponseBytes = 10000;
constexpr const char* kTokenPath = "/v1/token";

// What ResolveParameters settles before the source exists. Session and region are not empty once
// it succeeds; the cache directory may be.
struct LoginParameters {
    std::string loginSession;
    std::string cacheDirectory;
    std::string region;
    ServiceEndpoint endpoint;
};

class LoginSource : public ICredentialsProvider {
public:
    // The parameter has been moved from when the connections are made, so they take the endpoint
    // from m_parameters. Without a clock in the options the system's is used.
    LoginSource(zuro_allocator* allocator, const LoginSourceOptions& options, LoginParameters parameters)
        : m_allocator(allocator),
          m_parameters(std::move(parameters)),
          m_connections(options.httpTable, m_parameters.endpoint, options.connection),
          m_clock(options.systemClock ? options.systemClock : SystemClock(SystemClockNanos)) {}

    bool IsValid() const override { return m_connections.IsValid(); }

    // Runs the callback before it returns, and returns true on failure too: an empty record with
    // the error code tells of that.
    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        const HttpSystem::RetryStrategy retries;
        int attempt = 0;
        std::shared_ptr<Credentials> credentials;
        int error = 0;
        for (;;) {
            int status = 0;
            // Reset for each attempt: after a failed exchange, a second attempt that cannot read
            // the token must end the loop, and a leftover true would keep it going.
            bool exchanged = false;
            credentials = Attempt(status, error, exchanged);
            // Only a failed exchange is worth another attempt: a token that cannot be read, has expired or
            // cannot sign fails the same way again.
            if (credentials || !exchanged) break;
            const HttpSystem::RetryLog retryLog{.id = this,
                                                .subject = kSubject,
                                                .notScheduled = "(id=%p): failed to schedule retry: %s",
                                                .scheduled = "(id=%p): successfully scheduled a retry"};
            if (!retries.ScheduleRetry(attempt, HttpSystem::RetryErrorTypeFromHttp(status, error), error, retryLog)) {
                break;
            }
        }
        // An error left by an earlier attempt does not count once credentials are there; they are
        // reported with 0.
        onCredentialsResolved(credentials ? credentials : std::make_shared<Credentials>(), credentials ? 0 : error);
        return true;
    }

private:
    // One refresh; credentials, or none with the error; `exchanged` tells that the exchange itself failed.
    std::shared_ptr<Credentials> Attempt(int& status, int& error, bool& exchanged) const {
        const void* id = this;
        // One reading serves the whole attempt, cut to the unit each call takes:
        // 1700000000123456789 ns becomes 1700000000123 ms for reading the token and 1700000000 s
        // for the proof and the reply.
        const uint64_t nowNanos = m_clock();
        // Takes the thread's last error, so it must be called right after the step that failed,
        // before another call can replace that code. It leaves exchanged false, which rules out a
        // retry.
        const auto failed = [&](const char* what) -> std::shared_ptr<Credentials> {
            error = zuro_last_error_or_unknown();
            ZURO_LOGF_ERROR(kSubject, "(id=%p) %s with error: %s", id, what, zuro_error_str(error));
            return nullptr;
        };
        const std::optional<std::string> path =
            Login::TokenPath(m_allocator, m_parameters.loginSession, m_parameters.cacheDirectory);
        if (!path) return failed("failed to load login token");
        // Read from the file at every attempt, so a token that was refreshed or replaced meanwhile
        // is picked up.
        const std::unique_ptr<Login::Token> token = Login::ReadToken(m_allocator, *path, nowNanos / 1000000);
        if (!token) return failed("failed to load login token");
        // The region was fixed when the source was made, but a later sign-in may have replaced the
        // token. This only warns: the request still goes to the endpoint chosen then. A token
        // without a region is not compared.
        if (!token->signInRegion.empty() && token->signInRegion != m_parameters.region) {
            ZURO_LOGF_WARN(kSubject,
                           "(id=%p) login: the cached token was issued in %.*s but this provider refreshes in %s. "
                           "Recreate the provider to refresh in the token's region.",
                           id, static_cast<int>(token->signInRegion.size()), token->signInRegion.c_str(),
                           m_parameters.region.c_str());
        }
        const std::string host = HostHeader(m_parameters.endpoint);
        // The address given to the proof is put together from the same host and path that the
        // request uses below. A DPoP proof is tied to its address, so these must change together.
        const std::string url = (m_parameters.endpoint.useTls ? "https://" : "http://") + host + kTokenPath;
        std::optional<std::string> proof = Login::DpopProof(m_allocator, *token, url, nowNanos / 1000000000ULL);
        if (!proof) return failed("failed to generate dpop header");
        HttpSystem::RequestMessage message;
        message.method = "POST";
        message.path = kTokenPath;
        message.body = Login::RefreshBody(m_allocator, *token);
        if (message.body.empty()) return failed("failed to log in body");
        message.headers = {{"Content-Length", std::to_string(message.body.size())},
                           {"Content-Type", "application/json"},
                           {"DPoP", std::move(*proof)},
                           {"Host", host}};
        const HttpSystem::ExchangeLog log{.id = id,
                                          .subject = kSubject,
                                          .acquireFailed = "id=%p: failed to acquire a connection, error code %d(%s)",
                                          .acquired = "(id=%p): successfully acquired a connection",
                                          .makeRequestFailed = "(id=%p) failed to make request with error: %s",
                                          .activateFailed = "(id=%p) failed to activate the stream with error: %s",
                                          .received = "(id=%p) received %zu response bytes",
                                          .tooLong = "(id=%p) response exceeded maximum allowed length"};
        HttpSystem::Exchange exchange = m_connections.Send(std::move(message), kMaxResponseBytes, log);
        status = exchange.status;
        // A transport error comes before the status, and any status but 200 is a failure: error 0
        // with status 503 gives the HTTP status failure, error 0 with 200 gives 0.
        error = exchange.errorCode != 0 ? exchange.errorCode
                : status != 200         ? ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE
                                        : 0;
        if (error != 0) {
            // Set for a refused status as well as for a broken connection; the retry strategy then
            // judges by status and error whether to go on.
            exchanged = true;
            return nullptr;
        }
        // From here on exchanged stays false, so a 200 that cannot be used ends the request and is
        // not posted again.
        std::optional<Login::RefreshAnswer> answer =
            Login::ParseRefreshAnswer(m_allocator, exchange.body, nowNanos / 1000000000ULL);
        std::fill(exchange.body.begin(), exchange.body.end(), '\0');
        if (!answer) {
            ZURO_LOGF_ERROR(kSubject, "login: failed to parse refresh response");
            error = ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_REFRESH_TOKEN;
            return nullptr;
        }
        // The account id comes from the cached token; all other values come from the reply.
        auto credentials =
            std::make_shared<Credentials>(answer->accessKeyId, answer->secretAccessKey, answer->sessionToken,
                                          answer->expiresAtSeconds, token->accountId);
        if (!credentials->HasRecord()) {
            // An answer without keys is no refresh: the token file keeps what it held.
            error = zuro_last_error_or_unknown();
            return nullptr;
        }
        // The credentials stand whether or not the refreshed token reaches the file.
        if (Login::StoreRefresh(m_allocator, *path, *answer) != 0) {
            ZURO_LOGF_ERROR(kSubject, "login: failed to write to token file");
        }
        return credentials;
    }

    zuro_allocator* m_allocator;
    LoginParameters m_parameters;
    // Must stay below m_parameters: members are initialised in declaration order, and the
    // connections are made from its endpoint.
    EndpointConnections m_connections;
    SystemClock m_clock;
};

// Settles everything the source needs, or raises an error and returns nothing. For the session and
// the cache directory the options come first; for the region the cached token does.
std::optional<LoginParameters> ResolveParameters(zuro_allocator* allocator, const LoginSourceOptions& options) {
    const auto fail = [](const char* message, int error) -> std::optional<LoginParameters> {
        ZURO_LOGF_ERROR(kSubject, "%s", message);
        zuro_raise_error(error);
        return std::nullopt;
    };
    const ProfileFiles::String profileName = ProfileFiles::ProfileName(allocator, options.profileNameOverride);
    if (!profileName) return fail("login: failed to resolve profile name", ZURO_ERROR_INVALID_ARGUMENT);
    // A collection given in the options is shared and no file is loaded. The profile found below
    // is a plain pointer obtained from it, so the collection is kept until the endpoint has been
    // resolved.
    const ProfileFiles::Collection collection =
        options.cachedCollection != nullptr ? ProfileFiles::Share(options.cachedCollection)
                                            : ProfileFiles::LoadConfig(allocator, options.configFileNameOverride);
    const zuro_profile* profile = ProfileFiles::FindProfile(collection.get(), profileName.get());
    if (profile == nullptr) {
        // The profile is where an endpoint override or the region may come from: a name that leads nowhere
        // is a mistake to report, not a profile to pass over.
        ZURO_LOGF_ERROR(kSubject, "login: failed to load \"%s\" profile", ProfileFiles::Text(profileName.get()).c_str());
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_PROFILE_SOURCE_FAILURE);
        return std::nullopt;
    }
    LoginParameters parameters;
    parameters.loginSession = !options.loginSession.empty()
                                  ? options.loginSession
                                  : ProfileFiles::Property(allocator, profile, "login_session");
    if (parameters.loginSession.empty()) {
        return fail("login: login_session is missing", ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_SESSION_MISSING);
    }
    // Option first, then the environment variable. With neither the directory stays empty, and
    // TokenPath is called with that.
    if (!options.cacheDirectory.empty()) {
        parameters.cacheDirectory = options.cacheDirectory;
    } else if (const char* directory = std::getenv("ZURO_LOGIN_CACHE_DIRECTORY")) {
        parameters.cacheDirectory = directory;
    }
    // Names the place the region came from, for the log, and doubles as the mark that one was
    // found: null sends the search on to the next place.
    const char* origin = nullptr;
    if (const auto path = Login::TokenPath(allocator, parameters.loginSession, parameters.cacheDirectory)) {
        // The token's region wins because the refresh concerns that token: with "eu-west-1" in the
        // file and "us-east-1" in the options, "eu-west-1" is used. No value means the file could
        // not be read, which is logged; an empty one means it names no region. Both fall through
        // to the options, and neither is an error here.
        const std::optional<std::string> cached = Login::ReadSignInRegion(allocator, *path);
        if (cached && !cached->empty()) {
            parameters.region = *cached;
            origin = "cached token";
        } else if (!cached) {
            ZURO_LOGF_DEBUG(kSubject, "login: could not read signInRegion from the cached token: %s",
                            zuro_error_str(zuro_last_error()));
        }
    }
    if (origin == nullptr && !options.region.empty()) {
        parameters.region = options.region;
        origin = "provider options";
    }
    if (origin == nullptr) {
        parameters.region = ProfileFiles::Property(allocator, profile, "region");
        // An empty property does not count as found, so the missing-region error below follows.
        if (!parameters.region.empty()) origin = "profile";
    }
    if (origin == nullptr) return fail("login: region is missing", ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_REGION_MISSING);
    ZURO_LOGF_DEBUG(kSubject, "login: using region %s from the %s", parameters.region.c_str(), origin);
    // The profile and its collection are passed along because an endpoint override may come from
    // them.
    std::optional<ServiceEndpoint> endpoint = ResolveServiceEndpoint(allocator, parameters.region, "signin", "SIGNIN",
                                                                     "signin", collection.get(), profile, true);
    if (!endpoint) return fail("Failed to construct login endpoint", ZURO_ERROR_INVALID_ARGUMENT);
    parameters.endpoint = std::move(*endpoint);
    ZURO_LOGF_DEBUG(kSubject, "Successfully loaded all required parameters for login credentials provider.");
    return parameters;
}

}  // namespace

// Null when a parameter cannot be settled or the connection manager could not be made. The cached
// token need not be readable yet, provided the region can be had from the options or the profile.
std::shared_ptr<ICredentialsProvider> MakeLoginSource(const LoginSourceOptions& options, zuro_allocator* allocator) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    std::optional<LoginParameters> parameters = ResolveParameters(allocator, options);
    if (!parameters) return nullptr;
    auto source = std::make_shared<LoginSource>(allocator, options, std::move(*parameters));
    return source->IsValid() ? source : nullptr;
}

}  // namespace Zuro::Crt::Auth
