#pragma once

#include "arrow/array.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumara::arrow_ipc {

// One cell found through unions and dictionaries: the leaf array that holds its value and the row there
// (absent for a null cell).
struct CellRef {
    const arrow::Array* array = nullptr;
    std::optional<int64_t> row;
    bool via_union = false;
    // Member arrays made while crossing unions, kept alive with the reference.
    std::vector<std::shared_ptr<arrow::Array>> kept_members;
    const arrow::Field* field = nullptr;
};

CellRef ResolveCell(const arrow::Array& array, int64_t row, const arrow::Field* field);

// Throws SqlException HY000 with the text.
[[noreturn]] void ThrowAccessorError(const std::string& text);

// Dictionary columns. Every failure is SqlException HY000 naming the column's type.
const arrow::DictionaryArray& AsDictionaryArray(const arrow::Array& array);
// The row's index, checked against the dictionary's length.
int64_t DictionaryIndexAt(const arrow::DictionaryArray& dictionary, int64_t row);

struct LocatedValue {
    const arrow::Array* values = nullptr;
    std::optional<int64_t> index;
};
LocatedValue LocateValue(const arrow::Array& array, int64_t row);

// Union columns. Every failure is SqlException HY000 starting with DescribeUnionColumn.
bool IsUnionTypeId(arrow::Type::type id);
std::string DescribeUnionColumn(const arrow::UnionArray& array);
const arrow::UnionArray& RequireUnion(const arrow::Array& array);
std::shared_ptr<arrow::Array> UnionMemberArray(const arrow::UnionArray& array, int child_id);
int UnionChildId(const arrow::UnionArray& array, int64_t row);
int64_t UnionMemberRow(const arrow::UnionArray& array, int64_t row, const arrow::Array& member);
std::pair<std::shared_ptr<arrow::Array>, int64_t> ResolveUnionMember(const arrow::UnionArray& array, int64_t row);

}  // namespace lumara::arrow_ipc
