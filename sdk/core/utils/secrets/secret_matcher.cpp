#include "sdk/core/utils/secrets/secret_matcher.h"

#include "runtime/common/secure_zero.h"
#include "sdk/core/utils/secrets/live_secrets.h"
#include "sdk/core/utils/secrets/text_reading.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace Zuro::Utils::Secrets {
namespace {

// Symbols beyond every code point keep the patterns apart in the automaton: no text reads as one.
constexpr char32_t kFirstSeparator = 0x110000;
constexpr uint32_t kNoStretch = std::numeric_limits<uint32_t>::max();

template <typename T>
void WipeVector(std::vector<T>& values) noexcept {
    zuro_secure_zero(values.data(), values.size() * sizeof(T));
    values.clear();
}

std::size_t BaseCharacterCount(const std::vector<char32_t>& code_points) {
    return static_cast<std::size_t>(
        std::count_if(code_points.begin(), code_points.end(), [](char32_t c) { return !IsCombiningMark(c); }));
}

// The base64 form of the bytes as they would stand `offset` bytes into a longer encoded text (0 to 2), in the
// standard alphabet or the URL-safe one: only the characters the bytes alone decide, without padding.
std::string Base64Form(std::string_view bytes, std::size_t offset, bool url) {
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string padded(offset, '\0');
    padded.append(bytes);
    std::string encoded;
    for (std::size_t at = 0; at < padded.size(); at += 3) {
        uint32_t group = 0;
        const std::size_t count = std::min<std::size_t>(3, padded.size() - at);
        for (std::size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < count ? static_cast<unsigned char>(padded[at + i]) : 0U);
        }
        // A group of n bytes decides n + 1 characters.
        for (std::size_t i = 0; i <= count; ++i) encoded += alphabet[group >> (18 - 6 * i) & 0x3F];
    }
    // The characters that hold bits of the bytes before the value (2 for one byte, 3 for two), and the last
    // one when the value ends inside a group: the bytes after it decide it too. A value alone ends the text.
    if (offset > 0) {
        if (padded.size() % 3 != 0 && !encoded.empty()) encoded.pop_back();
        encoded.erase(0, std::min(encoded.size(), offset + 1));
    }
    zuro_secure_zero(padded.data(), padded.size());
    return encoded;
}

// Whether the characters [begin, end) of the reading stand alone: no letter or digit right before or after
// them, unless a blank stands between.
bool StandsAlone(const std::vector<ReadCharacter>& read, std::size_t begin, std::size_t end) {
    const bool before = begin == 0 || read[begin].after_blank || !IsWordCharacter(read[begin - 1].code_point);
    const bool after = end == read.size() || read[end].after_blank || !IsWordCharacter(read[end].code_point);
    return before && after;
}

// Where the reading holds the code points whole, from `at`.
bool HoldsAt(const std::vector<ReadCharacter>& read, std::size_t at, const std::vector<char32_t>& code_points) {
    if (read.size() - at < code_points.size()) return false;
    for (std::size_t i = 0; i < code_points.size(); ++i) {
        if (read[at + i].code_point != code_points[i]) return false;
    }
    return true;
}

}  // namespace

bool IsTelling(char32_t before, char32_t c) noexcept {
    // Digits and the signs that are not a sentence's.
    static constexpr auto kTelling = [] {
        std::array<bool, 128> telling{};
        for (char sign = '!'; sign <= '~'; ++sign) {
            const bool letter = (sign >= 'a' && sign <= 'z') || (sign >= 'A' && sign <= 'Z');
            telling[sign] = !letter && std::string_view(".,;:!?'\"()-").find(sign) == std::string_view::npos;
        }
        return telling;
    }();
    if (c < 0x80 && kTelling[c]) return true;
    return c >= 'A' && c <= 'Z' && before >= 'a' && before <= 'z';
}

std::size_t ShortestStretchOf(std::size_t length) noexcept {
    if (length < kShortestStretch) return length;
    return std::max(kShortestStretch, (length + 7) / 8);
}

SecretMatcher::SecretMatcher(const std::vector<SoughtSecret>& secrets) {
    for (const SoughtSecret& secret : secrets) {
        if (secret.value.empty()) continue;
        std::vector<char32_t> read = ReadCodePoints(secret.value);
        // A secret that holds an escape itself ("a%41b") is sought as typed too, for the text read as typed.
        std::vector<char32_t> typed = ReadCodePoints(secret.value, Reading::kAsTyped);
        if (typed == read) WipeVector(typed);
        if (read.empty()) continue;  // blanks only: nothing a text could show of it
        const bool too_short = BaseCharacterCount(read) < kShortestMaskableSecret;
        if (secret.as_a_word || too_short) {
            if (!typed.empty()) wholes_.push_back({std::move(typed), secret.as_a_word, too_short});
            wholes_.push_back({std::move(read), secret.as_a_word, too_short});
            continue;
        }
        if (typed.size() >= kShortestMaskableSecret) AddSought(std::move(typed));
        WipeVector(typed);
        AddSought(std::move(read));
        for (std::size_t offset = 0; offset < 3; ++offset) {
            std::vector<char32_t> standard_read;
            for (const bool url : {false, true}) {
                std::string form = Base64Form(secret.value, offset, url);
                // Alone, in the standard alphabet, with its padding: masked to the end of it.
                if (offset == 0 && !url) form.append((3 - secret.value.size() % 3) % 3, '=');
                std::vector<char32_t> form_read = ReadCodePoints(form);
                zuro_secure_zero(form.data(), form.size());
                // With no '+', '/' or padding in the standard form, the URL-safe one is the same: it is sought once.
                if (url && form_read == standard_read) {
                    WipeVector(form_read);
                    continue;
                }
                if (!url) standard_read = form_read;
                if (form_read.size() >= kShortestMaskableSecret) AddSought(std::move(form_read));
                WipeVector(form_read);
            }
            WipeVector(standard_read);
        }
    }
    Build();
}

SecretMatcher::~SecretMatcher() {
    WipeVector(patterns_);
    WipeVector(pattern_shortest_);
    WipeVector(link_);
    WipeVector(length_);
    WipeVector(shortest_);
    WipeVector(longest_suffix_hit_);
    WipeVector(edge_begin_);
    WipeVector(edge_symbol_);
    WipeVector(edge_target_);
    WipeVector(root_ascii_);
    for (Whole& whole : wholes_) WipeVector(whole.code_points);
}

void SecretMatcher::AddSought(std::vector<char32_t> code_points) {
    bool telling = false;
    for (std::size_t i = 0; i < code_points.size() && !telling; ++i) {
        telling = IsTelling(i == 0 ? 0 : code_points[i - 1], code_points[i]);
    }
    if (!telling) {
        // Words only: no stretch of it tells it from ordinary text; it counts whole.
        wholes_.push_back({std::move(code_points), false, false});
        return;
    }
    AddStretches(code_points, ShortestStretchOf(code_points.size()));
    WipeVector(code_points);
}

void SecretMatcher::AddStretches(const std::vector<char32_t>& code_points, std::size_t shortest) {
    for (const char32_t c : code_points) {
        patterns_.push_back(c);
        pattern_shortest_.push_back(shortest);
    }
    // Every pattern its own separator, so no string of the automaton runs from one pattern into the next.
    patterns_.push_back(kFirstSeparator + static_cast<char32_t>(patterns_.size()));
    pattern_shortest_.push_back(0);
}

// The suffix automaton of patterns_, built the usual way (one state per class of end positions; a state's
// link leads to the longest suffix that ends in more places), then laid out flat for the walk.
void SecretMatcher::Build() {
    std::vector<std::vector<std::pair<char32_t, int32_t>>> edges(1);
    link_.assign(1, -1);
    length_.assign(1, 0);
    shortest_.assign(1, kNoStretch);
    const auto find = [&edges](int32_t state, char32_t c) -> int32_t {
        for (const auto& [symbol, target] : edges[state]) {
            if (symbol == c) return target;
        }
        return -1;
    };
    const auto set = [&edges](int32_t state, char32_t c, int32_t target) {
        for (auto& edge : edges[state]) {
            if (edge.first == c) {
                edge.second = target;
                return;
            }
        }
        edges[state].emplace_back(c, target);
    };
    const auto add_state = [&](uint32_t length, int32_t link) {
        edges.emplace_back();
        link_.push_back(link);
        length_.push_back(length);
        shortest_.push_back(kNoStretch);
        return static_cast<int32_t>(link_.size() - 1);
    };
    int32_t last = 0;
    for (std::size_t at = 0; at < patterns_.size(); ++at) {
        const char32_t c = patterns_[at];
        const int32_t current = add_state(length_[last] + 1, 0);
        int32_t p = last;
        while (p != -1 && find(p, c) < 0) {
            set(p, c, current);
            p = link_[p];
        }
        if (p != -1) {
            const int32_t q = find(p, c);
            if (length_[p] + 1 == length_[q]) {
                link_[current] = q;
            } else {
                const int32_t clone = add_state(length_[p] + 1, link_[q]);
                edges[clone] = edges[q];
                while (p != -1 && find(p, c) == q) {
                    set(p, c, clone);
                    p = link_[p];
                }
                link_[q] = clone;
                link_[current] = clone;
            }
        }
        last = current;
        if (pattern_shortest_[at] != 0) shortest_[current] = static_cast<uint32_t>(pattern_shortest_[at]);
    }
    // A state's strings belong to every pattern its longer extensions along the links belong to: the shortest
    // stretch goes up the links, longest states first.
    std::vector<int32_t> by_length(link_.size());
    for (std::size_t i = 0; i < by_length.size(); ++i) by_length[i] = static_cast<int32_t>(i);
    std::sort(by_length.begin(), by_length.end(), [this](int32_t a, int32_t b) { return length_[a] < length_[b]; });
    for (auto it = by_length.rbegin(); it != by_length.rend(); ++it) {
        if (link_[*it] >= 0) shortest_[link_[*it]] = std::min(shortest_[link_[*it]], shortest_[*it]);
    }
    longest_suffix_hit_.assign(link_.size(), 0);
    for (const int32_t state : by_length) {
        const int32_t parent = link_[state];
        if (parent < 0) continue;
        const uint32_t parent_hit = length_[parent] >= shortest_[parent] ? length_[parent] : 0;
        longest_suffix_hit_[state] = std::max(longest_suffix_hit_[parent], parent_hit);
    }
    edge_begin_.assign(1, 0);
    for (auto& state_edges : edges) {
        std::sort(state_edges.begin(), state_edges.end());
        for (const auto& [symbol, target] : state_edges) {
            edge_symbol_.push_back(symbol);
            edge_target_.push_back(target);
        }
        edge_begin_.push_back(static_cast<uint32_t>(edge_symbol_.size()));
        WipeVector(state_edges);
    }
    root_ascii_.assign(128, -1);
    for (uint32_t e = edge_begin_[0]; e < edge_begin_[1]; ++e) {
        if (edge_symbol_[e] < 128) root_ascii_[edge_symbol_[e]] = edge_target_[e];
    }
    WipeVector(by_length);
}

int32_t SecretMatcher::Next(int32_t state, char32_t code_point) const {
    if (state == 0 && code_point < 128) return root_ascii_[code_point];
    const auto first = edge_symbol_.begin() + edge_begin_[state];
    const auto last = edge_symbol_.begin() + edge_begin_[state + 1];
    const auto found = std::lower_bound(first, last, code_point);
    return found != last && *found == code_point ? edge_target_[found - edge_symbol_.begin()] : -1;
}

MaskedText SecretMatcher::Mask(std::string_view text) const {
    MaskedText masked;
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        // Too long to read: nothing of it can be shown as checked.
        masked.text = kMask;
        return masked;
    }
    std::vector<Span> spans;
    std::vector<ShortSecretMet> shorts;
    bool undid_escapes = false;
    std::vector<ReadCharacter> read = ReadText(text, Reading::kUndoingEscapes, &undid_escapes);
    FindIn(read, spans, shorts);
    Recycle(read);
    if (undid_escapes) {
        read = ReadText(text, Reading::kAsTyped);
        FindIn(read, spans, shorts);
        Recycle(read);
    }
    // Spans that overlap or touch are one mask: a secret held inside a longer one, beginning later and ending
    // earlier, leaves the longer one's mask as long as it is.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> masks;
    for (std::size_t i = 0; i < spans.size();) {
        uint32_t end = spans[i].end;
        std::size_t j = i + 1;
        for (; j < spans.size() && spans[j].begin <= end; ++j) end = std::max(end, spans[j].end);
        masks.push_back({spans[i].begin, end});
        i = j;
    }
    // A short secret inside a mask (the "e"s of a masked passphrase) shows nothing.
    for (const ShortSecretMet& met : shorts) {
        const auto after = std::upper_bound(masks.begin(), masks.end(), met.where.begin,
                                            [](uint32_t begin, const Span& mask) { return begin < mask.begin; });
        if (after != masks.begin() && std::prev(after)->end >= met.where.end) continue;
        masked.short_secret_anywhere = true;
        masked.short_secret_stands_alone = masked.short_secret_stands_alone || met.alone;
    }
    masked.text.reserve(text.size());
    std::size_t copied = 0;
    for (const Span& mask : masks) {
        masked.text.append(text.substr(copied, mask.begin - copied));
        masked.text += kMask;
        copied = mask.end;
    }
    masked.text.append(text.substr(copied));
    return masked;
}

void SecretMatcher::FindIn(const std::vector<ReadCharacter>& read, std::vector<Span>& spans,
                           std::vector<ShortSecretMet>& shorts) const {
    // Stretches: at each character, the longest stretch ending there that stands for a secret. Successive
    // ones begin in order, so a run of them that overlap or touch is gathered as it grows.
    int32_t state = 0;
    uint32_t matched = 0;
    std::size_t run_begin = 0;
    std::size_t run_end = 0;  // [run_begin, run_end) of the reading; empty when equal
    std::size_t telling_end = 0;  // just after the last telling character so far; 0 when none
    for (std::size_t at = 0; at < read.size(); ++at) {
        const char32_t c = read[at].code_point;
        const char32_t before = at == 0 || read[at].after_blank ? 0 : read[at - 1].code_point;
        if (IsTelling(before, c)) telling_end = at + 1;
        for (;;) {
            const int32_t next = Next(state, c);
            if (next >= 0) {
                state = next;
                ++matched;
                break;
            }
            if (state == 0) {
                matched = 0;
                break;
            }
            state = link_[state];
            matched = length_[state];
        }
        const uint32_t hit = matched >= shortest_[state] ? matched : longest_suffix_hit_[state];
        // A stretch of words and sentence signs only is ordinary text, whatever secret holds it too.
        if (hit == 0 || telling_end <= at + 1 - hit) continue;
        const std::size_t begin = at + 1 - hit;
        if (run_begin != run_end && begin <= run_end) {
            run_end = at + 1;
        } else {
            if (run_begin != run_end) spans.push_back({read[run_begin].begin, read[run_end - 1].end});
            run_begin = begin;
            run_end = at + 1;
        }
    }
    if (run_begin != run_end) spans.push_back({read[run_begin].begin, read[run_end - 1].end});
    // Secrets that count only whole.
    for (const Whole& whole : wholes_) {
        for (std::size_t at = 0; at < read.size(); ++at) {
            if (read[at].code_point != whole.code_points[0] || !HoldsAt(read, at, whole.code_points)) continue;
            const std::size_t end = at + whole.code_points.size();
            const bool alone = StandsAlone(read, at, end);
            if (whole.too_short) {
                if (alone || !whole.as_a_word) shorts.push_back({{read[at].begin, read[end - 1].end}, alone});
            } else if (alone || !whole.as_a_word) {
                spans.push_back({read[at].begin, read[end - 1].end});
            }
        }
    }
}

}  // namespace Zuro::Utils::Secrets
