/*
 * Builds a throwaway request, has the chosen signer presign it in place, and returns the address
 * the request then carries.
 */
#include "sdk/core/auth/zuro_url_presigner.h"

#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/auth/zuro_auth_signer_provider.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"

namespace Zuro::Client {

std::string ZUROUrlPresigner::GeneratePresignedUrl(
    const Http::URI& uri, Http::HttpMethod method, const char* region, const char* serviceName, const char* signerName,
    const std::map<std::string, std::string>& customizedHeaders, long long expirationInSeconds,
    const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters) const {
    const std::shared_ptr<Http::HttpRequest> request =
        Http::CreateHttpRequest(uri, method, Utils::Stream::ResponseStreamFactory());
    // An empty result covers all three failures, no request, no signer and a refused presign, so
    // callers cannot tell them apart.
    if (!request) return {};
    request->SetServiceSpecificParameters(serviceSpecificParameters);
    // Headers go on before PresignRequest so that the signer can see them; one added later could
    // not be part of the signature.
    for (const auto& [name, value] : customizedHeaders) request->SetHeaderValue(name, value);

    const std::shared_ptr<ZUROAuthSigner> signer =
        m_signerProvider.GetSigner(signerName != nullptr ? signerName : SIGV4_SIGNER);
    if (!signer) return {};
    if (!signer->PresignRequest(*request, region, serviceName, expirationInSeconds)) return {};
    return request->GetUri().GetURIString(true);
}

}  // namespace Zuro::Client
