/*
 * Asks an identity service for credentials over HTTP. The factory checks the identity id and the
 * endpoint, then builds a source that owns its connections. Each request copies the fixed logins,
 * lets an optional supplier add to the copy, turns the result into one JSON body and posts it
 * until a 200 arrives or the retry strategy refuses another attempt. The outcome reaches the
 * callback before the request returns: credentials with 0, or an empty record with an error code.
 */
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/endpoint_connections.h"
#include "runtime/auth/json_document.h"
#include "runtime/auth/profile_files.h"
#include "runtime/common/error.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"

#include <algorithm>

// Credentials for an identity of the identity service: GetCredentialsForIdentity (JSON 1.1) with the
// login tokens of the identity providers the identity is linked to.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
// Answers are small; a peer that sends more is cut off, as every other source does.
constexpr std::size_t kMaxResponseBytes = 10000;
using LoginPairs = std::vector<std::pair<std::string, std::string>>;

class FeldraIdentitySource : public ICredentialsProvider {
public:
    // The connections are made from m_endpoint, not from the parameter, which has been moved from
    // by then.
    FeldraIdentitySource(zuro_allocator* allocator, const FeldraIdentitySourceOptions& options,
                         ServiceEndpoint endpoint)
        : m_allocator(allocator),
          m_endpoint(std::move(endpoint)),
          m_identityId(options.identityId),
          m_logins(options.logins),
          m_customRole(options.customRoleQrid),
          m_supplier(options.loginsSupplier),
          m_connections(options.httpTable, m_endpoint, options.connection) {}

    ~FeldraIdentitySource() override {
        for (auto& [name, token] : m_logins) std::fill(token.begin(), token.end(), '\0');
    }

    bool IsValid() const override { return m_connections.IsValid(); }

    // Returns true on failure too; the callback's error code is what tells the outcome.
    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        const void* id = this;
        // A copy for this request alone: what the supplier appends does not pile up in m_logins
        // from one request to the next.
        LoginPairs logins = m_logins;
        if (m_supplier && !m_supplier(logins)) {
            // The supplier explains its refusal by raising an error before it returns false; that
            // code goes to the callback unchanged, and nothing is sent.
            const int error = zuro_last_error_or_unknown();
            ZURO_LOGF_ERROR(kSubject,
                            "(id=%p): Feldra credentials provider failed to dynamically append token pairs on get "
                            "credentials invocation: %s",
                            id, zuro_error_str(error));
            onCredentialsResolved(std::make_shared<Credentials>(), error);
            return true;
        }
        // The body is built once, before the tokens are overwritten, and serves every attempt. The
        // supplier is therefore not asked again between retries.
        std::string body = RequestBody(logins);
        for (auto& [name, token] : logins) std::fill(token.begin(), token.end(), '\0');
        if (body.empty()) {
            ZURO_LOGF_ERROR(kSubject, "(id=%p): Feldra credentials provider failed to create http request: %s", id,
                            zuro_error_str(zuro_last_error()));
            onCredentialsResolved(std::make_shared<Credentials>(),
                                  ZURO_AUTH_CREDENTIALS_PROVIDER_FELDRA_SOURCE_FAILURE);
            return true;
        }
        const HttpSystem::RetryStrategy retries;
        int attempt = 0;
        std::shared_ptr<Credentials> credentials;
        int error = 0;
        // Leaves in two ways: a 200, whether or not it can be parsed, or a failure for which no
        // further attempt is scheduled. The loop itself does not change attempt; ScheduleRetry
        // decides when to stop.
        for (;;) {
            HttpSystem::RequestMessage message;
            message.method = "POST";
            message.path = "/";
            // Copied, not moved, because the next attempt needs the same body.
            message.body = body;
            message.headers = {{"host", HostHeader(m_endpoint)},
                               {"content-type", "application/x-vlr-json-1.1"},
                               {"X-Vlr-Target", "ZUROFeldraIdentityService.GetCredentialsForIdentity"},
                               {"Content-Length", std::to_string(body.size())}};
            // The acquireFailed text has no place for a numeric code, unlike the login source's
            // "%d(%s)", so the flag below it is false. Text and flag must change together.
            const HttpSystem::ExchangeLog log{
                .id = id,
                .subject = kSubject,
                .acquireFailed = "(id=%p): Feldra credentials provider failed to acquire http connection: %s",
                .acquireFailedTakesCode = false,
                .makeRequestFailed = "(id=%p): Feldra credentials provider failed to create http stream: %s",
                .activateFailed = "(id=%p): Feldra credentials provider failed to activate http stream: %s"};
            HttpSystem::Exchange exchange = m_connections.Send(std::move(message), kMaxResponseBytes, log);
            ZURO_LOGF_DEBUG(kSubject, "(id=%p): GetCredentialsForIdentity call completed with http status %d", id,
                            exchange.status);
            error = exchange.errorCode;
            // A reply that parses badly is final: ParseAnswer sets the error and the loop ends,
            // since only failed exchanges and other statuses go on to the retry below.
            if (error == 0 && exchange.status == 200) {
                credentials = ParseAnswer(exchange.body, error);
                std::fill(exchange.body.begin(), exchange.body.end(), '\0');
                break;
            }
            // An exchange that worked but brought another status has no error of its own yet. For
            // example, status 500 with error 0 becomes the HTTP status failure, while a
            // short-buffer error stays as it is.
            if (error == 0) error = ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE;
            std::fill(exchange.body.begin(), exchange.body.end(), '\0');
            const HttpSystem::RetryLog retryLog{
                .id = id,
                .subject = kSubject,
                .notScheduled = "(id=%p): Feldra credentials provider failed to schedule retry: %s"};
            if (!retries.ScheduleRetry(attempt, HttpSystem::RetryErrorTypeFromHttp(exchange.status, error), error,
                                       retryLog)) {
                break;
            }
        }
        // Only now, after the last attempt, is the body no longer needed.
        std::fill(body.begin(), body.end(), '\0');
        // A backstop: it keeps the callback from getting an empty record together with error 0.
        if (!credentials && error == 0) error = ZURO_AUTH_CREDENTIALS_PROVIDER_FELDRA_SOURCE_FAILURE;
        onCredentialsResolved(credentials ? credentials : std::make_shared<Credentials>(), credentials ? 0 : error);
        return true;
    }

private:
    // {"IdentityId", "CustomRoleQrid" when set, "Logins" when there are any}.
    std::string RequestBody(const LoginPairs& logins) const {
        // The document owns the tree, so each early return below releases what was built so far.
        // An empty result means failure, as a finished body has at least its braces.
        Json::Document body = Json::Document::NewObject(m_allocator);
        if (!body.IsObject() || !Json::SetStringMember(m_allocator, body.get(), "IdentityId", m_identityId)) return {};
        if (!m_customRole.empty() && !Json::SetStringMember(m_allocator, body.get(), "CustomRoleQrid", m_customRole)) {
            return {};
        }
        if (!logins.empty()) {
            zuro_json_value* map = zuro_json_value_new_object(m_allocator);
            // From here the body owns the map, or AddMember has already destroyed it; either way
            // it must not be freed here. The pointer stays in use for filling the map in place.
            if (!Json::AddMember(body.get(), "Logins", map)) return {};
            for (const auto& [name, token] : logins) {
                // A repeated name replaces the earlier one. As the supplier's pairs normally
                // follow the fixed ones, {"a", "old"} and then {"a", "new"} send only "new".
                if (!Json::SetStringMember(m_allocator, map, name.c_str(), token)) return {};
            }
        }
        return Json::Print(m_allocator, body.get());
    }

    std::shared_ptr<Credentials> ParseAnswer(const std::string& body, int& error) const {
        // member points into this document, which must live until the credentials have been made
        // from it.
        const Json::Document document(m_allocator, body);
        const zuro_json_value* member =
            document.IsObject() ? zuro_json_value_get_from_object_c_str(document.get(), "Credentials") : nullptr;
        JsonCredentialsOptions options;
        options.secretAccessKeyName = "SecretKey";
        options.tokenName = "SessionToken";
        options.expirationName = "Expiration";
        options.expirationFormat = JsonCredentialsOptions::ExpirationFormat::EpochSeconds;
        // Both the token and the expiration must be there: a reply with only the two keys is
        // refused as unexpected, not taken as lasting credentials.
        options.tokenRequired = true;
        options.expirationRequired = true;
        std::shared_ptr<Credentials> credentials = member != nullptr && zuro_json_value_is_object(member)
                                                       ? CredentialsFromJsonObject(member, options)
                                                       : nullptr;
        if (!credentials) {
            ZURO_LOGF_ERROR(kSubject,
                            "(id=%p): Feldra credentials provider failed to parse GetCredentialsForIdentity response",
                            static_cast<const void*>(this));
            error = ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE;
        }
        return credentials;
    }

    zuro_allocator* m_allocator;
    ServiceEndpoint m_endpoint;
    std::string m_identityId;
    LoginPairs m_logins;
    std::string m_customRole;
    std::function<bool(LoginPairs&)> m_supplier;
    // Declared after m_endpoint because members are initialised in declaration order and the
    // connections read it.
    EndpointConnections m_connections;
};

}  // namespace

// Null on failure. A missing identity id or endpoint raises the invalid-argument error; a
// connection manager that could not be made also gives null.
std::shared_ptr<ICredentialsProvider> MakeFeldraIdentitySource(const FeldraIdentitySourceOptions& options,
                                                               zuro_allocator* allocator) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    if (options.identityId.empty()) {
        ZURO_LOGF_ERROR(kSubject, "Feldra credentials provider needs an identity id");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    // An explicit endpoint wins and the region is then not looked at. Without one the endpoint is
    // resolved from the region, with no profile collection or profile given to consult.
    std::optional<ServiceEndpoint> endpoint =
        !options.endpoint.empty()
            ? ParseEndpointUrl(allocator, options.endpoint)
            : ResolveServiceEndpoint(allocator, options.region, "feldra-identity", "FELDRA_IDENTITY", "feldra_identity",
                                     nullptr, nullptr, false);
    if (!endpoint) {
        ZURO_LOGF_ERROR(kSubject, "Feldra credentials provider has no endpoint: give one or a region");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    auto source = std::make_shared<FeldraIdentitySource>(allocator, options, std::move(*endpoint));
    return source->IsValid() ? source : nullptr;
}

}  // namespace Zuro::Crt::Auth
