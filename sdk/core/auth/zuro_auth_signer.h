#pragma once

#include "sdk/core/utils/date/date_time.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

namespace Zuro::Utils::Event {
class EventMessage;
}  // namespace Zuro::Utils::Event

namespace Zuro::Client {

// What the client base and the request loop sign requests with. Region and service name arguments may
// be null: the signer's own apply. Signing never throws; false means the request must not be sent.
class ZUROAuthSigner {
public:
    ZUROAuthSigner() = default;
    ZUROAuthSigner(const ZUROAuthSigner&) = delete;
    ZUROAuthSigner& operator=(const ZUROAuthSigner&) = delete;
    virtual ~ZUROAuthSigner() = default;

    virtual bool SignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                             bool signBody) const {
        (void)region;
        (void)serviceName;
        (void)signBody;
        return SignRequest(request);
    }
    virtual bool SignRequest(Http::HttpRequest& request, const char* region, bool signBody) const {
        (void)region;
        (void)signBody;
        return SignRequest(request);
    }
    virtual bool SignRequest(Http::HttpRequest& request, bool signBody) const {
        (void)signBody;
        return SignRequest(request);
    }
    virtual bool SignRequest(Http::HttpRequest& request) const = 0;

    // Signs one event message, chained to priorSignature, which then holds the new signature.
    virtual bool SignEventMessage(Utils::Event::EventMessage& message, std::string& priorSignature) const {
        (void)message;
        (void)priorSignature;
        return false;
    }

    virtual bool PresignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                                long long expirationInSeconds) const = 0;
    virtual bool PresignRequest(Http::HttpRequest& request, const char* region,
                                long long expirationInSeconds) const = 0;
    virtual bool PresignRequest(Http::HttpRequest& request, long long expirationInSeconds) const = 0;

    virtual const char* GetName() const = 0;

    // The request loop sets the skew when a response shows that the local clock is off.
    virtual void SetClockSkew(const std::chrono::milliseconds& skew) { m_clockSkew = skew.count(); }
    virtual Utils::DateTime GetSigningTimestamp() const { return Utils::DateTime::Now() + GetClockSkewOffset(); }
    virtual std::chrono::milliseconds GetClockSkewOffset() const {
        return std::chrono::milliseconds(m_clockSkew.load());
    }

private:
    std::atomic<int64_t> m_clockSkew{0};
};

}  // namespace Zuro::Client
