#include "sdk/core/utils/secrets/live_secrets.h"

#include "compat/thread/fork_guarded_mutex.h"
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
// secrets are long, a line only as much as it is long. A leaf lock: under it a matcher is only handed out or
// replaced, never built (the registry's lock is taken after it is let go).
struct LiveMatcher {
    compat::thread::ForkGuardedMutex lock;
    uint64_t generation = 0;  // the registry's, when the matcher was built
    std::shared_ptr<const SecretMatcher> matcher;
};

LiveMatcher& Cache() {
    // Never destroyed: a call still running when the process exits may log.
    static auto& cache = *new LiveMatcher();
    return cache;
}

// The live values as the registry held them when they were copied.
struct Copied {
    uint64_t generation = 0;
    std::vector<std::string> values;
    std::vector<bool> as_a_word;
    std::exception_ptr failure;

    ~Copied() {
        for (std::string& value : values) WipeText(value);
    }
};

// Runs under the registry's lock, which the views need; nothing may leave through the C frame above it. Only
// the copies are made under it: the matcher is built from them after, while secrets come and go.
int CopyUnderLock(const zuro_secret_view* views, std::size_t count, void* context) {
    auto& copied = *static_cast<Copied*>(context);
    try {
        copied.generation = zuro_secrets_generation();
        // Each copy made to its size, and the list to its length: nothing grows and leaves a copy behind.
        copied.values.reserve(count);
        copied.as_a_word.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            copied.values.emplace_back(views[i].bytes, views[i].length);
            copied.as_a_word.push_back((views[i].flags & ZURO_SECRET_AS_A_WORD) != 0);
        }
        return 1;
    } catch (...) {
        copied.failure = std::current_exception();
        return -1;
    }
}

std::shared_ptr<const SecretMatcher> LiveMatcherNow() {
    LiveMatcher& cache = Cache();
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(cache.lock);
        if (cache.matcher && cache.generation == zuro_secrets_generation()) return cache.matcher;
    }
    Copied copied;
    copied.generation = zuro_secrets_generation();
    zuro_secrets_visit(CopyUnderLock, &copied);
    if (copied.failure) std::rethrow_exception(copied.failure);
    std::vector<SoughtSecret> sought;
    sought.reserve(copied.values.size());
    for (std::size_t i = 0; i < copied.values.size(); ++i) sought.push_back({copied.values[i], copied.as_a_word[i]});
    auto matcher = std::make_shared<const SecretMatcher>(sought);
    const std::lock_guard<compat::thread::ForkGuardedMutex> lock(cache.lock);
    // A matcher of a set that has changed since is not kept: the next line builds one of the set it meets.
    if (copied.generation == zuro_secrets_generation()) {
        cache.generation = copied.generation;
        cache.matcher = matcher;
    }
    return matcher;
}

// The caller's own values, beside the live ones.
std::shared_ptr<const SecretMatcher> MatcherOf(const std::vector<std::string>& values) {
    std::vector<SoughtSecret> sought;
    sought.reserve(values.size());
    for (const std::string& value : values) sought.push_back({value, false});
    return std::make_shared<const SecretMatcher>(sought);
}

// A released secret leaves no copy behind in the matcher: it is let go now (and wiped once the last line
// being masked with it is done), not at the next line.
void ForgetMatcher() noexcept {
    std::shared_ptr<const SecretMatcher> forgotten;
    LiveMatcher& cache = Cache();
    const std::lock_guard<compat::thread::ForkGuardedMutex> lock(cache.lock);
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
    const std::shared_ptr<const SecretMatcher> live = LiveMatcherNow();
    if (also.empty()) return live->Mask(text);
    const std::shared_ptr<const SecretMatcher> own = MatcherOf(also);
    return SecretMatcher::MaskWithAll(text, {live.get(), own.get()});
}

MaskedText MaskSecretsInFirst(std::string_view text, std::size_t bytes, const std::vector<std::string>& also) {
    const std::shared_ptr<const SecretMatcher> live = LiveMatcherNow();
    const std::shared_ptr<const SecretMatcher> own = MatcherOf(also);
    const std::size_t reach = std::max(live->Reach(), own->Reach());
    // Read as far past the part of the text that gives the part kept as a secret begun in it may reach: further
    // each time masks shortened what was read (a character cut at the end of what is read counts as bytes,
    // and stands past that part).
    std::size_t length = bytes + reach + 4;
    for (;;) {
        if (length >= text.size()) return SecretMatcher::MaskWithAll(text, {live.get(), own.get()});
        std::size_t kept_from = 0;
        MaskedText masked =
            SecretMatcher::MaskWithAll(text.substr(0, length), {live.get(), own.get()}, bytes + 4, &kept_from);
        if (kept_from + reach + 4 <= length) return masked;
        WipeText(masked.text);
        length = std::max(2 * length, kept_from + reach + 4);
    }
}

bool AnyLive() noexcept {
    return zuro_secrets_any_live();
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
