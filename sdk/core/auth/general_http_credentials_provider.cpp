#include "sdk/core/auth/general_http_credentials_provider.h"

#include "compat/fs/sign_in_file.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/io.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <iterator>
#include <mutex>
#include <vector>

namespace Zuro::Internal {

CorvanCredentialsClient::CorvanCredentialsClient(const char* resourcePath, const char* endpoint, const char* authToken)
    : CorvanCredentialsClient(DefaultConfiguration(), resourcePath, endpoint, authToken) {}

CorvanCredentialsClient::CorvanCredentialsClient(const Client::ClientConfiguration& configuration,
                                                 const char* resourcePath, const char* endpoint, const char* authToken)
    : ZUROHttpResourceClient(configuration, "CorvanCredentialsClient"),
      m_resourcePath(resourcePath),
      m_endpoint(endpoint),
      m_authToken(authToken),
      m_authTokenMasked(m_authToken) {}

std::string CorvanCredentialsClient::GetCredentials(ResourceFailure* failure) const {
    ResourceFailure unused;
    return GetResourceTellingFailure(m_endpoint.c_str(), m_resourcePath.c_str(),
                                     m_authToken.empty() ? nullptr : m_authToken.c_str(),
                                     failure != nullptr ? *failure : unused)
        .TakeOwnershipOfPayload();
}

}  // namespace Zuro::Internal

namespace Zuro::Auth {
namespace {

constexpr char kTag[] = "GeneralHTTPCredentialsProvider";
constexpr char kContainerServiceHost[] = "169.254.170.2";
constexpr char kAgentIpv4Host[] = "169.254.170.23";
constexpr char kAgentIpv6Host[] = "fd00:169:254::23";
constexpr std::chrono::milliseconds kExpiryMargin(5000);
constexpr std::chrono::seconds kResolveWait(1);

using Utils::Threading::ReaderLockGuard;
using Utils::Threading::WriterLockGuard;

// A header value ends at a control character: a token holding one could end the header early or add
// another, so such a token is refused rather than sent.
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

const char* ControlCharacterNote(const std::string& text) {
    return text.find("\r\n") != std::string::npos ? "(\\r\\n)" : "(control characters)";
}

// Shared by the resolving thread and the waiter, so an answer after the wait still finds it alive. A
// refused or failed resolution is told at once, like an accepted one: the waiter need not sit out the wait.
struct ContainerHostResolveState {
    std::mutex mutex;
    std::condition_variable wakeUp;
    bool allowed = false;
    bool done = false;
};

// Asks the runtime's process-wide resolver and waits at most a second for its answer.
bool ResolvesOnlyToAllowedHosts(const std::string& host) {
    const std::shared_ptr<Crt::Io::DefaultHostResolver> resolver = Crt::ApiHandle::GetOrCreateStaticDefaultHostResolver();
    if (!resolver || !*resolver) return false;
    auto state = std::make_shared<ContainerHostResolveState>();
    const bool started = resolver->ResolveHost(
        host, [state](Crt::Io::HostResolver&, const std::vector<Crt::Io::HostAddress>& addresses, int errorCode) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->allowed = errorCode == 0 && !addresses.empty() &&
                             std::all_of(addresses.begin(), addresses.end(), [](const Crt::Io::HostAddress& address) {
                                 return IsAllowedContainerHost(address.address);
                             });
            state->done = true;
            state->wakeUp.notify_all();
        });
    if (!started) return false;
    std::unique_lock<std::mutex> lock(state->mutex);
    state->wakeUp.wait_for(lock, kResolveWait, [&] { return state->done; });
    return state->allowed;
}

}  // namespace

bool IsAllowedContainerHost(const std::string& host) {
    if (host == kContainerServiceHost || host == kAgentIpv4Host || host == kAgentIpv6Host) return true;
    static constexpr char kLoopbackPrefix[] = "127.0.0.";
    if (host.size() >= 9 && host.size() <= 11 && host.rfind(kLoopbackPrefix, 0) == 0) {
        const std::string last = host.substr(8);
        const bool digits = std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && std::stoi(last) <= 255) return true;
        ZURO_LOGSTREAM_WARN(kTag,
                            "Can't use General HTTP Provider: ZURO_CONTAINER_CREDENTIALS_FULL_URI ip address is malformed: "
                                << host);
        return false;
    }
    return host == "::1" || host == "0:0:0:0:0:0:0:1" || host == "[::1]" || host == "[0:0:0:0:0:0:0:1]";
}

bool CheckGeneralHTTPProviderSettings(const std::string& relativeUri, const std::string& fullUri,
                                      const std::string& token) {
    if (HasControlCharacter(token)) {
        ZURO_LOGSTREAM_WARN(kTag, "Can't use General HTTP Provider: ZURO_CONTAINER_AUTHORIZATION_TOKEN env value "
                                  "contains invalid characters "
                                      << ControlCharacterNote(token));
        return false;
    }
    if (!relativeUri.empty()) {
        if (relativeUri[0] == '/') return true;
        ZURO_LOGSTREAM_WARN(kTag,
                            "Can't use General HTTP Provider: ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI does not begin with /");
        return false;
    }
    if (fullUri.empty()) return false;
    if (Utils::StringUtils::ToLower(fullUri).rfind("https://", 0) == 0) return true;
    const std::string host = Http::URI(fullUri).GetHostWithoutBrackets();
    if (IsAllowedContainerHost(host) || (!host.empty() && ResolvesOnlyToAllowedHosts(host))) return true;
    ZURO_LOGSTREAM_WARN(kTag, "Can't use General HTTP Provider: ZURO_CONTAINER_CREDENTIALS_FULL_URI is not HTTPS and "
                              "is not within loop back CIDR: "
                                  << host);
    return false;
}

std::string ReadAuthTokenFile(const std::string& path, std::string* unread) {
    if (unread != nullptr) unread->clear();
    // The token goes out as this process's Authorization: one another user could have written is not read.
    compat::fs::SignInFileText file = compat::fs::ReadSignInFile(path);
    if (!file.text) {
        if (file.refusal.empty()) {
            ZURO_LOGSTREAM_ERROR(kTag, "Unable to retrieve credentials: there is no Auth Token file " << path);
            return {};
        }
        const std::string said = "token file " + path + " is not read: " + file.refusal;
        ZURO_LOGSTREAM_ERROR(kTag, "Unable to retrieve credentials: the Auth " << said);
        if (unread != nullptr) *unread = said;
        return {};
    }
    std::string token = std::move(*file.text);
    if (HasControlCharacter(token)) {
        ZURO_LOGSTREAM_ERROR(kTag, "Unable to retrieve credentials: file in ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE "
                                   "contains invalid characters "
                                       << ControlCharacterNote(token));
        ScrubString(token);
        return {};
    }
    return token;
}

GeneralHTTPCredentialsProvider::GeneralHTTPCredentialsProvider(const std::string& relativeUri,
                                                               const std::string& fullUri,
                                                               const std::string& authToken,
                                                               const std::string& authTokenFile,
                                                               int32_t refreshRateMs, const SettingsCheck& check,
                                                               const Client::ClientConfiguration* configuration)
    : m_authTokenFile(authTokenFile), m_refreshRateMs(refreshRateMs) {
    if (!check(relativeUri, fullUri, authToken)) return;
    ZURO_LOGSTREAM_INFO(kTag, "Creating GeneralHTTPCredentialsProvider with refresh rate " << refreshRateMs);
    // A relative URI is a path on the container agent's own address; a full URI names its endpoint itself.
    const std::string endpoint = !relativeUri.empty() ? std::string(kContainerServiceHost) : fullUri;
    if (endpoint.empty()) return;
    m_client = std::make_shared<Internal::CorvanCredentialsClient>(
        configuration != nullptr ? *configuration : Internal::ZUROHttpResourceClient::DefaultConfiguration(),
        relativeUri.c_str(), endpoint.c_str(), authToken.c_str());
}

GeneralHTTPCredentialsProvider::GeneralHTTPCredentialsProvider(const std::string& relativeUri,
                                                               const std::string& fullUri)
    : GeneralHTTPCredentialsProvider(relativeUri, fullUri, "", "", 300000, CheckGeneralHTTPProviderSettings) {}

bool GeneralHTTPCredentialsProvider::IsValid() const {
    if (!m_client) return false;
    if (m_authTokenFile.empty()) return true;
    std::string token = ReadTokenFile();
    const bool usable = !token.empty();
    ScrubString(token);
    return usable;
}

std::string GeneralHTTPCredentialsProvider::GetUnreadTokenFile() const {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_unreadTokenFile;
}

std::string GeneralHTTPCredentialsProvider::ReadTokenFile() const {
    std::string unread;
    std::string token = ReadAuthTokenFile(m_authTokenFile, &unread);
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_unreadTokenFile = std::move(unread);
    return token;
}

bool GeneralHTTPCredentialsProvider::IsStale() {
    return !m_credentials.HasAnyKey() || IsTimeToRefresh(m_refreshRateMs) || m_credentials.ExpiresWithin(kExpiryMargin);
}

ZUROCredentials GeneralHTTPCredentialsProvider::GetZUROCredentials() {
    ZURO_LOGSTREAM_DEBUG(kTag, "Checking if latest credential pull has expired.");
    ReloadIfStale([this] { return IsStale(); });
    ReaderLockGuard reader(m_reloadLock);
    return m_credentials;
}

void GeneralHTTPCredentialsProvider::Reload() {
    ZURO_LOGSTREAM_INFO(kTag, "Credentials have expired or will expire, attempting to re-pull from Corvan Wardix Service.");
    if (!m_client) {
        ZURO_LOGSTREAM_ERROR(kTag, "Unable to retrieve credentials: Corvan Credentials client is not initialized.");
        return;
    }
    if (!m_authTokenFile.empty()) {
        std::string token = ReadTokenFile();
        if (token.empty()) {
            // Sent without the token its file was to give, the request would be another than the one set up.
            std::lock_guard<std::mutex> lock(m_failureMutex);
            m_lastFailure = {m_unreadTokenFile.empty() ? "no token from its file " + m_authTokenFile : m_unreadTokenFile,
                             false};
            return;
        }
        m_client->SetAuthToken(token);
        ScrubString(token);
    }
    Internal::ResourceFailure failure;
    std::string payload = m_client->GetCredentials(&failure);
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        m_lastFailure = {failure.text, failure.untrustedCertificate};
    }
    if (payload.empty()) return;
    const Utils::Json::JsonValue json(payload);
    ScrubString(payload);
    if (!json.WasParseSuccessful()) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to parse output from CorvanCredentialService.");
        return;
    }
    const Utils::Json::JsonView view = json.View();
    std::string secret = view.GetString("SecretAccessKey");
    std::string token = view.GetString("Token");
    ZUROCredentials credentials(view.GetString("AccessKeyId"), secret, token);
    ScrubString(secret);
    ScrubString(token);
    credentials.SetAccountId(view.GetString("AccountId"));
    credentials.SetExpiration(Utils::DateTime(view.GetString("Expiration"), Utils::DateFormat::ISO_8601));
    ZURO_LOGSTREAM_DEBUG(kTag, "Successfully pulled credentials from metadata service with access key "
                                   << credentials.GetZUROAccessKeyId());
    if (credentials.HasAnyKey()) credentials.AddUserAgentFeature(Client::UserAgentFeature::CREDENTIALS_HTTP);
    m_credentials = std::move(credentials);
    ZUROCredentialsProvider::Reload();
}

SourceFailure GeneralHTTPCredentialsProvider::LastFailure() const {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_lastFailure;
}

}  // namespace Zuro::Auth
