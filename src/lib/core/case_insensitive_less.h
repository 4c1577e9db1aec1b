#pragma once

#include <algorithm>
#include <string_view>

// The driver's one case-insensitive ordering: bytes lowered by the ASCII rule of the classic locale,
// compared as unsigned, a proper prefix first. Setting keys, reserved words and function names use it.
struct CaseInsensitiveLess {
    using is_transparent = void;

    static unsigned char Lower(unsigned char c) noexcept {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    }

    bool operator()(std::string_view left, std::string_view right) const noexcept {
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            return Lower(static_cast<unsigned char>(a)) < Lower(static_cast<unsigned char>(b));
        });
    }
};

// Equality under the same rule.
inline bool CaseInsensitiveEquals(std::string_view left, std::string_view right) noexcept {
    return left.size() == right.size() && !CaseInsensitiveLess{}(left, right) && !CaseInsensitiveLess{}(right, left);
}
