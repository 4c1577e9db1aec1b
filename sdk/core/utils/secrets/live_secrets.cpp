#include "sdk/core/utils/secrets/live_secrets.h"

#include "runtime/common/secret_registry.h"
#include "runtime/common/secure_zero.h"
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

// Empties a text that held a secret, wiping all of its storage: a short text lives inside the string itself,
// and a string moved from keeps every byte of it but the first.
void WipeText(std::string& text) noexcept {
    zuro_secure_zero(text.data(), text.capacity());
    text.clear();
}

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
    WipeText(value);
    if (value_.empty()) return;
    if (zuro_secret_register_as(value_.data(), value_.size(), RegistryFlagsOf(kind_)) != 0) {
        WipeText(value_);
        throw std::bad_alloc();
    }
}

LiveSecret::~LiveSecret() {
    Release();
}

LiveSecret::LiveSecret(LiveSecret&& other) noexcept : value_(std::move(other.value_)), kind_(other.kind_) {
    WipeText(other.value_);
}

LiveSecret& LiveSecret::operator=(LiveSecret&& other) noexcept {
    if (this != &other) {
        Release();
        WipeText(value_);
        value_ = std::move(other.value_);
        WipeText(other.value_);
        kind_ = other.kind_;
    }
    return *this;
}

void LiveSecret::Release() noexcept {
    if (value_.empty()) return;
    zuro_secret_release_as(value_.data(), value_.size(), RegistryFlagsOf(kind_));
    WipeText(value_);
    ForgetMatcher();
}

MaskedText MaskSecrets(std::string_view text, const std::vector<std::string>& also) {
    return MatcherFor(also)->Mask(text);
}

bool AnyLive() noexcept {
    return zuro_secrets_any_live();
}

MaskedText MaskSecretsInFirst(std::string_view text, std::size_t bytes, const std::vector<std::string>& also) {
    const std::shared_ptr<const SecretMatcher> matcher = MatcherFor(also);
    // Read as far past the part of the text that gives the part kept as a secret begun in it may reach: further
    // each time masks shortened what was read (a character cut at the end of what is read counts as bytes,
    // and stands past that part).
    std::size_t length = bytes + matcher->Reach() + 4;
    for (;;) {
        if (length >= text.size()) return matcher->Mask(text);
        std::size_t kept_from = 0;
        MaskedText masked = matcher->Mask(text.substr(0, length), bytes + 4, &kept_from);
        if (kept_from + matcher->Reach() + 4 <= length) return masked;
        WipeText(masked.text);
        length = std::max(2 * length, kept_from + matcher->Reach() + 4);
    }
}

std::string Masked(std::string text) {
    if (!AnyLive()) return text;
    MaskedText masked = MaskSecrets(text);
    WipeText(text);
    if (masked.short_secret_stands_alone) {
        WipeText(masked.text);
        return kLeftOutForShortSecret;
    }
    return std::move(masked.text);
}

void MaskTail(std::string& line, std::size_t from) {
    if (!AnyLive()) return;
    MaskedText masked = MaskSecrets(std::string_view(line).substr(std::min(from, line.size())));
    const std::size_t header = std::min(from, line.size());
    zuro_secure_zero(line.data() + header, line.size() - header);
    line.resize(header);
    if (masked.short_secret_stands_alone) {
        line += kLeftOutForShortSecret;
    } else {
        line += masked.text;
    }
    WipeText(masked.text);
}

}  // namespace Zuro::Utils::Secrets
