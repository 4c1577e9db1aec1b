#pragma once

#include "sdk/core/forgel/auth/auth_error.h"
#include "sdk/core/forgel/auth/auth_property_bag.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/event/event_message.h"
#include "sdk/core/utils/outcome/outcome.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

namespace forgel {

// The clock correction every signer carries; the request pipeline corrects through the request's own
// signing time instead, so this stays 0 unless a caller sets it.
class ZuroSignerCommon {
public:
    virtual ~ZuroSignerCommon() = default;
    virtual void setClockSkew(int64_t skewMillis) { m_clockSkewMillis.store(skewMillis); }
    virtual Zuro::Utils::DateTime getSigningTimestamp() const {
        return Zuro::Utils::DateTime::Now() + std::chrono::milliseconds(m_clockSkewMillis.load());
    }
    virtual int64_t getClockSkew() const { return m_clockSkewMillis.load(); }

private:
    std::atomic<int64_t> m_clockSkewMillis{0};
};

using SigningOutcome = Zuro::Utils::Outcome<std::shared_ptr<Zuro::Http::HttpRequest>, ForgelError>;
using EventMessageSigningOutcome = Zuro::Utils::Outcome<Zuro::Utils::Event::EventMessage, ForgelError>;

inline constexpr char kEventMessageRefusal[] =
    "Failed to sign with a signer that doesn't support signing event messages";

// Signs the requests of one auth scheme with the identity resolved for them. Signers are shared by every
// request of a client and never throw: a failure is an error outcome.
template <typename IDENTITY_T>
class ZuroSignerBase : public ZuroSignerCommon {
public:
    virtual SigningOutcome sign(std::shared_ptr<Zuro::Http::HttpRequest> request, const IDENTITY_T& identity,
                                AuthPropertyBag properties) = 0;
    virtual SigningOutcome presign(std::shared_ptr<Zuro::Http::HttpRequest> request, const IDENTITY_T& identity,
                                   AuthPropertyBag properties, const std::string& region,
                                   const std::string& serviceName, uint64_t expirationSeconds) = 0;
    virtual EventMessageSigningOutcome signEventMessage(Zuro::Utils::Event::EventMessage& message,
                                                        std::string& priorSignature, const IDENTITY_T& identity,
                                                        AuthPropertyBag properties) {
        (void)message;
        (void)priorSignature;
        (void)identity;
        (void)properties;
        return MakeAuthError(Zuro::Client::CoreErrors::AUTH_SCHEME_FAILURE, kEventMessageRefusal);
    }
};

}  // namespace forgel
