/*
 * Arithmetic and text for a signed 128-bit integer whose decimal scale is kept by the caller.
 * Division, the precision test and the text functions work on the unsigned magnitude and deal with
 * the sign separately. The text functions share one digit writer that fills a buffer from its end.
 */
#include "arrow/decimal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace arrow {

// Reads 16 bytes, the low half first; memcpy allows an address of any alignment.
Decimal128 Decimal128::FromLittleEndian(const uint8_t* bytes) noexcept {
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + 8, 8);
    return Decimal128(static_cast<int64_t>(high), low);
}

void Decimal128::ToLittleEndian(uint8_t* out) const noexcept {
    const uint64_t low = low_bits();
    const auto high = static_cast<uint64_t>(high_bits());
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 8);
}

Decimal128 Decimal128::GetScaleMultiplier(int32_t n) noexcept {
    unsigned __int128 value = 1;
    // The clamp stops at 10^38, the largest power of ten that a signed 128-bit value can hold.
    for (int32_t i = 0; i < std::clamp(n, 0, 38); ++i) value *= 10;
    return FromRaw(value);
}

unsigned __int128 Decimal128::Magnitude() const noexcept {
    const auto bits = static_cast<unsigned __int128>(value_);
    // Negated as unsigned because the magnitude of the minimum, 2^127, does not fit the signed
    // type.
    return value_ < 0 ? -bits : bits;
}

Decimal128 Decimal128::Abs() const noexcept { return FromRaw(Magnitude()); }

// Truncates toward zero, and the remainder takes the dividend's sign: -7 divided by 2 gives -3 and
// -1. On a zero divisor the outputs are left untouched.
Status Decimal128::Divide(const Decimal128& divisor, Decimal128* quotient, Decimal128* remainder) const {
    if (divisor.value_ == 0) return Status::Invalid("Division by 0 in Decimal128");
    const unsigned __int128 a = Magnitude();
    const unsigned __int128 b = divisor.Magnitude();
    unsigned __int128 q = a / b;
    unsigned __int128 r = a % b;
    if ((value_ < 0) != (divisor.value_ < 0)) q = -q;
    if (value_ < 0) r = -r;
    *quotient = FromRaw(q);
    *remainder = FromRaw(r);
    return Status::OK();
}

// Keeps the numeric value or fails. From scale 2 to 1, 120 becomes 12, but 125 leaves a remainder
// of 5 and is refused. From scale 1 to 3, 12 becomes 1200. Overflow is judged against 128 bits,
// not against a precision.
Result<Decimal128> Decimal128::Rescale(int32_t original_scale, int32_t new_scale) const {
    const int32_t delta = new_scale - original_scale;
    if (delta == 0) return *this;
    // Beyond 38 the clamp in GetScaleMultiplier would yield too small a multiplier.
    if (delta < -38 || delta > 38) return Status::Invalid("Rescaling Decimal128 value would cause data loss");
    const Decimal128 multiplier = GetScaleMultiplier(delta < 0 ? -delta : delta);
    if (delta < 0) {
        Decimal128 quotient;
        Decimal128 remainder;
        ARROW_RETURN_NOT_OK(Divide(multiplier, &quotient, &remainder));
        if (remainder.value_ != 0) return Status::Invalid("Rescaling Decimal128 value would cause data loss");
        return quotient;
    }
    __int128 product = 0;
    if (__builtin_mul_overflow(value_, multiplier.value_, &product)) {
        return Status::Invalid("Rescaling Decimal128 value would cause data loss");
    }
    return FromRaw(static_cast<unsigned __int128>(product));
}

bool Decimal128::FitsInPrecision(int32_t precision) const noexcept {
    if (precision < 1 || precision > 38) return false;
    // Precision 3 admits 999 but not 1000, whatever the sign.
    return Magnitude() < GetScaleMultiplier(precision).Magnitude();
}

namespace {

// The decimal texts of 0 to 99, two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The value must be below 100, as it indexes the table directly: 42 copies the two characters at
// position 84.
char* WritePairBackwards(uint64_t below_hundred, char* end) {
    end -= 2;
    std::memcpy(end, kDigitPairs.data() + 2 * below_hundred, 2);
    return end;
}

// Writes the magnitude's decimal digits ending at `end`, two per step; answers where they begin. Each digit of
// a 128-bit division is a library call, so the magnitude is cut into 19-digit blocks and each block written with
// 64-bit arithmetic; most cells hold fewer than 20 digits and never divide in 128 bits.
char* WriteDigitsBackwards(unsigned __int128 magnitude, char* end) {
    constexpr uint64_t kBlock = 10000000000000000000ULL;  // 10^19
    // Anything above UINT64_MAX is also above 10^19, so the quotient is at least 1 and the rest
    // never adds a leading zero. 20000000000000000005 writes the block 0000000000000000005, then
    // 2.
    while (magnitude > UINT64_MAX) {
        auto block = static_cast<uint64_t>(magnitude % kBlock);
        magnitude /= kBlock;
        // All 19 digits, leading zeros kept: nine pairs, then the first digit.
        for (int pair = 0; pair < 9; ++pair) {
            end = WritePairBackwards(block % 100, end);
            block /= 100;
        }
        *--end = static_cast<char>('0' + block);
    }
    auto rest = static_cast<uint64_t>(magnitude);
    while (rest >= 100) {
        end = WritePairBackwards(rest % 100, end);
        rest /= 100;
    }
    // One or two digits remain; a magnitude of zero ends up as a single 0.
    if (rest >= 10) return WritePairBackwards(rest, end);
    *--end = static_cast<char>('0' + rest);
    return end;
}

}  // namespace

// The caller must leave room for 39 characters before end, the length of 2^127 in decimal.
char* Decimal128::WriteMagnitudeDigits(char* end) const { return WriteDigitsBackwards(Magnitude(), end); }

std::string Decimal128::ToIntegerString() const {
    char digits[48];
    char* const end = digits + sizeof(digits);
    char* begin = WriteDigitsBackwards(Magnitude(), end);
    if (value_ < 0) *--begin = '-';
    return std::string(begin, end);
}

// The view points into the caller's buffer and is valid no longer than its contents.
std::string_view Decimal128::ToChars(int32_t scale, TextBuffer& buffer) const {
    char magnitude[48];
    char* const digits_end = magnitude + sizeof(magnitude);
    const char* const digits = WriteDigitsBackwards(Magnitude(), digits_end);
    const auto count = static_cast<int64_t>(digits_end - digits);
    // The power of ten of the first digit: 12345 at scale 2 gives -2 + 4 = 2.
    const int64_t adjusted_exponent = -static_cast<int64_t>(scale) + (count - 1);
    char* out = buffer;
    const auto put = [&out](const char* from, int64_t n) {
        std::memcpy(out, from, static_cast<size_t>(n));
        out += n;
    };
    if (value_ < 0) *out++ = '-';
    // Plain form covers 5 at scale 6, written 0.000005. At scale 7 the exponent is -7 and the text
    // is 5E-7. A negative scale takes the scientific form too: 12 at scale -3 is 1.2E+4.
    if (scale >= 0 && adjusted_exponent >= -6) {
        if (scale == 0) {
            put(digits, count);
        } else if (count <= scale) {
            // At most five zeros here: a longer run takes the scientific form below.
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, scale - count, '0');
            put(digits, count);
        } else {
            // The last scale digits form the fraction, so 12345 at scale 2 becomes 123.45.
            put(digits, count - scale);
            *out++ = '.';
            put(digits + (count - scale), scale);
        }
        return std::string_view(buffer, static_cast<size_t>(out - buffer));
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        put(digits + 1, count - 1);
    }
    *out++ = 'E';
    *out++ = adjusted_exponent >= 0 ? '+' : '-';
    const std::string exponent = std::to_string(adjusted_exponent >= 0 ? adjusted_exponent : -adjusted_exponent);
    put(exponent.data(), static_cast<int64_t>(exponent.size()));
    return std::string_view(buffer, static_cast<size_t>(out - buffer));
}

std::string Decimal128::ToString(int32_t scale) const {
    TextBuffer buffer;
    // Copied into a string because the view refers to the local buffer.
    return std::string(ToChars(scale, buffer));
}

}  // namespace arrow
