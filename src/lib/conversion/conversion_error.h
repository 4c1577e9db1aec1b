#pragma once

// The refusals and warnings of the conversion layer: their texts, SQLSTATEs and the one throw path.

namespace lumara::conversion {

inline constexpr const char* kInvalidCharacterValue = "Invalid character value for cast specification.";
inline constexpr const char* kNumericOutOfRange = "Numeric value out of range.";
inline constexpr const char* kFractionalTruncation = "Fractional data truncated while performing conversion.";
inline constexpr const char* kFractionalDigitsTruncation = "Data converted with truncation of fractional digits.";
inline constexpr const char* kConversionNotSupported = "Data conversion not supported.";
inline constexpr const char* kIntervalFieldOverflow = "Interval field overflow.";
inline constexpr const char* kStringRightTruncation = "Output string data right truncation.";
inline constexpr const char* kBinaryRightTruncation = "Binary data, right truncated";
inline constexpr const char* kInvalidBufferLength = "Invalid string or buffer length";
inline constexpr const char* kNullWithoutIndicator =
    "Null value encountered but no indicator variable supplied for the bound column.";

inline constexpr const char* kStateInvalidCharacter = "22018";
inline constexpr const char* kStateOutOfRange = "22003";
inline constexpr const char* kStateFractionalTruncation = "01S07";
inline constexpr const char* kStateNotSupported = "07006";
inline constexpr const char* kStateIntervalOverflow = "22015";
inline constexpr const char* kStateRightTruncation = "01004";
inline constexpr const char* kStateInvalidBufferLength = "HY090";
inline constexpr const char* kStateNullWithoutIndicator = "22002";

// Writes the driver's TRACE line ("Exception thrown, message:", message, "code:", SQLSTATE) under the
// given function name, then throws SqlException with SQL_ERROR. The log call is guarded: a failing
// logger never replaces the conversion's own error.
[[noreturn]] void ThrowConversionError(const char* function, const char* message, const char* sql_state);

[[noreturn]] inline void ThrowInvalidCharacterValue(const char* function) {
    ThrowConversionError(function, kInvalidCharacterValue, kStateInvalidCharacter);
}
[[noreturn]] inline void ThrowNumericOutOfRange(const char* function) {
    ThrowConversionError(function, kNumericOutOfRange, kStateOutOfRange);
}
[[noreturn]] inline void ThrowConversionNotSupported(const char* function) {
    ThrowConversionError(function, kConversionNotSupported, kStateNotSupported);
}
[[noreturn]] inline void ThrowIntervalFieldOverflow(const char* function) {
    ThrowConversionError(function, kIntervalFieldOverflow, kStateIntervalOverflow);
}

}  // namespace lumara::conversion
