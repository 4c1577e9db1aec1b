/*
 * Builds the argument set of a catalog call and decides which listed names it covers.
 * GetCatalogParameters fixes the form of each name by mode: identifier mode unquotes or trims it
 * and doubles its backslashes, pattern mode keeps it as given. The matching methods rely on that
 * form, so a change to the doubling has to be mirrored in MatchesIdentifier, which undoes it.
 * LikeMatch, HasUnescapedWildcard and LikePatternToRegex each walk the escape on their own and
 * have to agree on what a backslash does. Nothing here keeps state between calls.
 */
#include "src/lib/catalog/catalog_parameters.h"

#include "src/lib/core/logger.h"

#include <algorithm>
#include <optional>

namespace {

// Range arithmetic keeps the folding independent of the C locale; characters outside 'A' to 'Z'
// pass through unchanged.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool CharsEqual(char left, char right, bool case_sensitive) {
    return case_sensitive ? left == right : LowerAscii(left) == LowerAscii(right);
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    // The sizes are compared first because std::equal with three iterators would read past the end
    // of a shorter right side.
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) { return CharsEqual(a, b, false); });
}

bool HasUnescapedWildcard(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // Steps over the escaped character: a\% holds no wildcard, while in a\\% the first
            // backslash uses up the second and the % counts.
            ++i;
        } else if (text[i] == '%' || text[i] == '_') {
            return true;
        }
    }
    return false;
}

std::string EscapeBackslashes(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        result.push_back(c);
        if (c == '\\') result.push_back('\\');
    }
    return result;
}

std::string NormalizeCatalogIdentifier(std::string_view text) {
    std::string result;
    const size_t open = text.find('"');
    // A single quote without a partner leaves close at npos, so such text is trimmed below and
    // keeps its quote.
    const size_t close = open == std::string_view::npos ? std::string_view::npos : text.find('"', open + 1);
    if (close != std::string_view::npos) {
        result = text.substr(open + 1, close - open - 1);
    } else {
        // Only the end is trimmed: leading blanks stay part of the name, and text made of blanks
        // alone becomes empty.
        const size_t end = text.find_last_not_of(" \n\r\t");
        result = end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
    }
    if (result.find('\\') != std::string::npos) result = EscapeBackslashes(result);
    return result;
}

CatalogParameters GetCatalogParameters(const std::string& catalog, const std::string& schema, const std::string& table,
                                       const std::string& column, const std::string& table_types, bool metadata_id) {
    LOG_DEBUG("GetCatalogParameters", "Building catalog parameters - catalog:", catalog, ", schema:", schema,
              ", table:", table, ", column:", column, ", type:", table_types, ", metadata_id:", metadata_id);
    CatalogParameters parameters;
    if (metadata_id) {
        LOG_TRACE("GetCatalogParameters", "Using identifier matching mode");
        parameters.catalog = NormalizeCatalogIdentifier(catalog);
        parameters.schema = NormalizeCatalogIdentifier(schema);
        parameters.table = NormalizeCatalogIdentifier(table);
        parameters.column = NormalizeCatalogIdentifier(column);
        parameters.metadata_id = true;
    } else {
        LOG_TRACE("GetCatalogParameters", "Using ODBC pattern matching mode");
        parameters.catalog = catalog;
        parameters.schema = schema;
        parameters.table = table;
        parameters.column = column;
        parameters.table_pattern = table;
    }
    parameters.table_types = table_types;
    LOG_TRACE("GetCatalogParameters", "Catalog parameters built successfully");
    return parameters;
}

CatalogParameters GetColumnsParameters(const std::string& catalog, const std::string& schema, const std::string& table,
                                       const std::string& column, bool metadata_id) {
    CatalogParameters parameters = GetCatalogParameters(catalog, schema, table, column, "", metadata_id);
    // Matters in pattern mode only, since MatchesCatalog tests metadata_id before this flag.
    parameters.catalog_is_name = true;
    return parameters;
}

// Remembers only the latest %: on a mismatch that % takes one more character and matching resumes
// right behind it. For abcbd against a%bd, the % first covers nothing and d fails on c, then it
// covers b and fails again, then it covers bc and the rest fits.
bool LikeMatch(std::string_view text, std::string_view pattern, bool case_sensitive) {
    if (pattern.empty()) return true;
    size_t p = 0;
    size_t t = 0;
    std::optional<size_t> star;
    size_t star_text = 0;
    while (t < text.size()) {
        bool matched = false;
        if (p < pattern.size()) {
            const char c = pattern[p];
            // Tested before the wildcards so that \% and \_ compare literally. A backslash that
            // ends the pattern has nothing to escape and falls through to the plain comparison,
            // where it matches a backslash in the text.
            if (c == '\\' && p + 1 < pattern.size()) {
                if (CharsEqual(pattern[p + 1], text[t], case_sensitive)) {
                    p += 2;
                    ++t;
                    matched = true;
                }
            } else if (c == '%') {
                star = p++;
                star_text = t;
                // No text is consumed here, so the % can also stand for an empty run.
                continue;
            } else if (c == '_' || CharsEqual(c, text[t], case_sensitive)) {
                ++p;
                ++t;
                matched = true;
            }
        }
        if (matched) continue;
        // Without an earlier % to widen, a mismatch is final; this also rejects text left over
        // when the pattern has run out.
        if (!star) return false;
        p = *star + 1;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // Pattern left over here still needs a character the text no longer has, like the c of a%b%c
    // against ab.
    return p == pattern.size();
}

std::string LikePatternToRegex(std::string_view pattern) {
    if (pattern.empty() || pattern.size() > 256) return {};
    static constexpr std::string_view kSpecial = "<([{\\^-=$!|]})?*+.>";
    std::string result;
    // A letter grows to four characters, s to [sS], which is the largest growth of one pattern
    // character.
    result.reserve(pattern.size() * 4);
    // The expression must let through every name LikeMatch accepts: a letter stands for both its cases, and
    // a character after the escape (a final lone backslash included) for itself.
    auto literal = [&](char c) {
        // The two folds differ only for ASCII letters, so this test picks them out.
        if (LowerAscii(c) != UpperAscii(c)) {
            result += {'[', LowerAscii(c), UpperAscii(c), ']'};
            return;
        }
        if (kSpecial.find(c) != std::string_view::npos) result.push_back('\\');
        result.push_back(c);
    };
    bool escaped = false;
    for (char c : pattern) {
        if (c == '\\' && !escaped) {
            escaped = true;
        } else if (!escaped && c == '%') {
            result += ".*";
        } else if (!escaped && c == '_') {
            result += ".";
        } else {
            literal(c);
            escaped = false;
        }
    }
    if (escaped) literal('\\');
    return result;
}

bool CatalogParameters::CatalogMayMatchSeveral(bool single_catalog) const {
    if (single_catalog) return false;
    // Comes before the mode test, so an empty catalog counts as several in identifier mode too.
    if (catalog.empty()) return true;
    if (metadata_id || catalog_is_name) return false;
    return HasUnescapedWildcard(catalog);
}

bool CatalogParameters::MatchesCatalog(std::string_view name) const {
    // Has to come first: the catalog kept in identifier mode has doubled backslashes, which the
    // plain comparison on the next line would not undo.
    if (metadata_id) return MatchesIdentifier(name, catalog);
    if (catalog_is_name) return catalog.empty() || EqualsIgnoringAsciiCase(name, catalog);
    return LikeMatch(name, catalog, false);
}

std::string UnescapeSearchPattern(std::string_view pattern) {
    std::string name;
    name.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A backslash at the very end has no character to protect and is kept, as in LikeMatch.
        if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
        name.push_back(pattern[i]);
    }
    return name;
}

bool MatchesIdentifier(std::string_view name, std::string_view identifier) {
    // Without a backslash there is no doubling to undo, so no string has to be built.
    if (identifier.find('\\') == std::string_view::npos) return EqualsIgnoringAsciiCase(name, identifier);
    return EqualsIgnoringAsciiCase(name, UnescapeSearchPattern(identifier));
}

bool CatalogParameters::NeedsMoreCatalogs(bool single_catalog, std::string_view configured_catalog,
                                          const std::vector<std::string>& listed_names) const {
    // Under the single-catalog setting the call's own catalog argument plays no part; only the
    // configured name is looked for.
    if (single_catalog) {
        return std::none_of(listed_names.begin(), listed_names.end(),
                            [&](const std::string& name) { return EqualsIgnoringAsciiCase(name, configured_catalog); });
    }
    // When several names may match, one hit does not end the search, because a later name could
    // match as well.
    if (catalog.empty() || CatalogMayMatchSeveral(false)) return true;
    return std::none_of(listed_names.begin(), listed_names.end(),
                        [&](const std::string& name) { return MatchesCatalog(name); });
}
