#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "src/lib/conversion/column_value.h"

struct ConversionTarget;

// The text form of every value kind, as character targets show it and parameter literals use it.
// Fixed-width fields are zero-padded to their width and never cut: a year beyond 9999 is printed whole
// and a year before 0000 carries a leading "-" (astronomical numbering, as ISO 8601 writes it).

std::string DateToText(const SQL_DATE_STRUCT& date);
// "HH:MM:SS." followed by the fraction digits for text.
std::string TimeToText(const TimeValue& time, int fraction_digits);
// "YYYY-MM-DD HH:MM:SS", then "." and the fraction when it is non-zero, when `utc` is set or when the
// fraction digits are 6 or more; then " UTC" when `utc` is set.
std::string TimestampToText(const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc);
// The same three texts appended to `out`, for a caller that renders many values into one kept buffer.
void AppendDateText(std::string& out, const SQL_DATE_STRUCT& date);
void AppendTimeText(std::string& out, const TimeValue& time, int fraction_digits);
void AppendTimestampText(std::string& out, const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc);

// The text of one fixed-size value (number, bit, date, time, timestamp) built in place, so that a character
// target is served without allocating. The longest such text, a timestamp with every field at its type's
// widest (a six-character year, five-digit month to second), nine fraction digits and " UTC", takes 50
// characters; a double's takes at most 24.
class FixedValueText {
public:
    static constexpr std::size_t kCapacity = 64;

    std::string_view View() const noexcept { return std::string_view(data_, size_); }
    // Replaces the text with the characters `write` puts at the pointer it is given, up to the end it
    // returns: for texts whose longest form is known to fit `kCapacity`, written without a check per
    // character.
    template <typename Write>
    std::string_view Assign(Write&& write) {
        size_ = static_cast<std::size_t>(write(data_) - data_);
        return View();
    }

private:
    char data_[kCapacity];
    std::size_t size_ = 0;
};

// The texts of DateToText, TimeToText and TimestampToText, written into `out`; the view is valid while `out`
// is unchanged.
std::string_view DateText(const SQL_DATE_STRUCT& date, FixedValueText& out);
std::string_view TimeText(const TimeValue& time, int fraction_digits, FixedValueText& out);
std::string_view TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc,
                               FixedValueText& out);
// "1" for a bit of 1, else "0". An application's bit other than 0 or 1 never gets here: it is refused when it is
// sent.
std::string_view BitText(BitValue bit) noexcept;
// Upper-case, 36 characters.
std::string GuidToText(const SQLGUID& guid);
// "Y-M" for year to month, "D HH:MM:SS.F" (F with `fraction_precision` digits) for day to second; the SQL
// type chooses the form, else the value's own interval type.
std::string IntervalToText(const SQL_INTERVAL_STRUCT& interval, SQLSMALLINT sql_type, int fraction_precision);

// The text of any value that is not binary, with the target's fraction digits, UTC flag, SQL type and
// interval fraction precision.
std::string ValueToText(const ColumnValue& value, const ConversionTarget& target);
