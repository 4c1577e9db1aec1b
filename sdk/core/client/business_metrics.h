#pragma once

#include "sdk/core/client/user_agent_feature.h"

#include <string>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

namespace Zuro::Client {

// The short code that stands for a feature in the user agent's "m/" token; empty (logged) for an id
// without one.
std::string BusinessMetricCode(UserAgentFeature feature);

// Appends the codes of the credentials' features to the "m/" token of the request's user agent. A header
// without that token (set by the application) is left as it is.
void UpdateUserAgentWithCredentialFeatures(Http::HttpRequest& request, const UserAgentFeatureSet& features);

}  // namespace Zuro::Client
