#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/common/byte_buf.h"

// Moving between the runtime's byte cursors and buffers and the standard types the tests compare with.
namespace runtime_testing {

inline zuro_byte_cursor Cursor(const char* text) {
    return zuro_byte_cursor_from_c_str(text);
}

inline zuro_byte_cursor Cursor(const std::string& text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

inline zuro_byte_cursor Cursor(const std::vector<uint8_t>& bytes) {
    return zuro_byte_cursor_from_array(bytes.data(), bytes.size());
}

// A cursor that points nowhere reads as empty text.
inline std::string Text(zuro_byte_cursor cursor) {
    return cursor.ptr ? std::string(reinterpret_cast<const char*>(cursor.ptr), cursor.len) : std::string();
}

// The runtime's accessors answer a pointer to a cursor they own.
inline std::string Text(const zuro_byte_cursor* cursor) {
    return Text(*cursor);
}

inline std::string Text(const zuro_byte_buf& buf) {
    return Text(zuro_byte_cursor_from_buf(&buf));
}

// The same seed gives the same bytes, so a failing case can be replayed.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(engine());
    return bytes;
}

}  // namespace runtime_testing
