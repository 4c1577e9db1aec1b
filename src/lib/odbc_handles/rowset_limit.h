#pragma once

#include <algorithm>
#include <cstdint>

// The largest rowset one fetch fills. The driver keeps every row of a rowset for SQLGetData, so an
// unbounded size would let one fetch read a whole result into memory; far below this size a larger rowset
// no longer makes fetching faster. A larger request is lowered to it and answered with 01S02.
inline constexpr uint64_t kMaxRowsetSize = 65536;

// The rowset size the driver uses for a requested one: at least one row, at most kMaxRowsetSize.
inline uint64_t SupportedRowsetSize(uint64_t requested) noexcept {
    return std::clamp<uint64_t>(requested, 1, kMaxRowsetSize);
}

// The rows the next fetch may deliver when SQL_ATTR_MAX_ROWS is `max_rows` (0: no limit) and the cursor
// stands at row `row_number` (1-based, 0 before the first fetch) after a rowset of `last_rowset_size` rows.
// Counted in 64 bits: a 32-bit count wraps past 2^31 delivered rows and would lift the limit.
inline uint64_t RowsetSizeUnderLimit(uint64_t rowset_size, uint64_t max_rows, uint64_t row_number,
                                     uint64_t last_rowset_size) noexcept {
    if (max_rows == 0) return rowset_size;
    const uint64_t next = row_number + last_rowset_size;
    const uint64_t delivered = next > 0 ? next - 1 : 0;
    return max_rows <= delivered ? 0 : std::min(rowset_size, max_rows - delivered);
}
