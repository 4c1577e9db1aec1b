#include "src/lib/transports/csv_parser.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/block_result_fetcher.h"

#include <cstring>
#include <istream>

namespace {

void LogUnparsedLine(std::string_view line) {
    LOG_NOTHROW(Logger::TRACE, "ParseCsvLine", "Failed to parse line:", line);
}

// The scan of one record, over a line that may grow. A record is scanned field by field: a quoted value is
// searched in runs up to its next quote, so that the bytes of a value are looked at once, not state by state. A
// value whose quotes are not doubled stays where it is in the line (a value running over line ends included:
// the line holds the line feeds between its physical lines); only a value with doubled quotes is copied,
// unquoted, into its cell. When a quoted value is open at the line's end, `continue_line` appends a line feed
// and the next physical line to `line` and answers true, or answers false, which fails the record.
template <typename Line, typename ContinueLine>
bool ScanCsvRecord(Line& line, std::vector<CsvCell>& cells, ContinueLine continue_line) {
    std::size_t field = 0;
    if (!CheckColumnsBoundaryOrClean(field, line, cells)) return false;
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
            if (quote == Line::npos) {
                // The value runs over the line end: the line feed between the two physical lines is part of it.
                if (!cell.in_line) cell.unquoted.append(std::string_view(line).substr(position));
                const std::size_t line_feed = line.size();
                if (!continue_line()) return false;
                if (!cell.in_line) cell.unquoted.push_back('\n');
                position = line_feed + 1;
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
                cell.unquoted.assign(std::string_view(line).substr(cell.offset, position - cell.offset));
            }
            cell.unquoted.append(std::string_view(line).substr(position, quote - position));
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

}  // namespace

bool CheckColumnsBoundaryOrClean(std::size_t field_index, std::string_view line, std::vector<CsvCell>& cells) {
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

bool ParseCsvLine(std::istream& input, std::string& line, std::vector<CsvCell>& cells) {
    std::string continuation;
    return ScanCsvRecord(line, cells, [&] {
        if (!std::getline(input, continuation)) {
            LogUnparsedLine(line);
            return false;
        }
        line.push_back('\n');
        line += continuation;
        return true;
    });
}

CsvLineResult ParseCsvLineInPlace(std::string_view line, std::vector<CsvCell>& cells) {
    bool runs_over = false;
    const auto stop_at_line_end = [&runs_over] {
        runs_over = true;
        return false;
    };
    if (ScanCsvRecord(line, cells, stop_at_line_end)) return CsvLineResult::kRecord;
    return runs_over ? CsvLineResult::kRunsOverLineEnd : CsvLineResult::kNotARecord;
}

std::size_t ReadPlainCsvRecordInPlace(std::string_view data, std::vector<CsvCell>& cells) noexcept {
    constexpr std::size_t kNotPlain = std::string_view::npos;
    const char* const begin = data.data();
    const char* const end = begin + data.size();
    CsvCell* cell = cells.data();
    CsvCell* const last_cell = cell + cells.size();
    if (cell == last_cell) return kNotPlain;
    for (const char* position = begin;;) {
        if (position == end) return kNotPlain;
        cell->in_line = true;
        if (*position == '"') {
            const char* const value = position + 1;
            const auto* quote =
                static_cast<const char*>(std::memchr(value, '"', static_cast<std::size_t>(end - value)));
            // The separator after the closing quote must be in `data` as well; a doubled quote is left to the
            // general reader, which unquotes it.
            if (quote == nullptr || quote + 1 == end || quote[1] == '"') return kNotPlain;
            cell->offset = static_cast<std::size_t>(value - begin);
            cell->size = static_cast<std::size_t>(quote - value);
            cell->has_value = true;
            position = quote + 1;
        } else {
            cell->offset = 0;
            cell->size = 0;
            cell->has_value = false;
        }
        ++cell;
        if (*position == '\n') return cell == last_cell ? static_cast<std::size_t>(position - begin) : kNotPlain;
        if (*position != ',' || cell == last_cell) return kNotPlain;
        ++position;
    }
}

bool ParseTabDelimitedFormatResponse(std::string_view line, std::vector<CsvCell>& cells) {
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
