/*
 * Recognizes column types that Arrow's own types do not express and turns their raw bytes into
 * values or text. Recognition goes by field metadata: extension names lead to a
 * LosslessExtensionKind, and type details lead to bit strings, big numbers, JSON and tuples. The
 * decoders take the bytes of one value, check their length and raise an error when the layout does
 * not fit. Both integer paths, the 128-bit one and the one of arbitrary length, reduce their input
 * to an unsigned magnitude in 32-bit words and share one decimal conversion, adding the sign
 * afterwards.
 */
#include "src/lib/result_set_fetcher/arrow_ipc/lossless_extension.h"

#include "arrow/type.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/uuid.h"
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_type_mapping.h"
#include "src/lib/sql_exception.h"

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

// Names are spelled as GetExtensionTypeName returns them, which for the first two is without the
// "arrow." prefix.
constexpr std::array<ExtensionRow, 5> kExtensions = {{
    {"bool8", LosslessExtensionKind::kBool8, 0},
    {"uuid", LosslessExtensionKind::kUuid, 16},
    {"hugeint", LosslessExtensionKind::kHugeInt, 16},
    {"uhugeint", LosslessExtensionKind::kUHugeInt, 16},
    {"time_tz", LosslessExtensionKind::kTimeTz, 8},
}};

// A magnitude longer than this is refused rather than converted (the conversion is quadratic).
constexpr size_t kMaxBigNumBytes = 64 * 1024;

// Absent metadata and an absent key both give an empty string, so callers can't tell them from an
// empty value.
std::string Metadata(const arrow::KeyValueMetadata* metadata, const std::string& key) {
    if (metadata == nullptr) return {};
    const int index = metadata->FindKey(key);
    return index < 0 ? std::string() : metadata->value(index);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A missing field or missing details give an empty string, which equals none of the names compared
// against it.
std::string UpperStrippedTypeDetails(const arrow::Field* field) {
    const auto details = field ? GetTypeDetails(*field) : std::nullopt;
    if (!details) return {};
    size_t begin = 0;
    size_t end = details->size();
    while (begin < end && IsSpace((*details)[begin])) ++begin;
    while (end > begin && IsSpace((*details)[end - 1])) --end;
    std::string text = details->substr(begin, end - begin);
    // The cast matters: toupper is undefined for a negative char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Base-10^9 limbs, least significant first, of an unsigned 128-bit or wider value held in 32-bit words.
std::string WordsToDecimal(std::vector<uint32_t> words) {
    while (!words.empty() && words.back() == 0) words.pop_back();
    // Zero has to leave here, since it would produce no limbs and the code below reads
    // limbs.back().
    if (words.empty()) return "0";
    std::vector<uint32_t> limbs;
    // Goes from the most significant word down, each time multiplying the limbs by 2^32 and adding
    // the word. For words {0, 1} the limbs go from {1} to {294967296, 4}, which prints as
    // 4294967296.
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        uint64_t carry = *word;
        for (uint32_t& limb : limbs) {
            // A limb is below 10^9 and the carry below 2^32, so the sum stays under 2^62 and the
            // next carry again fits 32 bits.
            const uint64_t value = (static_cast<uint64_t>(limb) << 32) + carry;
            limb = static_cast<uint32_t>(value % 1000000000u);
            carry = value / 1000000000u;
        }
        // A carry can reach 4294967295, which needs two limbs, hence a loop.
        while (carry != 0) {
            limbs.push_back(static_cast<uint32_t>(carry % 1000000000u));
            carry /= 1000000000u;
        }
    }
    std::string text = std::to_string(limbs.back());
    for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb) {
        const std::string digits = std::to_string(*limb);
        // Limbs after the first must keep their leading zeros: {5, 1} is 1000000005, not 15.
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
    const Zuro::Utils::Json::JsonValue json(Metadata(metadata, "ARROW:extension:metadata"));
    if (!json.WasParseSuccessful()) return {};
    const auto view = json.View();
    // Existence and type are tested before each string is read, so metadata of another shape
    // counts as no extension instead of failing.
    if (!view.IsObject() || !view.ValueExists("vendor_name") || !view.GetObject("vendor_name").IsString() ||
        view.GetString("vendor_name") != "DuckDB") {
        return {};
    }
    if (!view.ValueExists("type_name") || !view.GetObject("type_name").IsString()) return {};
    // May be a name that kExtensions does not hold; ResolveLosslessExtension then answers kNone.
    return view.GetString("type_name");
}

// An unknown extension is ignored, but a known name over the wrong storage throws, because
// decoding by that name would misread the bytes. For example, "uuid" needs FIXED_SIZE_BINARY of
// width 16.
LosslessExtensionKind ResolveLosslessExtension(const arrow::DataType& storage_type, const arrow::Field& field,
                                               const std::string& display_name) {
    if (!field.HasMetadata()) return LosslessExtensionKind::kNone;
    const std::string name = GetExtensionTypeName(field.metadata().get());
    const auto row = std::find_if(kExtensions.begin(), kExtensions.end(),
                                  [&](const ExtensionRow& candidate) { return name == candidate.name; });
    if (row == kExtensions.end()) return LosslessExtensionKind::kNone;
    const bool matches = row->byte_width == 0 ? storage_type.id() == arrow::Type::INT8
                                              : storage_type.id() == arrow::Type::FIXED_SIZE_BINARY &&
                                                    storage_type.byte_width() == row->byte_width;
    if (matches) return row->kind;
    throw SqlException("Arrow field '" + (display_name.empty() ? field.name() : display_name) +
                           "' claims the lossless extension " + name + " but is stored as " +
                           storage_type.ToString() + ".",
                       "HY000", SQL_ERROR, 0);
}

LosslessExtensionKind LookupExtensionKind(const TextRenderOptions& options, const arrow::Field* field) {
    if (options.extension_kinds == nullptr || field == nullptr || field->metadata() == nullptr) {
        return LosslessExtensionKind::kNone;
    }
    // The key is the address of the metadata object, so a field holding an equal copy is not
    // found.
    const auto found = options.extension_kinds->find(field->metadata().get());
    return found == options.extension_kinds->end() ? LosslessExtensionKind::kNone : found->second;
}

// Storage is checked first, so a text column whose details say "BIT" is not taken for packed bits.
BinaryLogicalKind GetBinaryLogicalKind(const arrow::DataType& type, const arrow::Field* field) {
    if (type.id() != arrow::Type::BINARY && type.id() != arrow::Type::LARGE_BINARY) return BinaryLogicalKind::kNone;
    const std::string details = UpperStrippedTypeDetails(field);
    if (details == "BIT" || details == "BITSTRING") return BinaryLogicalKind::kBitString;
    if (details == "BIGNUM" || details == "VARINT") return BinaryLogicalKind::kBigNum;
    return BinaryLogicalKind::kNone;
}

bool IsJsonTypeDetail(const arrow::Field* field) { return UpperStrippedTypeDetails(field) == "JSON"; }

bool IsTupleTypeDetail(const arrow::Field* field) {
    const std::string details = UpperStrippedTypeDetails(field);
    // At least one character must follow the parenthesis. The details are already trimmed and in
    // upper case, so " tuple(int)" matches too.
    return details.size() >= 7 && details.compare(0, 6, "TUPLE(") == 0;
}

// The first byte counts the unused high bits of the second; the rest is data, highest bit first.
// Bytes 03 F5 skip the top three bits of 11110101 and give "10101".
std::string DecodeBitString(std::string_view bytes) {
    if (bytes.size() < 2) ThrowGeneralError("Arrow BIT value has no payload.");
    const auto padding = static_cast<uint8_t>(bytes[0]);
    // A larger count would start the first data byte below bit 0 and lose whole bytes of the count
    // reserved below.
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

// Takes the magnitude with its most significant byte first, every byte inverted when `negative` is
// set, and returns digits without a sign. An empty magnitude gives "0".
std::string BigNumToDecimal(std::string_view magnitude, bool negative) {
    // Stricter than the header, whose 23-bit length allows up to 8388607 bytes.
    if (magnitude.size() > kMaxBigNumBytes) ThrowGeneralError("Arrow BIGNUM value exceeds the text size limit.");
    std::vector<uint32_t> words((magnitude.size() + 3) / 4, 0);
    for (size_t i = 0; i < magnitude.size(); ++i) {
        // Reads from the last byte, the least significant, so that i / 4 and i % 4 give the word
        // and the place in it.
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
    // A clear top bit marks a negative number, whose header and magnitude are both stored
    // inverted. So 80 00 01 05 is 5, and 7F FF FE FA is -5.
    const bool negative = (static_cast<uint8_t>(bytes[0]) & 0x80) == 0;
    uint8_t header[3];
    for (int i = 0; i < 3; ++i) {
        header[i] = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        if (negative) header[i] = static_cast<uint8_t>(header[i] ^ 0xFF);
    }
    // The sign bit is masked off; the other 23 bits are the number of magnitude bytes that must
    // follow exactly.
    const uint32_t length = (static_cast<uint32_t>(header[0] & 0x7F) << 16) | (header[1] << 8) | header[2];
    if (length != bytes.size() - 3) ThrowGeneralError("Arrow BIGNUM magnitude length does not match its header.");
    std::string text = BigNumToDecimal(bytes.substr(3), negative);
    // A negative zero prints as "0".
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
    // Words are taken in the machine's byte order, so words[3] is the top one for little-endian
    // data on a little-endian host.
    std::memcpy(words.data(), bytes.data(), 16);
    // The top bit is a sign for kHugeInt alone; in kUHugeInt the same bits are a large positive
    // value.
    const bool negative = kind == LosslessExtensionKind::kHugeInt && (words[3] & 0x80000000u) != 0;
    if (negative) {
        // Two's complement magnitude.
        uint64_t carry = 1;
        for (uint32_t& word : words) {
            // The inverted word is cut to 32 bits before widening, so the upper half holds nothing
            // but the carry. For -1 the words become {1, 0, 0, 0}; the minimum becomes 2^127,
            // which still fits unsigned.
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
    // The upper 40 bits come first, and the second number is 57599 minus the lower 24: stored
    // 57599 gives 0, 53999 gives 3600, and anything above 57599 a negative result.
    return {static_cast<int64_t>(word >> 24), 57599 - static_cast<int32_t>(word & 0xFFFFFF)};
}

}  // namespace lumara::arrow_ipc
