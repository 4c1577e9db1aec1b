/*
 * Trades the credentials of a wrapped source for those of a role. MakeTokaraRoleSource settles the
 * endpoint and region once and refuses unusable options; after that, each GetCredentials call
 * loops over Attempt, which signs and sends one request, and passes the body of a 200 answer to
 * ParseAnswer. The callback runs on the calling thread before GetCredentials returns. The source
 * keeps no credentials between calls, so each call asks the service again.
 */
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/endpoint_connections.h"
#include "runtime/auth/profile_files.h"
#include "runtime/auth/xml_fields.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/sdkutils/profile.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/http_request_signer.h"
#include "runtime/wrapper/signing_config.h"
#include "runtime/wrapper/sigv4_signing.h"

#include <algorithm>
#include <sstream>

// The token service's AssumeRole: a form POST signed with the source credentials, retried through the
// standard strategy, whose XML answer gives credentials that expire after the requested duration.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
// The floor for the requested duration: 0 and 600 both become 900, while 3600 is kept.
constexpr uint16_t kMinimumDurationSeconds = 900;
// The body limit given to Send: an answer of 10001 bytes ends in ZURO_ERROR_SHORT_BUFFER instead
// of being parsed.
constexpr std::size_t kMaxResponseBytes = 10000;
// Where the token service is reached when neither an endpoint nor a region is configured.
constexpr const char* kGlobalEndpointHost = "tokara.zurocloud.com";
constexpr const char* kGlobalRegion = "us-east-1";

// Never destroyed, like every table here: a sign-in still under way as the process exits reads it.
const std::string& kResult = *new const std::string("AssumeRoleResponse/AssumeRoleResult/");
// ParseAnswer picks these by position, so the order matters: the first three must be present and
// non-empty, the fourth is optional.
const std::vector<std::string>& kAnswerFields = *new const std::vector<std::string>{
    kResult + "Credentials/AccessKeyId",
    kResult + "Credentials/SecretAccessKey",
    kResult + "Credentials/SessionToken",
    kResult + "AssumedRoleUser/Qrid",
};

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
}

class TokaraRoleSource : public ICredentialsProvider {
public:
    // The endpoint parameter is moved into m_endpoint first, and m_connections is then built from
    // the member. This relies on m_endpoint being declared before m_connections, since members are
    // initialised in declaration order.
    TokaraRoleSource(zuro_allocator* allocator, const TokaraRoleSourceOptions& options, ServiceEndpoint endpoint,
                     std::string region)
        : m_allocator(allocator),
          m_source(options.source),
          m_role(options.role),
          m_sessionName(options.sessionName),
          m_externalId(options.externalId),
          m_endpoint(std::move(endpoint)),
          m_region(std::move(region)),
          m_duration(std::max(options.durationSeconds, kMinimumDurationSeconds)),
          m_connections(options.httpTable, m_endpoint, options.connection, 3000),
          m_clock(options.systemClock ? options.systemClock : SystemClock(SystemClockNanos)) {
        ZURO_LOGF_DEBUG(kSubject, "(id=%p): using role_session_name '%s'", static_cast<const void*>(this),
                        m_sessionName.c_str());
        ZURO_LOGF_DEBUG(kSubject, "(id=%p): using role_qrid '%s'", static_cast<const void*>(this), m_role.c_str());
        if (!m_externalId.empty()) {
            ZURO_LOGF_DEBUG(kSubject, "(id=%p): using external_id '%s'", static_cast<const void*>(this),
                            m_externalId.c_str());
        }
        ZURO_LOGF_DEBUG(kSubject, "(id=%p): using credentials duration %hu", static_cast<const void*>(this), m_duration);
    }

    ~TokaraRoleSource() override {
        ZURO_LOGF_TRACE(kSubject, "(id=%p): cleaning up credentials provider", static_cast<const void*>(this));
    }

    bool IsValid() const override { return m_connections.IsValid(); }

    // Runs attempts until one gives a 200 answer, the source has no credentials, or the retry
    // strategy declines. The callback is called exactly once, after the loop, whichever way it
    // ended.
    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        ZURO_LOGF_DEBUG(kSubject, "(id=%p): fetching credentials", static_cast<const void*>(this));
        const HttpSystem::RetryStrategy retries;
        int attempt = 0;
        int error = 0;
        std::shared_ptr<Credentials> credentials;
        for (;;) {
            int status = 0;
            std::string body;
            error = Attempt(status, body);
            ZURO_LOGF_DEBUG(kSubject, "(id=%p): AssumeRole call completed with http status %d",
                            static_cast<const void*>(this), status);
            if (error == 0) {
                // A 200 answer ends the loop even when its body holds no usable credentials:
                // ParseAnswer then sets error, and no further request is made.
                credentials = ParseAnswer(body, error);
                Wipe(body);
                break;
            }
            Wipe(body);
            // Checked ahead of the retry strategy because kSourceFailed is a private marker, not a
            // library error code; it is replaced by a real code before the callback sees it.
            if (error == kSourceFailed) break;
            const HttpSystem::RetryLog retryLog{
                .id = this, .subject = kSubject, .notScheduled = "(id=%p): failed to schedule retry: %s"};
            // The status and the error together decide the class of failure: a 403 stops after one
            // attempt, a lasting 503 after four, and a 429 or a closed connection is tried again.
            if (!retries.ScheduleRetry(attempt, HttpSystem::RetryErrorTypeFromHttp(status, error), error, retryLog)) {
                break;
            }
        }
        if (error == kSourceFailed) error = ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_SOURCE_FAILURE;
        // On failure the callback still gets an object, an empty Credentials, so the code is what
        // tells the outcome. The last fallback keeps a failure from ever being reported with code
        // 0.
        onCredentialsResolved(credentials ? credentials : std::make_shared<Credentials>(),
                              credentials ? 0 : (error != 0 ? error : ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_SOURCE_FAILURE));
        return true;
    }

private:
    // The source gave no credentials to sign with: not worth another attempt.
    static constexpr int kSourceFailed = -1;

    // Builds the form in a fixed order, leaving out ExternalId when there is none. Values are
    // encoded, so an external id of "x y" is sent as ExternalId=x%20y.
    std::string RequestBody() const {
        std::string body = "Version=2011-06-15&Action=AssumeRole&RoleQrid=" + FormEncode(m_role) +
                           "&RoleSessionName=" + FormEncode(m_sessionName);
        if (!m_externalId.empty()) body += "&ExternalId=" + FormEncode(m_externalId);
        return body + "&DurationSeconds=" + std::to_string(m_duration);
    }

    // 0 with a 200 answer's body; otherwise the error (the HTTP-status error for another status).
    int Attempt(int& status, std::string& answer) const {
        // Asked again on each attempt, so a retry signs with whatever the source gives at that
        // time.
        auto [sourceCredentials, sourceError] = FetchCredentials(*m_source);
        if (!sourceCredentials) {
            ZURO_LOGF_ERROR(kSubject, "(id=%p): error occurred while creating an http request for signing: %s",
                            static_cast<const void*>(this), zuro_error_str(sourceError));
            return kSourceFailed;
        }
        HttpSystem::RequestMessage message;
        message.method = "POST";
        message.path = "/";
        // Has to be set before the headers, because content-length is measured from it.
        message.body = RequestBody();
        message.headers = {{"Host", HostHeader(m_endpoint)},
                           {"content-type", "application/x-www-form-urlencoded"},
                           {"content-length", std::to_string(message.body.size())}};

        // The signer works on its own request type, so the message is copied into one. Method,
        // path, headers and body must match what is sent below, or the signature would not fit the
        // request.
        auto signable = std::make_shared<Http::HttpRequest>(m_allocator);
        signable->SetMethod(message.method);
        signable->SetPath(message.path);
        for (const auto& [name, value] : message.headers) signable->AddHeader(name, value);
        signable->SetBody(std::make_shared<std::stringstream>(message.body));
        ZuroSigningConfig config;
        config.SetSigningAlgorithm(SigningAlgorithm::SigV4);
        config.SetSignatureType(SignatureType::HttpRequestViaHeaders);
        config.SetRegion(m_region);
        config.SetService("tokara");
        // The clock counts nanoseconds, and this turns them into milliseconds: 1700000000000000000
        // becomes 1700000000000. ParseAnswer divides the same clock by 1000000000 to get seconds.
        config.SetSigningTimepoint(static_cast<int64_t>(m_clock() / 1000000));
        config.SetUseDoubleUriEncode(false);
        config.SetShouldNormalizeUriPath(false);
        config.SetCredentials(sourceCredentials);
        // Through the signing entry, which logs each step it built; with explicit credentials the
        // completion runs before the entry returns.
        SigningResult signature;
        // The lambda captures both locals by reference and copies the result out, which depends on
        // the completion having run before StartSigning returns.
        int signingError = 0;
        if (StartSigning(std::shared_ptr<const Http::HttpRequest>(signable), config,
                         [&signature, &signingError](const SigningResult* result, int code) {
                             signingError = code;
                             if (result != nullptr) signature = *result;
                         }) != 0) {
            // The fallback keeps signingError from staying 0 when the entry fails without setting
            // a last error; the unsigned request would otherwise be sent.
            signingError = zuro_last_error() != 0 ? zuro_last_error() : ZURO_ERROR_UNKNOWN;
        }
        ZURO_LOGF_DEBUG(kSubject, "(id=%p): signing completed with error code %d", static_cast<const void*>(this),
                        signingError);
        // Leaves status at 0, so the caller puts a signing failure to the retry strategy just as
        // it does a transport failure.
        if (signingError != 0) return signingError;
        // The signer's headers, Authorization among them, are added after the ones that were
        // signed; those stay unchanged.
        for (const auto& header : signature.headers) message.headers.push_back(header);

        constexpr const char* kConnectionReturned = "(id=%p): connection returned with error code %d";
        const HttpSystem::ExchangeLog log{.id = this,
                                          .subject = kSubject,
                                          .acquireFailedLevel = ZURO_LL_DEBUG,
                                          .acquireFailed = kConnectionReturned,
                                          .acquiredLevel = ZURO_LL_DEBUG,
                                          .acquired = kConnectionReturned};
        HttpSystem::Exchange exchange = m_connections.Send(std::move(message), kMaxResponseBytes, log);
        // Status and body are handed over before the error check: the caller logs the status, uses
        // it to class the failure, and wipes whatever part of the body arrived.
        status = exchange.status;
        answer = std::move(exchange.body);
        if (exchange.errorCode != 0) return exchange.errorCode;
        return status == 200 ? 0 : ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE;
    }

    // Returns null with error set when the answer is no readable XML or lacks one of the three
    // required fields; error is left alone on success.
    std::shared_ptr<Credentials> ParseAnswer(const std::string& body, int& error) const {
        // The expiry is counted from the moment the answer is parsed, and no expiry is read from
        // the answer: at 1700000000 seconds with a duration of 900, the credentials expire at
        // 1700000900.
        const uint64_t now = m_clock() / 1000000000ULL;
        auto fields = ReadXmlFields(m_allocator, body, kAnswerFields);
        if (!fields) {
            ZURO_LOGF_ERROR(kSubject, "(id=%p): credentials parsing failed with error %s", static_cast<const void*>(this),
                            zuro_error_str(zuro_last_error()));
            error = ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_SOURCE_FAILURE;
            return nullptr;
        }
        // A field missing from the answer reads as an empty string here, so the check below treats
        // missing and empty alike.
        std::string& accessKeyId = (*fields)[kAnswerFields[0]];
        std::string& secret = (*fields)[kAnswerFields[1]];
        std::string& token = (*fields)[kAnswerFields[2]];
        ZURO_LOGF_DEBUG(kSubject, "(id=%p): Read AccessKeyId %s", static_cast<const void*>(this), accessKeyId.c_str());
        std::shared_ptr<Credentials> credentials;
        if (!accessKeyId.empty() && !secret.empty() && !token.empty()) {
            // The role's resource name only supplies the account id. Without it the credentials
            // are still made, with an empty account id.
            const auto qrid = fields->find(kAnswerFields[3]);
            const std::string accountId = qrid != fields->end() ? AccountIdFromResourceName(qrid->second) : std::string();
            credentials = std::make_shared<Credentials>(accessKeyId, secret, token, now + m_duration, accountId);
        } else {
            ZURO_LOGF_ERROR(kSubject, "(id=%p): credentials document was corrupted, treating as an error.",
                            static_cast<const void*>(this));
            error = ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_SOURCE_FAILURE;
        }
        // Done on the failure path too, since a rejected document can hold a secret and lack only
        // the token.
        Wipe(secret);
        Wipe(token);
        return credentials;
    }

    zuro_allocator* m_allocator;
    std::shared_ptr<ICredentialsProvider> m_source;
    std::string m_role;
    std::string m_sessionName;
    std::string m_externalId;
    ServiceEndpoint m_endpoint;
    std::string m_region;
    uint16_t m_duration;
    EndpointConnections m_connections;
    SystemClock m_clock;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeTokaraRoleSource(const TokaraRoleSourceOptions& options,
                                                           zuro_allocator* allocator) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    // For refusals before any source exists, hence no id in the log line. Returning null from here
    // lets each check be a single return statement.
    const auto refuse = [](const char* message) -> std::shared_ptr<ICredentialsProvider> {
        ZURO_LOGF_ERROR(kSubject, "%s", message);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    };
    if (options.role.empty()) return refuse("role_qrid is necessary for querying TOKARA");
    if (options.sessionName.empty()) return refuse("role_session_name is necessary for querying TOKARA");
    ZURO_LOGF_DEBUG(kSubject, "static: creating TOKARA credentials provider");
    if (!options.source) return refuse("A credentials provider must be specified");

    // A cached collection takes the place of loading, so configFileNameOverride has no effect when
    // one is given. The collection stays in scope to the end because profile is looked up in it
    // and used again for the endpoint.
    ProfileFiles::Collection collection = options.cachedCollection != nullptr
                                              ? ProfileFiles::Share(options.cachedCollection)
                                              : ProfileFiles::LoadConfig(allocator, options.configFileNameOverride);
    const ProfileFiles::String profileName = ProfileFiles::ProfileName(allocator, options.profileNameOverride);
    const zuro_profile* profile = ProfileFiles::FindProfile(collection.get(), profileName.get());
    std::string region = RegionFromEnvironment();
    // The environment wins; the profile's region is read only when the environment gives none.
    if (region.empty()) region = ProfileFiles::Property(allocator, profile, "region");

    bool overridden = false;
    std::optional<ServiceEndpoint> endpoint = ResolveServiceEndpoint(allocator, region, "tokara", "TOKARA", "tokara",
                                                                     collection.get(), profile, false, &overridden);
    if (!endpoint && overridden) {
        ZURO_LOGF_ERROR(kSubject, "static: the TOKARA endpoint override is no usable URL");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    if (!endpoint) {
        // Host and region change together, because the region goes into the signature's scope and
        // has to suit the host being called.
        endpoint = ServiceEndpoint{kGlobalEndpointHost, 443, true};
        region = kGlobalRegion;
    } else if (region.empty()) {
        // An override says where to connect but not which region to sign for, so an endpoint
        // without a region is refused here rather than failing at the first request.
        ZURO_LOGF_ERROR(kSubject,
                        "(id=%p): Region must be configured if the endpoint_override is configured. Please configure "
                        "the region using the ZURO_REGION environment variable or region property in the "
                        "configuration file. %s",
                        static_cast<const void*>(nullptr), zuro_error_str(ZURO_ERROR_INVALID_ARGUMENT));
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    auto source = std::make_shared<TokaraRoleSource>(allocator, options, std::move(*endpoint), std::move(region));
    // The connections are built in the constructor, which has no return value for a failure, so
    // the factory asks afterwards and drops the source if they could not be made.
    if (!source->IsValid()) {
        ZURO_LOGF_ERROR(kSubject, "(id=%p): failed to create a connection manager with error %s",
                        static_cast<const void*>(source.get()), zuro_error_str(zuro_last_error()));
        return nullptr;
    }
    return source;
}

}  // namespace Zuro::Crt::Auth
