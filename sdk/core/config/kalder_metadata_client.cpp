#include "sdk/core/config/kalder_metadata_client.h"

#include <mutex>

namespace Zuro::Internal {
namespace {

std::mutex g_clientMutex;
std::shared_ptr<KalderMetadataClient> g_client;

}  // namespace

std::shared_ptr<KalderMetadataClient> GetKalderMetadataClient() {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    return g_client;
}

void SetKalderMetadataClient(const std::shared_ptr<KalderMetadataClient>& client) {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    g_client = client;
}

void CleanupKalderMetadataClient() {
    SetKalderMetadataClient(nullptr);
}

}  // namespace Zuro::Internal
