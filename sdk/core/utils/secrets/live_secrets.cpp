#include "sdk/core/utils/secrets/live_secrets.h"

#include "runtime/common/secret_registry.h"
#include "sdk/core/utils/secrets/secret_matcher.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace Zuro::Utils::Secrets {
namespace {

int RegistryFlagsOf(SecretKind kind) {
    return kind == SecretKind::kAsAWord ? ZURO_SECRET_AS_A_WORD : 0;
}

// The matcher of the live secrets, built again once the set has changed: building costs as much as the
// secrets are long, a line only as much as it is long.
struct LiveMatcher {
    std::mutex lock;
    uint64_t generation = 0;  // the registry's, when the matcher was built
    std::shared_ptr<const SecretMatcher> matcher;
};

LiveMatcher& Cache() {
    // Never destroyed: a call still running when the process exits may log.
    static auto& cache = *new LiveMatcher();
    return cache;
}

struct Build {
    const std::vector<std::string>* also = nullptr;
    uint64_t generation = 0;
    std::shared_ptr<const SecretMatcher> matcher;
    std::exception_ptr failure;
};

// Runs under the registry's lock, which the views need; nothing may leave through the C frame above it.
int BuildUnderLock(const zuro_secret_view* values, std::size_t count, void* context) {
    auto& build = *static_cast<Build*>(context);
    try {
        std::vector<SoughtSecret> sought;
        for (const std::string& value : *build.also) sought.push_back({value, false});
        for (std::size_t i = 0; i < count; ++i) {
            sought.push_back({{values[i].bytes, values[i].length}, (values[i].flags & ZURO_SECRET_AS_A_WORD) != 0});
        }
        build.generation = zuro_secrets_generation();
        build.matcher = std::make_shared<const SecretMatcher>(sought);
        return 1;
    } catch (...) {
        build.failure = std::current_exception();
        return -1;
    }
}

std::shared_ptr<const SecretMatcher> MatcherFor(const std::vector<std::string>& also) {
    LiveMatcher& cache = Cache();
    if (also.empty()) {
        const std::lock_guard<std::mutex> lock(cache.lock);
        if (cache.matcher && cache.generation == zuro_secrets_generation()) return cache.matcher;
    }
    Build build;
    build.also = &also;
    if (zuro_secrets_visit(BuildUnderLock, &build) == 0) {
        // Nothing live: only the caller's own values.
        BuildUnderLock(nullptr, 0, &build);
    }
    if (build.failure) std::rethrow_exception(build.failure);
    if (also.empty()) {
        const std::lock_guard<std::mutex> lock(cache.lock);
        cache.generation = build.generation;
        cache.matcher = build.matcher;
    }
    return build.matcher;
}

// A released secret leaves no copy behind in the matcher: it is let go now (and wiped once the last line
// being masked with it is done), not at the next line.
void ForgetMatcher() noexcept {
    std::shared_ptr<const SecretMatcher> forgotten;
    LiveMatcher& cache = Cache();
    const std::lock_guard<std::mutex> lock(cache.lock);
    forgotten.swap(cache.matcher);
}

}  // namespace

LiveSecret::LiveSecret(std::string value, SecretKind kind) : value_(std::move(value)), kind_(kind) {
    if (value_.empty()) return;
    if (zuro_secret_register_as(value_.data(), value_.size(), RegistryFlagsOf(kind_)) != 0) {
        std::fill(value_.begin(), value_.end(), '\0');
        value_.clear();
        throw std::bad_alloc();
    }
}

LiveSecret::~LiveSecret() {
    Release();
}

LiveSecret::LiveSecret(LiveSecret&& other) noexcept
    : value_(std::exchange(other.value_, std::string())), kind_(other.kind_) {}

LiveSecret& LiveSecret::operator=(LiveSecret&& other) noexcept {
    if (this != &other) {
        Release();
        value_ = std::exchange(other.value_, std::string());
        kind_ = other.kind_;
    }
    return *this;
}

void LiveSecret::Release() noexcept {
    if (value_.empty()) return;
    zuro_secret_release_as(value_.data(), value_.size(), RegistryFlagsOf(kind_));
    std::fill(value_.begin(), value_.end(), '\0');
    value_.clear();
    ForgetMatcher();
}

MaskedText MaskSecrets(std::string_view text, const std::vector<std::string>& also) {
    return MatcherFor(also)->Mask(text);
}

bool AnyLive() noexcept {
    return zuro_secrets_any_live();
}

std::string Masked(std::string text) {
    if (!AnyLive()) return text;
    MaskedText masked = MaskSecrets(text);
    if (masked.short_secret_stands_alone) return kLeftOutForShortSecret;
    return std::move(masked.text);
}

void MaskTail(std::string& line, std::size_t from) {
    if (!AnyLive()) return;
    std::string tail = Masked(line.substr(from));
    line.resize(from);
    line += tail;
}

}  // namespace Zuro::Utils::Secrets
