/*
 * Drives the catalog result sets over listings held in memory and compares the rows they hand out,
 * joined to text, with the expected ones. FakeCatalog supplies the page functions that a result
 * set calls while Rows pulls from it, and its call count shows how much of the listing was
 * fetched. Those functions keep a pointer to the fake, so a fake has to outlive the result sets
 * built on it. Column numbers are zero-based here, one less than the ODBC column numbers.
 */
#include "src/lib/catalog/result_sets/catalog_result_sets.h"

#include "src/lib/catalog/result_sets/table_types_result_set.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using lumara::query::syntax::kTrinoTypeVocabulary;
using Table = std::pair<std::string, std::string>;

// Any value that is not a string reads as "<null>", integers included, so tests of numeric columns
// take the value with std::get<int32_t> instead.
std::string Text(const MetadataValue& value) {
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "<null>";
}

// A catalog of catalogs, schemas and tables served in pages of a chosen size, counting the calls.
struct FakeCatalog {
    std::vector<CatalogEntry> catalogs;
    // Keyed by catalog name.
    std::map<std::string, std::vector<std::string>> schemas;
    std::map<std::string, std::vector<TableWithColumns>> tables;  // key "catalog.schema"
    // At 100 each listing in these tests fits on one page; TwoCatalogs lowers it to make the walk
    // page at every level.
    size_t page_size = 100;
    // Catalog, schema and table pages all add to this one count.
    int calls = 0;

    template <typename Item>
    PagedResult<Item> Page(const std::vector<Item>& all, const std::string& token) {
        ++calls;
        // The token is the decimal index of the page's first item, and the empty token of a first
        // call means index 0.
        const size_t start = token.empty() ? 0 : std::stoul(token);
        PagedResult<Item> page;
        for (size_t i = start; i < all.size() && i < start + page_size; ++i) page.items.push_back(all[i]);
        // A token is handed out only while items remain. Two items at page size 1 give token "1"
        // and then an empty one, which ends the listing.
        if (start + page_size < all.size()) page.next_token = std::to_string(start + page_size);
        return page;
    }
    CatalogEntriesFetch Catalogs() {
        return [this](const std::string& token) { return Page(catalogs, token); };
    }
    SchemasOfCatalogFetch Schemas() {
        // A catalog without an entry gets an empty list from operator[], so it answers one empty
        // page rather than failing.
        return [this](const std::string& catalog, const std::string& token) { return Page(schemas[catalog], token); };
    }
    TablesFetch Tables() {
        // The catalog type and the table pattern are ignored, so tables come back unfiltered and
        // the result set has to apply the table name filter itself.
        return [this](const std::string& catalog, const std::string&, const std::string& schema, const std::string&,
                      const std::string& token) {
            PagedResult<Table> result;
            // Pages are cut from the full entries first and then reduced to name and type, so
            // tokens and call counts agree with those of TablesWithColumns.
            const auto page = Page(tables[catalog + "." + schema], token);
            for (const auto& table : page.items) result.items.emplace_back(table.table_name, table.table_type);
            result.next_token = page.next_token;
            return result;
        };
    }
    TablesWithColumnsFetch TablesWithColumns() {
        return [this](const std::string& catalog, const std::string&, const std::string& schema, const std::string&,
                      const std::string& token) { return Page(tables[catalog + "." + schema], token); };
    }
};

// Reads the result set to its end, so a result can be listed once; a NextRow after it tests what
// happens past the last row.
std::vector<std::string> Rows(IMetadataResultSet& result, std::vector<int32_t> columns) {
    std::vector<std::string> rows;
    while (result.NextRow()) {
        std::string row;
        for (int32_t column : columns) row += (row.empty() ? "" : "|") + Text(result.GetValue(column));
        rows.push_back(row);
    }
    return rows;
}

TEST(CatalogResultSet, ListsEveryCatalogAcrossPagesWithoutFiltering) {
    // The middle page is empty but carries a token, so it must be passed over and not taken for
    // the end of the listing.
    std::vector<PagedResult<std::string>> pages = {{{"a", "b"}, "t1"}, {{}, "t2"}, {{"c"}, ""}};
    size_t next = 0;
    std::vector<std::string> tokens;
    CatalogResultSet result(
        [&](const std::string& token) {
            tokens.push_back(token);
            return pages[next++];
        },
        3);
    EXPECT_EQ(Rows(result, {0, 1, 2}),
              (std::vector<std::string>{"a|<null>|<null>", "b|<null>|<null>", "c|<null>|<null>"}));
    // Each request carries the token of the page before it, starting with the empty one.
    EXPECT_EQ(tokens, (std::vector<std::string>{"", "t1", "t2"}));
    EXPECT_FALSE(result.NextRow());
    // The extra NextRow above asked for no fourth page.
    EXPECT_EQ(next, 3u);
}

TEST(SchemaResultSet, NamesTheSchemaInTheSecondColumn) {
    // ODBC version 2 selects the older column names, hence TABLE_OWNER below.
    SchemaResultSet result([](const std::string&) { return PagedResult<std::string>{{"s1", "s2"}, ""}; }, 2);
    EXPECT_EQ(Rows(result, {0, 1}), (std::vector<std::string>{"<null>|s1", "<null>|s2"}));
    EXPECT_EQ(result.GetColumnDefinitions()[1].name, "TABLE_OWNER");
}

TEST(PagedFetch, GivesUpOnEndlessEmptyPages) {
    int calls = 0;
    CatalogResultSet result(
        [&](const std::string&) {
            ++calls;
            // Every page is empty yet names a new token, so neither an empty token nor a repeated
            // one can end the loop; the limit on fetches has to.
            return PagedResult<std::string>{{}, "more" + std::to_string(calls)};
        },
        3);
    EXPECT_FALSE(result.NextRow());
    EXPECT_EQ(calls, 2000);
    EXPECT_FALSE(result.NextRow());
    // Having given up, the result set stays at its end and does not start another 2000 calls.
    EXPECT_EQ(calls, 2000);
}

TEST(TableTypeRequested, ParsesTheTypeList) {
    EXPECT_TRUE(TableTypeRequested("", "TABLE"));
    EXPECT_TRUE(TableTypeRequested("%", "VIEW"));
    EXPECT_TRUE(TableTypeRequested("'TABLE', 'VIEW'", "VIEW"));
    // The blank before the comma is stripped, so the first element is exactly "TABLE".
    EXPECT_TRUE(TableTypeRequested("TABLE ,VIEW", "TABLE"));
    // The type word is compared with case, unlike the names in the catalog.
    EXPECT_FALSE(TableTypeRequested("table", "TABLE"));
    // A list of blank elements is not an empty list: each element strips to nothing and equals no
    // type word.
    EXPECT_FALSE(TableTypeRequested(" , ", "TABLE"));
}

// Three tables and one view over two catalogs. The name "orders" occurs in both catalogs, so rows
// have to carry the right catalog to be told apart.
FakeCatalog TwoCatalogs() {
    FakeCatalog fake;
    fake.catalogs = {{"lake", "LEDRA"}, {"other", "LEDRA"}};
    fake.schemas = {{"lake", {"sales", "hr"}}, {"other", {"sales"}}};
    // The listed types vary on purpose: "EXTERNAL_TABLE", "MANAGED" and an empty type are all
    // reported as TABLE, while "virtual_view" is a view in either case.
    fake.tables = {{"lake.sales", {{"orders", "EXTERNAL_TABLE", {}}, {"recent", "virtual_view", {}}}},
                   {"lake.hr", {{"people", "", {}}}},
                   {"other.sales", {{"orders", "MANAGED", {}}}}};
    fake.page_size = 1;
    return fake;
}

// Views follow every table, each with the catalog and schema it was listed in, and the listing is walked
// once: a catalog of many pages is not fetched a second time for its few views.
TEST(TablesResultSet, TablesFirstThenTheViewsOfTheSameWalk) {
    FakeCatalog fake = TwoCatalogs();
    // A second view in the last catalog makes the view pass return to an earlier catalog and
    // schema, which the walk has left by then.
    fake.tables["other.sales"].push_back({"summary", "VIRTUAL_VIEW", {}});
    TablesResultSet result(fake.Catalogs(), fake.Schemas(), fake.Tables(),
                           GetCatalogParameters("%", "%", "%", "", "", false), false, 3);
    EXPECT_EQ(Rows(result, {0, 1, 2, 3, 4}),
              (std::vector<std::string>{"lake|sales|orders|TABLE|<null>", "lake|hr|people|TABLE|<null>",
                                        "other|sales|orders|TABLE|<null>", "lake|sales|recent|VIEW|<null>",
                                        "other|sales|summary|VIEW|<null>"}));
    // Taken after both passes. At one item a page the listing has ten pages: two of catalogs,
    // three of schemas and five of tables.
    const int one_walk = fake.calls;
    EXPECT_FALSE(result.NextRow());
    // Past the last row a column reads as null instead of repeating the final view.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result.GetValue(2)));

    FakeCatalog tables_only = TwoCatalogs();
    tables_only.tables["other.sales"].push_back({"summary", "VIRTUAL_VIEW", {}});
    TablesResultSet table_rows(tables_only.Catalogs(), tables_only.Schemas(), tables_only.Tables(),
                               GetCatalogParameters("%", "%", "%", "", "TABLE", false), false, 3);
    EXPECT_EQ(Rows(table_rows, {2}).size(), 3u);
    // The NextRow after the end fetched nothing.
    EXPECT_EQ(fake.calls, one_walk);
    // Asking for tables alone costs as many calls as asking for both, so the view pass adds none.
    EXPECT_EQ(tables_only.calls, one_walk);
}

TEST(TablesResultSet, FiltersNamesAndTypes) {
    FakeCatalog fake = TwoCatalogs();
    TablesResultSet tables_only(fake.Catalogs(), fake.Schemas(), fake.Tables(),
                                GetCatalogParameters("lake", "sales", "%", "", "'TABLE'", false), false, 3);
    EXPECT_EQ(Rows(tables_only, {0, 1, 2, 3}), (std::vector<std::string>{"lake|sales|orders|TABLE"}));

    TablesResultSet views_only(fake.Catalogs(), fake.Schemas(), fake.Tables(),
                               GetCatalogParameters("%", "%", "%", "", "VIEW", false), false, 3);
    EXPECT_EQ(Rows(views_only, {2, 3}), (std::vector<std::string>{"recent|VIEW"}));

    // The count already includes the two listings above, so the check below compares against it
    // and not against zero.
    const int before = fake.calls;
    // Lower-case "table" requests neither type, and the result ends without asking for a single
    // page.
    TablesResultSet none(fake.Catalogs(), fake.Schemas(), fake.Tables(),
                         GetCatalogParameters("%", "%", "%", "", "table", false), false, 3);
    EXPECT_FALSE(none.NextRow());
    EXPECT_EQ(fake.calls, before);

    // In identifier mode the names match without case, and the row shows the listed spelling, not
    // the caller's.
    TablesResultSet identifier(fake.Catalogs(), fake.Schemas(), fake.Tables(),
                               GetCatalogParameters("LAKE", "HR", "People", "", "", true), false, 3);
    EXPECT_EQ(Rows(identifier, {0, 1, 2}), (std::vector<std::string>{"lake|hr|people"}));
}

// With match_all set, the catalog and schema filters "nothing" are skipped, but the table name
// still filters: "people" is dropped.
TEST(TablesResultSet, MatchAllTakesEveryCatalogAndSchema) {
    FakeCatalog fake = TwoCatalogs();
    TablesResultSet result(fake.Catalogs(), fake.Schemas(), fake.Tables(),
                           GetCatalogParameters("nothing", "nothing", "orders", "", "TABLE", false), true, 3);
    EXPECT_EQ(Rows(result, {0, 2}), (std::vector<std::string>{"lake|orders", "other|orders"}));
}

TEST(TablesResultSet, ListingFailureSurfacesFromNextRow) {
    FakeCatalog fake = TwoCatalogs();
    // Construction must not fetch: an exception here would escape the EXPECT_THROW below and fail
    // the test.
    TablesResultSet result(
        fake.Catalogs(),
        [](const std::string&, const std::string&) -> PagedResult<std::string> {
            throw std::runtime_error("schemas unavailable");
        },
        fake.Tables(), GetCatalogParameters("%", "%", "%", "", "", false), false, 3);
    EXPECT_THROW(result.NextRow(), std::runtime_error);
}

// The filter "c_d" is a pattern whose underscore stands for any one character, so "c1d" and "c_d"
// pass and "id" does not.
TEST(ColumnsResultSet, DescribesEachColumnAndKeepsOrdinalPositions) {
    FakeCatalog fake;
    fake.catalogs = {{"lake", "LEDRA"}};
    fake.schemas = {{"lake", {"sales"}}};
    fake.tables = {{"lake.sales",
                    {{"orders", "EXTERNAL_TABLE", {{"c1d", "int"}, {"id", "bigint"}, {"c_d", "decimal(10,2)"}}},
                     {"lazy", "EXTERNAL_TABLE", {}}}}};
    std::vector<std::string> column_lookups;
    TableColumnsFetch columns = [&](const std::string& catalog, const std::string& schema, const std::string& table) {
        // Records which tables need a lookup of their own.
        column_lookups.push_back(catalog + "." + schema + "." + table);
        return std::vector<CatalogColumn>{{"c_d", "varchar(20)"}};
    };
    ColumnsResultSet result(fake.Catalogs(), fake.Schemas(), fake.TablesWithColumns(), columns,
                            GetCatalogParameters("lake", "sales", "%", "c_d", "", false), false,
                            lumara::catalog::LedraCatalogTypes(), 255, 65535, 3, kTrinoTypeVocabulary, 32767, false, true);
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(Text(result.GetValue(3)), "c1d");
    EXPECT_EQ(std::get<int32_t>(result.GetValue(4)), SQL_INTEGER);
    // Ordinals count the table's columns before filtering: "c1d" is 1 and "c_d" is 3, because the
    // dropped "id" still takes 2.
    EXPECT_EQ(std::get<int32_t>(result.GetValue(16)), 1);
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(Text(result.GetValue(2)), "orders");
    EXPECT_EQ(Text(result.GetValue(5)), "decimal");
    // "decimal(10,2)" is split into the bare type name, the size 10 here and the scale 2 below.
    EXPECT_EQ(std::get<int32_t>(result.GetValue(6)), 10);
    EXPECT_EQ(std::get<int32_t>(result.GetValue(8)), 2);
    EXPECT_EQ(std::get<int32_t>(result.GetValue(10)), 1);
    EXPECT_EQ(Text(result.GetValue(11)), "<null>");
    EXPECT_EQ(std::get<int32_t>(result.GetValue(16)), 3);
    EXPECT_EQ(Text(result.GetValue(17)), "YES");
    // The standard SQLColumns row ends at index 17, so index 18 is out of range and reads as null.
    EXPECT_EQ(Text(result.GetValue(18)), "<null>");
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(Text(result.GetValue(2)), "lazy");
    // The buffer length of varchar(20) is 80, four bytes for each declared character.
    EXPECT_EQ(std::get<int32_t>(result.GetValue(7)), 80);
    // "orders" brought its columns with the listing; only "lazy", listed without any, was looked
    // up.
    EXPECT_EQ(column_lookups, (std::vector<std::string>{"lake.sales.lazy"}));
    EXPECT_FALSE(result.NextRow());
}

TEST(ColumnsResultSet, IdentifierModeComparesWholeNamesWithoutCase) {
    FakeCatalog fake;
    fake.catalogs = {{"lake", ""}};
    fake.schemas = {{"lake", {"s"}}};
    fake.tables = {{"lake.s", {{"t", "", {{"c1d", "int"}, {"c_d", "int"}, {"c\\d", "int"}}}}}};
    // Each run builds a new result set, since reading consumes it; the fake can be reused because
    // the position lives in the tokens.
    auto run = [&](const char* filter, bool identifier) {
        // The empty column lookup is never called, as the table is listed with its columns;
        // calling an empty std::function would throw.
        ColumnsResultSet result(fake.Catalogs(), fake.Schemas(), fake.TablesWithColumns(), {},
                                GetCatalogParameters("lake", "s", "t", filter, "", identifier), false,
                                lumara::catalog::LedraCatalogTypes(), 255, 65535, 3, kTrinoTypeVocabulary, 32767, false, false);
        return Rows(result, {3});
    };
    EXPECT_EQ(run("c_d", false), (std::vector<std::string>{"c1d", "c_d", "c\\d"}));
    // As an identifier the underscore is an ordinary character, so "c1d" no longer matches.
    EXPECT_EQ(run("C_D", true), (std::vector<std::string>{"c_d"}));
    // A pattern ignores case too.
    EXPECT_EQ(run("C_D", false), (std::vector<std::string>{"c1d", "c_d", "c\\d"}));
    // The identifier keeps its backslash doubled; the listed name still matches it.
    EXPECT_EQ(run("C\\D", true), (std::vector<std::string>{"c\\d"}));
}

// Names are matched as SQL_IDENTIFIER_CASE (SQL_IC_MIXED) tells an application: ASCII case does not count, at
// every level of the walk, in patterns as in identifiers.
TEST(TablesResultSet, PatternsMatchNamesWhateverTheirCase) {
    struct Case {
        const char* catalog;
        const char* schema;
        const char* table;
        std::vector<std::string> rows;
    };
    // In "Sa_es" the underscore stands for the "l" and the schema "hr" drops out. In the last case
    // the backslash makes the percent sign literal, and no table is named "orders%".
    const Case cases[] = {
        {"LAKE", "SALES", "ORDERS", {"lake|sales|orders"}},
        {"%", "Sa_es", "Ord%", {"lake|sales|orders", "other|sales|orders"}},
        {"lak%", "%", "PEOPLE", {"lake|hr|people"}},
        {"Other", "sales", "orders\\%", {}},
    };
    for (const Case& c : cases) {
        FakeCatalog fake = TwoCatalogs();
        TablesResultSet result(fake.Catalogs(), fake.Schemas(), fake.Tables(),
                               GetCatalogParameters(c.catalog, c.schema, c.table, "", "TABLE", false), false, 3);
        EXPECT_EQ(Rows(result, {0, 1, 2}), c.rows) << c.catalog << "." << c.schema << "." << c.table;
    }
}

// SQLColumns' catalog is a name: "%" finds no catalog (an empty one finds every catalog); its other arguments are
// patterns, all without case.
TEST(ColumnsResultSet, TheCatalogIsANameAndThePatternsIgnoreCase) {
    struct Case {
        const char* catalog;
        const char* schema;
        const char* table;
        const char* column;
        std::vector<std::string> rows;
    };
    // "l_ke" would find "lake" as a pattern but finds nothing as a name. In the last case "ORD%"
    // leaves out "recent" and "people", and "N%" leaves out "id".
    const Case cases[] = {
        {"%", "sales", "orders", "%", {}},
        {"l_ke", "sales", "orders", "%", {}},
        {"LAKE", "sales", "orders", "NAME", {"lake|orders|name"}},
        {"", "SALES", "ORD%", "N%", {"lake|orders|name", "other|orders|name"}},
    };
    for (const Case& c : cases) {
        FakeCatalog fake = TwoCatalogs();
        // The tables of TwoCatalogs have no columns. Giving each one some keeps the result set
        // from calling the empty lookup passed below.
        for (auto& [key, tables] : fake.tables) {
            for (TableWithColumns& table : tables) table.columns = {{"id", "bigint"}, {"name", "string"}};
        }
        ColumnsResultSet result(fake.Catalogs(), fake.Schemas(), fake.TablesWithColumns(), {},
                                GetColumnsParameters(c.catalog, c.schema, c.table, c.column, false), false,
                                lumara::catalog::LedraCatalogTypes(), 255, 65535, 3, kTrinoTypeVocabulary, 32767, false, false);
        EXPECT_EQ(Rows(result, {0, 2, 3}), c.rows) << c.catalog << "." << c.schema << "." << c.table;
    }
}

TEST(TableTypesResultSet, AnswersTableAndView) {
    TableTypesResultSet result(2);
    EXPECT_EQ(Rows(result, {0, 1, 2, 3, 4}),
              (std::vector<std::string>{"<null>|<null>|<null>|TABLE|<null>", "<null>|<null>|<null>|VIEW|<null>"}));
    EXPECT_FALSE(result.NextRow());
    // The first column also takes its ODBC 2 name.
    EXPECT_EQ(result.GetColumnDefinitions()[0].name, "TABLE_QUALIFIER");
}

}  // namespace
