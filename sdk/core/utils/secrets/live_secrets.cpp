#include "sdk/core/utils/secrets/live_secrets.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Zuro::Utils::Secrets {
namespace {

constexpr const char* kMask = "*****";

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Each live value with the number of guards holding it.
std::map<std::string, int>& Registry() {
    static std::map<std::string, int>* registry = new std::map<std::string, int>();
    return *registry;
}

}  // namespace

LiveSecret::LiveSecret(std::string value) : value_(std::move(value)) {
    if (value_.empty()) return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    ++Registry()[value_];
}

LiveSecret::~LiveSecret() {
    Release();
}

LiveSecret::LiveSecret(LiveSecret&& other) noexcept : value_(std::exchange(other.value_, std::string())) {}

LiveSecret& LiveSecret::operator=(LiveSecret&& other) noexcept {
    if (this != &other) {
        Release();
        value_ = std::exchange(other.value_, std::string());
    }
    return *this;
}

void LiveSecret::Release() noexcept {
    if (value_.empty()) return;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        auto entry = Registry().find(value_);
        if (entry != Registry().end() && --entry->second == 0) Registry().erase(entry);
    }
    std::fill(value_.begin(), value_.end(), '\0');
    value_.clear();
}

std::string Masked(std::string text) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<const std::string*> values;
    for (const auto& entry : Registry()) values.push_back(&entry.first);
    std::stable_sort(values.begin(), values.end(),
                     [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* value : values) {
        for (std::size_t at = text.find(*value); at != std::string::npos; at = text.find(*value, at)) {
            text.replace(at, value->size(), kMask);
            at += 5;
        }
    }
    return text;
}

}  // namespace Zuro::Utils::Secrets
