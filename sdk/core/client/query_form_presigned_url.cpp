/*
 * Builds a presigned GET URL in a fixed order: resolve the endpoint, move the form body into the
 * query string, make the request, sign it, and read the URL back. Each step needs the result of
 * the one before, and a failure at any of them ends in an empty string.
 */
#include "sdk/core/client/query_form_presigned_url.h"

#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/forgel/auth/auth_scheme_selection.h"
#include "sdk/core/forgel/auth/presign_endpoint_callback.h"
#include "sdk/core/forgel/xml/presigned_url_builders.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

namespace Zuro::Client {

std::string PresignQueryFormRequest(const ZUROClient& client,
                                    const std::shared_ptr<Endpoint::EndpointProviderBase<>>& endpointProvider,
                                    const VelarinSerializableWebServiceRequest& request, const std::string& region,
                                    const char* serviceName) {
    // The client's first auth scheme is SigV4; the presigned URL is signed with it whatever the request asks.
    const forgel::AuthSchemeOption option(forgel::kSigV4SchemeId);
    // Captures the provider and region by reference, so this resolver must not be kept beyond the
    // current call.
    const forgel::PresignEndpointResolver resolve = [&endpointProvider, &region](
                                                        const Endpoint::EndpointParameters& optionParameters) {
        // A missing provider becomes a failed outcome, so it takes the same path as an endpoint
        // that does not resolve.
        if (!endpointProvider) {
            return Endpoint::ResolveEndpointOutcome(ZUROError<CoreErrors>(
                CoreErrors::ENDPOINT_RESOLUTION_FAILURE, std::string(), "The client has no endpoint provider", 0));
        }
        // No region given: the configuration's, as for the client's operations.
        Endpoint::EndpointParameters parameters = optionParameters;
        // Works on a copy because the parameters arrive as const; the region is added after those
        // the auth option supplied.
        if (!region.empty()) parameters.emplace_back("Region", region, Endpoint::EndpointParameter::kOperationContext);
        return endpointProvider->ResolveEndpoint(parameters);
    };
    Http::URI uri;
    std::string signingRegion;
    std::string signingName;
    // Fills uri, signingRegion and signingName, which are used only once this has succeeded.
    if (!forgel::presignEndpointCallback(nullptr, resolve, region, serviceName, serviceName)(uri, signingRegion,
                                                                                             signingName, option)) {
        return {};
    }

    // Must come before signing: a SigV4 signature covers the query string, so parameters added
    // afterwards would make it invalid.
    forgel::client::PutPayloadInQuery(uri, request);
    const std::shared_ptr<Http::HttpRequest> httpRequest = forgel::client::MakePresignRequest(
        uri, Http::HttpMethod::HTTP_GET, {}, request.GetServiceSpecificParameters());
    if (!httpRequest) return {};

    // The signer is borrowed from the client and is not deleted here.
    const ZUROAuthSigner* signer = client.GetSignerByName(SIGV4_SIGNER);
    if (signer == nullptr) {
        ZURO_LOGSTREAM_ERROR(serviceName, "Presigned URL generating failed. Encountered error: "
                                              << forgel::kSchemeNotFound);
        return {};
    }
    // An empty scope region would make a URL that never verifies: the signer's own region stands in.
    if (!signer->PresignRequest(*httpRequest, signingRegion.empty() ? nullptr : signingRegion.c_str(),
                                signingName.c_str(), kQueryFormPresignSeconds)) {
        ZURO_LOGSTREAM_ERROR(serviceName, "Presigned URL generating failed. Encountered error: "
                                              << forgel::kUnknownSigningError);
        return {};
    }
    // Read from the request, not from the local uri, because it is the request that was handed to
    // the signer.
    return httpRequest->GetUri().GetURIString(true);
}

}  // namespace Zuro::Client
