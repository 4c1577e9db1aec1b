/*
 * Maps user agent features to short codes and adds the codes of credential features to a request's
 * existing User-Agent header. The header is split at spaces, its first token starting with "m/" is
 * extended, and the tokens are joined again. Each early return leaves the header untouched.
 */
#include "sdk/core/client/business_metrics.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <array>
#include <vector>

namespace Zuro::Client {
namespace {

constexpr char kSignerLogTag[] = "ZUROAuthV4Signer";

// The position is the feature's numeric value, so entries must not be reordered: value 21 gives
// "g".
constexpr std::array<const char*, 40> kCodes = {
    "D", "E", "F", "G", "H", "I", "J", "U", "V", "W", "X", "Y",  "Z", "a", "b",  "c",  "P",  "Q",  "R", "T",
    "L", "g", "n", "v", "0", "i", "q", "z", "s", "u", "p", "AD", "M", "3", "AF", "AH", "AG", "AI", "C", "B",
};

}  // namespace

std::string BusinessMetricCode(UserAgentFeature feature) {
    // A negative value turns into a huge index, so the single bounds check below rejects it as
    // well.
    const auto index = static_cast<std::size_t>(static_cast<int32_t>(feature));
    if (index < kCodes.size()) return kCodes[index];
    ZURO_LOGSTREAM_ERROR("UserAgent", "business metric mapping not found for feature");
    return {};
}

void UpdateUserAgentWithCredentialFeatures(Http::HttpRequest& request, const UserAgentFeatureSet& features) {
    if (!request.HasHeader(Http::USER_AGENT_HEADER)) {
        ZURO_LOGSTREAM_DEBUG(kSignerLogTag,
                             "Request does not have User-Agent header, skipping credential feature update");
        return;
    }
    std::vector<std::string> tokens = Utils::StringUtils::Split(request.GetHeaderValue(Http::USER_AGENT_HEADER), ' ');
    auto metrics = tokens.end();
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        // Only a token's start counts; "app/my-m/app" does not match.
        if (it->size() >= 2 && it->compare(0, 2, "m/") == 0) {
            metrics = it;
            break;
        }
    }
    if (metrics == tokens.end()) {
        ZURO_LOGSTREAM_DEBUG(kSignerLogTag,
                             "Custom User-Agent detected (no m/ prefix), skipping credential feature update");
        return;
    }
    // Without this return an empty set would still append a bare comma.
    if (features.empty()) {
        ZURO_LOGSTREAM_DEBUG(kSignerLogTag, "No credential features to add to User-Agent");
        return;
    }
    std::vector<std::string> codes;
    for (UserAgentFeature feature : features) codes.push_back(BusinessMetricCode(feature));
    *metrics += "," + Utils::StringUtils::Join(',', codes);
    request.SetHeaderValue(Http::USER_AGENT_HEADER, Utils::StringUtils::Join(' ', tokens));
}

}  // namespace Zuro::Client
