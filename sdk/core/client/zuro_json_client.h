#pragma once

#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/client/zuro_client.h"

namespace Zuro::Client {

// The base of the clients of JSON services (JSON 1.1 and REST-JSON): replies are parsed into JSON values and
// error bodies read by the client's JSON error marshaller.
class ZUROJsonClient : public ZUROClient {
public:
    using ZUROClient::ZUROClient;

    JsonOutcome MakeRequest(const Http::URI& uri, const VelarinWebServiceRequest& request,
                            Http::HttpMethod method = Http::HttpMethod::HTTP_POST,
                            const char* signerName = SIGV4_SIGNER, const char* signerRegionOverride = nullptr,
                            const char* signerServiceNameOverride = nullptr) const;

    // A reply without body is an empty value with status 200; a body that is not JSON is a failure.
    JsonOutcome ParseJsonOutcome(HttpResponseOutcome&& httpOutcome, const std::string& requestName) const;

protected:
    ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const override;
    virtual ZUROError<CoreErrors> BuildJsonParseError() const;
    virtual const char* GetLogTag() const { return "ZUROJsonClient"; }
};

}  // namespace Zuro::Client
