#pragma once

#include "sdk/core/utils/date/date_time.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace forgel {

// Whatever a signer proves the caller's identity with.
class ZuroIdentity {
public:
    virtual ~ZuroIdentity() = default;
    virtual std::optional<Zuro::Utils::DateTime> expiration() const { return std::nullopt; }
    virtual std::optional<std::string> accountId() const { return std::nullopt; }
    // Business-metric ids that the request's user agent reports for this identity.
    virtual std::set<int32_t> businessMetrics() const { return {}; }
};

// An identity made of access keys. An engaged but empty session token differs from none: the signers keep
// the distinction when they build credentials.
class ZuroCredentialIdentityBase : public ZuroIdentity {
public:
    virtual std::string accessKeyId() const = 0;
    virtual std::string secretAccessKey() const = 0;
    virtual std::optional<std::string> sessionToken() const = 0;
};

}  // namespace forgel
