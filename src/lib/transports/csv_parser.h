#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// One field of a result object's record. A field without value is SQL NULL (its text is then empty). A value
// without doubled quotes is where it stands in the record's line, so reading a record copies no value; one with
// doubled quotes is kept unquoted in the cell, whose storage serves record after record.
struct CsvCell {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool has_value = false;
    bool in_line = true;
    std::string unquoted;

    // The value's text; `line` is the record's line the cell was read from.
    std::string_view Text(std::string_view line) const noexcept {
        return in_line ? line.substr(offset, size) : std::string_view(unquoted);
    }
};

// Reads one record of a result object written by the query service: fields separated by ",", each either empty
// (NULL) or enclosed in double quotes with inner quotes doubled. `line` holds the record's first physical line
// without its line feed; when a quoted value runs over the line end, further lines are read from `input` and
// appended after a line feed, so that afterwards `line` holds the whole record. The cells must be sized to the
// result's column count; their texts view `line` until it changes. False when the line is not exactly one record
// of that many fields; the cells are then in an unspecified state. A quoted value still open at the end of the
// object leaves `input` failed.
bool ParseCsvLine(std::istream& input, std::string& line, std::vector<CsvCell>& cells);

// What ParseCsvLineInPlace found in a line.
enum class CsvLineResult { kRecord, kNotARecord, kRunsOverLineEnd };

// ParseCsvLine for a line that is not to grow (one viewed where the object was read into memory): a record that
// lies whole in `line` is read, its cells viewing `line`; a line that is no record is refused as ParseCsvLine
// refuses it; a quoted value still open at the line's end answers kRunsOverLineEnd, and the caller then reads the
// record with ParseCsvLine.
CsvLineResult ParseCsvLineInPlace(std::string_view line, std::vector<CsvCell>& cells);

// The common record of a result object read where it lies in memory, in one pass: `data` starts with a record
// whose fields are all NULL or quoted values without doubled quotes, of exactly as many fields as there are cells,
// ended by a line feed inside `data`. Answers the record's length (without its line feed), its cells viewing
// `data`; answers npos, with the cells in an unspecified state, for anything else (a record not ended in `data`,
// doubled quotes, any record ParseCsvLine would refuse), which the caller then reads the general way.
std::size_t ReadPlainCsvRecordInPlace(std::string_view data, std::vector<CsvCell>& cells) noexcept;

// Clears cell `field_index` for a new field; false (the record has too many fields) when the index is past the
// last cell.
bool CheckColumnsBoundaryOrClean(std::size_t field_index, std::string_view line, std::vector<CsvCell>& cells);

// Reads a record of a result without header row that is not valid CSV: the fields separated by tabs, taken
// literally (every field has a value; the texts view `line`). False for an empty line, which holds no record. Throws
// SqlException HY000 when the cells are empty ("No columns initialized for tab-delimited parsing") or the line does not
// hold exactly one field per cell ("Unexpected number of columns").
bool ParseTabDelimitedFormatResponse(std::string_view line, std::vector<CsvCell>& cells);
