#pragma once

// Character classes and case by the classic locale's ASCII rules. The <cctype> functions follow the locale
// the host application set (under a Turkish locale 'I' does not lower to 'i'), which would change how the
// driver reads SQL, numbers and type names.

inline bool IsAsciiSpace(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool IsAsciiDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

inline bool IsAsciiAlpha(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsAsciiAlnum(char c) noexcept {
    return IsAsciiAlpha(c) || IsAsciiDigit(c);
}

inline char AsciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char AsciiUpper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
