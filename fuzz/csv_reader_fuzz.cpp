// Fuzz target for the driver's readers of CSV result objects: the input (after its control byte, which picks
// the column count) is a record's first line, then the lines after it. The general reader, the in-place
// reader and the one-pass reader of plain records must agree wherever they all take a record; the reader of
// tab-separated lines reads the first line too.
#include "fuzz/require.h"
#include "src/lib/transports/csv_parser.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Values = std::vector<std::optional<std::string_view>>;

Values ValuesOf(const std::vector<CsvCell>& cells, std::string_view line) {
    Values values;
    for (const CsvCell& cell : cells) values.push_back(cell.has_value ? std::optional(cell.Text(line)) : std::nullopt);
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t columns = data[0] % 8 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t line_end = text.find('\n');
    const std::string first(text.substr(0, line_end));
    const std::string rest(line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1));

    std::istringstream input(rest);
    std::string line = first;
    std::vector<CsvCell> cells(columns);
    const bool parsed = ParseCsvLine(input, line, cells);

    const bool needed_more = line != first || input.fail();
    std::vector<CsvCell> in_place(columns);
    const CsvLineResult result = ParseCsvLineInPlace(first, in_place);
    Require((result == CsvLineResult::kRunsOverLineEnd) == needed_more);
    if (!needed_more) {
        Require((result == CsvLineResult::kRecord) == parsed);
        if (parsed) Require(ValuesOf(in_place, first) == ValuesOf(cells, line));
    }

    const std::string object = first + "\n" + rest + "\n";
    std::vector<CsvCell> plain(columns);
    const std::size_t length = ReadPlainCsvRecordInPlace(object, plain);
    if (length != std::string::npos) {
        Require(parsed);
        Require(std::string_view(object).substr(0, length) == line);
        Require(ValuesOf(plain, object) == ValuesOf(cells, line));
    }

    std::vector<CsvCell> fields(columns);
    try {
        if (ParseTabDelimitedFormatResponse(first, fields)) (void)ValuesOf(fields, first);
    } catch (const std::exception&) {
    }
    return 0;
}
