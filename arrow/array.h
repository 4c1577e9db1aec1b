#pragma once

#include "arrow/buffer.h"
#include "arrow/type.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace arrow {

// The physical layout of one array: its type, length, nulls and buffers, the data of its children and, for a
// dictionary-encoded array, the dictionary's values. Buffers may be null where the layout allows it
// (a validity bitmap of an array without nulls).
struct ArrayData {
    std::shared_ptr<DataType> type;
    int64_t length = 0;
    int64_t null_count = 0;
    int64_t offset = 0;
    std::vector<std::shared_ptr<Buffer>> buffers;
    std::vector<std::shared_ptr<ArrayData>> child_data;
    std::shared_ptr<ArrayData> dictionary;

    // A shallow copy: buffers, children and dictionary are shared, not copied.
    std::shared_ptr<ArrayData> Copy() const { return std::make_shared<ArrayData>(*this); }
};

// Checks that every buffer of the array and of its children and dictionary is large enough for the length
// and offset, and that every value offset points inside the data it indexes. An array that passes can be
// read at any row below its length without further bounds checks on buffers (dictionary indices and union
// type codes are checked where they are read).
Status ValidateFull(const ArrayData& data);

inline bool GetBit(const uint8_t* bits, int64_t i) noexcept { return (bits[i >> 3] >> (i & 7)) & 1; }

// Base of every array: a typed view over ArrayData.
class Array {
public:
    explicit Array(std::shared_ptr<ArrayData> data);
    virtual ~Array() = default;

    const std::shared_ptr<ArrayData>& data() const noexcept { return data_; }
    const std::shared_ptr<DataType>& type() const noexcept { return data_->type; }
    Type::type type_id() const noexcept { return data_->type->id(); }
    int64_t length() const noexcept { return data_->length; }
    int64_t offset() const noexcept { return data_->offset; }
    int64_t null_count() const noexcept { return data_->null_count; }
    const uint8_t* null_bitmap_data() const noexcept { return null_bitmap_data_; }

    // Unions answer from the member that a row selects; other arrays from their validity bitmap, or, without
    // one, all rows are null exactly when the null count equals the length.
    bool IsNull(int64_t i) const {
        // Inline for the common cases: a cell test per row of every accessor.
        if (null_bitmap_data_ != nullptr) return !GetBit(null_bitmap_data_, data_->offset + i);
        if (!is_union_) return data_->null_count == data_->length;
        return IsUnionMemberNull(i);
    }
    bool IsValid(int64_t i) const { return !IsNull(i); }

protected:
    // Bytes of buffer `index`, or null when it is absent.
    const uint8_t* BufferData(size_t index) const noexcept {
        const auto& buffers = data_->buffers;
        return index < buffers.size() && buffers[index] != nullptr ? buffers[index]->data() : nullptr;
    }
    // Element `i` (after the array's offset) of a buffer of fixed-width values, read without alignment needs.
    template <typename T>
    T ReadAt(size_t buffer, int64_t i) const noexcept {
        T value;
        std::memcpy(&value, BufferData(buffer) + (data_->offset + i) * static_cast<int64_t>(sizeof(T)), sizeof(T));
        return value;
    }

    std::shared_ptr<ArrayData> data_;
    const uint8_t* null_bitmap_data_ = nullptr;

private:
    bool IsUnionMemberNull(int64_t i) const;
    bool is_union_ = false;
};

std::shared_ptr<Array> MakeArray(std::shared_ptr<ArrayData> data);

#define ARROW_DEFINE_PRIMITIVE_TYPE(Name, CType, Id) \
    struct Name {                                    \
        using c_type = CType;                        \
        static constexpr Type::type type_id = Id;    \
    };
ARROW_DEFINE_PRIMITIVE_TYPE(Int8Type, int8_t, Type::INT8)
ARROW_DEFINE_PRIMITIVE_TYPE(Int16Type, int16_t, Type::INT16)
ARROW_DEFINE_PRIMITIVE_TYPE(Int32Type, int32_t, Type::INT32)
ARROW_DEFINE_PRIMITIVE_TYPE(Int64Type, int64_t, Type::INT64)
ARROW_DEFINE_PRIMITIVE_TYPE(UInt8Type, uint8_t, Type::UINT8)
ARROW_DEFINE_PRIMITIVE_TYPE(UInt16Type, uint16_t, Type::UINT16)
ARROW_DEFINE_PRIMITIVE_TYPE(UInt32Type, uint32_t, Type::UINT32)
ARROW_DEFINE_PRIMITIVE_TYPE(UInt64Type, uint64_t, Type::UINT64)
ARROW_DEFINE_PRIMITIVE_TYPE(FloatType, float, Type::FLOAT)
ARROW_DEFINE_PRIMITIVE_TYPE(DoubleType, double, Type::DOUBLE)
ARROW_DEFINE_PRIMITIVE_TYPE(Date32Type, int32_t, Type::DATE32)
ARROW_DEFINE_PRIMITIVE_TYPE(Date64Type, int64_t, Type::DATE64)
ARROW_DEFINE_PRIMITIVE_TYPE(TimestampType, int64_t, Type::TIMESTAMP)
ARROW_DEFINE_PRIMITIVE_TYPE(Time32Type, int32_t, Type::TIME32)
ARROW_DEFINE_PRIMITIVE_TYPE(Time64Type, int64_t, Type::TIME64)
ARROW_DEFINE_PRIMITIVE_TYPE(DurationType, int64_t, Type::DURATION)
ARROW_DEFINE_PRIMITIVE_TYPE(MonthIntervalType, int32_t, Type::INTERVAL_MONTHS)
#undef ARROW_DEFINE_PRIMITIVE_TYPE

// Fixed-width values read in place from the values buffer (buffer 1).
template <typename T>
class NumericArray : public Array {
public:
    using TypeClass = T;
    using value_type = typename T::c_type;
    explicit NumericArray(std::shared_ptr<ArrayData> data) : Array(std::move(data)), values_(BufferData(1)) {}

    const value_type* raw_values() const noexcept {
        return reinterpret_cast<const value_type*>(values_) + data_->offset;
    }
    value_type Value(int64_t i) const noexcept {
        value_type value;
        std::memcpy(&value, values_ + (data_->offset + i) * static_cast<int64_t>(sizeof(value_type)), sizeof(value));
        return value;
    }

private:
    // The values buffer, found once like the validity bitmap: every cell read starts from it.
    const uint8_t* values_;
};

using Int8Array = NumericArray<Int8Type>;
using Int16Array = NumericArray<Int16Type>;
using Int32Array = NumericArray<Int32Type>;
using Int64Array = NumericArray<Int64Type>;
using UInt8Array = NumericArray<UInt8Type>;
using UInt16Array = NumericArray<UInt16Type>;
using UInt32Array = NumericArray<UInt32Type>;
using UInt64Array = NumericArray<UInt64Type>;
using FloatArray = NumericArray<FloatType>;
using DoubleArray = NumericArray<DoubleType>;
using Date32Array = NumericArray<Date32Type>;
using TimestampArray = NumericArray<TimestampType>;
using Time32Array = NumericArray<Time32Type>;
using Time64Array = NumericArray<Time64Type>;
using DurationArray = NumericArray<DurationType>;
using MonthIntervalArray = NumericArray<MonthIntervalType>;

class BooleanArray : public Array {
public:
    using Array::Array;
    bool Value(int64_t i) const noexcept { return GetBit(BufferData(1), data_->offset + i); }
};

// Variable-length bytes: offsets (buffer 1, 32- or 64-bit) into the data (buffer 2).
template <typename OffsetType>
class BaseBinaryArray : public Array {
public:
    using Array::Array;

    OffsetType value_offset(int64_t i) const noexcept { return this->template ReadAt<OffsetType>(1, i); }
    OffsetType value_length(int64_t i) const noexcept { return value_offset(i + 1) - value_offset(i); }
    std::string_view GetView(int64_t i) const noexcept {
        const OffsetType start = value_offset(i);
        const OffsetType length = value_offset(i + 1) - start;
        if (length == 0) return {};
        return {reinterpret_cast<const char*>(BufferData(2)) + start, static_cast<size_t>(length)};
    }
};

using BinaryArray = BaseBinaryArray<int32_t>;
using StringArray = BaseBinaryArray<int32_t>;
using LargeBinaryArray = BaseBinaryArray<int64_t>;
using LargeStringArray = BaseBinaryArray<int64_t>;

class FixedSizeBinaryArray : public Array {
public:
    using Array::Array;
    // Bytes per value (fixed-size binaries, decimals, intervals of two or three fields, half floats).
    int32_t byte_width() const noexcept { return static_cast<int32_t>(data_->type->bit_width() / 8); }
    const uint8_t* GetValue(int64_t i) const noexcept {
        return BufferData(1) + (data_->offset + i) * static_cast<int64_t>(byte_width());
    }
    std::string_view GetView(int64_t i) const noexcept {
        return {reinterpret_cast<const char*>(GetValue(i)), static_cast<size_t>(byte_width())};
    }
};

class Decimal128Array : public FixedSizeBinaryArray {
public:
    using FixedSizeBinaryArray::FixedSizeBinaryArray;
    // The value as decimal text at the type's scale.
    std::string FormatValue(int64_t i) const;
};

// Lists: offsets (buffer 1) into the child array.
template <typename OffsetType>
class BaseListArray : public Array {
public:
    explicit BaseListArray(std::shared_ptr<ArrayData> data) : Array(data), values_(MakeArray(data->child_data.at(0))) {}

    const std::shared_ptr<Array>& values() const noexcept { return values_; }
    OffsetType value_offset(int64_t i) const noexcept { return this->template ReadAt<OffsetType>(1, i); }
    OffsetType value_length(int64_t i) const noexcept { return value_offset(i + 1) - value_offset(i); }

private:
    std::shared_ptr<Array> values_;
};

using ListArray = BaseListArray<int32_t>;
using LargeListArray = BaseListArray<int64_t>;

// A list of (key, item) entries.
class MapArray : public ListArray {
public:
    explicit MapArray(std::shared_ptr<ArrayData> data);
    const std::shared_ptr<Array>& keys() const noexcept { return keys_; }
    const std::shared_ptr<Array>& items() const noexcept { return items_; }

private:
    std::shared_ptr<Array> keys_;
    std::shared_ptr<Array> items_;
};

class FixedSizeListArray : public Array {
public:
    explicit FixedSizeListArray(std::shared_ptr<ArrayData> data)
        : Array(data), values_(MakeArray(data->child_data.at(0))) {}
    const std::shared_ptr<Array>& values() const noexcept { return values_; }
    int32_t list_size() const noexcept { return data_->type->list_size(); }

private:
    std::shared_ptr<Array> values_;
};

class StructArray : public Array {
public:
    using Array::Array;
    int num_fields() const noexcept { return static_cast<int>(data_->child_data.size()); }
    // Child i as seen through this array's offset and length.
    std::shared_ptr<Array> field(int i) const;
};

// Sparse or dense union: type codes (buffer 1) and, for dense unions, int32 member offsets (buffer 2).
class UnionArray : public Array {
public:
    using Array::Array;
    int8_t type_code(int64_t i) const noexcept { return static_cast<int8_t>(BufferData(1)[data_->offset + i]); }
    // The member index of a type code, or -1 when the type names no member.
    int child_id_for_code(int8_t code) const noexcept;
    int32_t value_offset(int64_t i) const noexcept { return ReadAt<int32_t>(2, i); }
    int num_fields() const noexcept { return static_cast<int>(data_->child_data.size()); }
    // Member `child_id`: for a sparse union sliced to this array's offset and length, for a dense union whole.
    std::shared_ptr<Array> field(int child_id) const;
};

class DictionaryArray : public Array {
public:
    explicit DictionaryArray(std::shared_ptr<ArrayData> data);
    // The indices, one per row (nulls where the row is null).
    const std::shared_ptr<Array>& indices() const noexcept { return indices_; }
    // The values; null when the array carries none.
    const std::shared_ptr<Array>& dictionary() const noexcept { return dictionary_; }

private:
    std::shared_ptr<Array> indices_;
    std::shared_ptr<Array> dictionary_;
};

}  // namespace arrow
