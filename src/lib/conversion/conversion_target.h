#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>

// A converted wide text kept between SQLGetData calls, so that a long text read in pieces is converted from
// UTF-8 once rather than once per piece. The statement owns one and hands it in through the target; the
// key says which value the text belongs to.
struct WideTextCache {
    bool valid = false;
    uint64_t row_counter = 0;
    uint16_t column_number = 0;
    SQLSMALLINT c_type = 0;
    std::u16string text;

    bool Holds(uint64_t row, uint16_t column, SQLSMALLINT type) const noexcept {
        return valid && row_counter == row && column_number == column && c_type == type;
    }
    void Store(uint64_t row, uint16_t column, SQLSMALLINT type) noexcept {
        valid = true;
        row_counter = row;
        column_number = column;
        c_type = type;
    }
    void Clear() noexcept {
        valid = false;
        text.clear();
    }
};

// Describes one buffer for one conversion: an application buffer that receives a value (SQLGetData, bound
// columns, the Arrow accessors), or an application value that a parameter takes in. It is filled by its
// caller for each call; the conversion reads it and writes the warning, the done flag and the piecewise
// offset back. A conversion answers SQL_SUCCESS (0), or SQL_SUCCESS_WITH_INFO (1) exactly when
// `has_warning` is set, and throws SqlException when it refuses.
struct ConversionTarget {
    // Written out rather than defaulted: an implicit constructor lets the compiler clear the whole object with
    // a block store before setting the members that start non-zero, a cost every SQLGetData call paid;
    // member by member, the stores a caller overwrites at once are dropped.
    ConversionTarget() noexcept {}

    // Destination type: the application's C type (result values), or the parameter's SQL type when a
    // parameter's value is converted for execution.
    SQLSMALLINT c_type = 0;
    // The application's buffer (or, for a parameter, the application's value); may be null.
    SQLPOINTER data = nullptr;
    // Capacity of the buffer in bytes, wide text included.
    SQLLEN buffer_length = 0;
    // Receives SQL_NULL_DATA or the length; for a parameter it holds the application's length/indicator.
    SQLLEN* length_indicator = nullptr;
    // Source type: the column's SQL type from the IRD, or for a parameter the application's C type.
    SQLSMALLINT sql_type = 0;

    const char* warning_message = nullptr;
    const char* warning_sql_state = nullptr;

    // SQL_C_NUMERIC precision; leading precision of an interval target; fraction digits kept when a
    // timestamp text is parsed.
    SQLSMALLINT precision = 38;
    // SQL_C_NUMERIC scale.
    SQLSMALLINT scale = 0;
    // Digits of the seconds fraction of an interval target and of day-to-second interval text.
    SQLSMALLINT interval_fraction_precision = 6;
    // Digits of the fraction written in time and timestamp text.
    SQLSMALLINT fraction_digits_for_text = 3;
    // A time value's fraction is carried into a timestamp target.
    bool time_fraction = true;
    // Timestamp text always shows its fraction and ends with " UTC".
    bool utc = false;
    bool has_warning = false;
    // The text source is the service's canonical cell text: number parsers take it as it is.
    bool trusted_text = false;
    // The leading precision applies to the leading field of the converted interval.
    bool leading_precision = false;
    // This SQLGetData call continues the column of the previous call.
    bool same_column = false;
    // Set when a NULL or the last piece of a value has been delivered.
    bool done = false;
    // Character and binary copies start at `piecewise_offset` and advance it.
    bool piecewise = false;
    uint64_t piecewise_offset = 0;
    // Optional statement-wide store of a converted wide text, keyed by row counter, column and C type.
    WideTextCache* wide_text_cache = nullptr;
    uint64_t row_counter = 0;
    uint16_t column_number = 0;
    // Parameter intake: text and binary data are appended to the value (SQLPutData pieces).
    bool append = false;
    // Names the parameter ("Parameter 2") whose date, time or timestamp text is read: a field out of its range is
    // then refused as the same field of a structure is, with "22008" naming the parameter and the field. Empty for
    // every other reading, where such a text is no date ("22018").
    std::string_view datetime_subject;

    void SetWarning(const char* sql_state, const char* message) noexcept {
        has_warning = true;
        warning_sql_state = sql_state;
        warning_message = message;
    }
    // Sets the warning only when none is recorded yet, so the first cause is the one reported.
    void SetWarningIfNone(const char* sql_state, const char* message) noexcept {
        if (!has_warning) SetWarning(sql_state, message);
    }
    void ClearWarning() noexcept {
        has_warning = false;
        warning_sql_state = nullptr;
        warning_message = nullptr;
    }
    SQLSMALLINT Result() const noexcept { return has_warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS; }
};
