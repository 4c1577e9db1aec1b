#pragma once

#include "sdk/core/client/client_configuration.h"

#include <memory>
#include <string>

namespace Zuro::Auth {
class ZUROCredentials;
}  // namespace Zuro::Auth

namespace Zuro::Http {
class HttpClient;
}  // namespace Zuro::Http

// Trades a portal access token of a studio user, for one data-governance domain, for temporary credentials
// of the domain's execution role.
class AvenorRedeemTokenClient {
public:
    virtual ~AvenorRedeemTokenClient() = default;
    virtual Zuro::Auth::ZUROCredentials RedeemAccessToken(const std::string& access_token) = 0;
};

// The redeem call: an unsigned POST of {"domainId", "accessToken"} (both JSON strings, whatever they hold) to
// "/avenor/redeem-token" on the data-governance endpoint; the token in the body is the call's only proof, so
// the request follows no redirect. Errors are SqlExceptions (HY000): the identity-provider send's texts for
// the transport and the status, "[LORVIK_REDEEM] " texts for an answer without usable keys. A 401 (the token
// is no longer accepted) is an AvenorTokenRefusedError with the same text.
class AvenorRedeemTokenClientImpl final : public AvenorRedeemTokenClient {
public:
    // Copies everything; sends nothing yet.
    AvenorRedeemTokenClientImpl(std::string domain_id, std::string region,
                                const Zuro::Client::ClientConfiguration& configuration, std::string endpoint_override);
    ~AvenorRedeemTokenClientImpl() override;

    // The domain execution-role credentials, with no expiry of their own (the answer's is not read).
    Zuro::Auth::ZUROCredentials RedeemAccessToken(const std::string& access_token) override;

    // The override followed directly by "/avenor/redeem-token", else the service's regional endpoint's.
    std::string BuildEndpointUrl() const;

private:
    std::string domain_id_;
    std::string region_;
    std::string endpoint_override_;
    Zuro::Client::ClientConfiguration configuration_;
    // Made on the first call and kept for the object's later calls.
    std::shared_ptr<Zuro::Http::HttpClient> http_client_;
};
