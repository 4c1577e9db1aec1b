#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One cell of a result page: its text lies in the reply itself when the reply holds it as it is (no escape
// to decode), otherwise in the page's own text store.
struct ResultPageCell {
    std::size_t offset = 0;
    std::size_t size = 0;
    // False for SQL NULL (a Datum without VarCharValue).
    bool present = false;
    bool in_reply = false;
};

// The rows of one GetQueryResults page (or of one results-stream line) and its continuation, decoded from the
// reply: a cell that needs no decoding is a view into the reply, the others are stored one after another in
// one buffer. A fetcher keeps one and refills it page after page, so that steady reading reuses the same
// storage instead of building a JSON tree and a model object per page and per row, and copies no cell text.
// The reply must stay unchanged while its rows are read.
class ResultPageRows {
public:
    // Empties the rows; the cells read next view `reply`.
    void Clear(std::string_view reply = {}) noexcept {
        reply_ = reply;
        text_.clear();
        cells_.clear();
        row_ends_.clear();
        next_token_.clear();
        rows_value_begin_ = rows_value_end_ = 0;
    }

    std::size_t RowCount() const noexcept { return row_ends_.size(); }
    std::span<const ResultPageCell> RowCells(std::size_t row) const noexcept {
        const std::size_t begin = row == 0 ? 0 : row_ends_[row - 1];
        return std::span<const ResultPageCell>(cells_).subspan(begin, row_ends_[row] - begin);
    }
    std::string_view CellText(const ResultPageCell& cell) const noexcept {
        return (cell.in_reply ? reply_ : std::string_view(text_)).substr(cell.offset, cell.size);
    }
    // The page's NextToken; empty when the page is the last.
    const std::string& NextToken() const noexcept { return next_token_; }

    // Building a page.
    void AddCell(std::string_view text, bool present);
    // Appends a present cell whose text is `text`, a view into the reply given to Clear.
    void AddReplyCell(std::string_view text) {
        cells_.push_back(
            ResultPageCell{static_cast<std::size_t>(text.data() - reply_.data()), text.size(), true, true});
    }
    // Appends a present cell whose text the caller appends to the returned store; EndCellText closes it.
    std::string& BeginCellText();
    void EndCellText();
    void EndRow() { row_ends_.push_back(cells_.size()); }
    std::string& MutableNextToken() noexcept { return next_token_; }
    // Where the rows array lies in the reply, for ReplyWithoutRows.
    void MarkRowsValue(std::size_t begin, std::size_t end) noexcept {
        rows_value_begin_ = begin;
        rows_value_end_ = end;
    }

    // The reply with its rows array written as [], when the rows were read from it by ReadResultPageText: what
    // describes the result (columns, update count, token) then goes through the JSON parser and the model
    // without a tree of every cell. Empty when the rows came another way.
    std::optional<std::string> ReplyWithoutRows() const;

private:
    std::string_view reply_;
    std::string text_;
    std::vector<ResultPageCell> cells_;
    std::vector<std::size_t> row_ends_;
    std::string next_token_;
    std::size_t rows_value_begin_ = 0;
    std::size_t rows_value_end_ = 0;
};

// Reads a page as the service writes it, {"UpdateCount":..,"ResultSet":{"Rows":[{"Data":[{"VarCharValue":".."},
// {},..]},..],"ResultSetMetadata":{..}},"NextToken":".."} with its members in any order, straight into `page`:
// a Datum's string VarCharValue is a present text, a Datum without it (or with null) is NULL, members the
// rows do not need are passed over. Answers false, leaving the page unspecified, for a text it does not
// accept (not strict JSON, a repeated member, a value of an unexpected type); the caller then reads the page
// through the JSON parser and the query-service model, which decide what such a text means.
bool ReadResultPageText(std::string_view json, ResultPageRows& page);

// Reads a results-stream row line as the service writes it, {"data":[{"varCharValue":"<text>"},{},...]}, into
// `row` as its one row: a string value is a present text, an element without the key or with null is NULL.
// Answers false, leaving the row unspecified, for a line of any other shape (other keys or value types, a
// malformed escape), which the caller then reads with the JSON parser.
bool ReadResultRowLine(std::string_view line, ResultPageRows& row);
