/*
 * Wraps raw array data in typed views and checks that its layout can be read. MakeArray picks the
 * class from the type id; list, map and dictionary constructors call it again for the data beneath
 * them, while struct and union members are wrapped on demand in field(). ValidateFull walks the
 * same tree of children and dictionary through the helpers below it, and returns at the first
 * failure. Neither path calls the other: MakeArray checks no buffer sizes, so ValidateFull has to
 * pass before rows of data from an outside source are read.
 */
#include "arrow/array.h"

#include "arrow/decimal.h"

#include <algorithm>
#include <string>

namespace arrow {

// The parameter has been moved from by the time is_union_ is set, so the type is read through
// data_, which is declared, and therefore initialized, first.
Array::Array(std::shared_ptr<ArrayData> data) : data_(std::move(data)), is_union_(is_union(data_->type->id())) {
    // An empty bitmap buffer counts as no bitmap, and IsNull then falls back to the null count.
    // The raw pointer stays usable because data_ keeps the buffer alive.
    if (!data_->buffers.empty() && data_->buffers[0] != nullptr && data_->buffers[0]->size() > 0) {
        null_bitmap_data_ = data_->buffers[0]->data();
    }
}

// Reached from IsNull for a union without a bitmap of its own. The cast relies on the object
// really being a UnionArray, which MakeArray ensures for both union type ids. A row that selects
// no readable member value is reported as not null.
bool Array::IsUnionMemberNull(int64_t i) const {
    const UnionArray& self = static_cast<const UnionArray&>(*this);
    const int child = self.child_id_for_code(self.type_code(i));
    if (child < 0) return false;
    const auto member = self.field(child);
    // A dense union stores the member row explicitly. A sparse member was already shifted by the
    // union's offset in field(), so i is used unchanged: with a union offset of 3, row 2 reads row
    // 5 of the member.
    const int64_t row = type_id() == Type::DENSE_UNION ? self.value_offset(i) : i;
    // Validation does not compare dense offsets or sparse member lengths with the rows in use, so
    // the bound is tested here.
    if (row < 0 || row >= member->length()) return false;
    return member->IsNull(row);
}

// GetValue already applies the array's offset. The validity bitmap is not consulted, so a null row
// is formatted from whatever bytes its slot holds.
std::string Decimal128Array::FormatValue(int64_t i) const {
    return Decimal128::FromLittleEndian(GetValue(i)).ToString(data_->type->scale());
}

// The base receives a copy of the pointer, not a moved one, because data is used again in the
// body. A missing entries, key or item child makes at() throw std::out_of_range.
MapArray::MapArray(std::shared_ptr<ArrayData> data) : ListArray(data) {
    const auto& entries = data->child_data.at(0);
    keys_ = MakeArray(entries->child_data.at(0));
    items_ = MakeArray(entries->child_data.at(1));
}

namespace {

// The child seen through a parent's offset and length, cut at the child's own end (a sparse union member may
// be shorter than its union; its rows are checked where they are read).
std::shared_ptr<ArrayData> SliceData(const std::shared_ptr<ArrayData>& child, int64_t offset, int64_t length) {
    // A child of 10 rows seen at offset 4 with length 8 keeps 6 rows; at offset 12 the difference
    // is -2 and the slice is empty.
    length = std::max<int64_t>(0, std::min(length, child->length - offset));
    if (offset == 0 && child->length == length) return child;
    // The child may be shared with other arrays, so the new offset and length go into a shallow
    // copy.
    auto copy = child->Copy();
    // Offsets add up: a child that starts at 2 under a parent that starts at 3 is read from
    // physical row 5.
    copy->offset += offset;
    copy->length = length;
    // Rows of a slice with a bitmap are read from the bitmap; the count only has to stay within the length.
    // Without a bitmap every row is null exactly when every row of the whole child is.
    const bool has_bitmap = !copy->buffers.empty() && copy->buffers[0] != nullptr && copy->buffers[0]->size() > 0;
    if (has_bitmap) {
        copy->null_count = std::min(copy->null_count, length);
    } else {
        // For a child of 10 rows that are all null, a cut to 4 rows gives a null count of 4, so
        // IsNull still finds count and length equal. Otherwise the count becomes 0.
        copy->null_count = (child->null_count == child->length && child->length > 0) ? length : 0;
    }
    return copy;
}

}  // namespace

// Builds a new array on each call. The struct's own validity is not merged in, so a row that is
// null in the struct can still look valid in the child. An index out of range, negative ones
// included, throws from at().
std::shared_ptr<Array> StructArray::field(int i) const {
    return MakeArray(SliceData(data_->child_data.at(static_cast<size_t>(i)), data_->offset, data_->length));
}

// A type code is an index into the type's child_ids table, not a member position. With a table of
// {-1, -1, 0}, code 2 selects member 0, while codes 0 and 1 give -1 just as codes outside the
// table do.
int UnionArray::child_id_for_code(int8_t code) const noexcept {
    if (code < 0) return -1;
    const auto& ids = data_->type->child_ids();
    if (static_cast<size_t>(code) >= ids.size()) return -1;
    return ids[static_cast<size_t>(code)];
}

std::shared_ptr<Array> UnionArray::field(int child_id) const {
    const auto& child = data_->child_data.at(static_cast<size_t>(child_id));
    // Dense member offsets count from the member's own start, so slicing it by the union's offset
    // would shift the rows twice.
    if (type_id() == Type::DENSE_UNION) return MakeArray(child);
    return MakeArray(SliceData(child, data_->offset, data_->length));
}

DictionaryArray::DictionaryArray(std::shared_ptr<ArrayData> data) : Array(data) {
    // The indices share the buffers, offset, length and null count of the array, so row i means
    // the same in both. The copy keeps the changes of type and dictionary below away from the
    // caller's data.
    auto indices = data->Copy();
    indices->type = data->type->index_type() ? data->type->index_type() : int32();
    indices->dictionary = nullptr;
    indices_ = MakeArray(std::move(indices));
    if (data->dictionary) dictionary_ = MakeArray(data->dictionary);
}

// Requires data and its type to be non-null. Nested data is built recursively, and a list or map
// without its child throws from at().
std::shared_ptr<Array> MakeArray(std::shared_ptr<ArrayData> data) {
    switch (data->type->id()) {
        case Type::BOOLEAN: return std::make_shared<BooleanArray>(std::move(data));
        case Type::INT8: return std::make_shared<Int8Array>(std::move(data));
        case Type::INT16: return std::make_shared<Int16Array>(std::move(data));
        case Type::INT32: return std::make_shared<Int32Array>(std::move(data));
        case Type::INT64: return std::make_shared<Int64Array>(std::move(data));
        case Type::UINT8: return std::make_shared<UInt8Array>(std::move(data));
        case Type::UINT16: return std::make_shared<UInt16Array>(std::move(data));
        case Type::UINT32: return std::make_shared<UInt32Array>(std::move(data));
        case Type::UINT64: return std::make_shared<UInt64Array>(std::move(data));
        case Type::FLOAT: return std::make_shared<FloatArray>(std::move(data));
        case Type::DOUBLE: return std::make_shared<DoubleArray>(std::move(data));
        case Type::DATE32: return std::make_shared<Date32Array>(std::move(data));
        case Type::DATE64: return std::make_shared<NumericArray<Date64Type>>(std::move(data));
        case Type::TIMESTAMP: return std::make_shared<TimestampArray>(std::move(data));
        case Type::TIME32: return std::make_shared<Time32Array>(std::move(data));
        case Type::TIME64: return std::make_shared<Time64Array>(std::move(data));
        case Type::DURATION: return std::make_shared<DurationArray>(std::move(data));
        case Type::INTERVAL_MONTHS: return std::make_shared<MonthIntervalArray>(std::move(data));
        // Strings and binaries share a class because their layout is the same; type() still tells
        // them apart.
        case Type::STRING:
        case Type::BINARY: return std::make_shared<BinaryArray>(std::move(data));
        case Type::LARGE_STRING:
        case Type::LARGE_BINARY: return std::make_shared<LargeBinaryArray>(std::move(data));
        // These types are exposed as raw bytes, with the width per value taken from the type's
        // bit_width().
        case Type::FIXED_SIZE_BINARY:
        case Type::INTERVAL_DAY_TIME:
        case Type::INTERVAL_MONTH_DAY_NANO:
        case Type::HALF_FLOAT:
        case Type::DECIMAL256: return std::make_shared<FixedSizeBinaryArray>(std::move(data));
        case Type::DECIMAL128: return std::make_shared<Decimal128Array>(std::move(data));
        case Type::LIST: return std::make_shared<ListArray>(std::move(data));
        case Type::LARGE_LIST: return std::make_shared<LargeListArray>(std::move(data));
        case Type::MAP: return std::make_shared<MapArray>(std::move(data));
        case Type::FIXED_SIZE_LIST: return std::make_shared<FixedSizeListArray>(std::move(data));
        case Type::STRUCT: return std::make_shared<StructArray>(std::move(data));
        case Type::SPARSE_UNION:
        case Type::DENSE_UNION: return std::make_shared<UnionArray>(std::move(data));
        case Type::DICTIONARY: return std::make_shared<DictionaryArray>(std::move(data));
        // A type without a class of its own, NA among them, gets the base class, which answers for
        // length and nullness but gives no access to values.
        default: return std::make_shared<Array>(std::move(data));
    }
}

// Validation.

namespace {

// Dereferences data.type, so the type must be known to be present before this is called.
Status Fail(const ArrayData& data, const std::string& what) {
    return Status::Invalid("Invalid " + data.type->ToString() + " array: " + what);
}

// The builtin answers true on overflow; the negation makes true mean that the product fits.
bool Multiply(int64_t a, int64_t b, int64_t* out) { return !__builtin_mul_overflow(a, b, out); }

// Bytes needed for `count` values of `bits` bits each, rounded up to whole bytes.
bool BytesForBits(int64_t count, int64_t bits, int64_t* out) {
    int64_t total = 0;
    // The second test leaves room for the 7 added in the rounding: 10 values of 1 bit become 17 /
    // 8 = 2 bytes.
    if (!Multiply(count, bits, &total) || total > INT64_MAX - 7) return false;
    *out = (total + 7) / 8;
    return true;
}

// A missing slot and a null buffer both count as 0 bytes, so they fail like a short buffer unless
// nothing is needed.
Status RequireBuffer(const ArrayData& data, size_t index, int64_t bytes, const char* what) {
    if (bytes == 0) return Status::OK();
    const std::shared_ptr<Buffer>* buffer = index < data.buffers.size() ? &data.buffers[index] : nullptr;
    const int64_t size = (buffer != nullptr && *buffer != nullptr) ? (*buffer)->size() : 0;
    if (size < bytes) {
        return Fail(data, std::string(what) + " buffer holds " + std::to_string(size) + " bytes, " +
                              std::to_string(bytes) + " needed");
    }
    return Status::OK();
}

// N values have N + 1 offsets, and the slot numbered end holds the last one. With offset 2 and
// length 3, end is 5, slots 2 to 5 are read, and 32-bit offsets need 6 * 4 = 24 bytes. An empty
// array passes without an offsets buffer.
template <typename OffsetType>
Status ValidateOffsets(const ArrayData& data, int64_t end, int64_t target_length, const char* target) {
    if (data.length == 0) return Status::OK();
    int64_t bytes = 0;
    if (!Multiply(end + 1, static_cast<int64_t>(sizeof(OffsetType)), &bytes)) return Fail(data, "length overflow");
    ARROW_RETURN_NOT_OK(RequireBuffer(data, 1, bytes, "offsets"));
    const uint8_t* raw = data.buffers[1]->data();
    OffsetType previous = 0;
    for (int64_t i = data.offset; i <= end; ++i) {
        OffsetType value;
        // Copied bytewise because a buffer can be a view that starts at an unaligned address.
        std::memcpy(&value, raw + i * static_cast<int64_t>(sizeof(OffsetType)), sizeof(OffsetType));
        // The first offset of a slice may be above zero, so it is tested for its sign alone. The
        // run 3, 3, 7 passes, with an empty value first; 3, 2 fails.
        if (i == data.offset ? value < 0 : value < previous) {
            return Fail(data, "offset " + std::to_string(value) + " at slot " + std::to_string(i) +
                                  " is negative or decreasing");
        }
        previous = value;
    }
    // The offsets do not decrease, so the last one is the largest and this one comparison bounds
    // them all.
    if (static_cast<int64_t>(previous) > target_length) {
        return Fail(data, "last offset " + std::to_string(previous) + " exceeds the " + target + " length " +
                              std::to_string(target_length));
    }
    return Status::OK();
}

// Recurses into each child through ValidateFull, so success covers the whole subtree. The count is
// compared first because the loop indexes child_data up to expected.
Status ValidateChildren(const ArrayData& data, size_t expected) {
    if (data.child_data.size() != expected) {
        return Fail(data, std::to_string(data.child_data.size()) + " children for a type of " +
                              std::to_string(expected));
    }
    for (size_t i = 0; i < expected; ++i) {
        const auto& child = data.child_data[i];
        if (child == nullptr || child->type == nullptr) return Fail(data, "a child is missing");
        // MakeArray goes by the child's own type, so it must agree with the type the parent
        // declares.
        if (!child->type->Equals(*data.type->field(static_cast<int>(i))->type())) {
            return Fail(data, "child " + std::to_string(i) + " has type " + child->type->ToString());
        }
        ARROW_RETURN_NOT_OK(ValidateFull(*child));
    }
    return Status::OK();
}

}  // namespace

Status ValidateFull(const ArrayData& data) {
    // Fail prints the type, so a missing one has to be reported without it.
    if (data.type == nullptr) return Status::Invalid("Invalid array: no type");
    if (data.length < 0 || data.offset < 0 || data.null_count < 0 || data.null_count > data.length) {
        return Fail(data, "length " + std::to_string(data.length) + ", offset " + std::to_string(data.offset) +
                              ", null count " + std::to_string(data.null_count));
    }
    int64_t end = 0;
    // Buffers are measured against offset + length, not length, since a slice shares the buffers
    // of the whole: offset 100 with length 8 needs 108 validity bits, 14 bytes.
    if (__builtin_add_overflow(data.length, data.offset, &end)) return Fail(data, "length overflow");
    const Type::type id = data.type->id();

    // The same test as in the Array constructor. The two must agree, or a bitmap could be read
    // that was not measured here.
    const bool has_bitmap = !data.buffers.empty() && data.buffers[0] != nullptr && data.buffers[0]->size() > 0;
    if (has_bitmap) {
        int64_t bytes = 0;
        if (!BytesForBits(end, 1, &bytes)) return Fail(data, "length overflow");
        ARROW_RETURN_NOT_OK(RequireBuffer(data, 0, bytes, "validity"));
    } else if (data.null_count > 0 && id != Type::NA && !is_union(id)) {
        return Fail(data, "null count " + std::to_string(data.null_count) + " without a validity bitmap");
    }

    switch (id) {
        case Type::NA: return Status::OK();
        case Type::STRING:
        case Type::BINARY: {
            // A missing data buffer counts as 0 bytes, which still suits an array whose values are
            // all empty.
            const int64_t data_size = data.buffers.size() > 2 && data.buffers[2] ? data.buffers[2]->size() : 0;
            return ValidateOffsets<int32_t>(data, end, data_size, "data");
        }
        case Type::LARGE_STRING:
        case Type::LARGE_BINARY: {
            const int64_t data_size = data.buffers.size() > 2 && data.buffers[2] ? data.buffers[2]->size() : 0;
            return ValidateOffsets<int64_t>(data, end, data_size, "data");
        }
        case Type::LIST:
        case Type::MAP:
        case Type::LARGE_LIST: {
            // Runs first because the code below dereferences child 0.
            ARROW_RETURN_NOT_OK(ValidateChildren(data, 1));
            if (id == Type::MAP) {
                const auto& entries = *data.child_data[0];
                // ValidateChildren compares the child with its declared type, not with the shape
                // MapArray relies on: children 0 and 1 of the entries.
                if (entries.type->id() != Type::STRUCT || entries.child_data.size() != 2) {
                    return Fail(data, "map entries are not a struct of a key and an item");
                }
            }
            const int64_t child_length = data.child_data[0]->length;
            return id == Type::LARGE_LIST ? ValidateOffsets<int64_t>(data, end, child_length, "child")
                                          : ValidateOffsets<int32_t>(data, end, child_length, "child");
        }
        case Type::FIXED_SIZE_LIST: {
            ARROW_RETURN_NOT_OK(ValidateChildren(data, 1));
            int64_t needed = 0;
            // There are no offsets here, so the child must cover all lists up to end: 5 lists of 3
            // need 15 child rows.
            if (data.type->list_size() < 0 || !Multiply(end, data.type->list_size(), &needed)) {
                return Fail(data, "list size overflow");
            }
            if (data.child_data[0]->length < needed) return Fail(data, "child shorter than the lists");
            return Status::OK();
        }
        case Type::STRUCT: {
            ARROW_RETURN_NOT_OK(ValidateChildren(data, static_cast<size_t>(data.type->num_fields())));
            for (const auto& child : data.child_data) {
                // field() applies the struct's offset to the child, so the child has to reach end,
                // not just length.
                if (child->length < end) return Fail(data, "a child is shorter than the struct");
            }
            return Status::OK();
        }
        case Type::SPARSE_UNION:
        case Type::DENSE_UNION: {
            ARROW_RETURN_NOT_OK(ValidateChildren(data, static_cast<size_t>(data.type->num_fields())));
            ARROW_RETURN_NOT_OK(RequireBuffer(data, 1, end, "type codes"));
            if (id == Type::DENSE_UNION) {
                int64_t bytes = 0;
                if (!Multiply(end, 4, &bytes)) return Fail(data, "length overflow");
                return RequireBuffer(data, 2, bytes, "member offsets");
            }
            // Members may be shorter than the union (some writers leave the tail of a member unwritten):
            // a member row is checked against the member's length where it is read.
            return Status::OK();
        }
        case Type::DICTIONARY: {
            const auto& index_type = data.type->index_type();
            // Stricter than the DictionaryArray constructor, which falls back to int32 when the
            // index type is absent.
            if (index_type == nullptr || !is_integer(index_type->id())) return Fail(data, "indices are not integers");
            int64_t bytes = 0;
            if (!BytesForBits(end, index_type->bit_width(), &bytes)) return Fail(data, "length overflow");
            ARROW_RETURN_NOT_OK(RequireBuffer(data, 1, bytes, "indices"));
            // The dictionary is optional; when present, it is validated as an array in its own
            // right.
            if (data.dictionary != nullptr) {
                if (!data.dictionary->type->Equals(*data.type->value_type())) {
                    return Fail(data, "dictionary values of type " + data.dictionary->type->ToString());
                }
                ARROW_RETURN_NOT_OK(ValidateFull(*data.dictionary));
            }
            return Status::OK();
        }
        default: break;
    }
    // What remains is fixed-width values in buffer 1; a type that reports no positive width is
    // refused.
    const int64_t bits = data.type->bit_width();
    if (bits <= 0) return Fail(data, "the layout of this type is not supported");
    int64_t bytes = 0;
    if (!BytesForBits(end, bits, &bytes)) return Fail(data, "length overflow");
    return RequireBuffer(data, 1, bytes, "values");
}

}  // namespace arrow
