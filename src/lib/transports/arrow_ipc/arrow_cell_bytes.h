#pragma once

#include "arrow/array.h"

#include <cstdint>

namespace lumara::arrow_ipc {

// About as many bytes as a copy of the cell takes: the bytes of its value in the record batch (a text's or
// binary's length, a fixed-width value's width, the sum over a list's elements or a struct's fields), through
// dictionaries and unions. Counting stops once it passes `limit`, so a huge list costs no more to weigh than
// the bound it is weighed against. A cell that cannot be resolved weighs nothing here: reading it fails.
int64_t CellBytes(const arrow::Array& column, int64_t row, int64_t limit);

}  // namespace lumara::arrow_ipc
