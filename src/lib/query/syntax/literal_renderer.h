#pragma once

#include <sqltypes.h>

#include <string>
#include <string_view>

namespace lumara::query::syntax {

// Renders, for one engine, the parameter literal forms that differ between the engines.
class LiteralRenderer {
public:
    constexpr LiteralRenderer() = default;
    virtual ~LiteralRenderer() = default;

    // For BINARY, VARBINARY and LONGVARBINARY parameters: the raw bytes as a binary literal.
    virtual std::string BinaryLiteral(std::string_view bytes) const = 0;
    // For NUMERIC and DECIMAL parameters: the decimal text (sign, digits, point) as an exact literal.
    virtual std::string DecimalLiteral(std::string_view text) const = 0;
    // The text of a timestamp value, from which the caller builds the timestamp literal.
    virtual std::string TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const = 0;
};

class TrinoLiteralRenderer final : public LiteralRenderer {
public:
    constexpr TrinoLiteralRenderer() = default;
    std::string BinaryLiteral(std::string_view bytes) const override;
    std::string DecimalLiteral(std::string_view text) const override;
    std::string TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const override;
};

class DuckDbLiteralRenderer final : public LiteralRenderer {
public:
    constexpr DuckDbLiteralRenderer() = default;
    std::string BinaryLiteral(std::string_view bytes) const override;
    std::string DecimalLiteral(std::string_view text) const override;
    std::string TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp) const override;
};

// Year-month-day hour:minute:second, each field zero-padded to its width.
std::string FormatTimestampSeconds(const SQL_TIMESTAMP_STRUCT& timestamp);

}  // namespace lumara::query::syntax
