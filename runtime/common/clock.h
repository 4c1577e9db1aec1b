#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum zuro_timestamp_unit {
    ZURO_TIMESTAMP_SECS = 1,
    ZURO_TIMESTAMP_MILLIS = 1000,
    ZURO_TIMESTAMP_MICROS = 1000000,
    ZURO_TIMESTAMP_NANOS = 1000000000,
};

// Converts between tick frequencies, saturating at the largest value; the remainder (in the source unit)
// is stored when asked for.
uint64_t zuro_timestamp_convert_u64(uint64_t ticks, uint64_t old_frequency, uint64_t new_frequency,
                                    uint64_t* remainder);
uint64_t zuro_timestamp_convert(uint64_t timestamp, enum zuro_timestamp_unit convert_from,
                                enum zuro_timestamp_unit convert_to, uint64_t* remainder);

// Monotonic nanoseconds.
int zuro_high_res_clock_get_ticks(uint64_t* timestamp);
// Nanoseconds since 1970-01-01 UTC.
int zuro_sys_clock_get_ticks(uint64_t* timestamp);

#ifdef __cplusplus
}
#endif
