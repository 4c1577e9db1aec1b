#include "arrow/type.h"

#include <set>
#include <utility>

namespace arrow {

KeyValueMetadata::KeyValueMetadata(std::vector<std::string> keys, std::vector<std::string> values)
    : keys_(std::move(keys)), values_(std::move(values)) {
    values_.resize(keys_.size());
}

int KeyValueMetadata::FindKey(const std::string& key) const noexcept {
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) return static_cast<int>(i);
    }
    return -1;
}

Result<std::string> KeyValueMetadata::Get(const std::string& key) const {
    const int index = FindKey(key);
    if (index < 0) return Status::KeyError("Key not found: " + key);
    return values_[static_cast<size_t>(index)];
}

std::shared_ptr<KeyValueMetadata> KeyValueMetadata::Merge(const KeyValueMetadata& other) const {
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (other.FindKey(keys_[i]) >= 0) continue;
        keys.push_back(keys_[i]);
        values.push_back(values_[i]);
    }
    for (int64_t i = 0; i < other.size(); ++i) {
        keys.push_back(other.key(i));
        values.push_back(other.value(i));
    }
    return std::make_shared<KeyValueMetadata>(std::move(keys), std::move(values));
}

std::shared_ptr<KeyValueMetadata> key_value_metadata(std::vector<std::string> keys, std::vector<std::string> values) {
    return std::make_shared<KeyValueMetadata>(std::move(keys), std::move(values));
}

namespace {

const char* UnitText(TimeUnit::type unit) {
    switch (unit) {
        case TimeUnit::SECOND: return "s";
        case TimeUnit::MILLI: return "ms";
        case TimeUnit::MICRO: return "us";
        case TimeUnit::NANO: return "ns";
    }
    return "?";
}

std::string JoinFields(const std::vector<std::shared_ptr<Field>>& fields) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += ", ";
        text += fields[i]->ToString();
    }
    return text;
}

}  // namespace

int64_t DataType::bit_width() const noexcept {
    switch (id_) {
        case Type::BOOLEAN: return 1;
        case Type::UINT8:
        case Type::INT8: return 8;
        case Type::UINT16:
        case Type::INT16:
        case Type::HALF_FLOAT: return 16;
        case Type::UINT32:
        case Type::INT32:
        case Type::FLOAT:
        case Type::DATE32:
        case Type::TIME32:
        case Type::INTERVAL_MONTHS: return 32;
        case Type::UINT64:
        case Type::INT64:
        case Type::DOUBLE:
        case Type::DATE64:
        case Type::TIMESTAMP:
        case Type::TIME64:
        case Type::INTERVAL_DAY_TIME:
        case Type::DURATION: return 64;
        case Type::INTERVAL_MONTH_DAY_NANO: return 128;
        case Type::FIXED_SIZE_BINARY:
        case Type::DECIMAL128:
        case Type::DECIMAL256: return int64_t{byte_width_} * 8;
        default: return 0;
    }
}

std::string DataType::ToString() const {
    switch (id_) {
        case Type::NA: return "null";
        case Type::BOOLEAN: return "bool";
        case Type::UINT8: return "uint8";
        case Type::INT8: return "int8";
        case Type::UINT16: return "uint16";
        case Type::INT16: return "int16";
        case Type::UINT32: return "uint32";
        case Type::INT32: return "int32";
        case Type::UINT64: return "uint64";
        case Type::INT64: return "int64";
        case Type::HALF_FLOAT: return "halffloat";
        case Type::FLOAT: return "float";
        case Type::DOUBLE: return "double";
        case Type::STRING: return "string";
        case Type::BINARY: return "binary";
        case Type::LARGE_STRING: return "large_string";
        case Type::LARGE_BINARY: return "large_binary";
        case Type::FIXED_SIZE_BINARY: return "fixed_size_binary[" + std::to_string(byte_width_) + "]";
        case Type::DATE32: return "date32[day]";
        case Type::DATE64: return "date64[ms]";
        case Type::TIMESTAMP:
            return std::string("timestamp[") + UnitText(unit_) + (timezone_.empty() ? "" : ", tz=" + timezone_) + "]";
        case Type::TIME32: return std::string("time32[") + UnitText(unit_) + "]";
        case Type::TIME64: return std::string("time64[") + UnitText(unit_) + "]";
        case Type::INTERVAL_MONTHS: return "month_interval";
        case Type::INTERVAL_DAY_TIME: return "day_time_interval";
        case Type::INTERVAL_MONTH_DAY_NANO: return "month_day_nano_interval";
        case Type::DURATION: return std::string("duration[") + UnitText(unit_) + "]";
        case Type::DECIMAL128:
        case Type::DECIMAL256:
            return std::string(id_ == Type::DECIMAL128 ? "decimal128(" : "decimal256(") + std::to_string(precision_) +
                   ", " + std::to_string(scale_) + ")";
        case Type::LIST: return "list<" + JoinFields(children_) + ">";
        case Type::LARGE_LIST: return "large_list<" + JoinFields(children_) + ">";
        case Type::FIXED_SIZE_LIST:
            return "fixed_size_list<" + JoinFields(children_) + ">[" + std::to_string(list_size_) + "]";
        case Type::STRUCT: return "struct<" + JoinFields(children_) + ">";
        case Type::MAP: {
            const auto& entries = children_.at(0)->type();
            return "map<" + entries->field(0)->type()->ToString() + ", " + entries->field(1)->type()->ToString() +
                   (keys_sorted_ ? ", keys_sorted" : "") + ">";
        }
        case Type::SPARSE_UNION:
        case Type::DENSE_UNION: {
            std::string text = id_ == Type::SPARSE_UNION ? "sparse_union<" : "dense_union<";
            for (size_t i = 0; i < children_.size(); ++i) {
                if (i > 0) text += ", ";
                text += children_[i]->ToString() + "=" + std::to_string(type_codes_[i]);
            }
            return text + ">";
        }
        case Type::DICTIONARY:
            return "dictionary<values=" + (value_type_ ? value_type_->ToString() : std::string("null")) +
                   ", indices=" + (index_type_ ? index_type_->ToString() : std::string("null")) +
                   ", ordered=" + (ordered_ ? "1" : "0") + ">";
        case Type::EXTENSION: return "extension";
    }
    return "unknown";
}

bool DataType::Equals(const DataType& other) const {
    if (this == &other) return true;
    if (id_ != other.id_ || byte_width_ != other.byte_width_ || unit_ != other.unit_ ||
        timezone_ != other.timezone_ || precision_ != other.precision_ || scale_ != other.scale_ ||
        list_size_ != other.list_size_ || keys_sorted_ != other.keys_sorted_ || type_codes_ != other.type_codes_ ||
        ordered_ != other.ordered_ || children_.size() != other.children_.size()) {
        return false;
    }
    if ((index_type_ == nullptr) != (other.index_type_ == nullptr) ||
        (index_type_ && !index_type_->Equals(*other.index_type_))) {
        return false;
    }
    if ((value_type_ == nullptr) != (other.value_type_ == nullptr) ||
        (value_type_ && !value_type_->Equals(*other.value_type_))) {
        return false;
    }
    for (size_t i = 0; i < children_.size(); ++i) {
        const auto& a = *children_[i];
        const auto& b = *other.children_[i];
        if (a.name() != b.name() || a.nullable() != b.nullable() || !a.type()->Equals(*b.type())) return false;
    }
    return true;
}

std::shared_ptr<Field> Field::WithType(std::shared_ptr<DataType> type) const {
    return std::make_shared<Field>(name_, std::move(type), nullable_, metadata_);
}

std::shared_ptr<Field> Field::WithMetadata(std::shared_ptr<const KeyValueMetadata> metadata) const {
    return std::make_shared<Field>(name_, type_, nullable_, std::move(metadata));
}

std::shared_ptr<Field> Field::WithMergedMetadata(const KeyValueMetadata& metadata) const {
    std::shared_ptr<const KeyValueMetadata> merged =
        metadata_ ? metadata_->Merge(metadata) : std::make_shared<KeyValueMetadata>(metadata);
    return WithMetadata(std::move(merged));
}

std::string Field::ToString() const { return name_ + ": " + type_->ToString() + (nullable_ ? "" : " not null"); }

std::shared_ptr<Schema> schema(std::vector<std::shared_ptr<Field>> fields,
                               std::shared_ptr<const KeyValueMetadata> metadata) {
    return std::make_shared<Schema>(std::move(fields), std::move(metadata));
}

std::shared_ptr<Field> field(std::string name, std::shared_ptr<DataType> type, bool nullable,
                             std::shared_ptr<const KeyValueMetadata> metadata) {
    return std::make_shared<Field>(std::move(name), std::move(type), nullable, std::move(metadata));
}

struct TypeFactory {
    static std::shared_ptr<DataType> Plain(Type::type id) { return std::make_shared<DataType>(id); }
    static std::shared_ptr<DataType> WithWidth(Type::type id, int32_t byte_width) {
        auto type = Plain(id);
        type->byte_width_ = byte_width;
        return type;
    }
    static std::shared_ptr<DataType> WithUnit(Type::type id, TimeUnit::type unit, std::string timezone = "") {
        auto type = Plain(id);
        type->unit_ = unit;
        type->timezone_ = std::move(timezone);
        return type;
    }
    static std::shared_ptr<DataType> Decimal(Type::type id, int32_t precision, int32_t scale) {
        auto type = WithWidth(id, id == Type::DECIMAL128 ? 16 : 32);
        type->precision_ = precision;
        type->scale_ = scale;
        return type;
    }
    static std::shared_ptr<DataType> Nested(Type::type id, std::vector<std::shared_ptr<Field>> children) {
        auto type = Plain(id);
        type->children_ = std::move(children);
        return type;
    }
    static std::shared_ptr<DataType> FixedSizeList(std::shared_ptr<Field> value_field, int32_t list_size) {
        auto type = Nested(Type::FIXED_SIZE_LIST, {std::move(value_field)});
        type->list_size_ = list_size;
        return type;
    }
    static std::shared_ptr<DataType> Map(std::shared_ptr<Field> entries, bool keys_sorted) {
        auto type = Nested(Type::MAP, {std::move(entries)});
        type->keys_sorted_ = keys_sorted;
        return type;
    }
    static Result<std::shared_ptr<DataType>> Union(UnionMode::type mode, std::vector<std::shared_ptr<Field>> fields,
                                                   std::vector<int8_t> codes) {
        if (codes.size() != fields.size()) return Status::Invalid("union type codes do not match its children");
        auto type = Nested(mode == UnionMode::DENSE ? Type::DENSE_UNION : Type::SPARSE_UNION, std::move(fields));
        type->child_ids_.assign(128, -1);
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] < 0) return Status::Invalid("union type code out of range");
            auto& slot = type->child_ids_[static_cast<size_t>(codes[i])];
            if (slot != -1) return Status::Invalid("union type code repeated");
            slot = static_cast<int>(i);
        }
        type->type_codes_ = std::move(codes);
        return type;
    }
    static std::shared_ptr<DataType> Dictionary(std::shared_ptr<DataType> index, std::shared_ptr<DataType> value,
                                                bool ordered) {
        auto type = Plain(Type::DICTIONARY);
        type->index_type_ = std::move(index);
        type->value_type_ = std::move(value);
        type->ordered_ = ordered;
        return type;
    }
};

std::shared_ptr<DataType> null() { return TypeFactory::Plain(Type::NA); }
std::shared_ptr<DataType> boolean() { return TypeFactory::Plain(Type::BOOLEAN); }
std::shared_ptr<DataType> int8() { return TypeFactory::Plain(Type::INT8); }
std::shared_ptr<DataType> int16() { return TypeFactory::Plain(Type::INT16); }
std::shared_ptr<DataType> int32() { return TypeFactory::Plain(Type::INT32); }
std::shared_ptr<DataType> int64() { return TypeFactory::Plain(Type::INT64); }
std::shared_ptr<DataType> uint8() { return TypeFactory::Plain(Type::UINT8); }
std::shared_ptr<DataType> uint16() { return TypeFactory::Plain(Type::UINT16); }
std::shared_ptr<DataType> uint32() { return TypeFactory::Plain(Type::UINT32); }
std::shared_ptr<DataType> uint64() { return TypeFactory::Plain(Type::UINT64); }
std::shared_ptr<DataType> float16() { return TypeFactory::Plain(Type::HALF_FLOAT); }
std::shared_ptr<DataType> float32() { return TypeFactory::Plain(Type::FLOAT); }
std::shared_ptr<DataType> float64() { return TypeFactory::Plain(Type::DOUBLE); }
std::shared_ptr<DataType> utf8() { return TypeFactory::Plain(Type::STRING); }
std::shared_ptr<DataType> large_utf8() { return TypeFactory::Plain(Type::LARGE_STRING); }
std::shared_ptr<DataType> binary() { return TypeFactory::Plain(Type::BINARY); }
std::shared_ptr<DataType> large_binary() { return TypeFactory::Plain(Type::LARGE_BINARY); }
std::shared_ptr<DataType> fixed_size_binary(int32_t byte_width) {
    return TypeFactory::WithWidth(Type::FIXED_SIZE_BINARY, byte_width);
}
std::shared_ptr<DataType> date32() { return TypeFactory::Plain(Type::DATE32); }
std::shared_ptr<DataType> date64() { return TypeFactory::Plain(Type::DATE64); }
std::shared_ptr<DataType> timestamp(TimeUnit::type unit, std::string timezone) {
    return TypeFactory::WithUnit(Type::TIMESTAMP, unit, std::move(timezone));
}
std::shared_ptr<DataType> time32(TimeUnit::type unit) { return TypeFactory::WithUnit(Type::TIME32, unit); }
std::shared_ptr<DataType> time64(TimeUnit::type unit) { return TypeFactory::WithUnit(Type::TIME64, unit); }
std::shared_ptr<DataType> month_interval() { return TypeFactory::Plain(Type::INTERVAL_MONTHS); }
std::shared_ptr<DataType> day_time_interval() { return TypeFactory::Plain(Type::INTERVAL_DAY_TIME); }
std::shared_ptr<DataType> month_day_nano_interval() { return TypeFactory::Plain(Type::INTERVAL_MONTH_DAY_NANO); }
std::shared_ptr<DataType> duration(TimeUnit::type unit) { return TypeFactory::WithUnit(Type::DURATION, unit); }
std::shared_ptr<DataType> decimal128(int32_t precision, int32_t scale) {
    return TypeFactory::Decimal(Type::DECIMAL128, precision, scale);
}
std::shared_ptr<DataType> decimal256(int32_t precision, int32_t scale) {
    return TypeFactory::Decimal(Type::DECIMAL256, precision, scale);
}
std::shared_ptr<DataType> list(std::shared_ptr<Field> value_field) {
    return TypeFactory::Nested(Type::LIST, {std::move(value_field)});
}
std::shared_ptr<DataType> large_list(std::shared_ptr<Field> value_field) {
    return TypeFactory::Nested(Type::LARGE_LIST, {std::move(value_field)});
}
std::shared_ptr<DataType> fixed_size_list(std::shared_ptr<Field> value_field, int32_t list_size) {
    return TypeFactory::FixedSizeList(std::move(value_field), list_size);
}
std::shared_ptr<DataType> struct_(std::vector<std::shared_ptr<Field>> fields) {
    return TypeFactory::Nested(Type::STRUCT, std::move(fields));
}
std::shared_ptr<DataType> map(std::shared_ptr<Field> entries_field, bool keys_sorted) {
    return TypeFactory::Map(std::move(entries_field), keys_sorted);
}
Result<std::shared_ptr<DataType>> union_type(UnionMode::type mode, std::vector<std::shared_ptr<Field>> fields,
                                             std::vector<int8_t> type_codes) {
    return TypeFactory::Union(mode, std::move(fields), std::move(type_codes));
}
std::shared_ptr<DataType> dictionary(std::shared_ptr<DataType> index_type, std::shared_ptr<DataType> value_type,
                                     bool ordered) {
    return TypeFactory::Dictionary(std::move(index_type), std::move(value_type), ordered);
}

bool is_integer(Type::type id) noexcept {
    switch (id) {
        case Type::UINT8:
        case Type::INT8:
        case Type::UINT16:
        case Type::INT16:
        case Type::UINT32:
        case Type::INT32:
        case Type::UINT64:
        case Type::INT64: return true;
        default: return false;
    }
}

bool is_union(Type::type id) noexcept { return id == Type::SPARSE_UNION || id == Type::DENSE_UNION; }

}  // namespace arrow
