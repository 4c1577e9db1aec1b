#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <variant>

// The ODBC structures the driver writes into application buffers. Their layout is fixed by the ODBC
// headers; the driver copies them byte for byte, so their sizes must be the ones applications expect.
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19, "SQL_NUMERIC_STRUCT must be 19 bytes");
static_assert(sizeof(SQLGUID) == 16, "SQLGUID must be 16 bytes");
static_assert(sizeof(SQL_INTERVAL_STRUCT) == 28, "SQL_INTERVAL_STRUCT must be 28 bytes");
static_assert(sizeof(SQL_DATE_STRUCT) == 6, "SQL_DATE_STRUCT must be 6 bytes");
static_assert(sizeof(SQL_TIME_STRUCT) == 6, "SQL_TIME_STRUCT must be 6 bytes");
static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == 16, "SQL_TIMESTAMP_STRUCT must be 16 bytes");
static_assert(sizeof(SQLLEN) == 8, "SQLLEN must be 64-bit");

// A time of day with its fraction in nanoseconds; SQL_TIME_STRUCT carries only the first three fields.
struct TimeValue {
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint32_t fraction = 0;
};

// A DECIMAL value kept as the text the service sent.
struct DecimalText {
    std::string text;
};

// A BIT value, 0 or 1.
struct BitValue {
    uint8_t value = 0;
};

// A binary value. `decoded` is true when the bytes were decoded from the service's binary text (spaced
// hexadecimal pairs, DuckDB escapes, geometry text) and false when they are the service's hexadecimal text
// itself or bytes copied from an application buffer; character targets show the two differently.
struct BinaryValue {
    std::string bytes;
    bool decoded = false;
};

// The value of one cell or parameter. The alternatives are numbered as the type table of `Column`
// documents; the numbering is part of the interface (callers may switch on `index()`).
using ColumnValue = std::variant<int16_t,               // 0
                                 uint16_t,              // 1
                                 int32_t,               // 2
                                 uint32_t,              // 3
                                 float,                 // 4
                                 double,                // 5
                                 uint8_t,               // 6
                                 int8_t,                // 7
                                 int64_t,               // 8
                                 uint64_t,              // 9
                                 std::string,           // 10 text (UTF-8)
                                 TimeValue,             // 11
                                 SQL_DATE_STRUCT,       // 12
                                 SQL_NUMERIC_STRUCT,    // 13
                                 SQL_TIMESTAMP_STRUCT,  // 14
                                 DecimalText,           // 15
                                 BitValue,              // 16
                                 BinaryValue,           // 17
                                 SQLGUID,               // 18
                                 SQL_INTERVAL_STRUCT>;  // 19

namespace column_value_index {
inline constexpr std::size_t kInt16 = 0, kUInt16 = 1, kInt32 = 2, kUInt32 = 3, kFloat = 4, kDouble = 5, kUInt8 = 6,
                             kInt8 = 7, kInt64 = 8, kUInt64 = 9, kText = 10, kTime = 11, kDate = 12, kNumeric = 13,
                             kTimestamp = 14, kDecimalText = 15, kBit = 16, kBinary = 17, kGuid = 18, kInterval = 19;
}  // namespace column_value_index
