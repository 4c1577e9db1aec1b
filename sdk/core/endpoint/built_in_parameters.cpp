#include "sdk/core/endpoint/built_in_parameters.h"

#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/endpoint/configured_endpoint.h"
#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <algorithm>
#include <utility>

namespace Zuro::Endpoint {
namespace {

const char kTag[] = "EndpointBuiltInParameters";
const char kFipsPrefix[] = "fips-";
const char kFipsSuffix[] = "-fips";
constexpr size_t kFipsMarkerLength = 5;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string_view end(suffix);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void BuiltInParameters::ApplyClientConfiguration(const Client::ClientConfiguration& config,
                                                 const std::string& serviceName) {
    ApplyClientConfiguration(Client::GenericClientConfiguration(config), serviceName);
}

void BuiltInParameters::ApplyClientConfiguration(const Client::ClientConfiguration& config) {
    ApplyClientConfiguration(config, std::string());
}

void BuiltInParameters::ApplyClientConfiguration(const Client::GenericClientConfiguration& config) {
    ApplyClientConfiguration(config, std::string());
}

void BuiltInParameters::ApplyClientConfiguration(const Client::GenericClientConfiguration& config,
                                                 const std::string& serviceName) {
    bool forceFips = false;
    const std::string& region = config.region;
    if (!region.empty()) {
        if (!IsHostLabel(region)) {
            ZURO_LOGSTREAM_ERROR(kTag, "Invalid region name: " << region);
        } else if (StartsWith(region, kFipsPrefix)) {
            PutStringParameter("Region", region.substr(kFipsMarkerLength));
            forceFips = true;
        } else if (EndsWith(region, kFipsSuffix)) {
            PutStringParameter("Region", region.substr(0, region.size() - kFipsMarkerLength));
            forceFips = true;
        } else {
            PutStringParameter("Region", region);
        }
    }
    PutBooleanParameter("UseFIPS", config.useFips || forceFips);
    PutBooleanParameter("UseDualStack", config.useDualStack);

    if (!config.endpointOverride.empty()) {
        OverrideEndpoint(config.endpointOverride, config.scheme);
        if (region.empty()) {
            ZURO_LOGSTREAM_WARN(kTag,
                                "Endpoint is overridden but region is not set. Region is required by many endpoint "
                                "rule sets to resolve the endpoint. And it is required to compute an zuro signature.");
            PutStringParameter("Region", "region-not-set");
        }
        return;
    }
    if (serviceName.empty()) return;
    const std::string configured = LookUpConfiguredEndpoint(serviceName, config.profileName);
    if (!configured.empty()) OverrideEndpoint(configured, config.scheme);
}

void BuiltInParameters::OverrideEndpoint(const std::string& endpoint, Http::Scheme scheme) {
    if (StartsWith(endpoint, "http://") || StartsWith(endpoint, "https://")) {
        PutStringParameter("Endpoint", endpoint);
    } else {
        PutStringParameter("Endpoint", std::string(Http::SchemeMapper::ToString(scheme)) + "://" + endpoint);
    }
}

void BuiltInParameters::PutParameter(EndpointParameter parameter) {
    const std::string& name = parameter.GetName();
    m_params.erase(std::remove_if(m_params.begin(), m_params.end(),
                                  [&name](const EndpointParameter& existing) { return existing.GetName() == name; }),
                   m_params.end());
    m_params.push_back(std::move(parameter));
}

void BuiltInParameters::PutStringParameter(std::string name, std::string value) {
    PutParameter(EndpointParameter(std::move(name), std::move(value), EndpointParameter::kBuiltIn));
}

void BuiltInParameters::PutBooleanParameter(std::string name, bool value) {
    PutParameter(EndpointParameter(std::move(name), value, EndpointParameter::kBuiltIn));
}

}  // namespace Zuro::Endpoint
