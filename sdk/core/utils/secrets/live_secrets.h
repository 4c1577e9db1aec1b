#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Zuro::Utils::Secrets {

// Where a secret counts as shown.
enum class SecretKind {
    // Wherever a text spells it, or a stretch of it long enough to stand for it (secret_matcher.h).
    kAnywhere,
    // Only where it stands as a word of its own: a value whose characters stand in other texts all the time
    // (a one-time passcode's six digits inside a time stamp or a request id), so that only the value itself is
    // masked, never a longer run of digits it is part of.
    kAsAWord,
};

// A secret that a request of this process carries or a sign-in holds (a password, a client secret, a
// token a step sent or got, an assertion, a passcode), kept masked in every log line and every diagnostic
// while the guard lives. The same value may be held by several guards; it stays masked until the last one
// goes.
class LiveSecret {
public:
    LiveSecret() = default;
    explicit LiveSecret(std::string value, SecretKind kind = SecretKind::kAnywhere);
    ~LiveSecret();
    LiveSecret(LiveSecret&& other) noexcept;
    LiveSecret& operator=(LiveSecret&& other) noexcept;
    LiveSecret(const LiveSecret&) = delete;
    LiveSecret& operator=(const LiveSecret&) = delete;

private:
    void Release() noexcept;
    std::string value_;
    SecretKind kind_ = SecretKind::kAnywhere;
};

// What stands in a log line or a message where a secret stood.
inline constexpr const char* kMask = "*****";

// A secret of fewer characters than this is too short to mask. A value of one to three characters stands
// inside the words of almost any sentence ("e" in every other word, "er", "the"), so masking it wherever
// it appears garbles the text, and the masks, standing where it stood in a sentence anyone can look up,
// spell it out. Four characters and more rarely meet ordinary text by chance.
inline constexpr std::size_t kShortestMaskableSecret = 4;

// What a log line or a message shows in place of its text when a secret too short to mask stands alone
// in it (as a word, a quoted value, a form field), where a mask would be as telling as the secret.
inline constexpr const char* kLeftOutForShortSecret = "(left out: it holds a secret too short to mask)";

// A text with the secrets masked, and where the secrets too short to mask were met in it.
struct MaskedText {
    std::string text;
    // A secret too short to mask stands alone in the text, in some form.
    bool short_secret_stands_alone = false;
    // A secret too short to mask is somewhere in the text, inside a longer word or alone (one that counts
    // only as a word: alone).
    bool short_secret_anywhere = false;
};

// The text with every live secret, and every value of `also`, masked: compared with the text read in every
// way an encoder writes (text_reading.h), each secret counting in the forms encoders and tools write of its
// bytes too, in any case, and by any stretch of it long enough to stand for it where the stretch stands as a
// value (secret_matcher.h), when it is not too short to mask. Stretches that overlap or touch are masked as
// one, so a secret that holds another is never left in part. The cost is linear in the text's length.
MaskedText MaskSecrets(std::string_view text, const std::vector<std::string>& also = {});

// The same for a text of which only the first `bytes` bytes of the result are kept (a diagnostic cut to its
// size): the text is read only as far past the part that gives them as a secret begun in it may reach
// (SecretMatcher::Reach), so a secret begun before the cut is masked, and a long text costs what its part
// kept costs. The result is the part read, masked; the caller cuts it.
MaskedText MaskSecretsInFirst(std::string_view text, std::size_t bytes, const std::vector<std::string>& also = {});

// Whether any secret is live: one atomic read, for the sinks to pass a line on untouched otherwise.
bool AnyLive() noexcept;

// What every log sink and every diagnostic shows of a text: the text with every live secret masked, or,
// when a live secret too short to mask stands alone in it, kLeftOutForShortSecret. A short secret met only
// inside longer words (the "e" of "credentials") leaves the text as it is: it shows nothing of the secret.
// Costs one atomic read while no secret is live.
std::string Masked(std::string text);

// The same for the part of `line` from `from` on (a log line's message, after a header the writer made
// itself), in place. Costs one atomic read while no secret is live.
void MaskTail(std::string& line, std::size_t from);

}  // namespace Zuro::Utils::Secrets
