#pragma once

#include <cstdint>
#include <string>

// The fixed-width numeric fields of time and timestamp texts.

// Exactly `width` characters: the lowest `width` decimal digits of the value, zero-padded on the left;
// zeros only for a value of 0 or below.
std::string FormatZeroPadded(int32_t width, int32_t value);

// The leading `digits` digits of the nine-digit fraction of a second; "0" for no digits. Beyond nine digits
// the fraction is exact to the nanosecond, so zeros follow on the right: 5 ms at 12 digits is
// "005000000000", never a smaller value.
std::string FormatFractionDigits(uint32_t nanoseconds, int16_t digits);
