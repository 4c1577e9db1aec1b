#pragma once

#include "src/lib/service_clients/strova_client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

// The object-storage calls through the SDK's object-storage client built from the connection's settings (its
// region, StrovaEndpointOverride, TLS and proxy settings) and credentials. One SDK client serves every API the
// returned maker makes, so the parallel reads of a result share its connections and express sessions.
std::function<std::unique_ptr<IStrovaObjectApi>()> MakeStrovaObjectApiMaker(
    const ConnectionSettings& settings, std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials);

// The refusal of a reply whose "content-length" is missing or not a plain byte count: such an object would be
// taken for an empty or a shorter one. None when the text is a valid length.
std::optional<StrovaServiceError> InvalidContentLength(const std::optional<std::string>& text, int32_t status);
