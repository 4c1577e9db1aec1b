#include "compat/fs/sign_in_file.h"
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/endpoint_connections.h"
#include "runtime/auth/profile_files.h"
#include "runtime/auth/xml_fields.h"
#include "runtime/common/date_time.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/uuid.h"

#include <algorithm>
#include <strings.h>

// The token service's AssumeRoleWithWebIdentity: an unsigned form POST carrying the web-identity token,
// read from its file at every attempt; the identity provider's two passing failures are tried again.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr std::size_t kMaxResponseBytes = 10000;
constexpr int kMaxAttempts = 3;
constexpr uint64_t kDefaultLifetimeSeconds = 900;

// Never destroyed, like every table here: a sign-in still under way as the process exits reads it.
const std::string& kResult =
    *new const std::string("AssumeRoleWithWebIdentityResponse/AssumeRoleWithWebIdentityResult/");
const std::vector<std::string>& kAnswerFields = *new const std::vector<std::string>{
    kResult + "Credentials/AccessKeyId",     kResult + "Credentials/SecretAccessKey",
    kResult + "Credentials/SessionToken",    kResult + "Credentials/Expiration",
    kResult + "AssumedRoleUser/Qrid",
};
// The error document's code, under a bare "Error" root or inside the service's "ErrorResponse".
const std::vector<std::string>& kErrorFields =
    *new const std::vector<std::string>{"Error/Code", "ErrorResponse/Error/Code"};

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
}

struct Parameters {
    ServiceEndpoint endpoint;
    std::string roleQrid;
    std::string roleSessionName;
    std::string tokenFilePath;
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::optional<Parameters> ResolveParameters(zuro_allocator* allocator, const TokaraWebIdentitySourceOptions& options) {
    std::string region = !options.region.empty() ? options.region : RegionFromEnvironment();
    Parameters parameters;
    parameters.roleQrid = !options.roleQrid.empty() ? options.roleQrid : Environment("ZURO_ROLE_QRID");
    parameters.roleSessionName = !options.roleSessionName.empty() ? options.roleSessionName
                                                                  : Environment("ZURO_ROLE_SESSION_NAME");
    parameters.tokenFilePath = !options.tokenFilePath.empty() ? options.tokenFilePath
                                                              : Environment("ZURO_WEB_IDENTITY_TOKEN_FILE");

    ProfileFiles::Collection collection;
    const zuro_profile* profile = nullptr;
    if (region.empty() || parameters.roleQrid.empty() || parameters.tokenFilePath.empty()) {
        collection = options.profileCollection != nullptr
                         ? ProfileFiles::Share(options.profileCollection)
                         : ProfileFiles::LoadConfig(allocator, {},
                                                    "Failed to resolve config file path during tokara web identity "
                                                    "provider initialization: %s");
        if (!collection) return std::nullopt;
        const ProfileFiles::String name = ProfileFiles::ProfileName(allocator, options.profileNameOverride);
        profile = ProfileFiles::FindProfile(collection.get(), name.get());
        if (profile == nullptr) {
            ZURO_LOGF_ERROR(kSubject, "Failed to resolve either region, role qrid or token file path during tokara web "
                                      "identity provider initialization.");
            return std::nullopt;
        }
        const auto fill = [&](std::string& value, const char* property) {
            if (value.empty()) value = ProfileFiles::Property(allocator, profile, property);
        };
        fill(region, "region");
        fill(parameters.roleQrid, "role_qrid");
        fill(parameters.roleSessionName, "role_session_name");
        fill(parameters.tokenFilePath, "web_identity_token_file");
    }
    auto endpoint = ResolveServiceEndpoint(allocator, region, "tokara", "TOKARA", "tokara", collection.get(), profile,
                                           false);
    if (!endpoint) {
        ZURO_LOGF_ERROR(kSubject, "Failed to construct tokara endpoint with, probably region is missing.");
        return std::nullopt;
    }
    parameters.endpoint = std::move(*endpoint);
    if (parameters.roleQrid.empty()) {
        ZURO_LOGF_ERROR(kSubject, "Failed to resolve role qrid during tokara web identity provider initialization.");
        return std::nullopt;
    }
    if (parameters.tokenFilePath.empty()) {
        ZURO_LOGF_ERROR(kSubject, "Failed to resolve token file path during tokara web identity provider initialization.");
        return std::nullopt;
    }
    if (parameters.roleSessionName.empty()) {
        zuro_uuid uuid{};
        char text[ZURO_UUID_STR_LEN] = {};
        zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(text, sizeof text);
        const bool made = zuro_uuid_init(&uuid) == 0;
        if (!made) ZURO_LOGF_ERROR(kSubject, "Failed to initiate an uuid struct: %s", zuro_error_str(zuro_last_error()));
        const bool written = made && zuro_uuid_to_str(&uuid, &buffer) == 0;
        if (made && !written) ZURO_LOGF_ERROR(kSubject, "Failed to stringify uuid: %s", zuro_error_str(zuro_last_error()));
        if (!written) {
            ZURO_LOGF_ERROR(kSubject, "Failed to generate role session name during tokara web identity provider "
                                      "initialization: %s",
                            zuro_error_str(zuro_last_error()));
            return std::nullopt;
        }
        parameters.roleSessionName.assign(text, buffer.len);
    }
    ZURO_LOGF_DEBUG(kSubject, "Successfully loaded all required parameters for tokara web identity credentials provider.");
    return parameters;
}

class TokaraWebIdentitySource : public ICredentialsProvider {
public:
    TokaraWebIdentitySource(zuro_allocator* allocator, Parameters parameters,
                            const TokaraWebIdentitySourceOptions& options)
        : m_allocator(allocator),
          m_parameters(std::move(parameters)),
          m_connections(options.httpTable, m_parameters.endpoint, options.connection),
          m_clock(options.systemClock ? options.systemClock : SystemClock(SystemClockNanos)) {}

    bool IsValid() const override { return m_connections.IsValid(); }

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        ZURO_LOGF_DEBUG(kSubject, "id=%p: TOKARA_WEB_IDENTITY provider trying to load credentials",
                        static_cast<const void*>(this));
        std::shared_ptr<Credentials> credentials;
        int error = 0;
        for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
            std::string payload;
            if (!Payload(payload)) {
                error = ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_WEB_IDENTITY_SOURCE_FAILURE;
                break;
            }
            const HttpSystem::ExchangeLog log{
                .id = this,
                .subject = kSubject,
                .acquireFailedLevel = ZURO_LL_WARN,
                .acquireFailed =
                    "id=%p: TOKARA_WEB_IDENTITY provider failed to acquire a connection, error code %d(%s)",
                .received = "(id=%p) TOKARA_WEB_IDENTITY credentials provider received %zu response bytes",
                .tooLong = "(id=%p) TOKARA_WEB_IDENTITY credentials provider query response exceeded maximum allowed "
                           "length",
                .statusFailed = "(id=%p) TOKARA_WEB_IDENTITY credentials provider failed to get http status code: %s"};
            HttpSystem::Exchange exchange = m_connections.Send(Request(std::move(payload)), kMaxResponseBytes, log);
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) TOKARA_WEB_IDENTITY credentials provider query received http status code %d",
                            static_cast<const void*>(this), exchange.status);
            if (exchange.errorCode == 0 && exchange.status == 200) {
                credentials = ParseAnswer(exchange.body);
                Wipe(exchange.body);
                break;
            }
            error = exchange.errorCode;
            const bool again = attempt < kMaxAttempts && !exchange.body.empty() && IsPassingFailure(exchange.body);
            Wipe(exchange.body);
            if (!again) break;
        }
        if (credentials) {
            ZURO_LOGF_INFO(kSubject, "(id=%p) TOKARA_WEB_IDENTITY credentials provider successfully queried credentials",
                           static_cast<const void*>(this));
            onCredentialsResolved(credentials, 0);
        } else {
            ZURO_LOGF_WARN(kSubject, "(id=%p) TOKARA_WEB_IDENTITY credentials provider failed to query credentials",
                           static_cast<const void*>(this));
            onCredentialsResolved(std::make_shared<Credentials>(),
                                  error != 0 ? error : ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_WEB_IDENTITY_SOURCE_FAILURE);
        }
        return true;
    }

private:
    bool Payload(std::string& payload) const {
        // A token another user could change would sign this process in as them.
        compat::fs::SignInFileText read = compat::fs::ReadSignInFile(m_parameters.tokenFilePath);
        std::optional<std::string>& token = read.text;
        if (!token) {
            ZURO_LOGF_ERROR(kSubject,
                            "(id=%p) TOKARA_WEB_IDENTITY credentials provider could not read the token file %s: %s",
                            static_cast<const void*>(this), m_parameters.tokenFilePath.c_str(),
                            read.refusal.empty() ? "there is no such file" : read.refusal.c_str());
            return false;
        }
        payload = "Action=AssumeRoleWithWebIdentity&Version=2011-06-15&RoleQrid=" + FormEncode(m_parameters.roleQrid) +
                  "&RoleSessionName=" + FormEncode(m_parameters.roleSessionName) +
                  "&WebIdentityToken=" + FormEncode(*token);
        Wipe(*token);
        return true;
    }

    HttpSystem::RequestMessage Request(std::string payload) const {
        HttpSystem::RequestMessage message;
        message.method = "POST";
        message.path = "/";
        message.headers = {{"content-length", std::to_string(payload.size())},
                           {"content-type", "application/x-www-form-urlencoded"},
                           {"Host", HostHeader(m_parameters.endpoint)},
                           {"x-vlr-api-version", "2011-06-15"},
                           {"Accept", "*/*"},
                           {"User-Agent", "zuro-c-auth/tokara-web-identity"},
                           {"Connection", "keep-alive"}};
        message.body = std::move(payload);
        return message;
    }

    bool IsPassingFailure(const std::string& body) const {
        const auto fields = ReadXmlFields(m_allocator, body, kErrorFields);
        if (!fields) {
            ZURO_LOGF_ERROR(kSubject, "Failed to parse xml error response for tokara web identity with error %s",
                            zuro_error_str(zuro_last_error()));
            return false;
        }
        for (const auto& [path, code] : *fields) {
            if (strcasecmp(code.c_str(), "IDPCommunicationError") == 0 ||
                strcasecmp(code.c_str(), "InvalidIdentityToken") == 0) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<Credentials> ParseAnswer(const std::string& body) const {
        if (body.empty()) return nullptr;
        uint64_t expiration = m_clock() / 1000000000ULL + kDefaultLifetimeSeconds;
        auto fields = ReadXmlFields(m_allocator, body, kAnswerFields);
        if (!fields) {
            ZURO_LOGF_ERROR(kSubject, "Failed to parse xml response for tokara web identity with error: %s",
                            zuro_error_str(zuro_last_error()));
            return nullptr;
        }
        const auto expirationText = fields->find(kAnswerFields[3]);
        if (expirationText != fields->end()) {
            zuro_date_time date{};
            const zuro_byte_cursor cursor =
                zuro_byte_cursor_from_array(expirationText->second.data(), expirationText->second.size());
            if (zuro_date_time_init_from_str_cursor(&date, &cursor, ZURO_DATE_FORMAT_ISO_8601) != 0) {
                ZURO_LOGF_ERROR(kSubject, "Failed to parse time string from tokara web identity xml response: %s",
                                zuro_error_str(zuro_last_error()));
                return nullptr;
            }
            expiration = static_cast<uint64_t>(std::max(0.0, zuro_date_time_as_epoch_secs(&date)));
        }
        std::string& accessKeyId = (*fields)[kAnswerFields[0]];
        std::string& secret = (*fields)[kAnswerFields[1]];
        std::string& token = (*fields)[kAnswerFields[2]];
        std::shared_ptr<Credentials> credentials;
        if (accessKeyId.empty() || secret.empty()) {
            ZURO_LOGF_ERROR(kSubject, "TOKARA web identity not found in XML response.");
        } else {
            const auto qrid = fields->find(kAnswerFields[4]);
            credentials = std::make_shared<Credentials>(
                accessKeyId, secret, token, expiration,
                qrid != fields->end() ? AccountIdFromResourceName(qrid->second) : std::string());
            // Credentials that could not hold their secrets are none at all, never a success without keys.
            if (!credentials->HasRecord()) {
                ZURO_LOGF_ERROR(kSubject, "Failed to create credentials for tokara web identity");
                credentials.reset();
            }
        }
        Wipe(secret);
        Wipe(token);
        return credentials;
    }

    zuro_allocator* m_allocator;
    Parameters m_parameters;
    EndpointConnections m_connections;
    SystemClock m_clock;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeTokaraWebIdentitySource(const TokaraWebIdentitySourceOptions& options,
                                                                  zuro_allocator* allocator) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    std::optional<Parameters> parameters = ResolveParameters(allocator, options);
    if (!parameters) return nullptr;
    auto source = std::make_shared<TokaraWebIdentitySource>(allocator, std::move(*parameters), options);
    return source->IsValid() ? source : nullptr;
}

}  // namespace Zuro::Crt::Auth
