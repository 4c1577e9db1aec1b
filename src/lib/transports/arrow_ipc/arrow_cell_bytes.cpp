/*
 * Weighs one Arrow cell against a byte budget without copying it. CellBytes resolves the cell to
 * its concrete array and row, LeafBytes sizes that value by type, and nested values come back into
 * CellBytes with the budget that is left. The total may pass the limit, so callers should compare
 * it with the limit rather than take it as exact.
 */
#include "src/lib/transports/arrow_ipc/arrow_cell_bytes.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_ref.h"

namespace lumara::arrow_ipc {
namespace {

// What any present value is counted at, at least: the holder a copy keeps it in.
constexpr int64_t kValueHolderBytes = 16;

// With a limit of 40 and non-null INT32 elements of 4 + 16 bytes, two elements reach 40 and a
// third is still read; at 60 the loop stops.
int64_t ElementBytes(const arrow::Array& values, int64_t first, int64_t count, int64_t limit) {
    int64_t bytes = 0;
    for (int64_t i = 0; i < count && bytes <= limit; ++i) bytes += CellBytes(values, first + i, limit - bytes);
    return bytes;
}

int64_t LeafBytes(const arrow::Array& array, int64_t row, int64_t limit) {
    switch (array.type_id()) {
        case arrow::Type::STRING:
        case arrow::Type::BINARY:
            return static_cast<const arrow::BinaryArray&>(array).value_length(row) + kValueHolderBytes;
        case arrow::Type::LARGE_STRING:
        case arrow::Type::LARGE_BINARY:
            return static_cast<const arrow::LargeBinaryArray&>(array).value_length(row) + kValueHolderBytes;
        case arrow::Type::LIST:
        case arrow::Type::MAP: {
            const auto& list = static_cast<const arrow::ListArray&>(array);
            return ElementBytes(*list.values(), list.value_offset(row), list.value_length(row), limit) +
                   kValueHolderBytes;
        }
        case arrow::Type::LARGE_LIST: {
            const auto& list = static_cast<const arrow::LargeListArray&>(array);
            return ElementBytes(*list.values(), list.value_offset(row), list.value_length(row), limit) +
                   kValueHolderBytes;
        }
        case arrow::Type::FIXED_SIZE_LIST: {
            const auto& list = static_cast<const arrow::FixedSizeListArray&>(array);
            const int64_t size = list.list_size();
            // The child values are not shifted by the parent's slice, so its offset is added by
            // hand: offset 2, row 1 and size 3 start at element 9.
            return ElementBytes(*list.values(), (array.offset() + row) * size, size, limit) + kValueHolderBytes;
        }
        case arrow::Type::STRUCT: {
            const auto& record = static_cast<const arrow::StructArray&>(array);
            int64_t bytes = kValueHolderBytes;
            for (int i = 0; i < record.num_fields() && bytes <= limit; ++i) {
                bytes += CellBytes(*record.field(i), row, limit - bytes);
            }
            return bytes;
        }
        default: {
            const int64_t bits = array.type()->bit_width();
            // Bits round up to whole bytes, so one bit counts as 1; a type without a fixed width
            // adds only the holder.
            return (bits > 0 ? (bits + 7) / 8 : 0) + kValueHolderBytes;
        }
    }
}

}  // namespace

int64_t CellBytes(const arrow::Array& column, int64_t row, int64_t limit) {
    try {
        // Keep this object until LeafBytes returns: it owns the union members that its array
        // pointer may refer to.
        const CellRef cell = ResolveCell(column, row, nullptr);
        if (cell.array == nullptr || !cell.row) return kValueHolderBytes;
        return LeafBytes(*cell.array, *cell.row, limit);
    } catch (const SqlException&) {
        return 0;
    }
}

}  // namespace lumara::arrow_ipc
