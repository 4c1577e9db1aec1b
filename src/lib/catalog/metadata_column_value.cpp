/*
 * Writes catalog values into typed result columns by inspecting the alternative a column already
 * holds. StoreMetadataValue picks the route from the value's own alternative, and the assign
 * functions then require the column to agree, so a column needs its type before its first value.
 */
#include "src/lib/catalog/metadata_column_value.h"

#include "src/lib/conversion/column.h"

#include <stdexcept>
#include <type_traits>

namespace {

[[noreturn]] void ThrowMismatch() {
    throw std::runtime_error("Failed to assign data, data types do not match!");
}

}  // namespace

void AssignIntegerToColumn(Column& column, int32_t value) {
    std::visit(
        [value](auto& stored) {
            using Stored = std::decay_t<decltype(stored)>;
            // The cast checks no range, so the value has to fit the stored type: 70000 would land
            // in an int16_t as 4464.
            if constexpr (std::is_arithmetic_v<Stored>) {
                stored = static_cast<Stored>(value);
            } else {
                ThrowMismatch();
            }
        },
        column.MutableValue());
}

void AssignTextToColumn(Column& column, const std::string& text) {
    auto* stored = std::get_if<std::string>(&column.MutableValue());
    if (stored == nullptr) ThrowMismatch();
    *stored = text;
}

void StoreMetadataValue(Column& column, const MetadataValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        AssignTextToColumn(column, *text);
    } else if (const auto* number = std::get_if<int32_t>(&value)) {
        AssignIntegerToColumn(column, *number);
    } else {
        column.SetNull();
    }
}
