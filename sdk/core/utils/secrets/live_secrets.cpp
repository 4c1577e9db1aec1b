#include "sdk/core/utils/secrets/live_secrets.h"

#include "runtime/common/secret_registry.h"
#include "sdk/core/utils/secrets/secret_spelling.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <utility>

namespace Zuro::Utils::Secrets {
namespace {

// BeginsAnEscape for every byte, looked up at every byte of a text.
const std::array<bool, 256>& EscapeStarts() {
    static const std::array<bool, 256> starts = [] {
        std::array<bool, 256> table{};
        for (int byte = 0; byte < 256; ++byte) table[byte] = BeginsAnEscape(static_cast<char>(byte));
        return table;
    }();
    return starts;
}

class Masker {
public:
    explicit Masker(const std::vector<std::string_view>& secrets) : may_begin_(EscapeStarts()) {
        for (std::string_view secret : secrets) {
            if (secret.empty()) continue;
            const bool too_short = CharacterCount(secret, kShortestMaskableSecret) < kShortestMaskableSecret;
            (too_short ? short_ : maskable_).push_back(secret);
            may_begin_[static_cast<unsigned char>(secret.front())] = true;
        }
    }

    // Every stretch that spells a secret is found, where it begins inside another one too, and each run of
    // overlapping or touching stretches becomes one mask: masking the first stretch found and reading on
    // after it would leave the rest of a secret that began inside it ("a pass" of "a passphrase").
    MaskedText Mask(std::string_view text) const {
        MaskedText masked;
        masked.text.reserve(text.size());
        std::size_t copied = 0;  // text before this is in masked.text
        std::size_t run_begin = 0;
        std::size_t run_end = 0;  // the run being masked is [run_begin, run_end); empty when equal
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if (!may_begin_[byte]) continue;
            // Only a secret that begins with this byte as typed, or any secret at an escape, is compared.
            std::size_t longest = 0;
            for (std::string_view secret : maskable_) {
                if (escapes_[byte] || secret.front() == text[at]) {
                    longest = std::max(longest, SpelledLengthAt(text, at, secret));
                }
            }
            if (longest == 0) {
                if (at >= run_end) NoteShortSecretsAt(text, at, masked);
                continue;
            }
            if (at > run_end || run_begin == run_end) {
                if (run_begin != run_end) {
                    masked.text += kMask;
                    copied = run_end;
                }
                masked.text.append(text.substr(copied, at - copied));
                run_begin = at;
                run_end = at + longest;
            } else {
                run_end = std::max(run_end, at + longest);
            }
        }
        if (run_begin != run_end) {
            masked.text += kMask;
            copied = run_end;
        }
        masked.text.append(text.substr(copied));
        return masked;
    }

private:
    void NoteShortSecretsAt(std::string_view text, std::size_t at, MaskedText& masked) const {
        if (masked.short_secret_stands_alone) return;
        const auto byte = static_cast<unsigned char>(text[at]);
        for (std::string_view secret : short_) {
            if (!escapes_[byte] && secret.front() != text[at]) continue;
            const std::size_t length = SpelledLengthAt(text, at, secret);
            if (length == 0) continue;
            masked.short_secret_anywhere = true;
            if (StandsAlone(text, at, at + length)) {
                masked.short_secret_stands_alone = true;
                return;
            }
        }
    }

    std::vector<std::string_view> maskable_;
    std::vector<std::string_view> short_;
    const std::array<bool, 256>& escapes_ = EscapeStarts();
    // The escapes' first bytes and the secrets' first bytes.
    std::array<bool, 256> may_begin_;
};

struct Visit {
    std::string_view text;
    const std::vector<std::string>* also;
    MaskedText result;
    std::exception_ptr failure;
};

// Runs under the registry's lock, which the views need; nothing may leave through the C frame above it.
int MaskUnderLock(const zuro_secret_view* values, std::size_t count, void* context) {
    auto& visit = *static_cast<Visit*>(context);
    try {
        std::vector<std::string_view> secrets(visit.also->begin(), visit.also->end());
        for (std::size_t i = 0; i < count; ++i) secrets.emplace_back(values[i].bytes, values[i].length);
        visit.result = Masker(secrets).Mask(visit.text);
        return 1;
    } catch (...) {
        visit.failure = std::current_exception();
        return -1;
    }
}

}  // namespace

LiveSecret::LiveSecret(std::string value) : value_(std::move(value)) {
    if (value_.empty()) return;
    if (zuro_secret_register(value_.data(), value_.size()) != 0) {
        std::fill(value_.begin(), value_.end(), '\0');
        value_.clear();
        throw std::bad_alloc();
    }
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
    zuro_secret_release(value_.data(), value_.size());
    std::fill(value_.begin(), value_.end(), '\0');
    value_.clear();
}

MaskedText MaskSecrets(std::string_view text, const std::vector<std::string>& also) {
    Visit visit{text, &also, {}, nullptr};
    if (zuro_secrets_visit(MaskUnderLock, &visit) == 0) {
        // Nothing live: only the caller's own values.
        MaskUnderLock(nullptr, 0, &visit);
    }
    if (visit.failure) std::rethrow_exception(visit.failure);
    return std::move(visit.result);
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
