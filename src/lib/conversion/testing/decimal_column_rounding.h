#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/lib/conversion/decimal_digits.h"

namespace testing_support {

// What a decimal column of `scale` fractional digits stores of a decimal text: the value rounded half away from
// zero to them, as plain text, as both engines round a decimal into a column of fewer digits (an integer column is
// one of 0). The whole digits are the text's: the column's precision is not checked.
inline std::string StoredInDecimalColumn(std::string_view text, int32_t scale) {
    DecimalDigits record = ParseDecimalText(text);
    if (static_cast<int32_t>(record.digits.size()) < record.scale) {
        record.digits.insert(0, static_cast<std::size_t>(record.scale) - record.digits.size(), '0');
    }
    // A leading zero takes a carry out of the first digit.
    record.digits.insert(0, 1, '0');
    const std::size_t whole = record.digits.size() - static_cast<std::size_t>(record.scale);
    if (scale >= record.scale) {
        record.digits.append(static_cast<std::size_t>(scale - record.scale), '0');
    } else {
        const std::size_t kept = whole + static_cast<std::size_t>(scale);
        const bool up = record.digits[kept] >= '5';
        record.digits.resize(kept);
        std::size_t position = kept;
        while (up && record.digits[position - 1] == '9') record.digits[--position] = '0';
        if (up) ++record.digits[position - 1];
    }
    record.scale = scale;
    record.digits.erase(0, std::min(record.digits.find_first_not_of('0'), whole));
    return PlainDecimalText(record);
}

}  // namespace testing_support
