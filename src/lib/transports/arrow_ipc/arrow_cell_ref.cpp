/*
 * Follows a cell through unions and dictionaries to the array and row that hold its value.
 * ResolveCell drives the walk: for a union it finds the child, its array and the row in it, and
 * for a dictionary it asks LocateValue. Indexes into dictionaries and union members are checked
 * before use, and a bad one is thrown as a SqlException with state HY000, which callers can catch
 * as a single kind of failure.
 */
#include "src/lib/transports/arrow_ipc/arrow_cell_ref.h"

#include "src/lib/core/sql_exception.h"

#include <limits>

namespace lumara::arrow_ipc {

void ThrowAccessorError(const std::string& text) {
    throw SqlException(text, "HY000", SQL_ERROR, 0);
}

// Checks everything that DictionaryIndexAt and LocateValue later dereference, so call it before
// using either part of the dictionary. The result is the same object as the argument and lives
// only as long.
const arrow::DictionaryArray& AsDictionaryArray(const arrow::Array& array) {
    const std::string type = array.type()->ToString();
    if (array.type_id() != arrow::Type::DICTIONARY) {
        ThrowAccessorError("Arrow column of type " + type + " is not dictionary-encoded.");
    }
    const auto& dictionary = static_cast<const arrow::DictionaryArray&>(array);
    if (dictionary.dictionary() == nullptr) {
        ThrowAccessorError("Dictionary-encoded column of type " + type + " is missing its dictionary values.");
    }
    if (dictionary.dictionary()->type_id() == arrow::Type::DICTIONARY) {
        ThrowAccessorError("Dictionary-encoded column of type " + type +
                           " has dictionary-encoded values, which is not supported.");
    }
    if (dictionary.indices() == nullptr || !arrow::is_integer(dictionary.indices()->type_id())) {
        ThrowAccessorError("Dictionary-encoded column of type " + type + " does not carry an integer index vector.");
    }
    return dictionary;
}

// The row must not be null, since the index stored under a null has no meaning; LocateValue checks
// that first.
int64_t DictionaryIndexAt(const arrow::DictionaryArray& dictionary, int64_t row) {
    const arrow::Array& indices = *dictionary.indices();
    int64_t index = 0;
    switch (indices.type_id()) {
        case arrow::Type::INT8: index = static_cast<const arrow::Int8Array&>(indices).Value(row); break;
        case arrow::Type::UINT8: index = static_cast<const arrow::UInt8Array&>(indices).Value(row); break;
        case arrow::Type::INT16: index = static_cast<const arrow::Int16Array&>(indices).Value(row); break;
        case arrow::Type::UINT16: index = static_cast<const arrow::UInt16Array&>(indices).Value(row); break;
        case arrow::Type::INT32: index = static_cast<const arrow::Int32Array&>(indices).Value(row); break;
        case arrow::Type::UINT32: index = static_cast<const arrow::UInt32Array&>(indices).Value(row); break;
        case arrow::Type::INT64: index = static_cast<const arrow::Int64Array&>(indices).Value(row); break;
        case arrow::Type::UINT64: {
            const uint64_t value = static_cast<const arrow::UInt64Array&>(indices).Value(row);
            // A value above the int64_t maximum is clamped to it, so it fails the range check
            // below as too large instead of turning negative in the cast.
            index = value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                        ? std::numeric_limits<int64_t>::max()
                        : static_cast<int64_t>(value);
            break;
        }
        default:
            ThrowAccessorError("Dictionary index vector of type " + indices.type()->ToString() +
                               " is not an integer type.");
    }
    const int64_t length = dictionary.dictionary()->length();
    if (index < 0 || index >= length) {
        ThrowAccessorError("Dictionary index " + std::to_string(index) + " at row " + std::to_string(row) +
                           " is outside the dictionary of length " + std::to_string(length) + ".");
    }
    return index;
}

// Goes down one level at most. A dictionary cell can be null in two places, at its index or in the
// value the index selects, and both give an empty index while still returning the values array, so
// the caller knows the type. The array pointers are borrowed from the argument.
LocatedValue LocateValue(const arrow::Array& array, int64_t row) {
    if (array.type_id() == arrow::Type::DICTIONARY) {
        const auto& dictionary = AsDictionaryArray(array);
        const arrow::Array* values = dictionary.dictionary().get();
        if (dictionary.IsNull(row)) return {values, std::nullopt};
        const int64_t index = DictionaryIndexAt(dictionary, row);
        if (!IsUnionTypeId(values->type_id()) && values->IsNull(index)) return {values, std::nullopt};
        return {values, index};
    }
    // A union has no validity bitmap of its own; whether the cell is null depends on the member it
    // selects, so the row is passed on unjudged.
    if (IsUnionTypeId(array.type_id())) return {&array, row};
    if (array.IsNull(row)) return {&array, std::nullopt};
    return {&array, row};
}

bool IsUnionTypeId(arrow::Type::type id) {
    return arrow::is_union(id);
}

std::string DescribeUnionColumn(const arrow::UnionArray& array) {
    return "Arrow union column of type " + array.type()->ToString();
}

const arrow::UnionArray& RequireUnion(const arrow::Array& array) {
    if (!IsUnionTypeId(array.type_id())) {
        ThrowAccessorError("Arrow column of type " + array.type()->ToString() + " is not a union.");
    }
    return static_cast<const arrow::UnionArray&>(array);
}

std::shared_ptr<arrow::Array> UnionMemberArray(const arrow::UnionArray& array, int child_id) {
    if (child_id < 0 || child_id >= array.num_fields()) {
        ThrowAccessorError(DescribeUnionColumn(array) + " is missing member " + std::to_string(child_id) + ".");
    }
    return array.field(child_id);
}

// Type codes are labels, not positions: with codes 5 and 9, a row coded 9 selects child 1.
int UnionChildId(const arrow::UnionArray& array, int64_t row) {
    const int8_t code = array.type_code(row);
    const int child = array.child_id_for_code(code);
    if (child < 0 || child >= array.num_fields()) {
        ThrowAccessorError(DescribeUnionColumn(array) + " has no member with type id " + std::to_string(code) +
                           " at row " + std::to_string(row) + ".");
    }
    return child;
}

// A dense union stores an offset for each row, so row 3 may be row 1 of its member; a sparse
// union's members run parallel to it and use the same row.
int64_t UnionMemberRow(const arrow::UnionArray& array, int64_t row, const arrow::Array& member) {
    const int64_t member_row = array.type_id() == arrow::Type::DENSE_UNION ? array.value_offset(row) : row;
    if (member_row < 0 || member_row >= member.length()) {
        ThrowAccessorError(DescribeUnionColumn(array) + " selects member row " + std::to_string(member_row) +
                           " outside its member of length " + std::to_string(member.length()) + " at row " +
                           std::to_string(row) + ".");
    }
    return member_row;
}

std::pair<std::shared_ptr<arrow::Array>, int64_t> ResolveUnionMember(const arrow::UnionArray& array, int64_t row) {
    auto member = UnionMemberArray(array, UnionChildId(array, row));
    // Computed before the return, because moving the member out leaves the local pointer empty.
    const int64_t member_row = UnionMemberRow(array, row, *member);
    return {std::move(member), member_row};
}

// A null cell comes back with its array set and its row empty, so callers can still read the type.
// The cell's field starts as the argument, which may be null, and is replaced at each union.
CellRef ResolveCell(const arrow::Array& array, int64_t row, const arrow::Field* field) {
    CellRef cell;
    cell.field = field;
    const arrow::Array* current = &array;
    int64_t current_row = row;
    // Each step goes one level down a union or a dictionary; the schema's nesting depth bounds the walk.
    while (true) {
        const auto id = current->type_id();
        if (IsUnionTypeId(id)) {
            const auto& unions = static_cast<const arrow::UnionArray&>(*current);
            // Found before current_row is overwritten, as the type code belongs to the union's
            // row, not the member's.
            const int child = UnionChildId(unions, current_row);
            auto member = UnionMemberArray(unions, child);
            current_row = UnionMemberRow(unions, current_row, *member);
            cell.field = unions.type()->field(child).get();
            current = member.get();
            // The result takes ownership, so the raw pointer just taken stays valid after this
            // pass. Moving the shared pointer does not move the array it points to.
            cell.kept_members.push_back(std::move(member));
            cell.via_union = true;
            continue;
        }
        if (id == arrow::Type::DICTIONARY) {
            const LocatedValue located = LocateValue(*current, current_row);
            if (!located.index) {
                cell.array = located.values;
                return cell;
            }
            // The value may itself be a union, so the loop goes on with the dictionary's values
            // instead of returning here.
            current = located.values;
            current_row = *located.index;
            continue;
        }
        cell.array = current;
        if (!current->IsNull(current_row)) cell.row = current_row;
        return cell;
    }
}

}  // namespace lumara::arrow_ipc
