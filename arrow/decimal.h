#pragma once

#include "arrow/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace arrow {

// A signed 128-bit decimal integer (the unscaled value of a DECIMAL128 cell); the scale lives with the type.
class Decimal128 {
public:
    constexpr Decimal128() noexcept = default;
    constexpr Decimal128(int64_t value) noexcept : value_(value) {}  // NOLINT: widening like an integer
    constexpr Decimal128(int64_t high, uint64_t low) noexcept
        : value_(static_cast<__int128>((static_cast<unsigned __int128>(static_cast<uint64_t>(high)) << 64) | low)) {}

    // The 16 bytes of a DECIMAL128 value, least significant first (two's complement).
    static Decimal128 FromLittleEndian(const uint8_t* bytes) noexcept;
    void ToLittleEndian(uint8_t* out) const noexcept;
    // 10^n for n in 0..38.
    static Decimal128 GetScaleMultiplier(int32_t n) noexcept;

    int64_t high_bits() const noexcept { return static_cast<int64_t>(static_cast<unsigned __int128>(value_) >> 64); }
    uint64_t low_bits() const noexcept { return static_cast<uint64_t>(value_); }
    bool IsNegative() const noexcept { return value_ < 0; }
    // The magnitude; the most negative value keeps its bit pattern (read as unsigned it is its magnitude).
    Decimal128 Abs() const noexcept;
    unsigned __int128 Magnitude() const noexcept;

    // Quotient and remainder, rounded toward zero; Invalid for a zero divisor.
    Status Divide(const Decimal128& divisor, Decimal128* quotient, Decimal128* remainder) const;
    // The value with its scale changed; Invalid when digits would be lost or the value overflows.
    Result<Decimal128> Rescale(int32_t original_scale, int32_t new_scale) const;
    // -10^precision < value < 10^precision, for a precision of 1 to 38.
    bool FitsInPrecision(int32_t precision) const noexcept;

    // Decimal digits with a leading "-" for negatives.
    std::string ToIntegerString() const;
    // Writes the magnitude's decimal digits (at most 39) so that they end at `end`; answers where they begin.
    char* WriteMagnitudeDigits(char* end) const;
    // The value at `scale`: "123.45", "0.005", "-0.5"; a negative scale, or a tiny exponent, in scientific form
    // ("1.2E+3").
    std::string ToString(int32_t scale) const;
    // The same text written into `buffer`, without allocating.
    using TextBuffer = char[64];
    std::string_view ToChars(int32_t scale, TextBuffer& buffer) const;

    friend bool operator==(const Decimal128& a, const Decimal128& b) noexcept { return a.value_ == b.value_; }
    friend bool operator<(const Decimal128& a, const Decimal128& b) noexcept { return a.value_ < b.value_; }
    friend Decimal128 operator-(const Decimal128& a) noexcept { return FromRaw(-static_cast<unsigned __int128>(a.value_)); }

private:
    static Decimal128 FromRaw(unsigned __int128 bits) noexcept {
        Decimal128 result;
        result.value_ = static_cast<__int128>(bits);
        return result;
    }
    __int128 value_ = 0;
};

}  // namespace arrow
