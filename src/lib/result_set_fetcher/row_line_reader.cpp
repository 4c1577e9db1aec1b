#include "src/lib/result_set_fetcher/row_line_reader.h"

#include <cstdint>

namespace {

class LineCursor {
public:
    explicit LineCursor(std::string_view line) : line_(line) {}

    void SkipSpace() noexcept {
        while (at_ < line_.size() &&
               (line_[at_] == ' ' || line_[at_] == '\t' || line_[at_] == '\n' || line_[at_] == '\r')) {
            ++at_;
        }
    }
    // Consumes the text (after white space) when it comes next.
    bool Take(std::string_view text) noexcept {
        SkipSpace();
        if (line_.substr(at_, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }
    bool AtEnd() noexcept {
        SkipSpace();
        return at_ == line_.size();
    }
    // A JSON string after its opening quote, decoded into `out`.
    bool ReadStringBody(std::string& out) {
        out.clear();
        for (;;) {
            const std::size_t plain_end = line_.find_first_of("\"\\", at_);
            if (plain_end == std::string_view::npos) return false;
            for (std::size_t i = at_; i < plain_end; ++i) {
                if (static_cast<unsigned char>(line_[i]) < 0x20) return false;
            }
            out.append(line_, at_, plain_end - at_);
            at_ = plain_end + 1;
            if (line_[plain_end] == '"') return true;
            if (!ReadEscape(out)) return false;
        }
    }

private:
    bool ReadEscape(std::string& out) {
        if (at_ >= line_.size()) return false;
        const char kind = line_[at_++];
        switch (kind) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': return ReadUnicodeEscape(out);
            default: return false;
        }
    }
    bool ReadHex4(uint32_t& value) noexcept {
        if (line_.size() - at_ < 4) return false;
        value = 0;
        for (int digit = 0; digit < 4; ++digit) {
            const char c = line_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    // A lone surrogate is left to the JSON parser, whose rule for it this reader does not repeat.
    bool ReadUnicodeEscape(std::string& out) {
        uint32_t code = 0;
        if (!ReadHex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (!Take("\\u") || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, out);
        return true;
    }
    static void AppendUtf8(uint32_t code, std::string& out) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    std::string_view line_;
    std::size_t at_ = 0;
};

// One element: {} or {"varCharValue":null} or {"varCharValue":"..."}.
bool ReadCell(LineCursor& cursor, RowLineCells& cells) {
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
    LineCursor cursor(line);
    if (!cursor.Take("{") || !cursor.Take("\"data\"") || !cursor.Take(":") || !cursor.Take("[")) return false;
    if (!cursor.Take("]")) {
        do {
            if (!ReadCell(cursor, cells)) return false;
        } while (cursor.Take(","));
        if (!cursor.Take("]")) return false;
    }
    return cursor.Take("}") && cursor.AtEnd();
}
