#pragma once

#include "src/lib/strova_client.h"

#include <functional>
#include <memory>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

// The object-storage calls through the SDK's object-storage client built from the connection's settings (its
// region, StrovaEndpointOverride, TLS and proxy settings) and credentials. One SDK client serves every API the
// returned maker makes, so the parallel reads of a result share its connections and express sessions.
std::function<std::unique_ptr<IStrovaObjectApi>()> MakeStrovaObjectApiMaker(
    const ConnectionSettings& settings, std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials);
