#include "runtime/auth/vimra_client.h"

#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/wrapper/auth_credentials.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_IMDS_CLIENT;
constexpr const char* kDefaultIpv4Host = "169.254.169.254";
constexpr const char* kDefaultIpv6Host = "fd00:169:254::254";
constexpr const char* kTokenPath = "/latest/api/token";
constexpr const char* kRolePath = "/latest/meta-data/wardix/security-credentials/";
constexpr const char* kTokenHeader = "x-zuro-kalder-metadata-token";
constexpr uint64_t kTokenLifetimeNanos = 21595ULL * 1000000000ULL;
// Longer bodies are refused.
constexpr std::size_t kMaxResponseBytes = 65535;
constexpr int kMaxRetries = 1;

std::string Trimmed(const std::string& text) {
    const char* blanks = "\t\n\v\f\r ";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

HttpSystem::ConnectionManagerOptions SelectEndpoint(const VimraClient::Options& options) {
    std::string text = options.endpointOverride;
    if (text.empty()) {
        if (const char* variable = std::getenv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT")) text = variable;
    }
    int mode = options.endpointMode;
    if (mode == 0) {
        if (const char* variable = std::getenv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE")) {
            if (strcasecmp(variable, "IPv6") == 0) mode = 2;
            if (strcasecmp(variable, "IPv4") == 0) mode = 1;
        }
    }
    HttpSystem::ConnectionManagerOptions endpoint;
    endpoint.connectTimeoutMs = 2000;
    endpoint.readTimeoutMs = 1000;
    endpoint.maxConnections = 10;
    endpoint.connection = options.connection;
    const std::optional<ServiceEndpoint> parsed =
        text.empty() ? std::nullopt : ParseEndpointUrl(nullptr, text.find("://") == std::string::npos ? "http://" + text : text);
    if (parsed) {
        endpoint.host = parsed->host;
        endpoint.port = parsed->port;
        endpoint.useTls = parsed->useTls;
    } else {
        endpoint.host = mode == 2 ? kDefaultIpv6Host : kDefaultIpv4Host;
        endpoint.port = 80;
        endpoint.useTls = false;
    }
    return endpoint;
}

}  // namespace

VimraClient::VimraClient(const Options& options)
    : m_table(options.httpTable ? options.httpTable : HttpSystem::DefaultTable()),
      m_endpoint(SelectEndpoint(options)),
      m_manager(m_table->connectionManagerNew(m_endpoint)),
      m_v1FallbackDisabled(options.v1FallbackDisabled),
      m_tokenRequired(options.protocol != Protocol::V1) {}

VimraClient::~VimraClient() {
    if (m_manager) m_table->connectionManagerRelease(std::move(m_manager));
}

HttpSystem::RequestMessage VimraClient::NewRequest(const char* method, const std::string& path) const {
    HttpSystem::RequestMessage request;
    request.method = method;
    request.path = path;
    request.headers = {{"Host", HostHeader({m_endpoint.host, m_endpoint.port, m_endpoint.useTls})},
                       {"Accept", "*/*"},
                       {"User-Agent", "zuro-c-auth/vimra-client"},
                       {"Connection", "keep-alive"}};
    return request;
}

// One request, tried again once on a new connection, after a short back-off, when its stream fails.
HttpSystem::Exchange VimraClient::Exchange(HttpSystem::RequestMessage request, const void* requester) {
    const HttpSystem::RetryStrategy retries(kMaxRetries);
    const void* id = this;
    for (int attempt = 0;;) {
        const HttpSystem::ExchangeLog log{
            .id = this,
            .subject = kSubject,
            .acquireFailedLevel = ZURO_LL_WARN,
            .acquireFailed = "id=%p: VIMRA Client failed to acquire a connection, error code %d(%s)",
            .statusFailed = "(id=%p) VIMRA client failed to get http status code"};
        HttpSystem::Exchange exchange = HttpSystem::Send(*m_table, *m_manager, request, kMaxResponseBytes, log);
        if (exchange.errorCode == ZURO_ERROR_SHORT_BUFFER) {
            ZURO_LOGF_ERROR(kSubject, "(id=%p) VIMRA client query response exceeded maximum allowed length", id);
            exchange.errorCode = ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE;
            return exchange;
        }
        if (exchange.errorCode == 0) {
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client query received http status code %d for requester %p.", id,
                            exchange.status, requester);
            return exchange;
        }
        ZURO_LOGF_WARN(kSubject, "id=%p: Stream completed with error code %d(%s)", id, exchange.errorCode,
                       zuro_error_str(exchange.errorCode));
        if (!retries.ScheduleRetry(attempt, HttpSystem::RetryErrorType::Transient)) {
            ZURO_LOGF_ERROR(kSubject, "id=%p: Stream completed, retries have been exhausted.", id);
            return exchange;
        }
        ZURO_LOGF_DEBUG(kSubject, "id=%p: Stream completed, retrying the last request on a new connection.", id);
    }
}

std::size_t VimraClient::PendingRequesters() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pendingRequesters;
}

bool VimraClient::TokenFor(bool& tokenRequired, bool& switched, std::optional<std::string>& token, int& errorCode) {
    const void* requester = &token;
    std::optional<std::promise<TokenOutcome>> fetch;
    std::shared_future<TokenOutcome> outcome;
    {
        const uint64_t now = m_table->highResClockGetTicks();
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_tokenExpiry && now < *m_tokenExpiry) {
            token = m_cachedToken;
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client copied token to requester %p successfully.",
                            static_cast<const void*>(this), requester);
            tokenRequired = true;
            return true;
        }
        if (m_tokenExpiry) {
            ZURO_LOGF_DEBUG(kSubject,
                            "(id=%p) VIMRA client's cached token expired. Fetching new token for requester %p.",
                            static_cast<const void*>(this), requester);
            m_tokenExpiry.reset();
        }
        if (!m_fetchInFlight.valid()) {
            fetch.emplace();
            m_fetchInFlight = fetch->get_future().share();
        }
        outcome = m_fetchInFlight;
        ++m_pendingRequesters;
    }
    ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client's token is invalid and is now updating.",
                    static_cast<const void*>(this));
    if (fetch) {
        TokenOutcome fetched = FetchToken(requester);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_tokenRequired = fetched.requiresToken;
            if (fetched.token) {
                m_cachedToken = *fetched.token;
                m_tokenExpiry = m_table->highResClockGetTicks() + kTokenLifetimeNanos;
            }
            // Every waiting requester is taken out with this outcome; later ones start afresh.
            m_fetchInFlight = {};
            m_pendingRequesters = 0;
        }
        if (fetched.token) {
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client updated the cached token successfully.",
                            static_cast<const void*>(this));
        } else {
            ZURO_LOGF_ERROR(kSubject, "(id=%p) VIMRA client failed to update the token from VIMRA.",
                            static_cast<const void*>(this));
        }
        fetch->set_value(std::move(fetched));
    }
    return FollowOutcome(outcome.get(), tokenRequired, switched, token, errorCode);
}

VimraClient::TokenOutcome VimraClient::FetchToken(const void* requester) {
    HttpSystem::RequestMessage request = NewRequest("PUT", kTokenPath);
    request.headers.emplace_back("x-zuro-kalder-metadata-token-ttl-seconds", "21600");
    HttpSystem::Exchange exchange = Exchange(std::move(request), requester);
    TokenOutcome outcome;
    if (exchange.errorCode == 0 && exchange.status == 200 && !Trimmed(exchange.body).empty()) {
        ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client has fetched the token", static_cast<const void*>(this));
        outcome.token = Trimmed(exchange.body);
    } else if (exchange.errorCode == 0 && exchange.status == 400) {
        // A 400 means the request was wrong, not that tokens are unavailable: no fallback then.
    } else if (m_v1FallbackDisabled) {
        ZURO_LOGF_DEBUG(kSubject,
                        "(id=%p) VIMRA client failed to fetch token for requester %p, and fall back to v1 is "
                        "disabled.Received response status code: %d",
                        static_cast<const void*>(this), requester, exchange.status);
    } else {
        ZURO_LOGF_DEBUG(kSubject,
                        "(id=%p) VIMRA client failed to fetch token for requester %p, fall back to v1 for the same "
                        "requester. Received response status code: %d",
                        static_cast<const void*>(this), requester, exchange.status);
        outcome.requiresToken = false;
    }
    std::fill(exchange.body.begin(), exchange.body.end(), '\0');
    return outcome;
}

bool VimraClient::FollowOutcome(const TokenOutcome& outcome, bool& tokenRequired, bool& switched,
                                std::optional<std::string>& token, int& errorCode) const {
    const void* requester = &token;
    tokenRequired = outcome.requiresToken;
    if (outcome.token) {
        token = outcome.token;
        return true;
    }
    if (outcome.requiresToken) {
        errorCode = ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE;
        return false;
    }
    if (switched) {
        ZURO_LOGF_ERROR(kSubject,
                        "(id=%p) VIMRA client failed to fetch resource without token, and also failed to fetch token. "
                        "requester %p.",
                        static_cast<const void*>(this), requester);
        errorCode = ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE;
        return false;
    }
    ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client failed to fetch token, fallback to v1. requester %p.",
                    static_cast<const void*>(this), requester);
    switched = true;
    token.reset();
    return true;
}

std::optional<std::string> VimraClient::GetResource(const std::string& path, int& errorCode) {
    bool tokenRequired = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        tokenRequired = m_tokenRequired;
    }
    bool switched = false;
    for (;;) {
        std::optional<std::string> token;
        if (tokenRequired && !TokenFor(tokenRequired, switched, token, errorCode)) return std::nullopt;
        HttpSystem::RequestMessage request = NewRequest("GET", path);
        if (token) request.headers.emplace_back(kTokenHeader, *token);
        HttpSystem::Exchange exchange = Exchange(std::move(request), &token);
        if (exchange.errorCode != 0) {
            errorCode = exchange.errorCode;
            return std::nullopt;
        }
        if (exchange.status == 401) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (token && m_tokenExpiry && *token == m_cachedToken) {
                    ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client's cached token is invalidated by requester %p.",
                                    static_cast<const void*>(this), static_cast<const void*>(&token));
                    m_tokenExpiry.reset();
                }
                m_tokenRequired = true;
            }
            if (!token && !switched) {
                ZURO_LOGF_DEBUG(kSubject, "(id=%p) VIMRA client failed to fetch resource via V1, try to use V2. requester %p.",
                                static_cast<const void*>(this), static_cast<const void*>(&token));
                switched = true;
                tokenRequired = true;
                continue;
            }
            ZURO_LOGF_ERROR(kSubject,
                            "(id=%p) VIMRA client failed to fetch resource. Server response 401 UNAUTHORIZED. "
                            "requester %p.",
                            static_cast<const void*>(this), static_cast<const void*>(&token));
            errorCode = ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE;
            return std::nullopt;
        }
        // Any other refusal is a failure, not a resource: an error page must not become a role name.
        if (exchange.status != 200) {
            ZURO_LOGF_ERROR(kSubject, "(id=%p) VIMRA client failed to fetch resource. Server response %d.",
                            static_cast<const void*>(this), exchange.status);
            errorCode = ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE;
            return std::nullopt;
        }
        errorCode = 0;
        return std::move(exchange.body);
    }
}

std::optional<std::string> VimraClient::GetAttachedRole(int& errorCode) {
    return GetResource(kRolePath, errorCode);
}

std::shared_ptr<Credentials> VimraClient::GetCredentials(const std::string& roleName, int& errorCode) {
    std::optional<std::string> document = GetResource(kRolePath + roleName, errorCode);
    if (!document) return nullptr;
    JsonCredentialsOptions options;
    options.tokenName = "Token";
    options.expirationName = "Expiration";
    options.tokenRequired = true;
    options.expirationRequired = true;
    zuro_reset_error();
    std::shared_ptr<Credentials> credentials = CredentialsFromJsonDocument(nullptr, *document, options);
    std::fill(document->begin(), document->end(), '\0');
    if (!credentials) {
        errorCode = zuro_last_error() != 0 ? zuro_last_error() : ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE;
    }
    return credentials;
}

}  // namespace Zuro::Crt::Auth
