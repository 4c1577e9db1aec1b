#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

// How one message part of a driver log line becomes text: integers and booleans in decimal (booleans as
// 1 or 0), texts as they are, and any other pointer as sixteen upper-case hexadecimal digits.
namespace lumara::log_part {

void AppendPointer(std::string& out, const void* pointer);

inline void Append(std::string& out, const std::string& text) {
    out += text;
}
inline void Append(std::string& out, std::string_view text) {
    out += text;
}
inline void Append(std::string& out, const char* text) {
    out += text;
}

template <typename T>
void Append(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, short> || std::is_same_v<T, unsigned short>) {
        out += std::to_string(static_cast<int>(value));
    } else if constexpr (std::is_arithmetic_v<T>) {
        out += std::to_string(value);
    } else if constexpr (std::is_enum_v<T>) {
        out += std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, char*>) {
        // A text held in a non-const pointer is still a text, not an address.
        out += value;
    } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        AppendPointer(out, static_cast<const void*>(value));
    } else {
        std::ostringstream stream;
        stream << value;
        out += stream.str();
    }
}

// Pieces written as one part, with no blank between them ("Query ID:", id): a message that reads as one
// phrase, formatted straight into the line only when the line is written. It refers to its pieces, so it
// lives no longer than the log call it is made in.
template <typename... Pieces>
struct Concatenation {
    std::tuple<const Pieces&...> pieces;
};

template <typename... Pieces>
Concatenation<Pieces...> Concat(const Pieces&... pieces) {
    return Concatenation<Pieces...>{std::tuple<const Pieces&...>(pieces...)};
}

template <typename... Pieces>
void Append(std::string& out, const Concatenation<Pieces...>& concatenation) {
    std::apply([&out](const auto&... piece) { (Append(out, piece), ...); }, concatenation.pieces);
}

// The text of one part, as a log line writes it.
template <typename T>
std::string ToString(const T& value) {
    std::string text;
    Append(text, value);
    return text;
}

}  // namespace lumara::log_part
