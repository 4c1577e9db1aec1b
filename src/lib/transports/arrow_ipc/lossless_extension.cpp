/*
 * Recognises values whose real engine type hides behind a plainer Arrow storage type and turns
 * their raw bytes into exact text or, for a time with an offset, two integers. One group of
 * functions reads a field's metadata to choose a kind, and the decoders then take that kind
 * together with the bytes of one value. Resolving an extension also checks its storage type, while
 * the later lookup reads a map keyed by the metadata object. Wide integers share one path: bytes
 * are packed into 32-bit words, least significant first, then converted to base-10^9 limbs and
 * printed.
 */
#include "src/lib/transports/arrow_ipc/lossless_extension.h"

#include "arrow/type.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/uuid.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace lumara::arrow_ipc {
namespace {

struct ExtensionRow {
    const char* name;
    LosslessExtensionKind kind;
    // 0: INT8 storage; otherwise the FIXED_SIZE_BINARY byte width.
    int32_t byte_width;
};

constexpr std::array<ExtensionRow, 5> kExtensions = {{
    {"bool8", LosslessExtensionKind::kBool8, 0},
    {"uuid", LosslessExtensionKind::kUuid, 16},
    {"hugeint", LosslessExtensionKind::kHugeInt, 16},
    {"uhugeint", LosslessExtensionKind::kUHugeInt, 16},
    {"time_tz", LosslessExtensionKind::kTimeTz, 8},
}};

// A null metadata object and an absent key both give an empty string, so callers cannot tell them
// apart from an empty value.
std::string Metadata(const arrow::KeyValueMetadata* metadata, const std::string& key) {
    if (metadata == nullptr) return {};
    const int index = metadata->FindKey(key);
    return index < 0 ? std::string() : metadata->value(index);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A null field or one without type details gives an empty string, which matches none of the names
// the callers compare with. Only the outer whitespace goes, so " bit " becomes "BIT".
std::string UpperStrippedTypeDetails(const arrow::Field* field) {
    const auto details = field ? GetTypeDetails(*field) : std::nullopt;
    if (!details) return {};
    size_t begin = 0;
    size_t end = details->size();
    while (begin < end && IsSpace((*details)[begin])) ++begin;
    while (end > begin && IsSpace((*details)[end - 1])) --end;
    std::string text = details->substr(begin, end - begin);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Unsigned integers as base-10^9 limbs, least significant first. Large numbers are converted by divide and
// conquer (the high half times a cached power of 2^32, plus the low half) with Karatsuba multiplication, so a
// long magnitude costs far less than the quadratic word-by-word loop.
using Limbs = std::vector<uint32_t>;
constexpr uint32_t kLimbBase = 1000000000u;
// WordsToLimbs stops splitting at this many words and uses the quadratic loop. Changing it alters
// speed, not results, as long as it stays at least 1.
constexpr size_t kPlainWords = 64;
// Must stay at 4 or more: the half sums in MultiplyLimbs can have one limb more than half the
// input, and below 4 limbs they might not shrink, so the recursion would not end.
constexpr size_t kKaratsubaLimbs = 48;

void Trim(Limbs& limbs) {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
}

// target += addend * kLimbBase^offset.
void AddLimbsAt(Limbs& target, const Limbs& addend, size_t offset) {
    // High zero limbs of the addend are skipped so they do not lengthen the target.
    size_t size = addend.size();
    while (size > 0 && addend[size - 1] == 0) --size;
    if (target.size() < offset + size) target.resize(offset + size, 0);
    uint64_t carry = 0;
    size_t i = 0;
    // Runs past the addend while a carry remains. Adding {1} to {999999999} leaves limb 0 at zero
    // and appends 1, giving {0, 1}.
    for (; i < size || carry != 0; ++i) {
        if (offset + i >= target.size()) target.push_back(0);
        const uint64_t sum = uint64_t{target[offset + i]} + (i < size ? addend[i] : 0) + carry;
        target[offset + i] = static_cast<uint32_t>(sum % kLimbBase);
        carry = sum / kLimbBase;
    }
}

// target -= subtrahend (target is not smaller).
void SubtractLimbs(Limbs& target, const Limbs& subtrahend) {
    int64_t borrow = 0;
    for (size_t i = 0; i < target.size(); ++i) {
        // Signed arithmetic lets the difference go below zero. The lowest case, 0 - 999999999 - 1,
        // becomes exactly 0 after adding the base, so one borrow is enough.
        int64_t value = int64_t{target[i]} - (i < subtrahend.size() ? subtrahend[i] : 0) - borrow;
        borrow = value < 0 ? 1 : 0;
        if (value < 0) value += kLimbBase;
        target[i] = static_cast<uint32_t>(value);
    }
    // Trimming keeps zero as an empty vector, the form MultiplyLimbs tests for.
    Trim(target);
}

Limbs Schoolbook(const Limbs& a, const Limbs& b) {
    std::vector<uint64_t> wide(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            // Cannot overflow: with all inputs at most 10^9 - 1, the sum is at most 10^18 - 1,
            // which fits in 64 bits.
            const uint64_t value = wide[i + j] + uint64_t{a[i]} * b[j] + carry;
            wide[i + j] = value % kLimbBase;
            carry = value / kLimbBase;
        }
        for (size_t k = i + b.size(); carry != 0; ++k) {
            const uint64_t value = wide[k] + carry;
            wide[k] = value % kLimbBase;
            carry = value / kLimbBase;
        }
    }
    Limbs result(wide.begin(), wide.end());
    Trim(result);
    return result;
}

// Picks among three methods by size: schoolbook when the shorter operand is small, Karatsuba when
// the lengths are close, and slicing when one is at least twice as long.
Limbs MultiplyLimbs(const Limbs& x, const Limbs& y) {
    if (x.empty() || y.empty()) return {};
    const Limbs& a = x.size() >= y.size() ? x : y;
    const Limbs& b = x.size() >= y.size() ? y : x;
    if (b.size() < kKaratsubaLimbs) return Schoolbook(a, b);
    Limbs result;
    // Here h is below b.size(), so both operands have a high part to split off at the same
    // position.
    if (a.size() < 2 * b.size()) {
        const size_t h = a.size() / 2;
        const Limbs a_low(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(h));
        const Limbs a_high(a.begin() + static_cast<std::ptrdiff_t>(h), a.end());
        const Limbs b_low(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(h, b.size())));
        const Limbs b_high = h < b.size() ? Limbs(b.begin() + static_cast<std::ptrdiff_t>(h), b.end()) : Limbs();
        const Limbs z0 = MultiplyLimbs(a_low, b_low);
        const Limbs z2 = MultiplyLimbs(a_high, b_high);
        Limbs a_sum = a_low;
        AddLimbsAt(a_sum, a_high, 0);
        Limbs b_sum = b_low;
        AddLimbsAt(b_sum, b_high, 0);
        // The product of the sums minus z0 and z2 leaves the two cross terms, so three
        // multiplications do the work of four. With low and high parts 2, 3 and 4, 5: 5 * 9 - 8 -
        // 15 = 22, which is 2 * 5 + 3 * 4. The result is never negative, as SubtractLimbs
        // requires.
        Limbs z1 = MultiplyLimbs(a_sum, b_sum);
        SubtractLimbs(z1, z0);
        SubtractLimbs(z1, z2);
        AddLimbsAt(result, z0, 0);
        AddLimbsAt(result, z1, h);
        AddLimbsAt(result, z2, 2 * h);
    } else {
        // Slices the longer operand into pieces of b's length, so the products are balanced. For
        // 100 limbs by 48, the pieces start at 0, 48 and 96, and the last has 4 limbs.
        for (size_t at = 0; at < a.size(); at += b.size()) {
            const Limbs piece(a.begin() + static_cast<std::ptrdiff_t>(at),
                              a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), at + b.size())));
            AddLimbsAt(result, MultiplyLimbs(piece, b), at);
        }
    }
    Trim(result);
    return result;
}

// Powers 2^(32 * 2^k) in limbs, built by squaring as the conversion needs them.
class PowerCache {
public:
    // The returned reference points into powers_, so a later call that adds a larger power
    // invalidates it.
    const Limbs& Get(size_t k) {
        // 2^32 is 4294967296, which is limb 294967296 plus 4 * 10^9.
        if (powers_.empty()) powers_.push_back({294967296u, 4u});
        while (powers_.size() <= k) powers_.push_back(MultiplyLimbs(powers_.back(), powers_.back()));
        return powers_[k];
    }

private:
    std::vector<Limbs> powers_;
};

Limbs WordsToLimbs(const uint32_t* words, size_t count, PowerCache& powers) {
    if (count <= kPlainWords) {
        Limbs limbs;
        // Goes from the most significant word down, each time multiplying the limbs by 2^32 and
        // adding the word. Words {0, 1} first give {1}, then {294967296, 4}. High zero words add
        // no limbs.
        for (size_t i = count; i-- > 0;) {
            uint64_t carry = words[i];
            for (uint32_t& limb : limbs) {
                const uint64_t value = (static_cast<uint64_t>(limb) << 32) + carry;
                limb = static_cast<uint32_t>(value % kLimbBase);
                carry = value / kLimbBase;
            }
            while (carry != 0) {
                limbs.push_back(static_cast<uint32_t>(carry % kLimbBase));
                carry /= kLimbBase;
            }
        }
        return limbs;
    }
    size_t split = 1;
    size_t log2 = 0;
    // Finds the largest power of two below count, since only such splits have a cached power. For
    // 100 words, split is 64 and log2 is 6, leaving 36 high words.
    while (split * 2 < count) {
        split *= 2;
        ++log2;
    }
    // The high part has at most split words, so its recursion asks only for smaller powers. The
    // reference from Get therefore stays valid whichever argument is evaluated first.
    Limbs result = MultiplyLimbs(WordsToLimbs(words + split, count - split, powers), powers.Get(log2));
    AddLimbsAt(result, WordsToLimbs(words, split, powers), 0);
    Trim(result);
    return result;
}

std::string WordsToDecimal(std::vector<uint32_t> words) {
    while (!words.empty() && words.back() == 0) words.pop_back();
    // Zero must return here, because its limb vector would be empty and limbs.back() needs an
    // element.
    if (words.empty()) return "0";
    PowerCache powers;
    const Limbs limbs = WordsToLimbs(words.data(), words.size(), powers);
    std::string text = std::to_string(limbs.back());
    for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb) {
        const std::string digits = std::to_string(*limb);
        // Every limb but the top one stands for exactly nine digits. Limbs {5, 1} print as
        // 1000000005; without the padding they would print as 15.
        text.append(9 - digits.size(), '0');
        text += digits;
    }
    return text;
}

}  // namespace

std::string GetExtensionTypeName(const arrow::KeyValueMetadata* metadata) {
    const std::string name = Metadata(metadata, "ARROW:extension:name");
    if (name == "arrow.bool8") return "bool8";
    if (name == "arrow.uuid") return "uuid";
    if (name != "arrow.opaque") return {};
    // An opaque extension keeps its vendor and type name in a JSON document under a second key.
    // Malformed JSON, another vendor or a non-string name gives an empty result, not an error.
    const Zuro::Utils::Json::JsonValue json(Metadata(metadata, "ARROW:extension:metadata"));
    if (!json.WasParseSuccessful()) return {};
    const auto view = json.View();
    if (!view.IsObject() || !view.ValueExists("vendor_name") || !view.GetObject("vendor_name").IsString() ||
        view.GetString("vendor_name") != "DuckDB") {
        return {};
    }
    if (!view.ValueExists("type_name") || !view.GetObject("type_name").IsString()) return {};
    return view.GetString("type_name");
}

LosslessExtensionKind ResolveLosslessExtension(const arrow::DataType& storage_type, const arrow::Field& field,
                                               const std::string& display_name) {
    if (!field.HasMetadata()) return LosslessExtensionKind::kNone;
    const std::string name = GetExtensionTypeName(field.metadata().get());
    const auto row = std::find_if(kExtensions.begin(), kExtensions.end(),
                                  [&](const ExtensionRow& candidate) { return name == candidate.name; });
    if (row == kExtensions.end()) return LosslessExtensionKind::kNone;
    // The id test comes before byte_width(), so the width is read only from fixed-size storage. A
    // "uuid" field stored in 8 bytes fails the comparison with 16 and throws.
    const bool matches = row->byte_width == 0 ? storage_type.id() == arrow::Type::INT8
                                              : storage_type.id() == arrow::Type::FIXED_SIZE_BINARY &&
                                                    storage_type.byte_width() == row->byte_width;
    if (matches) return row->kind;
    throw SqlException("Arrow field '" + (display_name.empty() ? field.name() : display_name) +
                           "' claims the lossless extension " + name + " but is stored as " + storage_type.ToString() +
                           ".",
                       "HY000", SQL_ERROR, 0);
}

LosslessExtensionKind LookupExtensionKind(const TextRenderOptions& options, const arrow::Field* field) {
    if (options.extension_kinds == nullptr || field == nullptr || field->metadata() == nullptr) {
        return LosslessExtensionKind::kNone;
    }
    // Matches by the address of the metadata object, not its contents, so a field with an equal
    // copy of the metadata is not found.
    const auto found = options.extension_kinds->find(field->metadata().get());
    return found == options.extension_kinds->end() ? LosslessExtensionKind::kNone : found->second;
}

BinaryLogicalKind GetBinaryLogicalKind(const arrow::DataType& type, const arrow::Field* field) {
    // Type details count only on binary storage; a string column with the detail "BIT" stays
    // kNone.
    if (type.id() != arrow::Type::BINARY && type.id() != arrow::Type::LARGE_BINARY) return BinaryLogicalKind::kNone;
    const std::string details = UpperStrippedTypeDetails(field);
    if (details == "BIT" || details == "BITSTRING") return BinaryLogicalKind::kBitString;
    if (details == "BIGNUM" || details == "VARINT") return BinaryLogicalKind::kBigNum;
    return BinaryLogicalKind::kNone;
}

bool IsJsonTypeDetail(const arrow::Field* field) {
    return UpperStrippedTypeDetails(field) == "JSON";
}

bool IsTupleTypeDetail(const arrow::Field* field) {
    const std::string details = UpperStrippedTypeDetails(field);
    // Needs at least one character after the opening parenthesis, so "TUPLE(" alone does not
    // match.
    return details.size() >= 7 && details.compare(0, 6, "TUPLE(") == 0;
}

// The first byte counts the unused high bits of the first payload byte. Bytes 03 15 give padding 3
// and 0x15 = 00010101, so the text is "10101".
std::string DecodeBitString(std::string_view bytes) {
    if (bytes.size() < 2) ThrowGeneralError("Arrow BIT value has no payload.");
    const auto padding = static_cast<uint8_t>(bytes[0]);
    if (padding > 7) ThrowGeneralError("Arrow BIT padding exceeds seven bits.");
    // Keeps the bit count, eight per payload byte, below 2^63.
    if (bytes.size() - 1 > (uint64_t{1} << 60) - 1) ThrowGeneralError("Arrow BIT value exceeds the text size limit.");
    std::string text;
    text.reserve((bytes.size() - 1) * 8 - padding);
    for (size_t i = 1; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        for (int bit = i == 1 ? 7 - padding : 7; bit >= 0; --bit) text.push_back(((byte >> bit) & 1) ? '1' : '0');
    }
    return text;
}

// The magnitude is big-endian, so it is read from its last byte into the low end of words[0]:
// bytes 01 02 give 258. A negative value has its bytes stored complemented, and they are flipped
// back here.
std::string BigNumToDecimal(std::string_view magnitude, bool negative) {
    std::vector<uint32_t> words((magnitude.size() + 3) / 4, 0);
    for (size_t i = 0; i < magnitude.size(); ++i) {
        auto byte = static_cast<uint8_t>(magnitude[magnitude.size() - 1 - i]);
        if (negative) byte = static_cast<uint8_t>(byte ^ 0xFF);
        words[i / 4] |= static_cast<uint32_t>(byte) << (8 * (i % 4));
    }
    return WordsToDecimal(std::move(words));
}

std::string DecodeBinaryLogical(BinaryLogicalKind kind, std::string_view bytes) {
    if (kind == BinaryLogicalKind::kBitString) return DecodeBitString(bytes);
    if (kind != BinaryLogicalKind::kBigNum) ThrowGeneralError("Arrow binary field has no logical decoder.");
    if (bytes.size() < 3) ThrowGeneralError("Arrow BIGNUM value has no header.");
    // A clear top bit marks a negative value, whose header and magnitude are both complemented.
    // Bytes 80 00 01 05 decode to 5, and 7F FF FE FA to -5.
    const bool negative = (static_cast<uint8_t>(bytes[0]) & 0x80) == 0;
    uint8_t header[3];
    for (int i = 0; i < 3; ++i) {
        header[i] = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        if (negative) header[i] = static_cast<uint8_t>(header[i] ^ 0xFF);
    }
    const uint32_t length = (static_cast<uint32_t>(header[0] & 0x7F) << 16) | (header[1] << 8) | header[2];
    if (length != bytes.size() - 3) ThrowGeneralError("Arrow BIGNUM magnitude length does not match its header.");
    std::string text = BigNumToDecimal(bytes.substr(3), negative);
    // A negative zero prints as "0", without a sign.
    return negative && text != "0" ? "-" + text : text;
}

std::string FormatExtension128(LosslessExtensionKind kind, std::string_view bytes) {
    if (bytes.size() != 16) ThrowGeneralError("Arrow 128-bit extension value is not 16 bytes.");
    if (kind == LosslessExtensionKind::kUuid) {
        std::array<uint8_t, 16> raw{};
        std::memcpy(raw.data(), bytes.data(), 16);
        std::string text = Zuro::Utils::UUID(raw).ToString();
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    if (kind != LosslessExtensionKind::kHugeInt && kind != LosslessExtensionKind::kUHugeInt) {
        ThrowGeneralError("Arrow fixed-size field has no lossless decoder.");
    }
    std::vector<uint32_t> words(4);
    std::memcpy(words.data(), bytes.data(), 16);
    // Only the signed kind treats the top bit as a sign; for kUHugeInt it is part of the
    // magnitude.
    const bool negative = kind == LosslessExtensionKind::kHugeInt && (words[3] & 0x80000000u) != 0;
    if (negative) {
        // Two's complement magnitude.
        uint64_t carry = 1;
        // The carry ripples upward through the inverted words: all ones becomes 1, printed as -1.
        // The smallest value, -2^127, also works because the words are unsigned.
        for (uint32_t& word : words) {
            const uint64_t value = static_cast<uint64_t>(static_cast<uint32_t>(~word)) + carry;
            word = static_cast<uint32_t>(value);
            carry = value >> 32;
        }
    }
    const std::string digits = WordsToDecimal(std::move(words));
    return negative ? "-" + digits : digits;
}

std::pair<int64_t, int32_t> DecodeTimeTz(std::string_view bytes) {
    if (bytes.size() != 8) ThrowGeneralError("Arrow TIME WITH TIME ZONE value is not 8 bytes.");
    uint64_t word = 0;
    std::memcpy(&word, bytes.data(), 8);
    // The upper 40 bits hold the microseconds and the lower 24 hold 57599 minus the offset. A
    // stored 57599 means offset 0, and 53999 means 3600 seconds.
    return {static_cast<int64_t>(word >> 24), 57599 - static_cast<int32_t>(word & 0xFFFFFF)};
}

}  // namespace lumara::arrow_ipc
