#include "src/lib/transports/result_page_rows.h"

#include "src/lib/transports/json_text_cursor.h"

namespace {

// The member names of a row's cell list and of a cell's text, which differ between the two forms of rows.
struct RowNames {
    // A row's cell list under either name; the first is preferred by the model and read when both are given
    // by the page form, so both count as one member.
    std::string_view data;
    std::string_view data_other;
    std::string_view value;
    std::string_view value_other;
    // The text a cell usually starts with: an object whose only member is its text value.
    std::string_view usual_cell_start;
    // Whether a row object without its cell list is no row (a results-stream line of another kind) rather
    // than a row without cells.
    bool row_needs_data;
};

// GetQueryResults pages: the model reads "Data" and, when it is absent, "data"; likewise for the value.
constexpr RowNames kPageNames{"Data", "data", "VarCharValue", "varCharValue", R"({"VarCharValue":")", false};
// Results-stream lines: "data" and "varCharValue" only; any other spelling is left to the JSON parser.
constexpr RowNames kStreamLineNames{"data", "data", "varCharValue", "varCharValue", R"({"varCharValue":")", true};

// The reader of one page or line. Each Read* answers false for a text it leaves to the JSON parser.
class RowsReader {
public:
    RowsReader(std::string_view json, ResultPageRows& page, const RowNames& names)
        : cursor_(json), page_(page), names_(names) {}

    bool ReadPage() {
        if (!cursor_.Take("{")) return false;
        bool seen_result_set = false;
        bool seen_token = false;
        const bool read = ReadMembers([&](std::string_view name) {
            if (name == "ResultSet") return Once(seen_result_set) && ReadResultSet();
            if (name == "NextToken") return Once(seen_token) && ReadNextToken();
            return cursor_.SkipValue();
        });
        return read && cursor_.AtEnd();
    }

    // A results-stream line holds one row object with nothing after it.
    bool ReadLine() { return ReadRow() && cursor_.AtEnd(); }

private:
    // Reads the members of an object whose "{" was taken, through its "}".
    template <typename MemberReader>
    bool ReadMembers(MemberReader read_member) {
        if (cursor_.Take("}")) return true;
        do {
            std::string_view name;
            if (!cursor_.ReadMemberName(name) || !read_member(name)) return false;
        } while (cursor_.Take(","));
        return cursor_.Take("}");
    }

    // Reads an array, each element through `read_element`.
    template <typename ElementReader>
    bool ReadArray(ElementReader read_element) {
        if (!cursor_.Take("[")) return false;
        if (cursor_.Take("]")) return true;
        do {
            if (!read_element()) return false;
        } while (cursor_.Take(","));
        return cursor_.Take("]");
    }

    // The model takes the first of repeated members; such texts go to it.
    static bool Once(bool& seen) {
        if (seen) return false;
        seen = true;
        return true;
    }

    bool ReadNextToken() {
        if (cursor_.Take("null")) return true;
        return cursor_.Take("\"") && cursor_.ReadStringBody(page_.MutableNextToken());
    }

    bool ReadResultSet() {
        if (!cursor_.Take("{")) return false;
        bool seen_rows = false;
        return ReadMembers([&](std::string_view name) {
            if (name == "Rows") {
                if (!Once(seen_rows)) return false;
                cursor_.SkipSpace();
                const std::size_t begin = cursor_.Position();
                if (!ReadArray([this] { return ReadRow(); })) return false;
                page_.MarkRowsValue(begin, cursor_.Position());
                return true;
            }
            return cursor_.SkipValue();
        });
    }

    bool ReadRow() {
        if (!cursor_.Take("{")) return false;
        bool seen_data = false;
        const bool read = ReadMembers([&](std::string_view name) {
            if (name == names_.data || name == names_.data_other) {
                return Once(seen_data) && ReadArray([this] { return ReadCell(); });
            }
            return cursor_.SkipValue();
        });
        if (!read || (names_.row_needs_data && !seen_data)) return false;
        page_.EndRow();
        return true;
    }

    // A cell that is an object holding only its text, the service's usual form, read in one step.
    bool ReadUsualCell() {
        const std::size_t start = cursor_.Position();
        if (!cursor_.Take(names_.usual_cell_start)) return false;
        std::string_view text;
        if (cursor_.ReadPlainString(text) && cursor_.Take("}")) {
            page_.AddReplyCell(text);
            return true;
        }
        cursor_.Rewind(start);
        return false;
    }

    bool ReadCell() {
        if (ReadUsualCell()) return true;
        if (!cursor_.Take("{")) return false;
        bool seen_value = false;
        bool present = false;
        const bool read = ReadMembers([&](std::string_view name) {
            if (name != names_.value && name != names_.value_other) return cursor_.SkipValue();
            if (!Once(seen_value)) return false;
            if (cursor_.Take("null")) return true;
            if (!cursor_.Take("\"")) return false;
            present = true;
            std::string_view plain;
            if (cursor_.ReadPlainString(plain)) {
                page_.AddReplyCell(plain);
                return true;
            }
            const bool text_read = cursor_.ReadStringBody(page_.BeginCellText());
            page_.EndCellText();
            return text_read;
        });
        if (!read) return false;
        if (!present) page_.AddCell({}, false);
        return true;
    }

    JsonTextCursor cursor_;
    ResultPageRows& page_;
    const RowNames& names_;
};

}  // namespace

std::optional<std::string> ResultPageRows::ReplyWithoutRows() const {
    if (rows_value_end_ == 0) return std::nullopt;
    std::string text;
    text.reserve(reply_.size() - (rows_value_end_ - rows_value_begin_) + 2);
    text.append(reply_.substr(0, rows_value_begin_)).append("[]").append(reply_.substr(rows_value_end_));
    return text;
}

void ResultPageRows::AddCell(std::string_view text, bool present) {
    cells_.push_back(ResultPageCell{text_.size(), text.size(), present, false});
    text_.append(text);
}

std::string& ResultPageRows::BeginCellText() {
    cells_.push_back(ResultPageCell{text_.size(), 0, true, false});
    return text_;
}

void ResultPageRows::EndCellText() {
    ResultPageCell& cell = cells_.back();
    cell.size = text_.size() - cell.offset;
}

bool ReadResultPageText(std::string_view json, ResultPageRows& page) {
    page.Clear(json);
    if (RowsReader(json, page, kPageNames).ReadPage()) return true;
    page.MarkRowsValue(0, 0);
    return false;
}

bool ReadResultRowLine(std::string_view line, ResultPageRows& row) {
    row.Clear(line);
    return RowsReader(line, row, kStreamLineNames).ReadLine();
}
