#include "sdk/core/forgel/auth/presign_endpoint_callback.h"

#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace forgel {

PresignEndpointCallback presignEndpointCallback(
    std::shared_ptr<const std::map<std::string, std::string>> callerParameters, PresignEndpointResolver resolveEndpoint,
    std::string defaultRegion, std::string defaultServiceName, std::string logTag) {
    return [callerParameters = std::move(callerParameters), resolveEndpoint = std::move(resolveEndpoint),
            defaultRegion = std::move(defaultRegion), defaultServiceName = std::move(defaultServiceName),
            logTag = std::move(logTag)](Zuro::Http::URI& uri, std::string& signingRegion, std::string& serviceName,
                                        const AuthSchemeOption& option) {
        Zuro::Endpoint::EndpointParameters parameters = option.endpointParams();
        if (callerParameters) {
            const auto bucket = callerParameters->find("bucketName");
            if (bucket != callerParameters->end()) {
                parameters.emplace_back("Bucket", bucket->second, Zuro::Endpoint::EndpointParameter::kNotSet);
            }
        }
        if (!resolveEndpoint) return false;
        const Zuro::Endpoint::ResolveEndpointOutcome resolved = resolveEndpoint(parameters);
        if (!resolved.IsSuccess()) {
            ZURO_LOGSTREAM_ERROR(logTag.c_str(), "Presigned URL generating failed. Encountered error: "
                                                     << resolved.GetError().GetMessage());
            return false;
        }
        const Zuro::Endpoint::ZUROEndpoint& endpoint = resolved.GetResult();
        uri = endpoint.AccessURI();
        signingRegion = defaultRegion;
        serviceName = defaultServiceName;
        if (const auto& attributes = endpoint.GetAttributes()) {
            const auto& authScheme = attributes->authScheme;
            if (authScheme.GetSigningRegion()) signingRegion = *authScheme.GetSigningRegion();
            if (authScheme.GetSigningRegionSet()) signingRegion = *authScheme.GetSigningRegionSet();
            if (authScheme.GetSigningName()) serviceName = *authScheme.GetSigningName();
        }
        return true;
    };
}

}  // namespace forgel
