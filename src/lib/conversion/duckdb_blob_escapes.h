#pragma once

#include <string>
#include <string_view>

// DuckDB writes a BLOB cell as text: printable ASCII stands for itself, every other byte is "\x" and two
// hexadecimal digits. Decodes such a text into its bytes; anything else throws "22018".
std::string DecodeDuckDbBlobEscapes(std::string_view text);
