#pragma once

#include <memory>
#include <string>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}

// The key under which connections share process-wide answers: the region, endpoint override and work group,
// then either the studio coordinates or the identity of the provider's credentials. It holds no secret.
// Asking the provider may sign in; its failures propagate.
std::string BuildConnectionCacheKey(ConnectionSettings& settings,
                                    Zuro::Auth::ZUROCredentialsProvider* credentials_provider);
