#include "src/lib/result_set_fetcher/csv_parser.h"

#include "src/lib/driver.h"
#include "src/lib/logger.h"
#include "src/lib/result_set_fetcher/block_result_fetcher.h"
#include "src/lib/sql_exception.h"

#include <istream>

namespace {

void LogUnparsedLine(const std::string& line) {
    LOG_NOTHROW(Logger::TRACE, "ParseCsvLine", "Failed to parse line:", line);
}

}  // namespace

bool CheckColumnsBoundaryOrClean(std::size_t field_index, const std::string& line, std::vector<CsvCell>& cells) {
    if (field_index >= cells.size()) {
        LOG_NOTHROW(Logger::TRACE, "CheckColumnsBoundaryOrClean", "Wrong # of columns in line:", line);
        return false;
    }
    CsvCell& cell = cells[field_index];
    cell.offset = 0;
    cell.size = 0;
    cell.has_value = false;
    cell.in_line = true;
    return true;
}

// A record is scanned field by field: a quoted value is searched in runs up to its next quote, so that the bytes
// of a value are looked at once, not state by state. A value whose quotes are not doubled stays where it is in
// the line (a value running over line ends included: the line holds the line feeds between its physical lines);
// only a value with doubled quotes is copied, unquoted, into its cell.
bool ParseCsvLine(std::istream& input, std::string& line, std::vector<CsvCell>& cells) {
    std::size_t field = 0;
    if (!CheckColumnsBoundaryOrClean(field, line, cells)) return false;
    std::string continuation;
    std::size_t position = 0;
    while (position < line.size()) {
        if (line[position] == ',') {
            ++position;
            if (!CheckColumnsBoundaryOrClean(++field, line, cells)) return false;
            continue;
        }
        if (line[position] != '"') {
            LogUnparsedLine(line);
            return false;
        }
        ++position;
        CsvCell& cell = cells[field];
        cell.has_value = true;
        cell.offset = position;
        for (;;) {
            const std::size_t quote = line.find('"', position);
            if (quote == std::string::npos) {
                // The value runs over the line end: the line feed between the two physical lines is part of it.
                if (!cell.in_line) cell.unquoted.append(line, position);
                if (!std::getline(input, continuation)) {
                    LogUnparsedLine(line);
                    return false;
                }
                line.push_back('\n');
                if (!cell.in_line) cell.unquoted.push_back('\n');
                position = line.size();
                line += continuation;
                continue;
            }
            const bool doubled = quote + 1 < line.size() && line[quote + 1] == '"';
            if (cell.in_line && !doubled) {
                cell.size = quote - cell.offset;
                position = quote + 1;
                break;
            }
            if (cell.in_line) {
                // The first doubled quote: from here on the value is kept unquoted in the cell.
                cell.in_line = false;
                cell.unquoted.assign(line, cell.offset, position - cell.offset);
            }
            cell.unquoted.append(line, position, quote - position);
            position = quote + 1;
            // A doubled quote is one quote of the value.
            if (doubled) {
                cell.unquoted.push_back('"');
                ++position;
                continue;
            }
            break;
        }
        if (position == line.size()) break;
        if (line[position] != ',') {
            LogUnparsedLine(line);
            return false;
        }
        ++position;
        if (!CheckColumnsBoundaryOrClean(++field, line, cells)) return false;
    }
    if (field + 1 != cells.size()) {
        LogUnparsedLine(line);
        return false;
    }
    return true;
}

bool ParseTabDelimitedFormatResponse(const std::string& line, std::vector<CsvCell>& cells) {
    if (line.empty()) return false;
    if (cells.empty()) ThrowSqlException("No columns initialized for tab-delimited parsing", "HY000");
    const std::vector<std::string_view> fields = SplitTabFields(line);
    std::size_t field = 0;
    for (const std::string_view text : fields) {
        if (field >= cells.size()) ThrowSqlException("Unexpected number of columns", "HY000");
        CsvCell& cell = cells[field];
        cell.offset = static_cast<std::size_t>(text.data() - line.data());
        cell.size = text.size();
        cell.in_line = true;
        cell.has_value = true;
        ++field;
    }
    if (field != cells.size()) ThrowSqlException("Unexpected number of columns", "HY000");
    return true;
}
