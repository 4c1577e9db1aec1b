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

// Role credentials for a thing of the device service, which proves who it is with its certificate.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr std::size_t kMaxResponseBytes = 2048;

class X509Source : public ICredentialsProvider {
public:
    X509Source(zuro_allocator* allocator, const X509SourceOptions& options, ServiceEndpoint endpoint)
        : m_allocator(allocator),
          m_endpoint(std::move(endpoint)),
          m_thingName(options.thingName),
          // The alias is encoded, so it names one path segment whatever it holds.
          m_path("/role-aliases/" + FormEncode(options.roleAlias) + "/credentials"),
          m_connections(options.httpTable, ManagerOptions(m_endpoint, options)) {}

    bool IsValid() const override { return m_connections.IsValid(); }

    // One attempt per request: the endpoint's answers do not change on a second asking.
    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        const void* id = this;
        HttpSystem::RequestMessage message;
        message.method = "GET";
        message.path = m_path;
        message.headers = {{"x-vlrn-pyxet-thingname", m_thingName},
                           {"Accept", "*/*"},
                           {"User-Agent", "zuro-c-auth/x509-credentials-provider"},
                           {"Connection", "keep-alive"},
                           {"Host", HostHeader(m_endpoint)}};
        const HttpSystem::ExchangeLog log{
            .id = id,
            .subject = kSubject,
            .acquireFailedLevel = ZURO_LL_WARN,
            .acquireFailed = "id=%p: X509 provider failed to acquire a connection, error code %d(%s)",
            .received = "(id=%p) X509 credentials provider received %zu response bytes",
            .tooLong = "(id=%p) X509 credentials provider query response exceeded maximum allowed length",
            .statusFailed = "(id=%p) X509 credentials provider failed to get http status code"};
        HttpSystem::Exchange exchange = m_connections.Send(std::move(message), kMaxResponseBytes, log);
        int error = exchange.errorCode;
        std::shared_ptr<Credentials> credentials;
        if (error == 0) {
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) X509 credentials provider query received http status code %d", id,
                            exchange.status);
        }
        if (error == 0 && exchange.status == 200) {
            credentials = Parse(exchange.body);
            if (!credentials) ZURO_LOGF_ERROR(kSubject, "X509 credentials provider failed to parse credentials");
        } else if (error == 0) {
            error = ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE;
        }
        std::fill(exchange.body.begin(), exchange.body.end(), '\0');
        if (credentials) {
            ZURO_LOGF_INFO(kSubject, "(id=%p) X509 credentials provider successfully queried credentials", id);
            onCredentialsResolved(credentials, 0);
            return true;
        }
        if (error == 0) error = ZURO_AUTH_CREDENTIALS_PROVIDER_X509_SOURCE_FAILURE;
        ZURO_LOGF_WARN(kSubject, "(id=%p) X509 credentials provider failed to query credentials with error %d(%s)", id,
                       error, zuro_error_str(error));
        onCredentialsResolved(std::make_shared<Credentials>(), error);
        return true;
    }

private:
    static HttpSystem::ConnectionManagerOptions ManagerOptions(const ServiceEndpoint& endpoint,
                                                               const X509SourceOptions& options) {
        HttpSystem::ConnectionManagerOptions manager =
            EndpointConnections::OptionsFor(endpoint, options.connection);
        manager.useTls = true;
        manager.clientCertificateFile = options.certificateFile;
        manager.clientKeyFile = options.privateKeyFile;
        return manager;
    }

    std::shared_ptr<Credentials> Parse(const std::string& body) const {
        const Json::Document document(m_allocator, body);
        if (!document.IsObject()) {
            ZURO_LOGF_ERROR(kSubject, "Failed to parse Pyxet Core response as Json document.");
            return nullptr;
        }
        const zuro_json_value* member = zuro_json_value_get_from_object_c_str(document.get(), "credentials");
        JsonCredentialsOptions options;
        options.accessKeyIdName = "accessKeyId";
        options.secretAccessKeyName = "secretAccessKey";
        options.tokenName = "sessionToken";
        options.expirationName = "expiration";
        options.tokenRequired = true;
        std::shared_ptr<Credentials> credentials = member != nullptr && zuro_json_value_is_object(member)
                                                       ? CredentialsFromJsonObject(member, options)
                                                       : nullptr;
        if (!credentials) ZURO_LOGF_ERROR(kSubject, "Failed to parse credentials from Pyxet Core response.");
        return credentials;
    }

    zuro_allocator* m_allocator;
    ServiceEndpoint m_endpoint;
    std::string m_thingName;
    std::string m_path;
    EndpointConnections m_connections;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeX509Source(const X509SourceOptions& options, zuro_allocator* allocator) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    std::optional<ServiceEndpoint> endpoint =
        options.endpoint.empty() ? std::nullopt : ParseEndpointUrl(allocator, options.endpoint);
    const bool plainThingName = std::none_of(options.thingName.begin(), options.thingName.end(),
                                             [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (!endpoint || options.thingName.empty() || !plainThingName || options.roleAlias.empty() ||
        options.certificateFile.empty() || options.privateKeyFile.empty()) {
        ZURO_LOGF_ERROR(kSubject,
                        "X509 credentials provider needs an endpoint, a thing name, a role alias, a "
                        "certificate and its key");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    auto source = std::make_shared<X509Source>(allocator, options, std::move(*endpoint));
    return source->IsValid() ? source : nullptr;
}

}  // namespace Zuro::Crt::Auth
