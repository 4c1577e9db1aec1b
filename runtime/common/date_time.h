#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#include "runtime/common/byte_buf.h"

// A point in time with millisecond precision and its broken-down UTC and local forms, parsed from and
// rendered into the date texts of HTTP, credential documents and signing.

#ifdef __cplusplus
extern "C" {
#endif

enum zuro_date_format {
    ZURO_DATE_FORMAT_RFC822 = 0,
    ZURO_DATE_FORMAT_ISO_8601 = 1,
    ZURO_DATE_FORMAT_ISO_8601_BASIC = 2,
    ZURO_DATE_FORMAT_AUTO_DETECT = 3,
};

struct zuro_date_time {
    int64_t timestamp;
    uint16_t milliseconds;
    char tz[6];
    struct tm gmt_time;
    struct tm local_time;
    bool utc_assumed;
};

void zuro_date_time_init_now(struct zuro_date_time* dt);
void zuro_date_time_init_epoch_millis(struct zuro_date_time* dt, uint64_t ms_since_epoch);
void zuro_date_time_init_epoch_secs(struct zuro_date_time* dt, double sec_ms);
// Texts over 100 bytes raise ZURO_ERROR_OVERFLOW_DETECTED; texts that do not parse in the format raise
// ZURO_ERROR_INVALID_DATE_STR. A failed parse leaves the record zeroed.
int zuro_date_time_init_from_str_cursor(struct zuro_date_time* dt, const struct zuro_byte_cursor* date_str_cursor,
                                        enum zuro_date_format fmt);
double zuro_date_time_as_epoch_secs(const struct zuro_date_time* dt);
uint64_t zuro_date_time_as_millis(const struct zuro_date_time* dt);
// Write the UTC text after the buffer's used bytes, within its capacity.
int zuro_date_time_to_utc_time_str(const struct zuro_date_time* dt, enum zuro_date_format fmt,
                                   struct zuro_byte_buf* output_buf);
int zuro_date_time_to_utc_time_short_str(const struct zuro_date_time* dt, enum zuro_date_format fmt,
                                         struct zuro_byte_buf* output_buf);
// The names other layers use for the two renderings above.
#define zuro_date_time_format_utc zuro_date_time_to_utc_time_str
#define zuro_date_time_format_utc_date zuro_date_time_to_utc_time_short_str

// Standard-library conversions of seconds since 1970 to broken-down UTC and local time.
void zuro_gmtime(time_t time, struct tm* t);
void zuro_localtime(time_t time, struct tm* t);

#ifdef __cplusplus
}
#endif
