#pragma once

#include "arrow/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arrow {

// Type identifiers, numbered as the Arrow library numbers them (the driver maps some by number).
struct Type {
    enum type : int {
        NA = 0,
        BOOLEAN,  // "BOOL" in Arrow's own numbering; BOOL is a macro of the ODBC headers
        UINT8,
        INT8,
        UINT16,
        INT16,
        UINT32,
        INT32,
        UINT64,
        INT64,
        HALF_FLOAT,
        FLOAT,
        DOUBLE,
        STRING,
        BINARY,
        FIXED_SIZE_BINARY,
        DATE32,
        DATE64,
        TIMESTAMP,
        TIME32,
        TIME64,
        INTERVAL_MONTHS,
        INTERVAL_DAY_TIME,
        DECIMAL128,
        DECIMAL256,
        LIST,
        STRUCT,
        SPARSE_UNION,
        DENSE_UNION,
        DICTIONARY,
        MAP,
        EXTENSION,
        FIXED_SIZE_LIST,
        DURATION,
        LARGE_STRING,
        LARGE_BINARY,
        LARGE_LIST,
        INTERVAL_MONTH_DAY_NANO,
    };
};

struct TimeUnit {
    enum type : int { SECOND = 0, MILLI = 1, MICRO = 2, NANO = 3 };
};

struct UnionMode {
    enum type : int { SPARSE = 0, DENSE = 1 };
};

class DataType;
class Field;
class KeyValueMetadata;

// Key-value pairs attached to a field or a schema. Kept by shared pointer; callers may key maps by the
// object's address, so a field keeps its metadata object when only its type changes.
class KeyValueMetadata {
public:
    KeyValueMetadata() = default;
    KeyValueMetadata(std::vector<std::string> keys, std::vector<std::string> values);

    int64_t size() const noexcept { return static_cast<int64_t>(keys_.size()); }
    const std::string& key(int64_t i) const { return keys_[static_cast<size_t>(i)]; }
    const std::string& value(int64_t i) const { return values_[static_cast<size_t>(i)]; }
    // Index of the first pair with the key, or -1.
    int FindKey(const std::string& key) const noexcept;
    // KeyError when the key is absent.
    Result<std::string> Get(const std::string& key) const;
    // These pairs with `other`'s pairs added; a key of `other` replaces the same key here.
    std::shared_ptr<KeyValueMetadata> Merge(const KeyValueMetadata& other) const;

private:
    std::vector<std::string> keys_;
    std::vector<std::string> values_;
};

std::shared_ptr<KeyValueMetadata> key_value_metadata(std::vector<std::string> keys, std::vector<std::string> values);

// A logical type with its parameters. One class serves every type; the accessors of parameters a type does
// not have answer their zero value.
class DataType {
public:
    explicit DataType(Type::type id) noexcept : id_(id) {}

    Type::type id() const noexcept { return id_; }
    // Width of one fixed-size value in bits (1 for BOOL); 0 for variable-size and nested types.
    int64_t bit_width() const noexcept;
    // FIXED_SIZE_BINARY and decimals: bytes per value.
    int32_t byte_width() const noexcept { return byte_width_; }
    TimeUnit::type unit() const noexcept { return unit_; }
    const std::string& timezone() const noexcept { return timezone_; }
    int32_t precision() const noexcept { return precision_; }
    int32_t scale() const noexcept { return scale_; }
    int32_t list_size() const noexcept { return list_size_; }
    bool keys_sorted() const noexcept { return keys_sorted_; }
    UnionMode::type mode() const noexcept { return id_ == Type::DENSE_UNION ? UnionMode::DENSE : UnionMode::SPARSE; }
    // Union type codes, one per child, and the child index of each code (-1 for an unused code).
    const std::vector<int8_t>& type_codes() const noexcept { return type_codes_; }
    const std::vector<int>& child_ids() const noexcept { return child_ids_; }
    const std::shared_ptr<DataType>& index_type() const noexcept { return index_type_; }
    const std::shared_ptr<DataType>& value_type() const noexcept { return value_type_; }
    bool ordered() const noexcept { return ordered_; }

    const std::vector<std::shared_ptr<Field>>& fields() const noexcept { return children_; }
    int num_fields() const noexcept { return static_cast<int>(children_.size()); }
    const std::shared_ptr<Field>& field(int i) const { return children_[static_cast<size_t>(i)]; }

    // The type's text form, as "int32", "timestamp[ms, tz=UTC]" or "list<item: string>".
    std::string ToString() const;
    bool Equals(const DataType& other) const;

private:
    friend struct TypeFactory;

    Type::type id_;
    int32_t byte_width_ = 0;
    TimeUnit::type unit_ = TimeUnit::SECOND;
    std::string timezone_;
    int32_t precision_ = 0;
    int32_t scale_ = 0;
    int32_t list_size_ = 0;
    bool keys_sorted_ = false;
    std::vector<int8_t> type_codes_;
    std::vector<int> child_ids_;
    std::shared_ptr<DataType> index_type_;
    std::shared_ptr<DataType> value_type_;
    bool ordered_ = false;
    std::vector<std::shared_ptr<Field>> children_;
};

// A named, typed column or child, with its nullability and optional metadata.
class Field {
public:
    Field(std::string name, std::shared_ptr<DataType> type, bool nullable = true,
          std::shared_ptr<const KeyValueMetadata> metadata = nullptr)
        : name_(std::move(name)), type_(std::move(type)), nullable_(nullable), metadata_(std::move(metadata)) {}

    const std::string& name() const noexcept { return name_; }
    const std::shared_ptr<DataType>& type() const noexcept { return type_; }
    bool nullable() const noexcept { return nullable_; }
    const std::shared_ptr<const KeyValueMetadata>& metadata() const noexcept { return metadata_; }
    bool HasMetadata() const noexcept { return metadata_ != nullptr && metadata_->size() > 0; }

    // The same field with another type; the metadata object is shared, not copied.
    std::shared_ptr<Field> WithType(std::shared_ptr<DataType> type) const;
    std::shared_ptr<Field> WithMetadata(std::shared_ptr<const KeyValueMetadata> metadata) const;
    // The field's metadata merged with `metadata` (whose keys win).
    std::shared_ptr<Field> WithMergedMetadata(const KeyValueMetadata& metadata) const;
    // "name: type", with " not null" for a field that is not nullable.
    std::string ToString() const;

private:
    std::string name_;
    std::shared_ptr<DataType> type_;
    bool nullable_;
    std::shared_ptr<const KeyValueMetadata> metadata_;
};

class Schema {
public:
    Schema(std::vector<std::shared_ptr<Field>> fields, std::shared_ptr<const KeyValueMetadata> metadata = nullptr)
        : fields_(std::move(fields)), metadata_(std::move(metadata)) {}

    int num_fields() const noexcept { return static_cast<int>(fields_.size()); }
    const std::shared_ptr<Field>& field(int i) const { return fields_[static_cast<size_t>(i)]; }
    const std::vector<std::shared_ptr<Field>>& fields() const noexcept { return fields_; }
    const std::shared_ptr<const KeyValueMetadata>& metadata() const noexcept { return metadata_; }

private:
    std::vector<std::shared_ptr<Field>> fields_;
    std::shared_ptr<const KeyValueMetadata> metadata_;
};

std::shared_ptr<Schema> schema(std::vector<std::shared_ptr<Field>> fields,
                               std::shared_ptr<const KeyValueMetadata> metadata = nullptr);
std::shared_ptr<Field> field(std::string name, std::shared_ptr<DataType> type, bool nullable = true,
                             std::shared_ptr<const KeyValueMetadata> metadata = nullptr);

// Type factories.
std::shared_ptr<DataType> null();
std::shared_ptr<DataType> boolean();
std::shared_ptr<DataType> int8();
std::shared_ptr<DataType> int16();
std::shared_ptr<DataType> int32();
std::shared_ptr<DataType> int64();
std::shared_ptr<DataType> uint8();
std::shared_ptr<DataType> uint16();
std::shared_ptr<DataType> uint32();
std::shared_ptr<DataType> uint64();
std::shared_ptr<DataType> float16();
std::shared_ptr<DataType> float32();
std::shared_ptr<DataType> float64();
std::shared_ptr<DataType> utf8();
std::shared_ptr<DataType> large_utf8();
std::shared_ptr<DataType> binary();
std::shared_ptr<DataType> large_binary();
std::shared_ptr<DataType> fixed_size_binary(int32_t byte_width);
std::shared_ptr<DataType> date32();
std::shared_ptr<DataType> date64();
std::shared_ptr<DataType> timestamp(TimeUnit::type unit, std::string timezone = "");
std::shared_ptr<DataType> time32(TimeUnit::type unit);
std::shared_ptr<DataType> time64(TimeUnit::type unit);
std::shared_ptr<DataType> month_interval();
std::shared_ptr<DataType> day_time_interval();
std::shared_ptr<DataType> month_day_nano_interval();
std::shared_ptr<DataType> duration(TimeUnit::type unit);
std::shared_ptr<DataType> decimal128(int32_t precision, int32_t scale);
std::shared_ptr<DataType> decimal256(int32_t precision, int32_t scale);
std::shared_ptr<DataType> list(std::shared_ptr<Field> value_field);
std::shared_ptr<DataType> large_list(std::shared_ptr<Field> value_field);
std::shared_ptr<DataType> fixed_size_list(std::shared_ptr<Field> value_field, int32_t list_size);
std::shared_ptr<DataType> struct_(std::vector<std::shared_ptr<Field>> fields);
// A map over its entries field (a non-null struct of a key and an item).
std::shared_ptr<DataType> map(std::shared_ptr<Field> entries_field, bool keys_sorted = false);
// Type codes must lie in 0..127 and be distinct; Invalid otherwise.
Result<std::shared_ptr<DataType>> union_type(UnionMode::type mode, std::vector<std::shared_ptr<Field>> fields,
                                             std::vector<int8_t> type_codes);
std::shared_ptr<DataType> dictionary(std::shared_ptr<DataType> index_type, std::shared_ptr<DataType> value_type,
                                     bool ordered = false);

bool is_integer(Type::type id) noexcept;
bool is_union(Type::type id) noexcept;

}  // namespace arrow
