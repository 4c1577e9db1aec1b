#pragma once

#include <string>
#include <string_view>

// Converts the canonical well-known text of one geometry, as the DuckDB engine writes it (upper-case
// keywords, single blanks, ", " between members), to its ISO well-known binary (little-endian, type codes
// 1-7 plus 1000 for Z, 2000 for M, 3000 for ZM). Any other text throws "22018" "Geometry column value is
// not well-known text.". The calling thread's floating-point environment is restored afterwards.
std::string ConvertWktToWkb(std::string_view text);
