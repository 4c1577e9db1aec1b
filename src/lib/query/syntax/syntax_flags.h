#pragma once

namespace lumara::query::syntax {

// The lexical switches of one engine's SQL: all off for the Trino-like engine, all on for DuckDB. The
// scanner, the escape parser and the argument check of the scalar-function tables read them.
struct SyntaxFlags {
    // Bytes 0x80 to 0xFF may begin and continue a word.
    bool non_ascii_identifiers = false;
    // E'...' is one string in which a backslash escapes the next byte; NOW may stand without "()".
    bool escape_string_literals = false;
    // $tag$...$tag$ strings; the dollar sign may continue a word.
    bool dollar_quoting = false;
    // "/*" inside a block comment opens a further level.
    bool nested_block_comments = false;
    // The Unicode space characters count as whitespace.
    bool unicode_whitespace = false;
    // Form feed counts as whitespace.
    bool formfeed_whitespace = false;
    // A plain string after an escape string, separated by a line break, continues the escape string.
    bool escape_string_continuation = false;
};

inline constexpr SyntaxFlags kAllSyntaxFlags{true, true, true, true, true, true, true};

}  // namespace lumara::query::syntax
