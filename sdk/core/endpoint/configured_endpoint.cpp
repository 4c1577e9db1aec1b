#include "sdk/core/endpoint/configured_endpoint.h"

#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Endpoint {
namespace {

const char kTag[] = "EndpointResolver";
const char kIgnoreVariable[] = "ZURO_IGNORE_CONFIGURED_ENDPOINT_URLS";
const char kGlobalVariable[] = "ZURO_ENDPOINT_URL";

bool IsTrue(const std::string& text) {
    return !text.empty() && Utils::StringUtils::ConvertToBool(text.c_str());
}

}  // namespace

std::string ConfiguredEndpointServiceKey(const std::string& serviceName) {
    std::string key = Utils::StringUtils::ToUpper(serviceName);
    for (char& c : key) {
        if (c == ' ' || c == '-') c = '_';
    }
    return key;
}

std::string LookUpConfiguredEndpoint(const std::string& serviceName, const std::string& profileName) {
    const std::string serviceKey = ConfiguredEndpointServiceKey(serviceName);
    if (IsTrue(Environment::GetEnv(kIgnoreVariable))) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Configured endpoints ignored due to ZURO_IGNORE_CONFIGURED_ENDPOINT_URLS=true");
        return {};
    }
    const bool profileCached = !profileName.empty() && Config::HasConfigProfile(profileName);
    if (profileCached && IsTrue(Config::GetConfigProfile(profileName).GetValue("ignore_configured_endpoint_urls"))) {
        ZURO_LOGSTREAM_DEBUG(
            kTag,
            "Configured endpoints ignored due to ignore_configured_endpoint_urls=true in profile: " << profileName);
        return {};
    }
    const std::string serviceVariable = std::string(kGlobalVariable) + "_" + serviceKey;
    if (std::string value = Environment::GetEnv(serviceVariable.c_str()); !value.empty()) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Resolved configured endpoint from service-specific environment variable "
                                       << serviceVariable << " with URL: " << value);
        return value;
    }
    if (std::string value = Environment::GetEnv(kGlobalVariable); !value.empty()) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Resolved configured endpoint from global environment variable "
                                       << kGlobalVariable << " with URL: " << value);
        return value;
    }
    if (profileCached) {
        const Config::Profile profile = Config::GetConfigProfile(profileName);
        if (auto found = profile.servicesDefinition.endpoints.find(serviceKey);
            found != profile.servicesDefinition.endpoints.end() && !found->second.empty()) {
            ZURO_LOGSTREAM_DEBUG(kTag, "Resolved configured endpoint from service-specific profile setting for service "
                                           << serviceKey << " in profile " << profileName
                                           << " with URL: " << found->second);
            return found->second;
        }
        if (std::string url = profile.GetValue("endpoint_url"); !url.empty()) {
            ZURO_LOGSTREAM_DEBUG(kTag, "Resolved configured endpoint from global profile setting in profile "
                                           << profileName << " with URL: " << url);
            return url;
        }
        ZURO_LOGSTREAM_DEBUG(kTag, "No configured endpoint found for service: " << serviceName);
        return {};
    }
    ZURO_LOGSTREAM_DEBUG(kTag, "No configured endpoint found - no profile available or profile not cached");
    return {};
}

}  // namespace Zuro::Endpoint
