/*
 * Decodes the JSON text of one result page straight into a flat store, without building a JSON
 * tree. The reader descends from page to result set, rows and cells, all on one shared cursor, and
 * a false at any level ends the whole read. Cell texts lie end to end in a single string, and each
 * cell keeps its offset and size there. After a false the page may hold part of the rows, so the
 * caller must not use it.
 */
#include "src/lib/result_set_fetcher/result_page_rows.h"

#include "src/lib/result_set_fetcher/json_text_cursor.h"

namespace {

// The reader of one page. Each Read* answers false for a text it leaves to the JSON parser.
class PageReader {
public:
    PageReader(std::string_view json, ResultPageRows& page) : cursor_(json), page_(page) {}

    bool ReadPage() {
        if (!cursor_.Take("{")) return false;
        bool seen_result_set = false;
        bool seen_token = false;
        const bool read = ReadMembers([&](std::string_view name) {
            if (name == "ResultSet") return Once(seen_result_set) && ReadResultSet();
            if (name == "NextToken") return Once(seen_token) && ReadNextToken();
            return cursor_.SkipValue();
        });
        // The cursor must also be at the end: text after the closing brace makes the whole page
        // unreadable here.
        return read && cursor_.AtEnd();
    }

private:
    // Reads the members of an object whose "{" was taken, through its "}".
    template <typename MemberReader>
    bool ReadMembers(MemberReader read_member) {
        // The empty object is handled first, because the loop expects a member name at once and
        // again after each comma.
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
            if (name == "Rows") return Once(seen_rows) && ReadArray([this] { return ReadRow(); });
            return cursor_.SkipValue();
        });
    }

    // The model reads "Data" and, when it is absent, "data".
    bool ReadRow() {
        if (!cursor_.Take("{")) return false;
        bool seen_data = false;
        const bool read = ReadMembers([&](std::string_view name) {
            // Both spellings share one flag, so a row holding "Data" and "data" is left to the
            // model, which has its own order of preference.
            if (name == "Data" || name == "data") return Once(seen_data) && ReadArray([this] { return ReadDatum(); });
            return cursor_.SkipValue();
        });
        if (!read) return false;
        // A row without data, such as {}, is still ended here and counts as a row with no cells.
        page_.EndRow();
        return true;
    }

    bool ReadDatum() {
        if (!cursor_.Take("{")) return false;
        bool seen_value = false;
        bool present = false;
        const bool read = ReadMembers([&](std::string_view name) {
            if (name != "VarCharValue" && name != "varCharValue") return cursor_.SkipValue();
            if (!Once(seen_value)) return false;
            // A null leaves `present` false, so it ends as an absent cell just like a missing
            // member; "" gives a present cell of size 0.
            if (cursor_.Take("null")) return true;
            if (!cursor_.Take("\"")) return false;
            present = true;
            // The string is decoded directly onto the end of the page's text, which saves a
            // temporary copy per cell.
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
};

}  // namespace

void ResultPageRows::AddCell(std::string_view text, bool present) {
    // The offset is taken before the append: with 5 bytes stored, a 3-byte text gets offset 5 and
    // size 3.
    cells_.push_back(ResultPageCell{text_.size(), text.size(), present});
    text_.append(text);
}

std::string& ResultPageRows::BeginCellText() {
    // The size stays 0 until EndCellText, so no other cell may be added and no other text appended
    // in between.
    cells_.push_back(ResultPageCell{text_.size(), 0, true});
    return text_;
}

void ResultPageRows::EndCellText() {
    ResultPageCell& cell = cells_.back();
    cell.size = text_.size() - cell.offset;
}

bool ReadResultPageText(std::string_view json, ResultPageRows& page) {
    page.Clear();
    return PageReader(json, page).ReadPage();
}
