#include "src/lib/auth/saml/saml_form.h"

#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/form_encoding.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <string_view>

namespace {

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

enum class QuotedValue { kFound, kNotHere, kNoneLater };

// The value of the double-quoted attribute whose name ends just before `after_name`: blanks, "=", blanks,
// then a quoted text. `nonempty_any_line` selects the assertion form (no blanks around "=", at least one
// character, line breaks allowed) over the tag form (any length, on one line). kNoneLater: no closing quote
// follows, so no later attribute of the text can have a value either.
QuotedValue QuotedValueAt(const std::string& text, std::size_t after_name, bool nonempty_any_line, std::string& value) {
    std::size_t at = after_name;
    if (!nonempty_any_line) {
        while (at < text.size() && IsSpace(text[at])) ++at;
    }
    if (at >= text.size() || text[at] != '=') return QuotedValue::kNotHere;
    ++at;
    if (!nonempty_any_line) {
        while (at < text.size() && IsSpace(text[at])) ++at;
    }
    if (at >= text.size() || text[at] != '"') return QuotedValue::kNotHere;
    const std::size_t start = at + 1;
    const std::size_t close = text.find('"', start);
    if (close == std::string::npos) return QuotedValue::kNoneLater;
    const auto first = text.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = text.begin() + static_cast<std::ptrdiff_t>(close);
    if (nonempty_any_line ? close == start : std::find_if(first, last, IsLineBreak) != last) {
        return QuotedValue::kNotHere;
    }
    value.assign(first, last);
    return QuotedValue::kFound;
}

}  // namespace

std::string CreateRequestBody(const std::map<std::string, std::string>& fields) {
    // Spaces travel as "+", as browsers post forms. Room for the whole body first: a body that grows leaves
    // each shorter copy of itself in freed memory.
    std::size_t most = 0;
    for (const auto& [name, value] : fields) most += FormEncodedSizeLimit(name) + FormEncodedSizeLimit(value) + 2;
    std::string body;
    body.reserve(most);
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        AppendFormEncoded(body, name);
        body += '=';
        AppendFormEncoded(body, value);
    }
    return body;
}

std::string ExtractAssertion(const std::string& page, const AssertionField& field) {
    LOG_DEBUG("ExtractAssertion", "[SAML] Extracting assertion from HTML response");
    const std::string_view text(page);
    // Each line is searched once, from its first marker: a later marker on the same line sees only values
    // the first one saw. With no closing quote left in the page, nothing later can match.
    for (std::size_t marker = text.find(field.marker); marker != std::string_view::npos;) {
        const std::size_t after_marker = marker + field.marker.size();
        const std::size_t line_end = std::min(text.find_first_of("\r\n", after_marker), text.size());
        const std::size_t from = std::min(after_marker + 1, line_end);
        const std::string_view line = text.substr(from, line_end - from);
        for (std::size_t at = line.find(field.attribute); at != std::string_view::npos;
             at = line.find(field.attribute, at + 1)) {
            std::string value;
            const QuotedValue found = QuotedValueAt(page, from + at + field.attribute.size(), true, value);
            if (found == QuotedValue::kFound) {
                LOG_INFO("ExtractAssertion", "[SAML] Successfully extracted assertion from HTML response");
                return value;
            }
            if (found == QuotedValue::kNoneLater) {
                marker = std::string_view::npos;
                break;
            }
        }
        if (marker != std::string_view::npos) {
            marker = line_end < text.size() ? text.find(field.marker, line_end) : std::string_view::npos;
        }
    }
    LOG_ERROR("ExtractAssertion", "[SAML] Assertion not found in HTML response");
    ThrowSqlException("Assertion not found in HTML response.", "HY000");
}

std::string ExtractAssertionAfterSignIn(const std::string& page, const AssertionField& field) {
    try {
        return ExtractAssertion(page, field);
    } catch (const SqlException&) {
        const std::vector<std::string> inputs = ExtractInputTags(page);
        const bool asks_for_password = std::any_of(inputs.begin(), inputs.end(), [](const std::string& tag) {
            return Zuro::Utils::StringUtils::ToLower(ExtractAttributeValue(tag, "type").c_str()) == "password";
        });
        if (!asks_for_password) throw;
        LOG_ERROR("ExtractAssertionAfterSignIn", "[SAML] The sign-in form came back: the sign-in was refused");
        ThrowSignInRefused("the identity provider", "UID and PWD");
    }
}

std::string ExtractFormAction(const std::string& page) {
    constexpr std::string_view kMarker = "action=\"/";
    for (std::size_t at = page.find(kMarker); at != std::string::npos; at = page.find(kMarker, at + 1)) {
        const std::size_t start = at + kMarker.size() - 1;
        const std::size_t close = page.find('"', start);
        if (close == std::string::npos) break;
        if (close - start >= 2) return page.substr(start, close - start);
    }
    LOG_ERROR("ExtractFormAction", "[SAML] Assertion not found in HTML response");
    ThrowSqlException("Assertion not found in HTML response.", "HY000");
}

std::vector<std::string> ExtractInputTags(const std::string& page) {
    std::vector<std::string> tags;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = page.find("<input", from);
        if (open == std::string::npos) break;
        const std::size_t close = page.find('>', open);
        if (close == std::string::npos) break;
        tags.push_back(page.substr(open, close - open + 1));
        from = close + 1;
    }
    return tags;
}

std::string ExtractAttributeValue(const std::string& tag, const std::string& name) {
    if (name.empty()) return {};
    for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        // A whole attribute name: what stands before it ends the previous word.
        if (at > 0 && !IsSpace(tag[at - 1]) && tag[at - 1] != '<' && tag[at - 1] != '"' && tag[at - 1] != '\'' &&
            tag[at - 1] != '/') {
            continue;
        }
        std::string value;
        const QuotedValue found = QuotedValueAt(tag, at + name.size(), false, value);
        if (found == QuotedValue::kFound) return value;
        if (found == QuotedValue::kNoneLater) break;
    }
    return {};
}
