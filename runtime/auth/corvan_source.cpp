#include "compat/fs/sign_in_file.h"
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/auth/credential_sources.h"
#include "compat/thread/call_deadline.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/string.h"
#include "runtime/common/thread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <strings.h>
#include <vector>

// The container agent's credentials endpoint: a GET with the optional authorization token (its file read
// again at every query), retried through the standard strategy, answered with a JSON credentials document.
namespace Zuro::Crt::Auth {

using compat::thread::CallDeadlineScope;

namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr const char* kContainerHost = "169.254.170.2";
constexpr const char* kAgentIpv4Host = "169.254.170.23";
constexpr const char* kAgentIpv6Host = "fd00:169:254::23";
constexpr std::size_t kMaxResponseBytes = 10000;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool IsAllowedAddress(const std::string& text, int family) {
    if (family == AF_INET) return text.rfind("127.", 0) == 0 || text == kContainerHost || text == kAgentIpv4Host;
    in6_addr address{};
    in6_addr agent{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1 || inet_pton(AF_INET6, kAgentIpv6Host, &agent) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&address) || IN6_ARE_ADDR_EQUAL(&address, &agent);
}

// One lookup of a host's addresses, shared by the thread that runs it and the caller that waits for it: a
// caller that gave up leaves the thread to finish on its own.
struct AddressLookup {
    zuro_host_resolution_config config{};
    std::string host;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int errorCode = 0;
    std::vector<std::pair<std::string, int>> addresses;  // text and family
};

void RunAddressLookup(void* argument) {
    const std::unique_ptr<std::shared_ptr<AddressLookup>> held(static_cast<std::shared_ptr<AddressLookup>*>(argument));
    AddressLookup& lookup = **held;
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_string* host = zuro_string_new_from_c_str(allocator, lookup.host.c_str());
    zuro_array_list found;
    zuro_array_list_init_dynamic(&found, allocator, 4, sizeof(zuro_host_address));
    zuro_reset_error();
    const bool resolved = host != nullptr && lookup.config.impl(allocator, host, &found, lookup.config.impl_data) == 0;
    std::vector<std::pair<std::string, int>> addresses;
    for (std::size_t i = 0; i < zuro_array_list_length(&found); ++i) {
        zuro_host_address* address = nullptr;
        zuro_array_list_get_at_ptr(&found, reinterpret_cast<void**>(&address), i);
        addresses.emplace_back(zuro_string_c_str(address->address),
                               address->record_type == ZURO_ADDRESS_RECORD_TYPE_AAAA ? AF_INET6 : AF_INET);
        zuro_host_address_clean_up(address);
    }
    zuro_array_list_clean_up(&found);
    zuro_string_destroy(host);
    std::lock_guard<std::mutex> lock(lookup.mutex);
    lookup.done = true;
    lookup.errorCode = resolved ? 0 : HttpSystem::kErrorSocketConnectionRefused;
    lookup.addresses = std::move(addresses);
    lookup.finished.notify_all();
}

// Every address the host resolves to must be allowed; none at all is not. The lookup runs on a thread of its
// own and is waited for at most the connect time-out (and not past the caller's deadline): a name server that
// never answers would otherwise hold the caller for as long as the system's resolver tries (some 10 s).
bool ResolvesToAllowedAddresses(const std::string& host, const zuro_host_resolution_config& config,
                                uint32_t timeoutMs, int& errorCode) {
    auto lookup = std::make_shared<AddressLookup>();
    lookup->config = config;
    lookup->host = host;
    zuro_thread thread;
    zuro_thread_init(&thread, zuro_default_allocator());
    zuro_thread_options threadOptions = *zuro_default_thread_options();
    threadOptions.join_strategy = ZURO_THREAD_JOIN_MANAGED;
    threadOptions.name = zuro_byte_cursor_from_c_str("ZuroCorvanDns");
    auto* argument = new std::shared_ptr<AddressLookup>(lookup);
    if (zuro_thread_launch(&thread, RunAddressLookup, argument, &threadOptions) != 0) {
        delete argument;
        errorCode = zuro_last_error();
        return false;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    const std::chrono::milliseconds limit = CallDeadlineScope::CutToDeadline(std::chrono::milliseconds(timeoutMs));
    if (!lookup->finished.wait_for(lock, limit, [&] { return lookup->done; })) {
        ZURO_LOGF_ERROR(kSubject, "CORVAN provider: the addresses of %s did not come within the connect time-out.",
                        host.c_str());
        errorCode = HttpSystem::kErrorSocketTimeout;
        return false;
    }
    if (lookup->errorCode != 0) {
        errorCode = lookup->errorCode;
        return false;
    }
    bool allowed = !lookup->addresses.empty();
    for (const auto& [text, family] : lookup->addresses) allowed = allowed && IsAllowedAddress(text, family);
    if (!allowed) errorCode = ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_HOST;
    return allowed;
}

// One LF or CRLF at the end; a lone CR stays, for the control-character check to refuse.
void DropOneLineEnd(std::string& text) {
    if (text.empty() || text.back() != '\n') return;
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

class CorvanSource : public ICredentialsProvider {
public:
    CorvanSource(const CorvanSourceOptions& options, HttpSystem::ConnectionManagerOptions endpoint, std::string path,
                 std::string token, std::string tokenFile)
        : m_table(options.httpTable ? options.httpTable : HttpSystem::DefaultTable()),
          m_endpoint(std::move(endpoint)),
          m_path(std::move(path)),
          m_token(std::move(token)),
          m_tokenFile(std::move(tokenFile)),
          m_hostResolution(options.hostResolution ? *options.hostResolution : DefaultHostResolution()),
          m_manager(m_table->connectionManagerNew(m_endpoint)) {}

    ~CorvanSource() override {
        std::fill(m_token.begin(), m_token.end(), '\0');
        if (m_manager) m_table->connectionManagerRelease(std::move(m_manager));
    }

    bool IsValid() const override { return m_manager != nullptr; }

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        ZURO_LOGF_DEBUG(kSubject, "id=%p: CORVAN provider trying to load credentials", static_cast<const void*>(this));
        std::string token = m_token;
        if (!m_tokenFile.empty()) {
            // The token goes out as this process's Authorization: one another user could have written is not
            // read, and neither is anything but a regular file (a FIFO would hold the query).
            compat::fs::SignInFileText read = compat::fs::ReadSignInFile(m_tokenFile);
            if (!read.text) {
                ZURO_LOGF_ERROR(kSubject, "(id=%p) CORVAN credentials provider: the token file %s is not read: %s",
                                static_cast<const void*>(this), m_tokenFile.c_str(),
                                read.refusal.empty() ? "there is no such file" : read.refusal.c_str());
                zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN_FILE_PATH);
                return false;
            }
            token = std::move(*read.text);
            // A file written by `echo` or an editor ends in a line end that is no part of the token.
            DropOneLineEnd(token);
        }
        int error = 0;
        std::shared_ptr<Credentials> credentials;
        if (!m_endpoint.useTls && m_endpoint.host != kContainerHost && !ResolvesToAllowedAddresses(m_endpoint.host, m_hostResolution, m_endpoint.connectTimeoutMs, error)) {
            if (error == ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_HOST) {
                ZURO_LOGF_ERROR(kSubject,
                                "id=%p: CORVAN provider failed to resolve address to an allowed ip address with "
                                "error %d(%s)",
                                static_cast<const void*>(this), error, zuro_error_str(error));
            } else {
                ZURO_LOGF_WARN(kSubject, "id=%p: CORVAN provider failed to resolve host, error code %d(%s)",
                               static_cast<const void*>(this), error, zuro_error_str(error));
            }
        } else {
            credentials = Query(token, error);
        }
        std::fill(token.begin(), token.end(), '\0');
        onCredentialsResolved(credentials ? credentials : std::make_shared<Credentials>(),
                              credentials ? 0 : (error != 0 ? error : ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_SOURCE_FAILURE));
        return true;
    }

private:
    static zuro_host_resolution_config DefaultHostResolution() {
        zuro_host_resolution_config config{};
        zuro_host_resolution_config_init_default(&config);
        return config;
    }

    std::shared_ptr<Credentials> Query(const std::string& token, int& error) const {
        const HttpSystem::RetryStrategy retries;
        int attempt = 0;
        for (;;) {
            HttpSystem::RequestMessage request;
            request.method = "GET";
            request.path = m_path;
            request.headers.emplace_back("Host", HostHeader({m_endpoint.host, m_endpoint.port, m_endpoint.useTls}));
            // A token is a header value: control characters in it could end the header or add others, so
            // such a token is refused rather than sent.
            if (!token.empty()) {
                if (std::any_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
                    const char* variable = m_tokenFile.empty() ? "ZURO_CONTAINER_AUTHORIZATION_TOKEN"
                                                               : "ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE";
                    ZURO_LOGF_ERROR(kSubject, "(id=%p) CORVAN credentials provider refused a token holding control "
                                              "characters, given by %s",
                                    static_cast<const void*>(this), variable);
                    error = m_tokenFile.empty() ? ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN
                                                : ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN_FILE_PATH;
                    return nullptr;
                }
                request.headers.emplace_back("Authorization", token);
            }
            request.headers.emplace_back("Accept", "application/json");
            request.headers.emplace_back("Accept-Encoding", "identity");
            request.headers.emplace_back("User-Agent", "zuro-c-auth/corvan");
            const HttpSystem::ExchangeLog log{
                .id = this,
                .subject = kSubject,
                .acquireFailed = "id=%p: CORVAN provider failed to acquire a connection, error code %d(%s)",
                .received = "(id=%p) CORVAN credentials provider received %zu response bytes",
                .tooLong = "(id=%p) CORVAN credentials provider query response exceeded maximum allowed length",
                .statusFailed = "(id=%p) CORVAN credentials provider failed to get http status code"};
            HttpSystem::Exchange exchange =
                HttpSystem::Send(*m_table, *m_manager, std::move(request), kMaxResponseBytes, log);
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) CORVAN credentials provider query received http status code %d",
                            static_cast<const void*>(this), exchange.status);
            error = exchange.errorCode;
            if (error == 0 && exchange.status != 200) error = ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE;
            std::shared_ptr<Credentials> credentials;
            if (error == 0) {
                JsonCredentialsOptions options;
                options.tokenName = "Token";
                options.expirationName = "Expiration";
                options.accountIdName = "AccountId";
                options.expirationRequired = true;
                zuro_reset_error();
                credentials = CredentialsFromJsonDocument(nullptr, exchange.body, options);
                if (!credentials) error = zuro_last_error();
            }
            std::fill(exchange.body.begin(), exchange.body.end(), '\0');
            if (credentials) {
                ZURO_LOGF_INFO(kSubject, "(id=%p) CORVAN credentials provider successfully queried instance role "
                                         "credentials",
                               static_cast<const void*>(this));
                return credentials;
            }
            ZURO_LOGF_WARN(kSubject, "(id=%p) CORVAN credentials provider failed to query instance role credentials "
                                     "with error %d(%s)",
                           static_cast<const void*>(this), error, zuro_error_str(error));
            const HttpSystem::RetryLog retryLog{.id = this,
                                                .subject = kSubject,
                                                .notScheduled = "(id=%p): failed to schedule retry: %s",
                                                .scheduled = "(id=%p): successfully scheduled a retry"};
            if (!retries.ScheduleRetry(attempt, HttpSystem::RetryErrorTypeFromHttp(exchange.status, error), error,
                                       retryLog)) {
                return nullptr;
            }
        }
    }

    std::shared_ptr<const HttpSystem::Table> m_table;
    HttpSystem::ConnectionManagerOptions m_endpoint;
    std::string m_path;
    std::string m_token;
    std::string m_tokenFile;
    zuro_host_resolution_config m_hostResolution;
    std::shared_ptr<HttpSystem::ConnectionManager> m_manager;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeCorvanSourceFromEnvironment(const CorvanSourceOptions& options) {
    const std::string relative = Variable("ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI");
    const std::string full = Variable("ZURO_CONTAINER_CREDENTIALS_FULL_URI");
    HttpSystem::ConnectionManagerOptions endpoint;
    endpoint.connectTimeoutMs = 2000;
    endpoint.maxConnections = 2;
    endpoint.connection = options.connection;
    std::string path;
    if (!relative.empty()) {
        ZURO_LOGF_INFO(kSubject, "CORVAN provider: using relative uri %s", relative.c_str());
        endpoint.host = kContainerHost;
        endpoint.port = 80;
        endpoint.useTls = false;
        path = relative;
    } else if (!full.empty()) {
        ZURO_LOGF_INFO(kSubject, "CORVAN provider: using full uri %s", full.c_str());
        const std::optional<ServiceEndpoint> parsed = full.find("://") != std::string::npos
                                                          ? ParseEndpointUrl(nullptr, full)
                                                          : std::nullopt;
        if (!parsed) {
            ZURO_LOGF_ERROR(kSubject, "CORVAN provider: Failed because %s environment variable is invalid uri %s.",
                            "ZURO_CONTAINER_CREDENTIALS_FULL_URI", full.c_str());
            zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            return nullptr;
        }
        endpoint.host = parsed->host;
        endpoint.port = parsed->port;
        endpoint.useTls = parsed->useTls;
        const std::size_t authority = full.find('/', full.find("://") + 3);
        path = authority == std::string::npos ? "/" : full.substr(authority);
    } else {
        ZURO_LOGF_INFO(kSubject, "CORVAN provider: Unable to initialize from environment because "
                                 "ZURO_CONTAINER_CREDENTIALS_FULL_URI and ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI are "
                                 "not set.");
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT);
        return nullptr;
    }
    auto source = std::make_shared<CorvanSource>(options, std::move(endpoint), std::move(path),
                                                  Variable("ZURO_CONTAINER_AUTHORIZATION_TOKEN"),
                                                  Variable("ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE"));
    return source->IsValid() ? source : nullptr;
}

}  // namespace Zuro::Crt::Auth
