#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The cells of one results-stream row line, reused from line to line so that steady reading does not allocate.
struct RowLineCells {
    std::vector<std::string> texts;
    // False for SQL NULL.
    std::vector<bool> present;
    std::size_t count = 0;

    void Clear() noexcept { count = 0; }
    // Appends a cell; its text is filled by the caller through the returned reference.
    std::string& Append(bool has_value);
};

// Reads a row line written as the service writes it, {"data":[{"varCharValue":"<text>"},{},...]}, straight into
// the cells: a string value is a present text; an element without the key or with null is NULL. Answers false,
// leaving the cells unspecified, for a line of any other shape (other keys or value types, a malformed escape),
// which the caller then reads with the JSON parser.
bool ReadCompactRowLine(std::string_view line, RowLineCells& cells);
