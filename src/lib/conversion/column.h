#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "src/lib/conversion/column_value.h"
#include "src/lib/conversion/conversion_target.h"

// How a binary cell text becomes bytes.
enum BinaryTextFormat : int32_t {
    // The text is kept (white space removed, letters upper-cased); the decoded flag stays false.
    kKeepHexText = 0,
    // Spaced hexadecimal pairs ("0a 1B").
    kSpacedHexPairs = 1,
    // DuckDB blob escapes ("AB\x00").
    kDuckDbBlobEscapes = 2,
    // Geometry well-known text, converted to well-known binary.
    kGeometryWkt = 3,
};

// The value of one result cell or one statement parameter: the driver's one value model. Result fetchers
// keep one per column and refill it for every row; the statement keeps one per parameter. A Column owns its
// strings and refers to nothing else, so it may be copied and moved freely.
//
// The type code given to ResetForType chooses the alternative of ColumnValue (SQL and C type codes share
// one table, read as signed 16-bit numbers):
//   5, -15 -> int16; -17 -> uint16; 4, -16 -> int32; -18 -> uint32; 7 -> float; 6, 8 -> double;
//   -28 -> uint8; -6, -26 -> int8; -5, -25 -> int64; -27 -> uint64; 10, 92 -> time; 9, 91 -> date;
//   2, 3 -> numeric (structure) or decimal text; 11, 93 -> timestamp; -7 -> bit; -2, -3, -4 -> binary;
//   -11 -> GUID; 107, 110 -> interval (year to month, day to second); every other code -> text.
class Column {
public:
    Column();
    ~Column();
    Column(const Column&) = default;
    Column(Column&&) noexcept = default;
    Column& operator=(const Column&) = default;
    Column& operator=(Column&&) noexcept = default;

    // Selects the alternative for a type code and leaves it zero or empty. `numeric_as_structure` chooses
    // SQL_NUMERIC_STRUCT (parameters) over decimal text (result columns) for the codes 2 and 3. The other
    // fields (flags, raw text) are left as they are.
    void ResetForType(SQLSMALLINT type, bool numeric_as_structure);

    // Stores one result cell from the service's text; `present` false stores SQL NULL. Text cells are
    // stored at once; every other cell keeps its text and is parsed when it is first read, so a row's
    // columns that are never read cost a copy only. Time, date, timestamp and interval cells that do not
    // parse become text only (their raw text is served to character targets, every other target is
    // refused); any other unparsable cell throws SqlException from each read of it.
    void SetValueFromText(std::string_view text, bool present);

    // Copies an application's parameter value into the current alternative and marks it present. The
    // target's data pointer designates the value and its length/indicator pointer the length; its
    // `sql_type` field holds the application's C type (SQL_C_WCHAR data is UTF-16 and is stored as UTF-8).
    // With `append` set the data is one SQLPutData piece: character and binary pieces are appended. Wide
    // pieces are collected as raw UTF-16 and converted only by CompleteAppendedPieces, so that an odd byte
    // or a surrogate pair split between pieces survives. Callers deal with SQL_NULL_DATA themselves; an
    // indicator of SQL_DEFAULT_PARAM copies nothing.
    void LoadFromApplicationBuffer(ConversionTarget& target);

    // Converts the wide pieces collected since the value was reset into the text value. Call it after the
    // last SQLPutData piece and before the value is read; the conversion functions of this class call it
    // themselves. Throws SqlException "HY000" when the assembled UTF-16 is not valid.
    void CompleteAppendedPieces();
    bool HasPendingPieces() const noexcept { return pending_wide_active_; }

    // Converts the current value into the buffer the target describes (SQLGetData, bound columns).
    // Answers 0, or 1 when the target holds a warning; throws SqlException when the conversion is refused.
    SQLSMALLINT TransformDataToUserBuffer(ConversionTarget& target);

    // The value, a cell's text parsed first. Fetchers that hold typed values (the Arrow accessors) write it
    // through MutableValue, which marks the cell present and forgets the cell text of the previous row.
    const ColumnValue& Value() {
        ParsePendingCell();
        return value_;
    }
    ColumnValue& MutableValue() noexcept;
    bool HasValue() const noexcept { return has_value_; }
    void SetNull() noexcept;
    // Stores a present cell that has only a text form (a value outside the range of its typed alternative):
    // character targets get the text, every other target is refused.
    void SetTextOnly(std::string_view text);

    int32_t GetBinaryTextFormat() const noexcept { return binary_text_format_; }
    void SetBinaryTextFormat(int32_t format) noexcept { binary_text_format_ = format; }
    bool GetTimeFraction() const noexcept { return time_fraction_; }
    void SetTimeFraction(bool keep) noexcept { time_fraction_ = keep; }
    bool GetKeepCellText() const noexcept { return keep_cell_text_; }
    void SetKeepCellText(bool keep) noexcept { keep_cell_text_ = keep; }

    // The cell text as the service sent it, valid when HasRawText() or IsTextOnly().
    const std::string& RawText() {
        ParsePendingCell();
        return raw_text_;
    }
    bool HasRawText() {
        ParsePendingCell();
        return has_raw_text_;
    }
    bool IsTextOnly() {
        ParsePendingCell();
        return text_only_;
    }

private:
    void ParsePendingCell() {
        if (parse_pending_) ParseStoredCellText();
    }
    void ParseStoredCellText();
    void ParseCellText(std::string_view text);
    void ParseTemporalCellText(std::string_view text);
    // A character read of a cell not parsed yet, served straight from the cell's text where that text is
    // exactly what parsing and rendering it would deliver. False, with nothing written, for any other read.
    bool ReadPendingCellAsText(ConversionTarget& target, SQLSMALLINT& answer);
    void KeepRawText(std::string_view text);
    void LoadCharacterData(const ConversionTarget& target);
    void ValueChanged() noexcept;
    WideTextCache* OwnWideCacheFor(ConversionTarget& target) noexcept {
        return target.wide_text_cache == nullptr ? &own_wide_cache_ : nullptr;
    }

    ColumnValue value_;
    bool has_value_ = false;
    int32_t binary_text_format_ = kSpacedHexPairs;
    bool time_fraction_ = true;
    bool keep_cell_text_ = false;
    std::string raw_text_;
    bool has_raw_text_ = false;
    bool text_only_ = false;
    // A result cell's text not parsed yet into the value.
    std::string cell_text_;
    bool parse_pending_ = false;
    // Raw UTF-16 bytes of SQLPutData pieces not yet converted.
    std::string pending_wide_bytes_;
    bool pending_wide_active_ = false;
    // Counts value changes; keys the column's own wide-text cache, used when the caller brings none.
    uint64_t generation_ = 0;
    WideTextCache own_wide_cache_;
};
