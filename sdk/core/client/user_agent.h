#pragma once

#include "sdk/core/client/user_agent_feature.h"

#include <string>
#include <string_view>

namespace Zuro::Client {

class ClientConfiguration;

// The token with every character a header token may not hold replaced: a space by "_", anything else
// outside the token characters (and every byte of 128 or more) by "-"; cut to its first 256 bytes.
std::string SanitizeUserAgentToken(std::string_view text);
// The same for a text that may be missing, which cleans to the empty text.
std::string SanitizeUserAgentToken(const char* text);

// The one-line user agent of requests built outside a service client; the configuration (which may be
// absent) can override it whole.
std::string ComputeUserAgentString(const ClientConfiguration* configuration);

// What a service client says about itself in the "user-agent" header of each of its requests. Built once
// per client; afterwards only its API name changes, while the client is being constructed, so requests
// read it without a lock.
class UserAgent {
public:
    UserAgent(const ClientConfiguration& configuration, const std::string& retryStrategyName,
              const std::string& apiName);

    // The header value for one request with the features that request used; the configuration's own user
    // agent, when it has one, unchanged.
    std::string BuildHeaderValue(const UserAgentFeatureSet& requestFeatures) const;
    // The credentials layer's name for the same text.
    std::string ComposeText(const UserAgentFeatureSet& requestFeatures) const {
        return BuildHeaderValue(requestFeatures);
    }

    const std::string& GetApiName() const { return m_apiName; }
    void SetApiName(const std::string& apiName) { m_apiName = apiName; }

private:
    std::string m_sdkVersion;
    std::string m_apiName;
    std::string m_crtVersion;
    std::string m_osVersion;
    std::string m_arch;
    std::string m_languageStandard;
    std::string m_compilerVersion;
    std::string m_retryStrategyName;
    std::string m_executionEnvironment;
    std::string m_appId;
    std::string m_customUserAgent;
    // The client's own features (its account-id endpoint mode); a request's features are never kept here.
    UserAgentFeatureSet m_features;
};

}  // namespace Zuro::Client
