/*
 * Reads the system clocks as nanoseconds and converts tick counts between frequencies. Both clock
 * readers share one helper that folds a timespec into 64 bits, and the unit converter can pass its
 * enum values straight on, because each is that unit's ticks per second. Sums and products
 * saturate, so a huge input cannot wrap round to a small result.
 */
#include "runtime/common/clock.h"

#include <time.h>

#include "runtime/common/assert.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/error.h"

uint64_t zuro_timestamp_convert_u64(uint64_t ticks, uint64_t old_frequency, uint64_t new_frequency,
                                    uint64_t* remainder) {
    ZURO_FATAL_ASSERT(old_frequency > 0 && new_frequency > 0);
    if (remainder) {
        *remainder = 0;
    }
    if (old_frequency == new_frequency) {
        return ticks;
    }
    /* Splitting off whole seconds keeps the products small: 1234567890 ns to ms gives whole 1 and
       rest 234567890, so 1000 + 234 = 1234, with a remainder of 567890 ns. */
    uint64_t whole = ticks / old_frequency;
    uint64_t rest = ticks % old_frequency;
    if (remainder && new_frequency < old_frequency) {
        uint64_t ratio = old_frequency / new_frequency;
        *remainder = ticks % ratio;
    }
    uint64_t converted_whole = zuro_mul_u64_saturating(whole, new_frequency);
    uint64_t converted_rest = zuro_mul_u64_saturating(rest, new_frequency) / old_frequency;
    return zuro_add_u64_saturating(converted_whole, converted_rest);
}

uint64_t zuro_timestamp_convert(uint64_t timestamp, enum zuro_timestamp_unit convert_from,
                                enum zuro_timestamp_unit convert_to, uint64_t* remainder) {
    return zuro_timestamp_convert_u64(timestamp, (uint64_t)convert_from, (uint64_t)convert_to, remainder);
}

static int s_clock_ticks(clockid_t clock, uint64_t* timestamp) {
    struct timespec ts;
    if (clock_gettime(clock, &ts)) {
        return zuro_raise_error(ZURO_ERROR_CLOCK_FAILURE);
    }
    *timestamp =
        zuro_add_u64_saturating(zuro_mul_u64_saturating((uint64_t)ts.tv_sec, 1000000000ULL), (uint64_t)ts.tv_nsec);
    return ZURO_OP_SUCCESS;
}

int zuro_high_res_clock_get_ticks(uint64_t* timestamp) {
    return s_clock_ticks(CLOCK_MONOTONIC, timestamp);
}

int zuro_sys_clock_get_ticks(uint64_t* timestamp) {
    return s_clock_ticks(CLOCK_REALTIME, timestamp);
}
