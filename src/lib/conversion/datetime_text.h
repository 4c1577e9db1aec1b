#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string_view>

#include "src/lib/conversion/column_value.h"
#include "src/lib/conversion/conversion_target.h"

// Dates, times and timestamps: the one text parser, the Gregorian day arithmetic and the conversions
// between the three kinds. Rejected texts fail with "22018" (conversion_error.h's kInvalidCharacterValue), but
// for a parameter's text (the target's datetime_subject names it) of a date's shape whose field is out of range,
// refused by the rule of a structure's fields ("22008", see datetime_fields.h); fraction digits that cannot be
// kept give the warning "01S07".

struct CivilDate {
    int64_t year = 1970;
    uint32_t month = 1;
    uint32_t day = 1;
};

// Days since 1970-01-01 (negative before) and back, over the proleptic Gregorian calendar.
int64_t DaysFromCivil(const CivilDate& date) noexcept;
CivilDate CivilFromDays(int64_t days) noexcept;
// The days of a month (1-12) of a proleptic Gregorian year.
uint32_t DaysInMonth(int64_t year, uint32_t month) noexcept;
// Month 1-12 and a day that exists in that month.
bool IsPossibleCivilDate(const CivilDate& date) noexcept;

// The local calendar date of now. Throws the runtime error "Can't retrieve the current date." when the
// platform cannot tell it.
CivilDate GetCurrentLocalDate();

// Parses "YYYY-MM-DD", "HH:MM:SS[.fraction]" or "YYYY-MM-DD HH:MM:SS[.fraction]", each with an optional zone
// suffix (" UTC", "Z", "+HH", "+HHMM", "+HH:MM", "+HH:MM:SS" or "-..."), moved to UTC. A time without a
// date takes today's local date. The target's precision limits the fraction digits kept.
SQLSMALLINT RetrieveTimestampData(std::string_view text, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target);

// A text holding a time ("22018" without ":"): hour, minute and second, and the fraction in nanoseconds.
SQLSMALLINT ConvertFromStringToTime(std::string_view text, SQL_TIME_STRUCT& time, uint32_t& fraction,
                                    ConversionTarget& target);

// Text to the three targets. Date needs a "-" and warns when a time part is dropped; time needs a ":" and
// warns when a fraction is dropped.
SQLSMALLINT TextToDate(std::string_view text, SQL_DATE_STRUCT& out, ConversionTarget& target);
SQLSMALLINT TextToTime(std::string_view text, SQL_TIME_STRUCT& out, ConversionTarget& target);
SQLSMALLINT TextToTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target);

// Conversions between the value kinds (the pairs ODBC allows).
SQLSMALLINT DateToTimestamp(const SQL_DATE_STRUCT& date, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target);
SQLSMALLINT TimeToTime(const TimeValue& time, SQL_TIME_STRUCT& out, ConversionTarget& target);
SQLSMALLINT TimeToTimestamp(const TimeValue& time, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target);
SQLSMALLINT TimestampToDate(const SQL_TIMESTAMP_STRUCT& timestamp, SQL_DATE_STRUCT& out, ConversionTarget& target);
SQLSMALLINT TimestampToTime(const SQL_TIMESTAMP_STRUCT& timestamp, SQL_TIME_STRUCT& out, ConversionTarget& target);
