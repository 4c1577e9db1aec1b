#include "src/lib/result_set_fetcher/row_line_reader.h"

#include "src/lib/result_set_fetcher/json_text_cursor.h"

namespace {

// One element: {} or {"varCharValue":null} or {"varCharValue":"..."}.
bool ReadCell(JsonTextCursor& cursor, RowLineCells& cells) {
    if (!cursor.Take("{")) return false;
    if (cursor.Take("}")) {
        cells.Append(false);
        return true;
    }
    if (!cursor.Take("\"varCharValue\"") || !cursor.Take(":")) return false;
    if (cursor.Take("null")) {
        cells.Append(false);
    } else if (!cursor.Take("\"") || !cursor.ReadStringBody(cells.Append(true))) {
        return false;
    }
    return cursor.Take("}");
}

}  // namespace

std::string& RowLineCells::Append(bool has_value) {
    if (count == texts.size()) {
        texts.emplace_back();
        present.push_back(false);
    }
    present[count] = has_value;
    std::string& text = texts[count++];
    text.clear();
    return text;
}

bool ReadCompactRowLine(std::string_view line, RowLineCells& cells) {
    cells.Clear();
    JsonTextCursor cursor(line);
    if (!cursor.Take("{") || !cursor.Take("\"data\"") || !cursor.Take(":") || !cursor.Take("[")) return false;
    if (!cursor.Take("]")) {
        do {
            if (!ReadCell(cursor, cells)) return false;
        } while (cursor.Take(","));
        if (!cursor.Take("]")) return false;
    }
    return cursor.Take("}") && cursor.AtEnd();
}
