#include "sdk/core/endpoint/host_validation.h"

#include "runtime/wrapper/host_utils.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Endpoint {
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsHostLabel(const std::string& label) {
    if (label.empty() || label.size() > 63) return false;
    if (!IsAsciiAlnum(label.front()) || !IsAsciiAlnum(label.back())) return false;
    for (char c : label) {
        if (!IsAsciiAlnum(c) && c != '-') return false;
    }
    return true;
}

bool IsValidHost(const std::string& host) {
    const std::vector<std::string> labels = Utils::StringUtils::Split(host, '.');
    if (labels.empty()) return false;
    bool allLabelsValid = true;
    for (const std::string& label : labels) {
        if (!IsHostLabel(label)) {
            allLabelsValid = false;
            break;
        }
    }
    return allLabelsValid || Crt::IsValidIpv6(host, false);
}

}  // namespace Zuro::Endpoint
