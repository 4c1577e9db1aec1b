#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The arguments of one catalog call with their matching mode. In pattern mode the names are ODBC search
// patterns ("%" any run, "_" one character, "\" makes the next character literal); in identifier mode
// (SQL_ATTR_METADATA_ID true) they are names, normalised. Either way ASCII case does not count, as
// SQL_IDENTIFIER_CASE (SQL_IC_MIXED) tells applications.
struct CatalogParameters {
    std::string catalog;
    std::string schema;
    std::string table;
    // The table argument again in pattern mode, for the services' own filtering; empty in identifier mode.
    std::string table_pattern;
    std::string table_types;
    std::string column;
    // The SQL type asked for by SQLGetTypeInfo (0 for all types).
    int16_t data_type = 0;
    bool metadata_id = false;
    // The catalog is an ordinary argument (SQLColumns'): a name even in pattern mode, empty for every catalog.
    bool catalog_is_name = false;

    // Whether a listed catalog is one the call asks for.
    bool MatchesCatalog(std::string_view name) const;

    // Whether the catalog argument may name more than one catalog (always false under the single-catalog
    // setting).
    bool CatalogMayMatchSeveral(bool single_catalog) const;
    // Whether the sought catalog is still missing from the names listed so far.
    bool NeedsMoreCatalogs(bool single_catalog, std::string_view configured_catalog,
                           const std::vector<std::string>& listed_names) const;
};

CatalogParameters GetCatalogParameters(const std::string& catalog, const std::string& schema, const std::string& table,
                                       const std::string& column, const std::string& table_types, bool metadata_id);
// SQLColumns' arguments: schema, table and column as GetCatalogParameters takes them, the catalog a name.
CatalogParameters GetColumnsParameters(const std::string& catalog, const std::string& schema, const std::string& table,
                                       const std::string& column, bool metadata_id);

// The text between the first pair of double quotes, else the text without trailing blanks; backslashes
// doubled so the result reads as a literal.
std::string NormalizeCatalogIdentifier(std::string_view text);
std::string EscapeBackslashes(std::string_view text);

// ODBC search-pattern match over the whole text; an empty pattern matches everything. Without case
// sensitivity only ASCII letters fold.
bool LikeMatch(std::string_view text, std::string_view pattern, bool case_sensitive);

// The regular expression the query service's table listing accepts for a pattern; empty (no filter) for
// an empty pattern or one longer than 256 characters.
std::string LikePatternToRegex(std::string_view pattern);

// Whether the text holds a "%" or "_" that no backslash makes literal.
bool HasUnescapedWildcard(std::string_view text);

// ASCII letters folded, equal lengths.
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);

// The name a search pattern stands for when it holds no wildcard: each backslash makes the character after
// it literal and is itself dropped.
std::string UnescapeSearchPattern(std::string_view pattern);

// Identifier-mode match of a listed name against an argument as GetCatalogParameters keeps it (backslashes
// doubled): equal without regard to ASCII case once the doubling is undone, so a name holding a backslash
// still finds itself.
bool MatchesIdentifier(std::string_view name, std::string_view identifier);
