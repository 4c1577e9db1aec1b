#include "src/lib/result_set_fetcher/csv_parser.h"

#include "src/lib/driver.h"
#include "src/lib/logger.h"
#include "src/lib/result_set_fetcher/block_result_fetcher.h"
#include "src/lib/sql_exception.h"

#include <istream>

namespace {

enum class CsvState { kFieldStart, kInsideQuotes, kQuoteSeen };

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
    cell.text.clear();
    cell.has_value = false;
    return true;
}

bool ParseCsvLine(std::istream& input, std::string& line, std::vector<CsvCell>& cells) {
    std::size_t field = 0;
    if (!CheckColumnsBoundaryOrClean(field, line, cells)) return false;
    CsvState state = CsvState::kFieldStart;
    bool ok = true;
    std::string continuation;
    // The line grows when a quoted value runs over its end, so its length is read anew at every step.
    for (std::size_t position = 0; ok && position < line.size(); ++position) {
        const char byte = line[position];
        switch (state) {
            case CsvState::kFieldStart:
                if (byte == ',') {
                    if (!CheckColumnsBoundaryOrClean(++field, line, cells)) return false;
                } else if (byte == '"') {
                    state = CsvState::kInsideQuotes;
                } else {
                    ok = false;
                }
                break;
            case CsvState::kInsideQuotes:
                cells[field].has_value = true;
                if (byte == '"') {
                    state = CsvState::kQuoteSeen;
                } else {
                    cells[field].text.push_back(byte);
                }
                break;
            case CsvState::kQuoteSeen:
                if (byte == ',') {
                    state = CsvState::kFieldStart;
                    if (!CheckColumnsBoundaryOrClean(++field, line, cells)) return false;
                } else if (byte == '"') {
                    cells[field].text.push_back('"');
                    state = CsvState::kInsideQuotes;
                } else {
                    ok = false;
                }
                break;
        }
        if (ok && state == CsvState::kInsideQuotes && position + 1 == line.size()) {
            if (!std::getline(input, continuation)) {
                ok = false;
            } else {
                // The line feed between the two physical lines is scanned next, as part of the quoted value.
                line.push_back('\n');
                line += continuation;
            }
        }
    }
    if (state == CsvState::kInsideQuotes || !ok || field + 1 != cells.size()) {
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
        cells[field].text.assign(text);
        cells[field].has_value = true;
        ++field;
    }
    if (field != cells.size()) ThrowSqlException("Unexpected number of columns", "HY000");
    return true;
}
