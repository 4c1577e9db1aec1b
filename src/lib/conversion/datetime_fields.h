#pragma once

#include <sql.h>

#include <string_view>

#include "src/lib/conversion/column_value.h"

// The fields of an application's date, time or timestamp structure must name a date and a time of day: a year
// from 1, a month of 1 to 12, a day that its month has, an hour of 0 to 23, a minute and a second of 0 to 59.
// Any other value would reach the engine as another moment (hour 24 as the next day, year 0 as a date before
// year 1) or be refused there in its own words, so it is refused here with "22008", naming `subject` ("Parameter
// 2") and the field, before anything is made of it. (A fraction beyond a second has its own rule.)
void VerifyDateFields(const SQL_DATE_STRUCT& date, std::string_view subject);
void VerifyTimeFields(const TimeValue& time, std::string_view subject);
void VerifyTimestampFields(const SQL_TIMESTAMP_STRUCT& timestamp, std::string_view subject);
