#pragma once

#include <cstring>
#include <type_traits>

// Lengths, indicators, status arrays and bound values live in the application's memory, aligned as the
// application laid it out: a binding may pack them beside other values (pyodbc's fast_executemany packs each row's
// indicator after its value), so a SQLLEN there need not sit on an 8-byte boundary, nor a structure on its own.
// Every read and write of such memory goes through a copy, which assumes no alignment and compiles to the same
// single move where the address is aligned.

template <typename T>
T ReadUnaligned(const T* at) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void WriteUnaligned(T* at, std::type_identity_t<T> value) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at, &value, sizeof(T));
}
