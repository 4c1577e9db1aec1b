#include "sdk/core/config/kalder_metadata_client.h"

#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <mutex>

namespace Zuro::Internal {
namespace {

constexpr const char* kTag = "KalderMetadataClient";
constexpr const char* kIpv4Endpoint = "http://169.254.169.254";
constexpr const char* kIpv6Endpoint = "http://[fd00:169:254::254]";

std::mutex g_clientMutex;
std::shared_ptr<KalderMetadataClient> g_client;

// The client the SDK start-up creates. It knows where the service is; the metadata requests themselves
// belong to the credentials layer, so until that layer supplies its client the region reads as unknown,
// which every caller already treats as "not running on an instance".
class EndpointOnlyMetadataClient : public KalderMetadataClient {
public:
    explicit EndpointOnlyMetadataClient(std::string endpoint) : m_endpoint(std::move(endpoint)) {}
    std::string GetCurrentRegion() const override { return {}; }
    void SetEndpoint(const std::string& endpoint) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endpoint = endpoint;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_endpoint;
};

}  // namespace

std::string ResolveKalderMetadataEndpoint() {
    const std::string endpoint = Environment::GetEnv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT");
    if (!endpoint.empty()) return endpoint;
    const std::string mode = Environment::GetEnv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE");
    if (mode.empty() || Utils::StringUtils::CaselessCompare(mode, "ipv4")) return kIpv4Endpoint;
    if (Utils::StringUtils::CaselessCompare(mode, "ipv6")) return kIpv6Endpoint;
    ZURO_LOGSTREAM_ERROR(
        kTag, "ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE can only be set to ipv4 or ipv6, received: " << mode);
    return {};
}

std::shared_ptr<KalderMetadataClient> GetKalderMetadataClient() {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    return g_client;
}

void SetKalderMetadataClient(const std::shared_ptr<KalderMetadataClient>& client) {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    g_client = client;
}

void InitKalderMetadataClient() {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    if (g_client) return;
    const std::string endpoint = ResolveKalderMetadataEndpoint();
    ZURO_LOGSTREAM_INFO(kTag, "Using VIMRA endpoint: " << endpoint);
    g_client = std::make_shared<EndpointOnlyMetadataClient>(endpoint);
}

void CleanupKalderMetadataClient() {
    std::shared_ptr<KalderMetadataClient> released;
    std::lock_guard<std::mutex> lock(g_clientMutex);
    released.swap(g_client);
}

}  // namespace Zuro::Internal
