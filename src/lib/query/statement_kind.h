#pragma once

#include <string>
#include <string_view>

namespace lumara::query::syntax {
class SqlDialect;
}

// The kind of a translated statement as the dialect's scanner reads it: its leading keyword in upper case,
// followed for CREATE, ALTER, DROP and REFRESH by what they act on ("CREATE TABLE", "DROP VIEW"). Empty when
// the text has no leading keyword.
std::string ScanStatementKind(const std::string& text, const lumara::query::syntax::SqlDialect& dialect);

// True for the kinds that answer rows: SELECT, VALUES, SHOW, EXPLAIN, DESCRIBE, DESC, TABLE, FROM, PIVOT,
// PIVOT_WIDER, UNPIVOT and PIVOT_LONGER, in any case.
bool IsQueryReturnResultSet(std::string_view kind);
// The same without SHOW, EXPLAIN, DESCRIBE and DESC: queries whose rows can be read as a subquery.
bool IsSelectTypeQuery(std::string_view kind);

// "SELECT * FROM (" + the text without trailing white space and trailing ";" + "\n) LIMIT 0;": the query
// that describes a select-like statement's result without reading any row of it.
std::string WrapQueryWithLimitClause(std::string_view text);

// The text without the ";" that ends its statement and what follows that ";", when that is only white space,
// comments of either kind and further ";" ("SELECT 1; -- done" gives "SELECT 1"); otherwise the whole text.
std::string_view StatementBody(std::string_view text, const lumara::query::syntax::SqlDialect& dialect);

// Whether a ";" stands outside strings, quoted names and comments within the statement's body (above): the
// text is a batch of statements, which the driver never sends (a statement has one result).
bool HoldsMoreThanOneStatement(std::string_view text, const lumara::query::syntax::SqlDialect& dialect);

// Whether the text holds exactly one statement that can also stand as a subquery: every parenthesis of its
// body closes within it and no ";" stands outside strings and comments except at its end. Only such a text
// stays one query when it is run or its body is wrapped to describe its result.
bool IsSingleStatementText(std::string_view text, const lumara::query::syntax::SqlDialect& dialect);

// The text of a row-returning statement that reports on another (SHOW, EXPLAIN, DESCRIBE, DESC) made safe to
// run when the statement is only described: an EXPLAIN ANALYZE runs the explained statement, so its ANALYZE
// (and a VERBOSE after it) is dropped and the plain EXPLAIN, which answers the same columns, is run instead.
// Other texts come back unchanged. HY000 when the text asks for an analysis in an option list, which cannot
// be described without running the statement.
std::string DescribeSafeReportText(const std::string& text, const lumara::query::syntax::SqlDialect& dialect);
