#pragma once

#include <memory>
#include <string>

namespace Zuro::Internal {

// The instance-metadata client as the client core sees it: the region of the instance the process runs on.
class KalderMetadataClient {
public:
    virtual ~KalderMetadataClient() = default;
    // "" when the service cannot be reached or answers nothing.
    virtual std::string GetCurrentRegion() const = 0;
    virtual void SetEndpoint(const std::string& endpoint) = 0;
};

// The process-wide client; empty until one is created or installed and after it is released.
std::shared_ptr<KalderMetadataClient> GetKalderMetadataClient();
void SetKalderMetadataClient(const std::shared_ptr<KalderMetadataClient>& client);
// Creates the process-wide client over the resolved endpoint when none exists; keeps an existing one.
void InitKalderMetadataClient();
void CleanupKalderMetadataClient();

// ZURO_KALDER_METADATA_SERVICE_ENDPOINT as given, else the service's address for
// ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE (IPv4 when unset); "" for an unknown mode, which is logged.
std::string ResolveKalderMetadataEndpoint();

}  // namespace Zuro::Internal
