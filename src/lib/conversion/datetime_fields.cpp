/*
 * Range checks on date and time-of-day fields that throw at the first value out of range, with a
 * message that names it. The three functions at the end only unpack a structure into two shared
 * checks, so a timestamp keeps the rules of a date and then those of a time of day. Fields go from
 * the largest unit to the smallest, so of several bad ones the largest is reported.
 */
#include "src/lib/conversion/datetime_fields.h"

#include <string>

#include "src/lib/conversion/datetime_text.h"
#include "src/lib/core/sql_exception.h"

namespace {

[[noreturn]] void ThrowFieldOverflow(std::string_view subject, std::string_view field, long long value,
                                     const std::string& rule) {
    ThrowSqlException("Datetime field overflow. " + std::string(subject) + " has " + std::string(field) + " " +
                          std::to_string(value) + "; " + rule + ".",
                      "22008");
}

void VerifyField(std::string_view subject, std::string_view field, long long value, long long first, long long last) {
    if (value < first || value > last) {
        // The plural is the field name plus "s": month 13 gives "months are 1 to 12".
        ThrowFieldOverflow(subject, field, value,
                           std::string(field) + "s are " + std::to_string(first) + " to " + std::to_string(last));
    }
}

std::string TwoDigits(unsigned value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

void VerifyCalendarDate(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day, std::string_view subject) {
    if (year < 1) ThrowFieldOverflow(subject, "year", year, "the years of a date start at 1");
    VerifyField(subject, "month", month, 1, 12);
    // The month must have passed its check by now, because DaysInMonth uses it unchecked as a
    // table index. For 2020-02 it gives 29, so day 30 is refused.
    const uint32_t days = DaysInMonth(year, month);
    if (day < 1 || day > days) {
        ThrowFieldOverflow(subject, "day", day,
                           std::to_string(year) + "-" + TwoDigits(month) + " has " + std::to_string(days) + " days");
    }
}

void VerifyTimeOfDay(SQLUSMALLINT hour, SQLUSMALLINT minute, SQLUSMALLINT second, std::string_view subject) {
    VerifyField(subject, "hour", hour, 0, 23);
    VerifyField(subject, "minute", minute, 0, 59);
    VerifyField(subject, "second", second, 0, 59);
}

}  // namespace

void VerifyDateFields(const SQL_DATE_STRUCT& date, std::string_view subject) {
    VerifyCalendarDate(date.year, date.month, date.day, subject);
}

void VerifyTimeFields(const TimeValue& time, std::string_view subject) {
    VerifyTimeOfDay(time.hour, time.minute, time.second, subject);
}

void VerifyTimestampFields(const SQL_TIMESTAMP_STRUCT& timestamp, std::string_view subject) {
    VerifyCalendarDate(timestamp.year, timestamp.month, timestamp.day, subject);
    VerifyTimeOfDay(timestamp.hour, timestamp.minute, timestamp.second, subject);
}
