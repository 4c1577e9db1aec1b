#pragma once

#include <sqltypes.h>

#include <string>
#include <string_view>

namespace lumara::query::syntax {

// Renders, for one engine, the parameter literal forms that differ between the engines.
class LiteralRenderer {
public:
    constexpr LiteralRenderer() = default;

protected:
    // The engines' instances are constants, never owned through this interface: a trivial destructor leaves
    // them whole while the process exits under a call still using them.
    ~LiteralRenderer() = default;

public:
    // For BINARY, VARBINARY and LONGVARBINARY parameters: the raw bytes as a binary literal.
    virtual std::string BinaryLiteral(std::string_view bytes) const = 0;
    // For NUMERIC and DECIMAL parameters: the decimal text (sign, digits, point) as an exact literal.
    virtual std::string DecimalLiteral(std::string_view text) const = 0;
    // The text of a timestamp value, from which the caller builds the timestamp literal. It keeps
    // TimestampFractionDigits() digits of the fraction, the precision of the engine's timestamps, and cuts the
    // rest.
    virtual std::string TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const = 0;
    // The fractional digits of the engine's timestamps, which its times hold as well: milliseconds for the
    // Trino-like engine, microseconds for DuckDB.
    virtual int TimestampFractionDigits() const noexcept = 0;
    // For interval parameters: a year-month value (SQL_IS_YEAR_TO_MONTH) or a day-time one (any other type,
    // its fraction in microseconds) as an interval expression of the engine's own kind. Its seconds keep
    // TimestampFractionDigits() digits of the fraction, as a timestamp does, and cut the rest.
    virtual std::string IntervalLiteral(const SQL_INTERVAL_STRUCT& interval) const = 0;
};

class TrinoLiteralRenderer final : public LiteralRenderer {
public:
    constexpr TrinoLiteralRenderer() = default;
    std::string BinaryLiteral(std::string_view bytes) const override;
    std::string DecimalLiteral(std::string_view text) const override;
    std::string TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const override;
    int TimestampFractionDigits() const noexcept override;
    std::string IntervalLiteral(const SQL_INTERVAL_STRUCT& interval) const override;
};

class DuckDbLiteralRenderer final : public LiteralRenderer {
public:
    constexpr DuckDbLiteralRenderer() = default;
    std::string BinaryLiteral(std::string_view bytes) const override;
    std::string DecimalLiteral(std::string_view text) const override;
    std::string TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const override;
    int TimestampFractionDigits() const noexcept override;
    std::string IntervalLiteral(const SQL_INTERVAL_STRUCT& interval) const override;
};

// An interval as single-field interval literals, which both engines read alike (their literals of two fields
// differ: "INTERVAL '1-2' YEAR TO MONTH" on one, "INTERVAL '1 year 2 months'" on the other): "(INTERVAL '14'
// MONTH)", "(INTERVAL '1' DAY + INTERVAL '7384.5' SECOND)", "(-(INTERVAL '14' MONTH))" when negative. The
// seconds keep `fraction_digits` digits of the microseconds, the engine's precision. A fraction of a million
// microseconds or more is refused ("22015"), never sent as another value.
std::string SingleFieldIntervalLiteral(const SQL_INTERVAL_STRUCT& interval, int fraction_digits);

// Year-month-day hour:minute:second, each field zero-padded to its width (4 digits for the year, 2 for the
// others). A year keeps every digit: one past 9999, which both engines read as that year, cut to its lowest
// digits would name another date without a word. The fields name a date and a time of day: a parameter's
// structure that does not is refused before it comes here ("22008").
std::string FormatTimestampSeconds(const SQL_TIMESTAMP_STRUCT& timestamp);

}  // namespace lumara::query::syntax
