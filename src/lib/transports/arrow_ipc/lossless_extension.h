#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace arrow {
class DataType;
class Field;
class KeyValueMetadata;
}  // namespace arrow

namespace lumara::arrow_ipc {

// Engine types that travel in an Arrow storage type, marked by the extension keys of the field.
enum class LosslessExtensionKind : int32_t {
    kNone = 0,
    kBool8 = 1,
    kUuid = 2,
    kHugeInt = 3,
    kUHugeInt = 4,
    kTimeTz = 5,
};

// Binary columns whose type details name a bit string or an arbitrary-precision integer.
enum class BinaryLogicalKind : int32_t {
    kNone = 0,
    kBitString = 1,
    kBigNum = 2,
};

// The kind of every field of a stream's schema that carries one, keyed by the field's metadata object.
using ExtensionKindMap = std::unordered_map<const arrow::KeyValueMetadata*, LosslessExtensionKind>;

// How cells become text: the engine's default fractional-second digits and the stream's extension kinds.
struct TextRenderOptions {
    int16_t fraction_digits = 6;
    const ExtensionKindMap* extension_kinds = nullptr;
};

// The engine type name the extension keys carry ("bool8", "uuid", or the type of a DuckDB opaque extension).
std::string GetExtensionTypeName(const arrow::KeyValueMetadata* metadata);

// The field's lossless kind; throws SqlException HY000 when the field claims one on the wrong storage type.
// `display_name` names the field in that error (its own name when empty).
LosslessExtensionKind ResolveLosslessExtension(const arrow::DataType& storage_type, const arrow::Field& field,
                                               const std::string& display_name);

LosslessExtensionKind LookupExtensionKind(const TextRenderOptions& options, const arrow::Field* field);

BinaryLogicalKind GetBinaryLogicalKind(const arrow::DataType& type, const arrow::Field* field);
bool IsJsonTypeDetail(const arrow::Field* field);
bool IsTupleTypeDetail(const arrow::Field* field);

// Lossless texts; every failure is SqlException HY000.
std::string DecodeBinaryLogical(BinaryLogicalKind kind, std::string_view bytes);
std::string DecodeBitString(std::string_view bytes);
std::string BigNumToDecimal(std::string_view magnitude, bool negative);
std::string FormatExtension128(LosslessExtensionKind kind, std::string_view bytes);
// Microseconds of the day and the offset from UTC in seconds.
std::pair<int64_t, int32_t> DecodeTimeTz(std::string_view bytes);

}  // namespace lumara::arrow_ipc
